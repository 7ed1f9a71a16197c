import { projectState } from "./projectStore";
import { audibleTrackIds, applyTrackChange, soloChange, toggleMute } from "./audible";
import { deriveUndoLabel, type LabelSide } from "./undoLabel";
import { setPendingUndoLabel, takePendingUndoLabel, beginEditGesture, endEditGesture, isEditGestureOpen } from "./editGesture";
import type { Note, Track } from "./types";

const track = (id: string, type: Track["type"], notes: Note[] = [], extra: Partial<Track> = {}): Track => ({ id, type, name: id, notes, muted: false, solo: false, visible: true, instrument: "piano", ...extra });
const n = (pitch: number, start: number, duration = 1): Note => ({ pitch, start, duration, velocity: 0.8 });

beforeEach(() => projectState().resetSession());

describe("project store", () => {
  it("pastes a copied note onto the given track when its own track is gone, and keeps notes on their tracks otherwise", () => {
    const s = projectState();
    s.setTracks([track("a", "melody", [n(60, 2), n(62, 3)]), track("b", "harmony", [n(55, 2.5)])]);
    s.copyNoteRefs([{ trackId: "a", index: 1 }, { trackId: "b", index: 0 }, { trackId: "b", index: 7 }]);
    expect(projectState().clipboard).toEqual([
      { trackId: "a", pitch: 62, startOffset: 0.5, duration: 1, velocity: 0.8 },
      { trackId: "b", pitch: 55, startOffset: 0, duration: 1, velocity: 0.8 },
    ]);
    projectState().pasteNotes("a", 8);
    expect(projectState().project.tracks.map((t) => t.notes.map((x) => x.start))).toEqual([[2, 3, 8.5], [2.5, 8]]);
    projectState().setTracks([track("a", "melody", [])]);
    projectState().pasteNotes("a", 0);
    expect(projectState().project.tracks[0].notes.map((x) => x.pitch)).toEqual([62, 55]);
  });

  it("leaves the clipboard alone when no reference resolves, and a blank name changes nothing", () => {
    const s = projectState();
    s.copyNoteRefs([{ trackId: "melody", index: 3 }]);
    expect(projectState().clipboard).toEqual([]);
    s.setTrackName("melody", "   ");
    expect(projectState().project.tracks[0].name).toBe("Melody");
    s.setTrackName("melody", "  Lead ");
    expect(projectState().project.tracks[0].name).toBe("Lead");
  });

  it("arms a track and keeps the old one in scope; arming the selected track changes nothing", () => {
    const s = projectState();
    s.setTracks([track("melody", "melody"), track("h1", "harmony"), track("h2", "harmony", [], { visible: false })]);
    s.armTrack("melody");
    expect(projectState().auxSelectedTrackIds).toEqual([]);
    s.armTrack("h1");
    expect(projectState().selectedTrackId).toBe("h1");
    expect(projectState().auxSelectedTrackIds).toEqual(["melody"]);
    s.setAuxSelectedTracks(["h2", "h1", "nope", "h2", "melody"]);
    expect(projectState().auxSelectedTrackIds).toEqual(["h2", "melody"]);
    s.scopeAllVisibleTracks();
    expect(projectState().auxSelectedTrackIds).toEqual(["melody"]);
  });

  it("setNotesForTracks lets the later entry win and ignores missing tracks", () => {
    const s = projectState();
    s.setNotesForTracks([{ trackId: "melody", notes: [n(1, 0)] }, { trackId: "x", notes: [n(2, 0)] }, { trackId: "melody", notes: [n(3, 0)] }]);
    expect(projectState().project.tracks.map((t) => t.notes.map((x) => x.pitch))).toEqual([[3]]);
  });
});

describe("solo and mute", () => {
  it("solo unmutes, solo off mutes again, muting a soloed track ends the solo", () => {
    const muted = track("a", "melody", [], { muted: true });
    const soloed = applyTrackChange(muted, soloChange(muted, true));
    expect([soloed.solo, soloed.muted, soloed.preSoloMute]).toEqual([true, false, true]);
    const back = applyTrackChange(soloed, soloChange(soloed, false));
    expect([back.solo, back.muted, "preSoloMute" in back]).toEqual([false, true, false]);
    const ended = applyTrackChange(soloed, toggleMute(soloed));
    expect([ended.solo, ended.muted, "preSoloMute" in ended]).toEqual([false, true, false]);
  });

  it("with one track soloed every other track is silent", () => {
    const tracks = [track("a", "melody"), track("b", "harmony", [], { solo: true }), track("c", "harmony", [], { muted: true })];
    expect([...audibleTrackIds(tracks)]).toEqual(["b"]);
    expect([...audibleTrackIds(tracks.map((t) => ({ ...t, solo: false })))]).toEqual(["a", "b"]);
  });
});

