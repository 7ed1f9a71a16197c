// Names of exported files and their titles; file names are made as the MIDI export makes them.
import { fileBaseName as safeBaseName } from "../midi/midiExport";
import { firstCharacters, NAME_LENGTH } from "../text/characters";

export function fileBaseName(text: string | null | undefined): string {
  return safeBaseName(text ?? "", "Lumivox");
}

// The title a score is given: the name as typed, trimmed, and cut after 64 whole characters.
export function exportTitle(text: string | null | undefined): string {
  return firstCharacters((text ?? "").trim(), NAME_LENGTH) || "Lumivox";
}
