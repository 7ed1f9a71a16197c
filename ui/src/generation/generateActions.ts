// The workspace's harmony actions: Generate (checks, key decision, request, busy state and
// messages), applying generated voices to the project, Clear All and Clear Harmony.
import { appState, useAppStore } from "../app/appStore";
import { publishAppEvent } from "../app/appEvents";
import { errorText } from "../app/errorText";
import { setPlayheadSeconds } from "../app/playhead";
import { beginEditGesture, endEditGesture } from "../project/editGesture";
import { projectState, useProjectStore } from "../project/projectStore";
import type { Note, Track } from "../project/types";
import { detectKey, melodyFingerprint } from "../theory/keyDetection";
import { heardLine, struckInNoteOrder, type MelodyLine } from "../theory/onsets";
import { buildChordTimeline } from "../music/timeline";
import { clearChordMenuMemory } from "../music/alternatives";
import { labelPitchClassSet } from "../music/chords";
import type { ChordSegment } from "../music/types";
import { buildHarmonyTracks, mergeHarmonyTracks, nextHarmonyNumber, noteListText, writtenVoices, type GeneratedVoice, type NamingContext } from "../tracks/harmonyTracks";
import { analyzePlacement, buildPlacementNotice } from "../tracks/placement";
import { generateOnWorker, type GenerationResult } from "./engineClient";
import { melodyRefusal } from "./melodyBounds";
import { buildGenerationInput, normalizeGenerationInput, scaleForKey } from "./normalize";
import type { HarmonySettings } from "./shaping";
import type { Placement } from "./styles";
import { generateState, noticeHolds, useGenerateStore } from "./generateStore";

const MIN_BUSY_MS = 350;
const MAX_HARMONY_TRACKS = 8;
const COUNT_WORDS = ["", "one", "two", "three"];

// The transport bar registers how to stop playback once it exists.
export const generateHooks: { stopPlayback: () => void; sleep: (ms: number) => Promise<void>; now: () => number } = {
  stopPlayback: () => {},
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  now: () => Date.now(),
};

let running = false;
let generation = 0;

const harmonySettings = () => projectState().harmonySettings as unknown as HarmonySettings;
const melodyTrack = (tracks: Track[]) => tracks.find((t) => t.type === "melody");
const hasHarmonyNotes = (tracks: Track[]) => tracks.some((t) => t.type === "harmony" && t.notes.length > 0);

export function isGenerating(): boolean {
  return running;
}

interface KeyDecision {
  key: string | null;
  scale: string;
  // Present when the key was detected afresh.
  detection?: { confidence: number; fingerprint: string };
}

// Settles the key the request uses: a manual key, or the last detection while the melody's
// pitch content is unchanged; otherwise detects again.
function decideKey(notes: Note[], tempo: number, meter: [number, number]): KeyDecision {
  const s = projectState();
  const { key, scale } = s.project;
  const fingerprint = melodyFingerprint(notes);
  if ((s.keySource === "manual" && key) || (key && fingerprint === s.lastDetectedFingerprint)) return { key, scale: scale ?? "major" };
  const d = detectKey({ notes, tempo, meter, ppq: 480 });
  return { key: d.key, scale: d.scale, detection: { confidence: d.confidence, fingerprint } };
}

