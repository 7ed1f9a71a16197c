// What the piano roll, the transport and the recorder need of the project store: its fields and
// the operations they call, with the names the project store gives them. `createLocalProjectStore`
// is a small in-memory store of that shape with an edit history, for pages and tests that run
// these views on their own.
import type { LoopRange, Note, NoteRef, Project, Track } from "../playback/projectTypes";

export interface ClipboardEntry {
  trackId: string;
  pitch: number;
  startOffset: number;
  duration: number;
  velocity: number;
}

export interface PianoRollState {
  project: Project;
  projectName: string;
  selectedTrackId: string;
  auxSelectedTrackIds: string[];
  scaleLockEnabled: boolean;
  clipboard: ClipboardEntry[];
  selectedInstrument: string;
  triggerFitToNotes: boolean;
  viewportResetNonce: number;
  setNotes(trackId: string, notes: Note[]): void;
  setNotesForTracks(entries: { trackId: string; notes: Note[] }[]): void;
  updateTrack(trackId: string, change: (track: Track) => Track): void;
  setTempo(bpm: number): void;
  setTimeSignature(meter: [number, number]): void;
  setLoopRangeBeats(range?: LoopRange | null): void;
  setTrackInstrument(trackId: string, instrument: string): void;
  setTrackName(trackId: string, name: string): void;
  setScaleLockEnabled(on: boolean): void;
  setSelectedTrackId(id: string): void;
  toggleAuxSelectedTrack(id: string): void;
  setAuxSelectedTracks(ids: string[]): void;
  armTrack(id: string): void;
  copyNoteRefs(refs: NoteRef[]): void;
  pasteNotes(trackId: string, beat: number): void;
  setTriggerFitToNotes(on: boolean): void;
}

export interface StoreLike<S> {
  getState(): S;
  subscribe(listener: () => void): () => void;
}

export interface EditGestures {
  beginEditGesture(): void;
  endEditGesture(): void;
  isEditGestureOpen(): boolean;
  subscribeEditGesture(listener: () => void): () => void;
}

// The open-gesture counter: history and playback restarts wait until the last gesture closes.
export function createEditGestures(): EditGestures {
  let open = 0;
  const listeners = new Set<() => void>();
  const notify = () => [...listeners].forEach((l) => l());
  return {
    beginEditGesture() {
      open += 1;
      if (open === 1) notify();
    },
    endEditGesture() {
      if (open === 0) return;
      open -= 1;
      if (open === 0) notify();
    },
    isEditGestureOpen: () => open > 0,
    subscribeEditGesture(l) {
      listeners.add(l);
      return () => listeners.delete(l);
    },
  };
}

export interface LocalProjectStore extends StoreLike<PianoRollState> {
  gestures: EditGestures;
  undo(): boolean;
  redo(): boolean;
  historyLength(): number;
}

export function defaultProject(): Project {
  return {
    tempo: 120,
    timeSignature: [4, 4],
    key: null,
    scale: null,
    tracks: [{ id: "melody", type: "melody", name: "Melody", notes: [], muted: false, solo: false, visible: true, instrument: "piano" }],
  };
}

