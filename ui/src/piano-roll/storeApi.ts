// What the piano roll and the transport need of the project store: its fields and the operations
// they call. The views take the store as a property, so they read and write nothing else.
import type { LoopRange, Note, NoteRef, Project, Track } from "../playback/projectTypes";
import { beginEditGesture, endEditGesture, isEditGestureOpen, subscribeEditGesture } from "../project/editGesture";

import { useRef, useSyncExternalStore } from "react";
import type { ClipboardEntry } from "../project/projectStore";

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
  noteAppear?: { nonce: number; trackIds: string[] };
  noteSettle?: { nonce: number; keys: string[] };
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

// The page's gesture bracket: history and playback restarts wait until the last gesture closes.
export const editGestures: EditGestures = { beginEditGesture, endEditGesture, isEditGestureOpen, subscribeEditGesture };

// A slice of the store that re-renders its component only when `key` of the slice changes, so
// views that draw notes themselves are not re-rendered by every note edit.
export function useStoreSlice<S, T>(store: StoreLike<S>, select: (s: S) => T, key: (t: T) => string): T {
  const cache = useRef<{ key: string; value: T } | null>(null);
  const snapshot = () => {
    const value = select(store.getState());
    const k = key(value);
    if (cache.current && cache.current.key === k) return cache.current.value;
    cache.current = { key: k, value };
    return value;
  };
  return useSyncExternalStore(store.subscribe, snapshot, snapshot);
}
