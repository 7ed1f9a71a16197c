// The single store of the document being edited: the project, the settings that travel with it,
// the key bookkeeping, the document's identity, the editors' track selection, the note clipboard
// and the request counters the piano roll reacts to. Nothing here is persisted by the store.
import { create } from "zustand";
import { settings } from "../settings/settingsStore";
import { defaultGenerationConfig, initialHarmonySettings, type GenerationConfig, type HarmonySettings } from "../styles/harmonySettings";
import type { KeySource, LoopRange, Note, NoteRef, Project, Track } from "./types";
import { minOf } from "../music/lists";

export interface ClipboardEntry {
  trackId: string;
  pitch: number;
  startOffset: number;
  duration: number;
  velocity: number;
}

interface ProjectFields {
  project: Project;
  generationConfig: GenerationConfig;
  harmonySettings: HarmonySettings;
  scaleLockEnabled: boolean;
  keySource: KeySource;
  lastDetectedFingerprint: string;
  keyConfidence: number | null;
  clipboard: ClipboardEntry[];
  selectedInstrument: string;
  projectName: string;
  projectCreatedAt: string | null;
  currentProjectPath: string | null;
  selectedTrackId: string;
  auxSelectedTrackIds: string[];
  triggerFitToNotes: boolean;
  noteAppear: { nonce: number; trackIds: string[] };
  noteSettle: { nonce: number; keys: string[] };
  viewportResetNonce: number;
  // Raised each time the project is replaced as a whole (opened, imported, restored, started
  // afresh, cleared, an undo or redo): what belongs to one melody, the snap of a take, goes with it.
  replacement: number;
}

export interface ProjectState extends ProjectFields {
  setProject(project: Project): void;
  // The project replaced as a whole, with other fields of the store in the same change.
  replaceProject(project: Project, fields?: Partial<Omit<ProjectFields, "project" | "replacement">>): void;
  setTracks(tracks: Track[]): void;
  updateTrack(trackId: string, change: (track: Track) => Track): void;
  setNotes(trackId: string, notes: Note[]): void;
  setNotesForTracks(entries: { trackId: string; notes: Note[] }[]): void;
  setTempo(bpm: number): void;
  setTimeSignature(meter: [number, number]): void;
  setLoopRangeBeats(range?: LoopRange | null): void;
  setTrackInstrument(trackId: string, instrument: string): void;
  setTrackName(trackId: string, name: string): void;
  setGenerationConfig(partial: Partial<GenerationConfig>): void;
  setHarmonySettings(partial: Partial<HarmonySettings>): void;
  replaceHarmonySettings(record: HarmonySettings): void;
  setScaleLockEnabled(on: boolean): void;
  setKeySource(source: KeySource): void;
  setLastDetectedFingerprint(text: string): void;
  setKeyConfidence(value: number | null): void;
  setSelectedInstrument(instrument: string): void;
  setProjectName(name: string): void;
  setProjectCreatedAt(iso: string | null): void;
  setCurrentProjectPath(path: string | null): void;
  setSelectedTrackId(id: string): void;
  toggleAuxSelectedTrack(id: string): void;
  setAuxSelectedTracks(ids: string[]): void;
  clearAuxSelectedTracks(): void;
  armTrack(id: string): void;
  scopeAllVisibleTracks(): void;
  copyNoteRefs(refs: NoteRef[]): void;
  pasteNotes(trackId: string, beat: number): void;
  setTriggerFitToNotes(on: boolean): void;
  requestNoteAppear(trackIds: string[]): void;
  requestNoteSettle(keys: string[]): void;
  requestViewportReset(): void;
  resetSession(): void;
}

export function newProject(): Project {
  const s = settings();
  return {
    tempo: s.defaultTempo,
    timeSignature: [...s.defaultTimeSignature] as [number, number],
    key: s.defaultKey,
    scale: s.defaultKey ? s.defaultScale : null,
    tracks: [
      { id: "melody", type: "melody", name: "Melody", notes: [], muted: false, solo: false, visible: true, instrument: s.defaultInstrument },
    ],
  };
}

