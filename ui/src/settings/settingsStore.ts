// The user's preferences, persisted as {"state", "version": 1} under "lumivox-settings" and loaded
// synchronously before the first render so the theme applies at once.
import { create } from "zustand";
import { persist, type StateStorage, createJSONStorage } from "zustand/middleware";
import { readKey, removeKey, writeKey } from "./safeStorage";

export type ThemeSetting = "dark" | "light" | "system";
export type NoteNaming = "follow-key" | "sharps" | "flats";

export const defaultSettings = {
  theme: "dark" as ThemeSetting,
  uiScale: 100,
  animations: true,
  previewVolume: 80,
  metronomeVolume: 60,
  keyClickSound: true,
  hearNotesWhileEditing: true,
  showVelocityLane: false,
  midiInputDeviceId: null as string | null,
  countInBars: 1,
  recordMetronome: true,
  recordVelocityFromKeyboard: false,
  defaultSnapGrid: "1/4" as "1/4" | "1/8" | "1/16" | "off",
  autoScrollOnPlayback: true,
  hostFollowScrollsGrid: false,
  perPartMidiChannels: false,
  hostSendsMelody: false,
  playheadFollowMode: "continuous" as "continuous" | "page",
  lightKeysDuringPlayback: true,
  showVelocityIndicators: true,
  scaleLockDefault: false,
  transportShowSixteenths: true,
  transportTimeDisplay: "bars" as "bars" | "time",
  noteNaming: "follow-key" as NoteNaming,
  noteNamingOverride: null as NoteNaming | null,
  autoSave: true,
  autoSaveInterval: 2,
  undoHistoryLimit: 50,
  askBeforeReplacingNotes: true,
  pairNoteToKeep: "loudest" as "highest" | "loudest" | "first",
  defaultTempo: 120,
  defaultTimeSignature: [4, 4] as [number, number],
  restoreSessionOnLaunch: false,
  projectFilesLocation: null as string | null,
  defaultExportLocation: null as string | null,
  defaultPreset: "simple-harmony-3rds",
  defaultVoiceCount: 1,
  defaultPlacement: "below" as "above" | "below" | "both",
  chordLabelStyle: "names" as "names" | "numerals" | "both",
  chordShowBassNote: false,
  noteLabels: "on" as "on" | "hover",
  dragDropSeparateTracks: true,
  randomizeIncludesAdvancedShaping: false,
  masterVolume: 1,
  loopPlayback: false,
  confirmQuitWithUnsavedChanges: false,
  playbackMetronome: false,
  defaultInstrument: "piano",
  defaultKey: null as string | null,
  defaultScale: "major",
  exportMode: "separate-tracks" as "separate-tracks" | "combined" | "separate-files",
  exportKind: "midi" as "midi" | "score",
  exportScoreFormat: "pdf" as "pdf" | "musicxml",
  exportHarmonyOnly: false,
};

export type Settings = typeof defaultSettings;
type ExportChoices = Pick<Settings, "exportMode" | "exportKind" | "exportScoreFormat" | "exportHarmonyOnly">;
type Setters = {
  [K in keyof Settings as `set${Capitalize<K & string>}`]: (value: Settings[K]) => void;
};
export type SettingsState = Settings &
  Omit<Setters, "setDefaultKey"> & {
    setDefaultKey: (key: string | null, scale?: string) => void;
    setExportChoices: (partial: Partial<ExportChoices>) => void;
    resetToDefaults: () => void;
  };

export const SETTINGS_KEY = "lumivox-settings";
const LEGACY_VOLUME_KEY = "lumivox.masterVolume";

const quietStorage: StateStorage = {
  getItem: (name) => readKey(name),
  setItem: (name, value) => {
    writeKey(name, value);
  },
  removeItem: (name) => removeKey(name),
};

// Brings a stored state of an older version up to version 1; a newer one is taken as it is.
export function migrateSettings(state: unknown, version: number): Record<string, unknown> {
  const s = state && typeof state === "object" ? { ...(state as Record<string, unknown>) } : {};
  if (version < 1) {
    const legacy = readKey(LEGACY_VOLUME_KEY);
    if (legacy !== null && legacy.trim() !== "") {
      const v = Number(legacy);
      if (Number.isFinite(v) && v >= 0 && v <= 1) {
        s.masterVolume = v;
        removeKey(LEGACY_VOLUME_KEY);
      }
    }
  }
  return s;
}

function clamp01(v: number): number {
  return Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 1;
}

export const useSettingsStore = create<SettingsState>()(
  persist(
    (set) => {
      const setters: Record<string, (v: unknown) => void> = {};
      for (const key of Object.keys(defaultSettings)) {
        setters[`set${key[0].toUpperCase()}${key.slice(1)}`] = (value: unknown) => set({ [key]: value } as Partial<SettingsState>);
      }
      return {
        ...defaultSettings,
        ...(setters as unknown as Setters),
        setMasterVolume: (v: number) => set({ masterVolume: clamp01(v) }),
        setDefaultKey: (key: string | null, scale?: string) =>
          set(scale === undefined ? { defaultKey: key } : { defaultKey: key, defaultScale: scale }),
        setExportChoices: (partial: Partial<ExportChoices>) => set({ ...partial }),
        resetToDefaults: () => set({ ...defaultSettings, defaultTimeSignature: [...defaultSettings.defaultTimeSignature] as [number, number] }),
      };
    },
    {
      name: SETTINGS_KEY,
      version: 1,
      storage: createJSONStorage(() => quietStorage),
      partialize: (state) => {
        const out: Record<string, unknown> = {};
        for (const [k, v] of Object.entries(state)) {
          if (typeof v !== "function" && k !== "noteNamingOverride") out[k] = v;
        }
        return out as unknown as SettingsState;
      },
      migrate: (state, version) => migrateSettings(state, version) as unknown as SettingsState,
      merge: (persisted, current) => ({ ...current, ...(persisted && typeof persisted === "object" ? persisted : {}) }),
    },
  ),
);

export function settings(): SettingsState {
  return useSettingsStore.getState();
}
