// The score export action: gathers the voices, writes MusicXML or PDF, saves or prints it and
// reports the result in the status line.
import type { CommandName } from "../bridge/shell";
import { deriveNotationKey } from "../music";
import type { ScoreNote } from "../score/types";
import type { ExportProgress } from "../score/export";
import { STAND_IN } from "../score/export/titleFonts";
import { barsText, cutShortBars } from "../score/warnings";
import { downloadsFolder, NamesTakenError, NO_EXPORT_FOLDER, writeIntoDirectory, writeNewFile } from "../files/fileAccess";
import { parentFolderName, withoutLastExtension } from "../files/paths";
import { isolated } from "../text/characters";
import { saveErrorText } from "../files/errorTexts";
import { exportTitle, fileBaseName } from "./names";

export interface ScoreExportTrack {
  id: string;
  name: string;
  visible?: boolean;
  notes: ScoreNote[];
}

export interface ScoreExportProject {
  tracks: ScoreExportTrack[];
  tempo: number;
  timeSignature: [number, number];
  key?: string | null;
  scale?: string | null;
}

export interface ExportTarget {
  desktopFolderPath?: string | null;
  directoryHandle?: FileSystemDirectoryHandle | null;
  print?: boolean;
}

export interface ScoreExportContext {
  project: ScoreExportProject;
  desktop: boolean;
  invoke: <T>(command: CommandName, args?: Record<string, unknown>) => Promise<T>;
  defaultExportLocation?: string | null;
  onStatus: (text: string) => void;
  onError: (text: string) => void;
  // How far a PDF under way has come, in words.
  onProgress?: (text: string) => void;
  // Browser fallbacks; replaced in tests.
  download?: (bytes: Uint8Array, name: string, mimeType: string) => void;
  openInTab?: (bytes: Uint8Array, mimeType: string) => void;
}

export const NO_VOICES = "Pick at least one voice to write down.";

export function scoreVoices(project: ScoreExportProject, excludedTrackIds: string[] = []): ScoreExportTrack[] {
  return project.tracks.filter((t) => t.visible !== false && !excludedTrackIds.includes(t.id) && t.notes.length > 0);
}

// `standIns` counts the title's characters that no font holds, which the PDF prints as STAND_IN.
// Notes rounded are counted; held notes cut short to fit their lines are counted apart, with their bars.
export function scoreExportMessage(
  format: "pdf" | "musicxml",
  base: string,
  voices: number,
  warnings: { bar: number; reason: string }[],
  print: boolean,
  folder: string | null,
  standIns = 0,
): string {
  let text = print ? "Sent to print" : `Exported sheet music (${format === "pdf" ? "PDF" : "MusicXML"})`;
  text += `: ${isolated(base)} · ${voices} voice${voices === 1 ? "" : "s"}`;
  const cut = cutShortBars(warnings);
  if (warnings.length > cut.length) text += ` · ${warnings.length - cut.length} rounded`;
  if (cut.length) text += ` · ${cut.length} held note${cut.length === 1 ? "" : "s"} cut short in ${barsText(cut)}`;
  if (standIns) text += ` · ${standIns} title character${standIns === 1 ? "" : "s"} printed as ${STAND_IN}`;
  if (!print && folder) text += ` · in ${isolated(folder)}`;
  return text;
}

export function pdfProgressText(p: ExportProgress): string {
  const n = (x: number) => x.toLocaleString("en-US");
  if ("bars" in p) return `Making the PDF: engraving bar ${n(Math.min(p.bars, p.barCount))} of ${n(p.barCount)}…`;
  if ("page" in p) return `Making the PDF: page ${n(p.page)} of ${n(p.pages)}…`;
  return p.stage === "glyphs" ? "Making the PDF: outlining the music…" : "Making the PDF: writing the file…";
}

function browserDownload(bytes: Uint8Array, name: string, mimeType: string) {
  const url = URL.createObjectURL(new Blob([bytes], { type: mimeType }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function browserOpenInTab(bytes: Uint8Array, mimeType: string) {
  const url = URL.createObjectURL(new Blob([bytes], { type: mimeType }));
  window.open(url, "_blank", "noopener");
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

export async function exportScoreAction(
  context: ScoreExportContext,
  format: "pdf" | "musicxml",
  name: string,
  excludedTrackIds: string[],
  options: ExportTarget = {},
): Promise<void> {
  const base = fileBaseName(name);
  // The score is titled by the name given in the export dialog, whatever the project is called.
  const title = exportTitle(name);
  const voices = scoreVoices(context.project, excludedTrackIds);
  if (!voices.length) {
    context.onError(NO_VOICES);
    return;
  }
  try {
    const { exportScore } = await import("../score/export");
    const { project } = context;
    const result = await exportScore(format, {
      voices: voices.map((t) => t.notes.map(({ pitch, start, duration, articulation, dynamic, slur }) => ({ pitch, start, duration, articulation, dynamic, slur }))),
      meter: `${project.timeSignature[0]}/${project.timeSignature[1]}`,
      tempo: project.tempo,
      key: deriveNotationKey(project.key ?? undefined, project.scale ?? undefined),
      title,
    }, context.onProgress && ((p) => context.onProgress!(pdfProgressText(p))));
    let fileName = `${base}.${result.extension}`;
    const print = !!options.print;
    let folder: string | null = null;
    if (context.desktop) {
      let path: string;
      try {
        const dir = options.desktopFolderPath || context.defaultExportLocation || (await downloadsFolder(context.invoke));
        // Names that differ can give one base ("春の歌" and "民謡" once gave "Lumivox"): a file
        // already there is never written over, the export takes the next free number.
        const file = await writeNewFile(dir, fileName, result.bytes, context.invoke);
        if ("cancelled" in file) return;
        ({ name: fileName, path } = file);
      } catch (error) {
        console.warn("Score export could not be written:", error);
        const told = error instanceof NamesTakenError || (error instanceof Error && error.message === NO_EXPORT_FOLDER);
        context.onError(told ? (error as Error).message : saveErrorText(error, fileName, "export"));
        return;
      }
      folder = parentFolderName(path) ?? null;
      if (print) await context.invoke("opener_open_path", { path }).catch(() => undefined);
    } else {
      let written = false;
      const chosen = options.directoryHandle;
      if (chosen) {
        try {
          fileName = await writeIntoDirectory(chosen, fileName, result.bytes);
          written = true;
          folder = chosen.name;
        } catch {
          written = false;
        }
      }
      if (!written) {
        if (print && result.extension === "pdf") (context.openInTab ?? browserOpenInTab)(result.bytes, result.mimeType);
        else (context.download ?? browserDownload)(result.bytes, fileName, result.mimeType);
      }
    }
    context.onStatus(scoreExportMessage(format, withoutLastExtension(fileName), voices.length, result.warnings, print, folder, result.titleStandIns));
  } catch (error) {
    // The library's own text is for the log; the user reads what happened and what to try.
    const kind = format === "pdf" ? "PDF" : "MusicXML";
    // A score past what the score writes is said so, with its reason (the class stays in its own chunk).
    const tooLong = (error as { name?: string; reason?: string } | null)?.name === "ScoreOutOfReachError";
    if (tooLong) {
      context.onError(`Could not export the score as ${kind}: it is too long to write down. ${(error as { reason: string }).reason} Export the project as MIDI instead.`);
      return;
    }
    console.error("Score export failed:", error);
    context.onError(`Could not export the score as ${kind}. Please try again; if it keeps failing, export the project as MIDI.`);
  }
}