function freshFields(): ProjectFields {
  const s = settings();
  return {
    project: newProject(),
    generationConfig: defaultGenerationConfig(),
    harmonySettings: initialHarmonySettings(),
    scaleLockEnabled: false,
    keySource: s.defaultKey ? "manual" : "auto",
    lastDetectedFingerprint: "",
    keyConfidence: null,
    clipboard: [],
    selectedInstrument: s.defaultInstrument,
    projectName: "Untitled Project",
    projectCreatedAt: null,
    currentProjectPath: null,
    selectedTrackId: "melody",
    auxSelectedTrackIds: [],
    triggerFitToNotes: false,
    noteAppear: { nonce: 0, trackIds: [] },
    noteSettle: { nonce: 0, keys: [] },
    viewportResetNonce: 0,
    replacement: 0,
  };
}

export const useProjectStore = create<ProjectState>()((set, get) => {
  const withProject = (change: (p: Project) => Project) => set({ project: change(get().project) });
  const mapTrack = (trackId: string, change: (t: Track) => Track) =>
    withProject((p) => ({ ...p, tracks: p.tracks.map((t) => (t.id === trackId ? change(t) : t)) }));
  return {
    ...freshFields(),
    setProject: (project) => set({ project }),
    replaceProject: (project, fields) => set({ ...fields, project, replacement: get().replacement + 1 }),
    setTracks: (tracks) => withProject((p) => ({ ...p, tracks })),
    updateTrack: (trackId, change) => mapTrack(trackId, change),
    setNotes: (trackId, notes) => mapTrack(trackId, (t) => ({ ...t, notes })),
    setNotesForTracks: (entries) => {
      const byId = new Map<string, Note[]>();
      for (const e of entries) byId.set(e.trackId, e.notes);
      withProject((p) => ({ ...p, tracks: p.tracks.map((t) => (byId.has(t.id) ? { ...t, notes: byId.get(t.id)! } : t)) }));
    },
    setTempo: (tempo) => withProject((p) => ({ ...p, tempo })),
    setTimeSignature: (meter) => withProject((p) => ({ ...p, timeSignature: [meter[0], meter[1]] })),
    setLoopRangeBeats: (range) =>
      withProject((p) => {
        const next = { ...p };
        if (range) next.loopRangeBeats = { start: range.start, end: range.end };
        else delete next.loopRangeBeats;
        return next;
      }),
    setTrackInstrument: (trackId, instrument) => mapTrack(trackId, (t) => ({ ...t, instrument })),
    setTrackName: (trackId, name) => {
      const trimmed = name.trim();
      if (trimmed) mapTrack(trackId, (t) => ({ ...t, name: trimmed }));
    },
    setGenerationConfig: (partial) => set({ generationConfig: { ...get().generationConfig, ...partial } }),
    setHarmonySettings: (partial) => set({ harmonySettings: { ...get().harmonySettings, ...partial } }),
    replaceHarmonySettings: (record) => set({ harmonySettings: { ...record } }),
    setScaleLockEnabled: (scaleLockEnabled) => set({ scaleLockEnabled }),
    setKeySource: (keySource) => set({ keySource }),
    setLastDetectedFingerprint: (lastDetectedFingerprint) => set({ lastDetectedFingerprint }),
    setKeyConfidence: (keyConfidence) => set({ keyConfidence }),
    setSelectedInstrument: (selectedInstrument) => set({ selectedInstrument }),
    setProjectName: (projectName) => set({ projectName }),
    setProjectCreatedAt: (projectCreatedAt) => set({ projectCreatedAt }),
    setCurrentProjectPath: (currentProjectPath) => set({ currentProjectPath }),
    setSelectedTrackId: (selectedTrackId) => set({ selectedTrackId, auxSelectedTrackIds: [] }),
    toggleAuxSelectedTrack: (id) => {
      const { selectedTrackId, auxSelectedTrackIds } = get();
      if (id === selectedTrackId) return;
      set({
        auxSelectedTrackIds: auxSelectedTrackIds.includes(id)
          ? auxSelectedTrackIds.filter((x) => x !== id)
          : [...auxSelectedTrackIds, id],
      });
    },
    setAuxSelectedTracks: (ids) => {
      const { selectedTrackId, project } = get();
      const exists = new Set(project.tracks.map((t) => t.id));
      const out: string[] = [];
      for (const id of ids) if (exists.has(id) && id !== selectedTrackId && !out.includes(id)) out.push(id);
      set({ auxSelectedTrackIds: out });
    },
    clearAuxSelectedTracks: () => set({ auxSelectedTrackIds: [] }),
    armTrack: (id) => {
      const { selectedTrackId, auxSelectedTrackIds, project } = get();
      if (id === selectedTrackId || !project.tracks.some((t) => t.id === id)) return;
      const aux = auxSelectedTrackIds.filter((x) => x !== id);
      if (!aux.includes(selectedTrackId)) aux.push(selectedTrackId);
      set({ selectedTrackId: id, auxSelectedTrackIds: aux });
    },
    scopeAllVisibleTracks: () => {
      const { selectedTrackId, project } = get();
      set({ auxSelectedTrackIds: project.tracks.filter((t) => t.visible !== false && t.id !== selectedTrackId).map((t) => t.id) });
    },
    copyNoteRefs: (refs) => {
      if (refs.length === 0) return;
      const tracks = get().project.tracks;
      const found: { trackId: string; note: Note }[] = [];
      for (const r of refs) {
        const note = tracks.find((t) => t.id === r.trackId)?.notes[r.index];
        if (note) found.push({ trackId: r.trackId, note });
      }
      if (found.length === 0) return;
      const earliest = minOf(found.map((f) => f.note.start));
      set({
        clipboard: found.map(({ trackId, note }) => ({
          trackId,
          pitch: note.pitch,
          startOffset: note.start - earliest,
          duration: note.duration,
          velocity: note.velocity,
        })),
      });
    },
    pasteNotes: (trackId, beat) => {
      const { clipboard, project } = get();
      if (clipboard.length === 0 || !project.tracks.some((t) => t.id === trackId)) return;
      const ids = new Set(project.tracks.map((t) => t.id));
      const added = new Map<string, Note[]>();
      for (const e of clipboard) {
        const target = ids.has(e.trackId) ? e.trackId : trackId;
        const list = added.get(target) ?? [];
        list.push({ pitch: e.pitch, start: beat + e.startOffset, duration: e.duration, velocity: e.velocity });
        added.set(target, list);
      }
      withProject((p) => ({
        ...p,
        tracks: p.tracks.map((t) => (added.has(t.id) ? { ...t, notes: [...t.notes, ...added.get(t.id)!] } : t)),
      }));
    },
    setTriggerFitToNotes: (triggerFitToNotes) => set({ triggerFitToNotes }),
    requestNoteAppear: (trackIds) => set({ noteAppear: { nonce: get().noteAppear.nonce + 1, trackIds } }),
    requestNoteSettle: (keys) => set({ noteSettle: { nonce: get().noteSettle.nonce + 1, keys } }),
    requestViewportReset: () => set({ viewportResetNonce: get().viewportResetNonce + 1 }),
    resetSession: () => set({ ...freshFields(), replacement: get().replacement + 1 }),
  };
});

export function projectState(): ProjectState {
  return useProjectStore.getState();
}

export function melodyTrackId(tracks: Track[]): string {
  return tracks.find((t) => t.type === "melody")?.id ?? tracks[0]?.id ?? "melody";
}

// Calls `listener` whenever one of the named fields of the store is replaced.
export function subscribeProjectFields(fields: (keyof ProjectState)[], listener: () => void): () => void {
  return useProjectStore.subscribe((s, prev) => {
    if (fields.some((f) => s[f] !== prev[f])) listener();
  });
}

// The fields whose change is an edit of the document (history, autosave and backup follow them).
export const documentFields: (keyof ProjectState)[] = ["project", "harmonySettings", "scaleLockEnabled", "keySource", "lastDetectedFingerprint"];
