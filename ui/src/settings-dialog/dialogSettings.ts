// The preferences the dialog edits, held for the page until the persisted settings store takes
// their place; the note-naming choice also drives note spelling.
import { useSyncExternalStore } from "react";
import { setNoteSpellingSource, type NoteSpellingSettings } from "../music";
import type { DialogSettings, SettingsAccess } from "./SettingsDialog";

export const DIALOG_DEFAULTS: DialogSettings = {
  restoreSessionOnLaunch: false,
  confirmQuitWithUnsavedChanges: false,
  defaultTempo: 120,
  defaultTimeSignature: [4, 4],
  defaultSnapGrid: "1/4",
  defaultKey: null,
  defaultScale: "major",
  defaultPreset: "simple-harmony-3rds",
  defaultVoiceCount: 1,
  defaultPlacement: "below",
  defaultInstrument: "piano",
  randomizeIncludesAdvancedShaping: false,
  chordLabelStyle: "names",
  chordShowBassNote: false,
  transportTimeDisplay: "bars",
  playheadFollowMode: "continuous",
  lightKeysDuringPlayback: true,
  hearNotesWhileEditing: true,
  playbackMetronome: false,
  recordMetronome: true,
  metronomeVolume: 60,
  countInBars: 1,
  midiInputDeviceId: null,
  recordVelocityFromKeyboard: false,
  askBeforeReplacingNotes: true,
  pairNoteToKeep: "loudest",
  dragDropSeparateTracks: true,
  defaultExportLocation: null,
  autoSave: true,
  autoSaveInterval: 2,
  projectFilesLocation: null,
  theme: "dark",
  uiScale: 100,
  animations: true,
  noteNaming: "follow-key",
  noteLabels: "on",
  transportShowSixteenths: true,
};

let values: DialogSettings = { ...DIALOG_DEFAULTS };
let override: boolean | null = null;
let spelling: NoteSpellingSettings = { noteNaming: values.noteNaming, noteNamingOverride: override };
const listeners = new Set<() => void>();
const notify = () => {
  spelling = { noteNaming: values.noteNaming, noteNamingOverride: override };
  listeners.forEach((l) => l());
};
const subscribe = (l: () => void) => {
  listeners.add(l);
  return () => void listeners.delete(l);
};

setNoteSpellingSource({
  get: () => spelling,
  setOverride(value) {
    override = value;
    notify();
  },
  subscribe,
});

export const dialogSettings: SettingsAccess & { get: () => DialogSettings } = {
  get values() {
    return values;
  },
  get: () => values,
  set(key, value) {
    values = { ...values, [key]: value };
    notify();
  },
  resetToDefaults() {
    values = { ...DIALOG_DEFAULTS };
    notify();
  },
};

export function useDialogSettings(): SettingsAccess {
  const current = useSyncExternalStore(subscribe, () => values);
  return { values: current, set: dialogSettings.set, resetToDefaults: dialogSettings.resetToDefaults };
}
