// Names of exported files and their titles; file names are made as the MIDI export makes them.
import { fileBaseName as safeBaseName } from "../midi/midiExport";

export function fileBaseName(text: string | null | undefined): string {
  return safeBaseName(text ?? "", "Lumivox");
}

export function exportTitle(text: string | null | undefined): string {
  return (text ?? "").trim().slice(0, 64) || "Lumivox";
}

// The folder a written path sits in, as the messages name it.
export function parentFolderName(path: string): string | null {
  const parts = path.split(/[\\/]/).filter(Boolean);
  return parts.length >= 2 ? parts[parts.length - 2] : null;
}
