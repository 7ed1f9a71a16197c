import { amendPresent, captureHistory, closeStep, emptyHistory, makeSnapshot, markWholeReplacement, publishHistory, redoHistory, snapshotKey, undoHistory, undoText, type EditHistory } from "./editHistory";
import { defaultHarmonySettings } from "../styles/harmonySettings";
import type { Track } from "../project/types";

function snap(pitches: number[], extra: Partial<Track> = {}) {
  return makeSnapshot({
    projectTracks: [{ id: "m", type: "melody", name: "Melody", muted: false, solo: false, visible: true, instrument: "piano", notes: pitches.map((p, i) => ({ pitch: p, start: i, duration: 1, velocity: 0.8 })), ...extra }],
    harmonySettings: defaultHarmonySettings(),
    scaleLockEnabled: false,
    keySource: "auto",
    projectKey: null,
    projectScale: null,
    lastDetectedFingerprint: "",
  });
}

// One action of the user's: its writes seen, then its code done.
const act = (h: EditHistory, s: ReturnType<typeof snap>) => closeStep(captureHistory(h, s));

describe("edit history", () => {
  it("holds 50 steps at most and loses redo after a new edit", () => {
    let h: EditHistory = captureHistory(emptyHistory(), snap([]));
    for (let i = 1; i <= 60; i++) h = act(h, snap(Array.from({ length: i }, () => 60)));
    let undone = 0;
    for (let step = undoHistory(h); step; step = undoHistory(h)) {
      h = captureHistory(step.history, step.apply);
      undone++;
    }
    expect(undone).toBe(50);
    expect(publishHistory(h).canRedo).toBe(true);
    h = act(h, snap([1, 2, 3]));
    expect(publishHistory(h)).toMatchObject({ canRedo: false, canUndo: true, undoLabel: "Delete Notes" });
  });

  it("velocity, instrument and articulation make no entry; a note makes one with its label", () => {
    let h = captureHistory(emptyHistory(), snap([60]));
    const changed = snap([60], { instrument: "flute" });
    changed.projectTracks[0].notes[0].velocity = 0.2;
    h = act(h, changed);
    expect(publishHistory(h).canUndo).toBe(false);
    h = act(h, snap([60, 62]));
    expect(undoText(publishHistory(h))).toBe("Undo Add Note");
    const step = undoHistory(h)!;
    expect(step.label).toBe("Add Note");
    const after = captureHistory(step.history, step.apply);
    expect(publishHistory(after)).toEqual({ canUndo: false, canRedo: true, undoLabel: null, redoLabel: "Add Note" });
    expect(redoHistory(after)!.apply.projectTracks[0].notes).toHaveLength(2);
  });

  it("a settled setting joins the present step: undo, redo and the redo list stay as they were", () => {
    const withPlacement = (pitches: number[], placement: string) => ({ ...snap(pitches), harmonySettings: { ...defaultHarmonySettings(), placement } as never });
    let h = captureHistory(emptyHistory(), snap([60]));
    h = act(h, snap([60, 62]));
    h = act(h, withPlacement([60, 62, 64], "both"));
    // Undo once, so that there is something to redo, then settle the placement of what is shown.
    const back = undoHistory(h)!;
    h = captureHistory(back.history, back.apply);
    h = amendPresent(h, withPlacement([60, 62], "below"));
    expect(publishHistory(h)).toEqual({ canUndo: true, canRedo: true, undoLabel: "Add Note", redoLabel: "Add Note" });
    // The settled state makes no step of its own when it is seen again.
    expect(captureHistory(h, withPlacement([60, 62], "below"))).toBe(h);
    const again = undoHistory(h)!;
    expect(again.apply.projectTracks[0].notes).toHaveLength(1);
    const forward = redoHistory(captureHistory(again.history, again.apply))!;
    expect((forward.apply.harmonySettings as { placement?: string }).placement).toBe("below");
  });

  it("only the step that replaced the whole project brings back its tempo and meter", () => {
    const jig = { tempo: 120, timeSignature: [6, 8] as [number, number] };
    const tour = { tempo: 128, timeSignature: [4, 4] as [number, number] };
    let h = captureHistory(emptyHistory(), snap([62, 64, 66]));
    const before = h.present;
    h = closeStep(markWholeReplacement(captureHistory(h, snap([72, 71, 69, 67])), before, { before: jig, after: tour }));
    // A replacement that made no step marks nothing.
    expect(markWholeReplacement(h, h.present, { before: tour, after: jig })).toBe(h);
    h = act(h, snap([72, 71, 69, 67, 65]));
    const later = undoHistory(h)!;
    expect(later.timing).toBeUndefined();
    h = captureHistory(later.history, later.apply);
    const undone = undoHistory(h)!;
    expect([undone.timing, undone.apply.projectTracks[0].notes.map((n) => n.pitch)]).toEqual([jig, [62, 64, 66]]);
    const redone = redoHistory(captureHistory(undone.history, undone.apply))!;
    expect(redone.timing).toEqual(tour);
  });

  it.each([
    ["a key, then its source", [{ projectKey: "G" }, { projectKey: "G", keySource: "manual" }], "Key Change"],
    ["the notes gone, then the fingerprint", [{ pitches: [] }, { pitches: [], lastDetectedFingerprint: "" }], "Clear All"],
    ["the fingerprint first, then the notes moved", [{ lastDetectedFingerprint: "x" }, { lastDetectedFingerprint: "x", pitches: [62, 64] }], "Move Notes"],
    ["a given label, kept through what follows", [{ pitches: [60, 62, 64], label: "Recording" }, { pitches: [60, 62, 64], keySource: "manual" }], "Recording"],
  ] as const)("what one action writes store call by store call is one step: %s", (_name, writes, label) => {
    type Write = { pitches?: readonly number[]; projectKey?: string; keySource?: "manual"; lastDetectedFingerprint?: string; label?: string };
    const state = (w: Write) => ({ ...snap([...(w.pitches ?? [60, 62])]), projectKey: w.projectKey ?? "C", keySource: w.keySource ?? ("auto" as const), lastDetectedFingerprint: w.lastDetectedFingerprint ?? "f" });
    const first = state({});
    let h = act(captureHistory(emptyHistory(), snap([48])), first);
    for (const w of writes as readonly Write[]) h = captureHistory(h, state(w), () => w.label);
    h = closeStep(h);
    expect(publishHistory(h)).toMatchObject({ canUndo: true, undoLabel: label });
    const back = undoHistory(h)!;
    expect(back.apply).toMatchObject({ projectKey: "C", keySource: "auto", lastDetectedFingerprint: "f" });
    expect(back.apply.projectTracks[0].notes.map((n) => n.pitch)).toEqual([60, 62]);
    const again = redoHistory(captureHistory(back.history, back.apply))!;
    expect(again.label).toBe(label);
    expect(snapshotKey(again.apply)).toBe(snapshotKey(state(writes[writes.length - 1] as Write)));
    // The step before stays a step of its own.
    expect(undoHistory(captureHistory(back.history, back.apply))!.apply.projectTracks[0].notes.map((n) => n.pitch)).toEqual([48]);
  });

  it("writes of one action that come back to where it began make no step", () => {
    let h = act(captureHistory(emptyHistory(), snap([60])), snap([60, 62]));
    h = captureHistory(h, snap([60, 62, 64]));
    h = closeStep(captureHistory(h, snap([60, 62])));
    expect(publishHistory(h)).toMatchObject({ canUndo: true, undoLabel: "Add Note" });
    expect(undoHistory(h)!.apply.projectTracks[0].notes).toHaveLength(1);
  });
});
