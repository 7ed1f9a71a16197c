// The settings dialog, the score and the readout read and write the persisted settings store; the
// note-naming choice there also drives note spelling.
import { useMemo } from "react";
import { useStore } from "zustand";
import { setNoteSpellingSource } from "../music";
import { useSettingsStore, type NoteNaming, type Settings } from "../settings/settingsStore";
import type { DialogSettings, SettingsAccess } from "./SettingsDialog";

const DIALOG_KEYS = [
  "restoreSessionOnLaunch", "confirmQuitWithUnsavedChanges", "defaultTempo", "defaultTimeSignature", "defaultSnapGrid",
  "defaultKey", "defaultScale", "defaultPreset", "defaultVoiceCount", "defaultPlacement", "defaultInstrument",
  "randomizeIncludesAdvancedShaping", "chordLabelStyle", "chordShowBassNote", "transportTimeDisplay", "playheadFollowMode",
  "lightKeysDuringPlayback", "hearNotesWhileEditing", "playbackMetronome", "recordMetronome", "metronomeVolume",
  "countInBars", "midiInputDeviceId", "recordVelocityFromKeyboard", "askBeforeReplacingNotes", "pairNoteToKeep",
  "dragDropSeparateTracks", "defaultExportLocation", "autoSave", "autoSaveInterval", "projectFilesLocation", "theme",
  "uiScale", "animations", "noteNaming", "noteLabels", "transportShowSixteenths",
] as const satisfies readonly (keyof DialogSettings & keyof Settings)[];

export function dialogValues(s: Settings): DialogSettings {
  const out: Record<string, unknown> = {};
  for (const key of DIALOG_KEYS) out[key] = s[key];
  return out as unknown as DialogSettings;
}

export const storeSettings: SettingsAccess & { get: () => DialogSettings } = {
  get values() {
    return dialogValues(useSettingsStore.getState());
  },
  get: () => dialogValues(useSettingsStore.getState()),
  set(key, value) {
    useSettingsStore.setState({ [key]: value } as Partial<Settings>);
  },
  resetToDefaults: () => useSettingsStore.getState().resetToDefaults(),
};

export function useStoreSettings(): SettingsAccess {
  const state = useStore(useSettingsStore);
  const values = useMemo(() => dialogValues(state), [state]);
  return { values, set: storeSettings.set, resetToDefaults: storeSettings.resetToDefaults };
}

// The spelling override is kept in the store as the naming it stands for.
const overrideAsNaming = (v: boolean | null): NoteNaming | null => (v === null ? null : v ? "flats" : "sharps");
const namingAsOverride = (n: NoteNaming | null): boolean | null => (n === null || n === "follow-key" ? null : n === "flats");
let spelling = { noteNaming: useSettingsStore.getState().noteNaming, noteNamingOverride: namingAsOverride(useSettingsStore.getState().noteNamingOverride) };
setNoteSpellingSource({
  get() {
    const s = useSettingsStore.getState();
    const override = namingAsOverride(s.noteNamingOverride);
    if (s.noteNaming !== spelling.noteNaming || override !== spelling.noteNamingOverride) spelling = { noteNaming: s.noteNaming, noteNamingOverride: override };
    return spelling;
  },
  setOverride: (value) => useSettingsStore.setState({ noteNamingOverride: overrideAsNaming(value) }),
  subscribe: (listener) => useSettingsStore.subscribe(listener),
});
