// Importing a melody file into the project: validate, read, reduce, ask before replacing, then
// put the melody in place of the whole project. Nothing changes before the question is answered.
import { settings } from "../settings/settingsStore";
import { melodyTrackId, projectState } from "../project/projectStore";
import { isScaleType } from "../theory/scales";
import { melodyFingerprint } from "../theory/keyDetection";
import { errorText } from "../app/errorText";
import { lastPathPart } from "../files/paths";
import { melodyLimitNotice } from "../generation/melodyBounds";
import { clearChordMenuMemory } from "../music/alternatives";
import { checkJsonMelody, importErrorText, jsonMelodyErrorText, importSummary, jsonMelodyTempo, jsonMelodyToMidi, readMidiMelody, validateMidiFile, type TempoFix } from "./midiImport";

export type ImportResult =
  | { success: true; name: string; tempo: number; meter: [number, number]; tracks: number; warning?: string; warningLosesNotes?: boolean }
  | { success: false; cancelled: true }
  | { success: false; error: string };

export type ConfirmReplace = (request: { fileName: string; fromLumivox: boolean }) => Promise<boolean> | boolean;

const GENERIC = "Failed to import file. Please provide a single-track monophonic MIDI or valid test fixture JSON.";

export async function importFile(file: File, { confirmReplace }: { confirmReplace?: ConfirmReplace } = {}): Promise<ImportResult> {
  const valid = validateMidiFile(file);
  if (!valid.valid) return { success: false, error: valid.error };
  try {
    let bytes = new Uint8Array(await file.arrayBuffer());
    let jsonKey: { key: string; scale: string } | undefined;
    let jsonTempoFix: TempoFix | undefined;
    const json = /\.json$/i.test(file.name);
    if (json) {
      let data: unknown;
      try {
        data = JSON.parse(new TextDecoder().decode(bytes));
      } catch (error) {
        throw new Error(`The JSON text could not be parsed: ${errorText(error)}`);
      }
      // Refused in the words of what the melody lacks, not as a MIDI file it never was.
      try {
        const melody = checkJsonMelody(data);
        if (melody.key !== undefined && melody.scale !== undefined) jsonKey = { key: melody.key, scale: melody.scale };
        jsonTempoFix = jsonMelodyTempo(melody).fix;
        bytes = new Uint8Array(jsonMelodyToMidi(melody));
      } catch (error) {
        return { success: false, error: jsonMelodyErrorText(error) };
      }
    }
    const fileName = lastPathPart(file.name);
    const parsed = await readMidiMelody(bytes, { pairKeep: settings().pairNoteToKeep }, fileName);
    const store = projectState();
    if (confirmReplace && store.project.tracks.some((t) => t.notes.length > 0)) {
      if (!(await confirmReplace({ fileName: file.name, fromLumivox: parsed.fromLumivox }))) return { success: false, cancelled: true };
    }
    const project = { ...parsed.project };
    if (jsonKey) {
      project.key = jsonKey.key;
      project.scale = isScaleType(jsonKey.scale) ? jsonKey.scale : null;
    }
    // A MIDI file's track name, instrument, song name and tempo come along; without them the
    // melody is "Melody", the project takes the file's name and keeps its tempo. A JSON melody's
    // tempo (which it must give) comes along as a MIDI file's does.
    project.tracks = project.tracks.map((t) => ({ ...t, name: t.name && t.name !== fileName ? t.name : "Melody" }));
    const name = parsed.title ?? fileName.replace(/\.(mid|midi|json)$/i, "").trim();
    if (jsonTempoFix) parsed.tempoFix = jsonTempoFix;
    if (!parsed.tempoGiven && store.project.tempo > 0) project.tempo = store.project.tempo;
    // The notice names the tempo the melody plays at in the end.
    if (parsed.tempoFix) parsed.tempoFix = { ...parsed.tempoFix, tempo: project.tempo };
    const s = settings();
    if (s.defaultKey) {
      project.key = s.defaultKey;
      project.scale = s.defaultScale;
    }
    // The chords changed on the old song are no chords of this one.
    clearChordMenuMemory();
    // One replacement of the store, so the import is one step of the edit history.
    store.replaceProject(project, {
      ...(name ? { projectName: name } : {}),
      keySource: s.defaultKey ? "manual" : "auto",
      lastDetectedFingerprint: melodyFingerprint(project.tracks[0]?.notes ?? []),
      selectedTrackId: melodyTrackId(project.tracks),
      auxSelectedTrackIds: [],
    });
    projectState().requestViewportReset();
    // A melody the engine cannot take comes in whole; the notice says so now, not at Generate.
    const melody = project.tracks.find((t) => t.type === "melody")?.notes ?? [];
    const warning = [importSummary(parsed), melodyLimitNotice(melody)].filter(Boolean).join(" ");
    const result: ImportResult = {
      success: true,
      name: name || "Imported MIDI",
      tempo: project.tempo,
      meter: project.timeSignature,
      tracks: project.tracks.length,
    };
    if (warning) {
      result.warning = warning;
      result.warningLosesNotes = parsed.removedPairNoteCount > 0 || parsed.droppedNoteCount > 0 || parsed.zeroLengthNoteCount > 0 || parsed.farNoteCount > 0;
    }
    return result;
  } catch (error) {
    const message = error instanceof Error && error.message ? error.message : GENERIC;
    return { success: false, error: importErrorText(message) };
  }
}
