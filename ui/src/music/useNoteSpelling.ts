// Note spelling as the settings ask for it. The settings store registers itself as the source;
// until it does, an in-memory source with the defaults answers.
import { useSyncExternalStore } from "react";
import { prefersFlats, resolveSpellingRule } from "./spelling";
import type { NoteNaming, SpellingRule } from "./types";

export interface NoteSpellingSettings {
  noteNaming: NoteNaming;
  noteNamingOverride: boolean | null;
}

export interface NoteSpellingSource {
  get(): NoteSpellingSettings;
  setOverride(value: boolean | null): void;
  subscribe(listener: () => void): () => void;
}

function memorySource(): NoteSpellingSource {
  let state: NoteSpellingSettings = { noteNaming: "follow-key", noteNamingOverride: null };
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    setOverride(value) {
      state = { ...state, noteNamingOverride: value };
      listeners.forEach((l) => l());
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

let source: NoteSpellingSource = memorySource();

export function setNoteSpellingSource(next: NoteSpellingSource): void {
  source = next;
}

export function noteSpellingSettings(): NoteSpellingSettings {
  return source.get();
}

export interface NoteSpelling {
  spelling: SpellingRule;
  useFlats: boolean;
  override: boolean | null;
  setOverride: (value: boolean | null) => void;
}

export function noteSpellingFor(settings: NoteSpellingSettings, keyName: string | null | undefined, scale: string | null | undefined) {
  const override = settings.noteNamingOverride;
  return {
    spelling: resolveSpellingRule(settings.noteNaming, override, keyName, scale),
    useFlats: override ?? prefersFlats(settings.noteNaming, keyName, scale),
    override,
  };
}

export function useNoteSpelling(keyName: string | null | undefined, scale: string | null | undefined): NoteSpelling {
  const settings = useSyncExternalStore(
    (l) => source.subscribe(l),
    () => source.get(),
  );
  return { ...noteSpellingFor(settings, keyName, scale), setOverride: (v) => source.setOverride(v) };
}
