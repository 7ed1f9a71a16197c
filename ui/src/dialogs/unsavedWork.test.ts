import { documentName, hasWork, isUnsaved, savedWorkSignature, shouldAskBeforeReplacing, offerDontAskAgain, windowTitle, type SignatureInput } from "./unsavedWork";
import { defaultHarmonySettings } from "../styles/harmonySettings";

function state(change: (s: SignatureInput) => void = () => {}): SignatureInput {
  const s: SignatureInput = {
    project: { tempo: 120, timeSignature: [4, 4], key: "C", scale: "major", tracks: [{ id: "melody", type: "melody", name: "Melody", muted: false, solo: false, visible: true, instrument: "piano", notes: [{ pitch: 60, start: 0, duration: 1, velocity: 0.8 }] }] },
    harmonySettings: defaultHarmonySettings(),
    keySource: "auto",
    scaleLockEnabled: false,
  };
  change(s);
  return s;
}

describe("unsaved work", () => {
  const baseline = savedWorkSignature(state());
  it.each([
    ["a detected key change", (s: SignatureInput) => (s.project.key = "G"), false],
    ["a manual key change", (s: SignatureInput) => { s.keySource = "manual"; s.project.key = "G"; }, true],
    ["a velocity change", (s: SignatureInput) => (s.project.tracks[0].notes[0].velocity = 0.5), true],
    ["a tempo change", (s: SignatureInput) => (s.project.tempo = 90), true],
    ["nothing", () => {}, false],
  ])("%s", (_n, change, unsaved) => expect(isUnsaved(state(change as (s: SignatureInput) => void), baseline)).toBe(unsaved));

  it("an empty project is never unsaved", () => {
    const empty = state((s) => { s.project.tracks[0].notes = []; s.harmonySettings = { ...s.harmonySettings, voices: 3 }; });
    expect(hasWork(empty.project)).toBe(false);
    expect(isUnsaved(empty, "anything")).toBe(false);
  });

  it.each([
    [{ path: "/home/me/Song.final.lvx", projectName: "x" }, "Song.final"],
    [{ path: "/home/me/AC\\DC live.lvx", projectName: "x" }, "AC\\DC live"],
    [{ path: "/home/me/Tune.lvx", projectName: "x" }, "Tune"],
    [{ path: null, projectName: "  Demo " }, "Demo"],
    [{ path: null, projectName: "Untitled Project" }, "Untitled"],
  ])("names the document %j", (input, name) => expect(documentName(input)).toBe(name));

  it("names a document whose project name is a megabyte long by its first characters", () => {
    expect(documentName({ path: null, projectName: "N".repeat(1 << 20) })).toBe("N".repeat(63) + "…");
  });

  it("titles the window", () => {
    expect(windowTitle({ name: "Untitled", unsaved: true, mac: false })).toBe("Untitled* - Lumivox");
    expect(windowTitle({ name: "Song", unsaved: false, mac: false })).toBe("Song - Lumivox");
    expect(windowTitle({ name: "Song", unsaved: true, mac: true })).toBe("Song");
    // A right-to-left name, or one with a direction control, leaves "* - Lumivox" in its order.
    expect(windowTitle({ name: "שיר", unsaved: true, mac: false })).toBe("\u2068שיר\u2069* - Lumivox");
    expect(windowTitle({ name: "Song\u202e", unsaved: false, mac: false })).toBe("\u2068Song\u202e\u2069 - Lumivox");
  });

  it("a Lumivox file always asks, without the switch; another asks by the setting", () => {
    expect([shouldAskBeforeReplacing({ fromLumivox: true, askBeforeReplacingNotes: false }), offerDontAskAgain(true)]).toEqual([true, false]);
    expect([shouldAskBeforeReplacing({ fromLumivox: false, askBeforeReplacingNotes: false }), offerDontAskAgain(false)]).toEqual([false, true]);
  });
});