export function createLocalProjectStore(initial: Partial<Pick<PianoRollState, "project" | "projectName">> = {}): LocalProjectStore {
  const listeners = new Set<() => void>();
  const gestures = createEditGestures();
  const past: Project[] = [];
  const future: Project[] = [];
  let recorded: Project;
  let state: PianoRollState;

  const emit = () => [...listeners].forEach((l) => l());
  const set = (patch: Partial<PianoRollState>) => {
    state = { ...state, ...patch };
    if (patch.project) capture();
    emit();
  };
  // One history step per change, or per gesture while one is open.
  const capture = () => {
    if (gestures.isEditGestureOpen() || state.project === recorded) return;
    past.push(recorded);
    future.length = 0;
    recorded = state.project;
  };
  gestures.subscribeEditGesture(() => {
    if (!gestures.isEditGestureOpen()) capture();
  });
  const withTracks = (tracks: Track[]) => set({ project: { ...state.project, tracks } });

  state = {
    project: initial.project ?? defaultProject(),
    projectName: initial.projectName ?? "Untitled Project",
    selectedTrackId: (initial.project ?? defaultProject()).tracks[0]?.id ?? "melody",
    auxSelectedTrackIds: [],
    scaleLockEnabled: false,
    clipboard: [],
    selectedInstrument: "piano",
    triggerFitToNotes: false,
    viewportResetNonce: 0,
    setNotes: (trackId, notes) => state.setNotesForTracks([{ trackId, notes }]),
    setNotesForTracks(entries) {
      const byId = new Map(entries.map((e) => [e.trackId, e.notes]));
      withTracks(state.project.tracks.map((t) => (byId.has(t.id) ? { ...t, notes: byId.get(t.id)! } : t)));
    },
    updateTrack: (id, change) => withTracks(state.project.tracks.map((t) => (t.id === id ? change(t) : t))),
    setTempo: (tempo) => set({ project: { ...state.project, tempo } }),
    setTimeSignature: (timeSignature) => set({ project: { ...state.project, timeSignature } }),
    setLoopRangeBeats(range) {
      const { loopRangeBeats: _old, ...rest } = state.project;
      set({ project: range ? { ...rest, loopRangeBeats: range } : rest });
    },
    setTrackInstrument: (id, instrument) => state.updateTrack(id, (t) => ({ ...t, instrument })),
    setTrackName(id, name) {
      const trimmed = name.trim();
      if (trimmed) state.updateTrack(id, (t) => ({ ...t, name: trimmed }));
    },
    setScaleLockEnabled: (scaleLockEnabled) => set({ scaleLockEnabled }),
    setSelectedTrackId: (selectedTrackId) => set({ selectedTrackId, auxSelectedTrackIds: [] }),
    toggleAuxSelectedTrack(id) {
      if (id === state.selectedTrackId) return;
      const has = state.auxSelectedTrackIds.includes(id);
      set({ auxSelectedTrackIds: has ? state.auxSelectedTrackIds.filter((x) => x !== id) : [...state.auxSelectedTrackIds, id] });
    },
    setAuxSelectedTracks(ids) {
      const known = new Set(state.project.tracks.map((t) => t.id));
      const out: string[] = [];
      for (const id of ids) if (known.has(id) && id !== state.selectedTrackId && !out.includes(id)) out.push(id);
      set({ auxSelectedTrackIds: out });
    },
    armTrack(id) {
      if (id === state.selectedTrackId || !state.project.tracks.some((t) => t.id === id)) return;
      const aux = state.auxSelectedTrackIds.filter((x) => x !== id);
      if (!aux.includes(state.selectedTrackId)) aux.push(state.selectedTrackId);
      set({ selectedTrackId: id, auxSelectedTrackIds: aux });
    },
    copyNoteRefs(refs) {
      const found = refs.flatMap((r) => {
        const n = state.project.tracks.find((t) => t.id === r.trackId)?.notes[r.index];
        return n ? [{ trackId: r.trackId, n }] : [];
      });
      if (!found.length) return;
      const first = Math.min(...found.map((f) => f.n.start));
      set({
        clipboard: found.map(({ trackId, n }) => ({ trackId, pitch: n.pitch, startOffset: n.start - first, duration: n.duration, velocity: n.velocity })),
      });
    },
    pasteNotes(trackId, beat) {
      const tracks = state.project.tracks;
      if (!tracks.some((t) => t.id === trackId) || !state.clipboard.length) return;
      const add = new Map<string, Note[]>();
      for (const e of state.clipboard) {
        const target = tracks.some((t) => t.id === e.trackId) ? e.trackId : trackId;
        add.set(target, [...(add.get(target) ?? []), { pitch: e.pitch, start: beat + e.startOffset, duration: e.duration, velocity: e.velocity }]);
      }
      withTracks(tracks.map((t) => (add.has(t.id) ? { ...t, notes: [...t.notes, ...add.get(t.id)!] } : t)));
    },
    setTriggerFitToNotes: (triggerFitToNotes) => set({ triggerFitToNotes }),
  };
  recorded = state.project;

  return {
    getState: () => state,
    subscribe(l) {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    gestures,
    undo() {
      const prev = past.pop();
      if (!prev) return false;
      future.push(state.project);
      recorded = prev;
      state = { ...state, project: prev };
      emit();
      return true;
    },
    redo() {
      const next = future.pop();
      if (!next) return false;
      past.push(state.project);
      recorded = next;
      state = { ...state, project: next };
      emit();
      return true;
    },
    historyLength: () => past.length,
  };
}