describe("undo labels", () => {
  const side = (tracks: Track[], key: string | null = "C", extra: Partial<LabelSide> = {}): LabelSide => ({ tracks, key, scale: "major", settings: { preset: "x" }, scaleLock: false, ...extra });
  const mel = [n(60, 0), n(62, 1), n(64, 2)];
  const cases: [string, LabelSide, LabelSide, string | undefined][] = [
    ["transposing everything with a key change", side([track("m", "melody", mel)]), side([track("m", "melody", mel.map((x) => ({ ...x, pitch: x.pitch + 2 })))], "D"), "Move Song"],
    ["transposing everything without a key change", side([track("m", "melody", mel)]), side([track("m", "melody", mel.map((x) => ({ ...x, pitch: x.pitch + 2 })))]), "Move Notes"],
    ["lengthening three notes", side([track("m", "melody", mel)]), side([track("m", "melody", mel.map((x) => ({ ...x, duration: 2 })))]), "Resize Notes"],
    ["moving one note in time", side([track("m", "melody", mel)]), side([track("m", "melody", [mel[0], mel[1], { ...mel[2], start: 3 }])]), "Move Note"],
    ["harmony over an unchanged melody", side([track("m", "melody", mel)]), side([track("m", "melody", mel), track("h", "harmony", [n(55, 0)])]), "Generate"],
    ["removing the harmony", side([track("m", "melody", mel), track("h", "harmony", [n(55, 0)])]), side([track("m", "melody", mel)]), "Clear Harmony"],
    ["deleting every note", side([track("m", "melody", mel), track("h", "harmony", [n(55, 0)])]), side([track("m", "melody", [])]), "Clear All"],
    ["adding two notes", side([track("m", "melody", [mel[0]])]), side([track("m", "melody", mel)]), "Add Notes"],
    ["deleting one note", side([track("m", "melody", mel)]), side([track("m", "melody", mel.slice(1))]), "Delete Note"],
    ["changing the key alone", side([track("m", "melody", mel)]), side([track("m", "melody", mel)], "G"), "Key Change"],
    ["switching scale lock", side([track("m", "melody", mel)]), side([track("m", "melody", mel)], "C", { scaleLock: true }), "Scale Lock"],
    ["changing a setting", side([track("m", "melody", mel)]), side([track("m", "melody", mel)], "C", { settings: { preset: "y" } }), "Setting Change"],
    ["renaming a part", side([track("m", "melody", mel)]), side([track("m", "melody", mel, { name: "Lead" })]), "Part Change"],
    ["keeping a detected key as chosen", side([track("m", "melody", mel)], "C", { keySource: "auto" }), side([track("m", "melody", mel)], "C", { keySource: "manual" }), "Key Change"],
    ["detecting the same key again", side([track("m", "melody", mel)], "C", { fingerprint: "a" }), side([track("m", "melody", mel)], "C", { fingerprint: "b" }), "Key Change"],
    ["nothing", side([track("m", "melody", mel)]), side([track("m", "melody", mel)]), undefined],
  ];
  it.each(cases)("%s", (_n, before, after, label) => expect(deriveUndoLabel(before, after)).toBe(label));

  it("a pending label older than two seconds is not used", () => {
    setPendingUndoLabel("Recording", 1000);
    expect(takePendingUndoLabel(3500)).toBeUndefined();
    setPendingUndoLabel("Recording", 1000);
    expect(takePendingUndoLabel(2900)).toBe("Recording");
    expect(takePendingUndoLabel(2900)).toBeUndefined();
  });

  it("an unbalanced end of gesture is ignored", () => {
    endEditGesture();
    beginEditGesture();
    expect(isEditGestureOpen()).toBe(true);
    endEditGesture();
    endEditGesture();
    expect(isEditGestureOpen()).toBe(false);
  });
});
