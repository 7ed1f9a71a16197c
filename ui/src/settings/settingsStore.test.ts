import { migrateSettings, useSettingsStore, defaultSettings, SETTINGS_KEY } from "./settingsStore";

beforeEach(() => localStorage.clear());

describe("settings", () => {
  it("takes the old master volume when it is a number in 0..1 and removes the key", () => {
    localStorage.setItem("lumivox.masterVolume", "0.25");
    expect(migrateSettings({ theme: "light" }, 0)).toEqual({ theme: "light", masterVolume: 0.25 });
    expect(localStorage.getItem("lumivox.masterVolume")).toBeNull();
    localStorage.setItem("lumivox.masterVolume", "1.5");
    expect(migrateSettings({}, 0)).toEqual({});
    expect(localStorage.getItem("lumivox.masterVolume")).toBe("1.5");
    expect(migrateSettings({ x: 1 }, 3)).toEqual({ x: 1 });
  });

  it("writes every setting but the naming override, and resets to the defaults", () => {
    const s = useSettingsStore.getState();
    s.setNoteNamingOverride("flats");
    s.setTheme("light");
    s.setMasterVolume(3);
    s.setDefaultKey("D", "minor");
    const stored = JSON.parse(localStorage.getItem(SETTINGS_KEY)!);
    expect(stored.version).toBe(1);
    expect(stored.state.theme).toBe("light");
    expect(stored.state.masterVolume).toBe(1);
    expect([stored.state.defaultKey, stored.state.defaultScale]).toEqual(["D", "minor"]);
    expect("noteNamingOverride" in stored.state).toBe(false);
    useSettingsStore.getState().setDefaultKey("E");
    expect(useSettingsStore.getState().defaultScale).toBe("minor");
    useSettingsStore.getState().resetToDefaults();
    expect(useSettingsStore.getState().theme).toBe(defaultSettings.theme);
    expect(useSettingsStore.getState().defaultTimeSignature).toEqual([4, 4]);
  });
});