export async function generate(): Promise<void> {
  if (running) return;
  const app = useAppStore.setState;
  app({ error: null, generateNudge: null });

  const s = projectState();
  const melody = melodyTrack(s.project.tracks);
  const notes = (melody?.notes ?? []).map((n) => ({ ...n }));
  if (notes.length === 0) {
    useGenerateStore.setState({ marker: "empty" });
    app({ generateNudge: "Add at least four notes to the grid, then press Generate. You can draw them on the grid, play them in from a MIDI keyboard, or drop a .mid file onto the app." });
    publishAppEvent({ type: "harmony.generate.failed", message: "Harmony needs at least four notes on the grid." });
    return;
  }
  if (notes.length < 4) {
    const missing = COUNT_WORDS[4 - notes.length];
    useGenerateStore.setState({ marker: "short" });
    app({ generateNudge: `Almost there. Harmony needs at least four notes on the grid, so add ${missing} more and press Generate again.` });
    publishAppEvent({ type: "harmony.generate.failed", message: `Harmony needs at least four notes on the grid. Add ${missing} more.` });
    return;
  }
  useGenerateStore.setState({ marker: null });
  // Refused here, in the user's words, before anything changes or waits.
  const refusal = melodyRefusal(notes);
  if (refusal) {
    app({ error: refusal });
    publishAppEvent({ type: "harmony.generate.failed", message: refusal });
    return;
  }
  const settings = harmonySettings();
  const harmonyCount = s.project.tracks.filter((t) => t.type === "harmony").length;
  if ((settings.resultHandling ?? "replace") === "layer" && harmonyCount + (settings.voices ?? 1) > MAX_HARMONY_TRACKS) {
    app({ generateNudge: "Harmony tracks are capped at 8. Switch to Replace, or clear some to add more." });
    return;
  }

  running = true;
  generateHooks.stopPlayback();
  setPlayheadSeconds(0);
  app({ generating: true });
  const startedAt = generateHooks.now();
  appState().showStatus("Generating harmony...");
  const busyStatus = appState().status?.id;
  publishAppEvent({ type: "harmony.generate.started" });

  let gestureOpen = false;
  try {
    const { tempo, timeSignature } = s.project;
    const meterText = `${timeSignature[0]}/${timeSignature[1]}`;
    const decided = decideKey(notes, tempo, timeSignature);
    if (decided.detection) {
      beginEditGesture();
      gestureOpen = true;
      const store = projectState();
      store.setProject({ ...store.project, key: decided.key, scale: decided.scale });
      store.setKeySource("auto");
      store.setKeyConfidence(decided.detection.confidence);
      store.setLastDetectedFingerprint(decided.detection.fingerprint);
    }
    const input = normalizeGenerationInput(
      buildGenerationInput({
        melody: { notes, tempo, meter: meterText, ppq: 480 },
        harmonySettings: settings,
        scalePitchClasses: scaleForKey(decided.key, decided.scale),
        tempo,
      }),
    );
    const mine = ++generation;
    const result = await generateOnWorker(input);
    if (mine !== generation) return;
    // A voice without notes is no harmony: it makes no track and is not counted.
    const written = writtenVoices(result.voices);
    if (written.length === 0) throw new Error("The engine wrote no harmony for this melody, so your tracks were left as they were. Try another style or voice count, then press Generate again.");
    applyResult({ ...result, voices: written }, input.melodyNotes, settings, input);
  } catch (error) {
    const message = errorText(error);
    app({ error: message });
    publishAppEvent({ type: "harmony.generate.failed", message });
  } finally {
    if (gestureOpen) endEditGesture();
    // Whatever came back (a refusal, an error, an answer dropped or adding nothing), the work is
    // over: only a harmony put in place says so in the status, the rest in their notices.
    if (appState().status?.id === busyStatus) appState().clearStatus();
    const rest = MIN_BUSY_MS - (generateHooks.now() - startedAt);
    if (rest > 0) await generateHooks.sleep(rest);
    running = false;
    app({ generating: false });
  }
}

function applyResult(result: GenerationResult, melodyNotes: Note[], settings: HarmonySettings, input: ReturnType<typeof normalizeGenerationInput>): void {
  const returned = result.voices.length;
  const requestedVoices = settings.voices ?? returned;
  const requestedPlacement: Placement = settings.placement ?? "below";
  const sentPlacement = input.placement ?? requestedPlacement;
  let expectedAbove = input.aboveVoiceCount;
  if (
    expectedAbove === undefined &&
    requestedPlacement === "above" &&
    requestedVoices >= 3 &&
    ["basic-triads", "smooth-pop-chords", "gospel-voicings", "quartal-voicings"].includes(settings.preset)
  )
    expectedAbove = requestedVoices - 1;

  const voices = result.voices as unknown as GeneratedVoice[];
  // The answer is read against the melody as the engine heard its onsets, a note rolled into an onset struck
  // with it: the chord names on the line it harmonised (the engine names them per melody note as given), where
  // the voices lie in the project's order of notes.
  const line = heardLine(melodyNotes, input.tempo);
  const heardInOrder = struckInNoteOrder(melodyNotes, input.tempo)?.notes ?? melodyNotes;
  const analysis = analyzePlacement({ melodyNotes: heardInOrder, harmonyVoices: voices });
  const aboveVoiceCount = analysis.actualAboveVoiceCount ?? expectedAbove;
  let placement: Placement;
  if (analysis.actualPlacement) placement = analysis.actualPlacement;
  else if (typeof aboveVoiceCount === "number") {
    const h = Math.min(returned, Math.max(0, Math.trunc(aboveVoiceCount)));
    placement = h === 0 ? "below" : h === returned ? "above" : "both";
  } else placement = sentPlacement;

  const notice = buildPlacementNotice({
    melodyNotes: heardInOrder,
    harmonyVoices: voices,
    requestedPlacement,
    requestedVoices,
    preset: settings.preset,
    fourPartRole: input.fourPartRole,
  });
  const timeline = answerChordTimeline(line, result);
  const context: NamingContext = { preset: settings.preset, placement, aboveVoiceCount, resolvedFourPartSatbRole: input.resolvedFourPartRole };
  if (!applyGeneratedVoices(voices, context, timeline, {})) return;
  const engineNotice = result.notice ? { text: result.notice, requestedPlacement, requestedVoices, preset: settings.preset } : null;
  useGenerateStore.setState({ placementNotice: notice ?? null, engineNotice });
  projectState().scopeAllVisibleTracks();
  if (typeof window !== "undefined" && window.__CW_TEST__ === true) {
    // Automation reads what the engine answered and the chord names it gave.
    const scale = projectState().project.scale;
    window.__CW_LAST_HARMONY__ = {
      route: result.resolvedRoute,
      voiceCount: returned,
      preset: settings.preset,
      chordLabels: (timeline ?? []).map((seg) => labelPitchClassSet(seg.pitchClasses, scale, { style: "names", tonicPitchClass: input.tonic, showBassNote: false })),
    };
  }
  appState().showStatus(`Generated ${returned} harmony ${returned === 1 ? "voice" : "voices"}`);
  publishAppEvent({ type: "harmony.generate.succeeded", voiceCount: returned });
}

