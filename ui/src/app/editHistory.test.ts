import { amendPresent, captureHistory, emptyHistory, makeSnapshot, markWholeReplacement, publishHistory, redoHistory, undoHistory, undoText, type EditHistory } from "./editHistory";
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

describe("edit history", () => {
  it("holds 50 steps at most and loses redo after a new edit", () => {
    let h: EditHistory = captureHistory(emptyHistory(), snap([]));
    for (let i = 1; i <= 60; i++) h = captureHistory(h, snap(Array.from({ length: i }, () => 60)));
    let undone = 0;
    for (let step = undoHistory(h); step; step = undoHistory(h)) {
      h = captureHistory(step.history, step.apply);
      undone++;
    }
    expect(undone).toBe(50);
    expect(publishHistory(h).canRedo).toBe(true);
    h = captureHistory(h, snap([1, 2, 3]));
    expect(publishHistory(h)).toMatchObject({ canRedo: false, canUndo: true, undoLabel: "Delete Notes" });
  });

  it("velocity, instrument and articulation make no entry; a note makes one with its label", () => {
    let h = captureHistory(emptyHistory(), snap([60]));
    const changed = snap([60], { instrument: "flute" });
    changed.projectTracks[0].notes[0].velocity = 0.2;
    h = captureHistory(h, changed);
    expect(publishHistory(h).canUndo).toBe(false);
    h = captureHistory(h, snap([60, 62]));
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
    h = captureHistory(h, snap([60, 62]));
    h = captureHistory(h, withPlacement([60, 62, 64], "both"));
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
    h = markWholeReplacement(captureHistory(h, snap([72, 71, 69, 67])), before, { before: jig, after: tour });
    // A replacement that made no step marks nothing.
    expect(markWholeReplacement(h, h.present, { before: tour, after: jig })).toBe(h);
    h = captureHistory(h, snap([72, 71, 69, 67, 65]));
    const later = undoHistory(h)!;
    expect(later.timing).toBeUndefined();
    h = captureHistory(later.history, later.apply);
    const undone = undoHistory(h)!;
    expect([undone.timing, undone.apply.projectTracks[0].notes.map((n) => n.pitch)]).toEqual([jig, [62, 64, 66]]);
    const redone = redoHistory(captureHistory(undone.history, undone.apply))!;
    expect(redone.timing).toEqual(tour);
  });
});