// The chords an answer names, as the page shows them: the engine names one per melody note as given; they are
// read on the line it harmonised (heardLine), each line note's those of the note it is.
export function answerChordTimeline(line: MelodyLine<Note>, result: GenerationResult): ChordSegment[] | undefined {
  const roots = result.chordRoots;
  if (!roots) return undefined;
  const named = { melodyNotes: line.notes, chordRoots: roots, chordQualities: result.chordQualities, chordPitchClassesByPosition: result.chordPitchClassesByPosition };
  if (line.whole || roots.length === 0) return buildChordTimeline(named);
  const at = <T,>(list: T[] | undefined) => list && line.indices.map((i) => list[Math.min(i, roots.length - 1)]);
  return buildChordTimeline({ ...named, chordRoots: at(roots) ?? [], chordQualities: at(result.chordQualities), chordPitchClassesByPosition: at(result.chordPitchClassesByPosition) });
}

export function applyGeneratedVoices(
  voices: GeneratedVoice[],
  namingContext: NamingContext,
  chordNames: ChordSegment[] | undefined,
  { forceReplace }: { forceReplace?: boolean },
): boolean {
  const s = projectState();
  const mode = forceReplace ? "replace" : harmonySettings().resultHandling ?? "replace";
  const tracks = s.project.tracks;
  const existing = tracks.filter((t) => t.type === "harmony");
  if (mode === "layer" && voices.length > 0 && existing.length > 0) {
    const old = new Set(existing.map((t) => noteListText(t.notes)));
    if (voices.every((v) => old.has(noteListText(v.notes)))) {
      useAppStore.setState({
        generateNudge: "That harmony came out identical to one you already have, so nothing was added. Try different voices, placement, or a preset for a new layer.",
      });
      return false;
    }
  }
  const base = mode === "layer" ? nextHarmonyNumber(existing) : 1;
  const keptIds = tracks.filter((t) => mode === "layer" || t.type !== "harmony").map((t) => t.id);
  const fresh = buildHarmonyTracks(voices, base, namingContext, chordNames, keptIds);
  clearChordMenuMemory();
  s.setTracks(mergeHarmonyTracks(tracks, fresh, mode));
  s.setTriggerFitToNotes(true);
  s.requestNoteAppear(fresh.map((t) => t.id));
  return true;
}

// Leaves the project only `tracks` (melody tracks without notes) and no key: the next melody's
// key is detected afresh.
export function emptyProject(tracks: Track[]): void {
  const s = projectState();
  clearChordMenuMemory();
  s.replaceProject({ ...s.project, key: null, scale: null, tracks }, { keySource: "auto", lastDetectedFingerprint: "", keyConfidence: null });
}

export function clearAll(): void {
  useAppStore.setState({ importReport: null });
  const s = projectState();
  const old = melodyTrack(s.project.tracks);
  const melody: Track = old
    ? { ...old, notes: [], muted: false, solo: false, visible: true }
    : { id: "melody", type: "melody", name: "Melody", notes: [], muted: false, solo: false, visible: true, instrument: s.selectedInstrument };
  delete melody.chordTimeline;
  delete melody.preSoloMute;
  emptyProject([melody]);
  s.setSelectedTrackId(melody.id);
  setPlayheadSeconds(0);
  useAppStore.setState({ clearUndo: "Cleared everything" });
}

export function clearHarmony(): void {
  const s = projectState();
  clearChordMenuMemory();
  s.setTracks(s.project.tracks.filter((t) => t.type !== "harmony"));
  useAppStore.setState({ clearUndo: "Harmony cleared" });
}

// Harmony needs a melody of four notes at least; fewer get the nudge instead.
export function melodyReady(tracks: Track[]): boolean {
  return (melodyTrack(tracks)?.notes.length ?? 0) >= 4;
}

export function canClearHarmony(tracks: Track[]): boolean {
  return hasHarmonyNotes(tracks);
}

// Drops the marker and nudge once the melody has four notes, and the notices of the last
// generation once they no longer describe the harmony or the settings they were made for.
export function watchGenerateState(): () => void {
  return useProjectStore.subscribe((s) => {
    const g = generateState();
    if (melodyReady(s.project.tracks) && g.marker) {
      useGenerateStore.setState({ marker: null });
      useAppStore.setState({ generateNudge: null });
    }
    if (!g.placementNotice && !g.engineNotice) return;
    const settings = s.harmonySettings as unknown as HarmonySettings;
    const harmony = hasHarmonyNotes(s.project.tracks);
    const drop: { placementNotice?: null; engineNotice?: null } = {};
    if (g.placementNotice && !noticeHolds(g.placementNotice, settings, harmony)) drop.placementNotice = null;
    if (g.engineNotice && !noticeHolds(g.engineNotice, settings, harmony)) drop.engineNotice = null;
    if (Object.keys(drop).length) useGenerateStore.setState(drop);
  });
}
