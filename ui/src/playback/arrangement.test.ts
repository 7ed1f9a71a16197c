import { describe, expect, it } from "vitest";
import { buildArrangementPayload, songLengthBeats } from "./arrangement";
import { testNote, testProject, testTrack } from "../project/testProject";

const lead = { coneEnabled: true, atten: 0.85 };
const note = testNote;
const track = testTrack;
const project = testProject;

describe("songLengthBeats", () => {
  it.each([
    ["no notes gives four bars", [], [4, 4], 16],
    ["a note ending mid-bar rounds up", [note(60, 0, 5)], [4, 4], 8],
    ["an exact bar end stays", [note(60, 0, 8)], [4, 4], 8],
    ["6/8 bars are three beats", [note(60, 0, 4)], [6, 8], 6],
  ] as const)("%s", (_name, notes, meter, want) => {
    expect(songLengthBeats(project([track("m", "melody", [...notes])], { timeSignature: [...meter] as [number, number] }))).toBe(want);
  });
});

describe("buildArrangementPayload", () => {
  it("all muted: no notes or programs; switchable click still gives clicks and click_muted", () => {
    const p = project([track("m", "melody", [note(60, 0, 1)], { muted: true })]);
    expect(buildArrangementPayload(p, { melodyLead: lead })).toEqual({ notes: [], program_changes: [], control_changes: [] });
    const withClick = buildArrangementPayload(p, { clickSwitchable: true, melodyLead: lead });
    expect(withClick.click_muted).toBe(true);
    expect(withClick.notes).toHaveLength(4); // one bar: the muted note still sets the length
    expect(withClick.program_changes).toEqual([]);
  });

  it("starting at beat 2.5: first click at beat 3 (77), the bar click at 4 (76), a note at 4 at 1.5 s × s", () => {
    const p = project([track("m", "melody", [note(60, 4, 1, 0.8)])]);
    const out = buildArrangementPayload(p, { playheadBeats: 2.5, metronome: true, melodyLead: lead });
    const clicks = out.notes.filter((n) => n.click);
    expect(clicks[0]).toMatchObject({ key: 77, start_seconds: 0.25 });
    expect(clicks[1]).toMatchObject({ key: 76, start_seconds: 0.75 });
    expect(out.notes.find((n) => !n.click)).toMatchObject({ channel: 0, key: 60, start_seconds: 0.75, velocity: 102 });
    expect(out.click_muted).toBe(false);
  });

  it("a note already sounding at the playhead is played from there for what remains", () => {
    const p = project([track("m", "melody", [note(60, 2, 2, 0.8), note(62, 0, 1, 0.8)])]);
    const out = buildArrangementPayload(p, { playheadBeats: 2.5, melodyLead: lead });
    expect(out.notes).toEqual([{ channel: 0, key: 60, velocity: 102, start_seconds: 0, duration_seconds: 0.75 }]);
  });

  it("caps a harmony note under the sounding melody note and shades it by interval", () => {
    const p = project([track("m", "melody", [note(60, 0, 4, 0.9)]), track("h", "harmony", [note(65, 1, 1)])]);
    const out = buildArrangementPayload(p, { melodyLead: lead });
    expect(out.notes.map((n) => [n.channel, n.velocity])).toEqual([
      [0, 108],
      [2, 84],
    ]);
    // With the harmony soloed the melody is silent and caps nothing.
    const soloed = project([track("m", "melody", [note(60, 0, 4, 0.9)]), track("h", "harmony", [note(65, 1, 1)], { solo: true })]);
    expect(buildArrangementPayload(soloed, { melodyLead: lead }).notes.map((n) => n.velocity)).toEqual([89]);
  });

  it("doubles guitars onto free channels with spread pans", () => {
    const p = project([
      track("h1", "harmony", [note(60, 0, 1)], { instrument: "overdriven-guitar" }),
      track("h2", "harmony", [note(64, 0, 1)], { instrument: "overdriven-guitar" }),
      track("h3", "harmony", [note(67, 0, 1)]),
    ]);
    const out = buildArrangementPayload(p, { melodyLead: lead });
    expect(out.notes.map((n) => n.channel)).toEqual([2, 3, 4, 5, 6]);
    expect(out.notes[3]).toMatchObject({ start_seconds: 0.018, velocity: out.notes[0].velocity + 6 });
    const pans = out.control_changes.filter((c) => c.controller === 10).map((c) => [c.channel, c.value]);
    expect(pans).toEqual([
      [2, 10],
      [5, 78],
      [3, 50],
      [6, 118],
      [4, 30],
    ]);
    expect(out.control_changes.filter((c) => c.channel === 2).map((c) => [c.controller, c.value])).toEqual([
      [7, 127],
      [10, 10],
      [91, 30],
      [93, 22],
    ]);
  });

  it("sixteen harmony tracks skip channel 9 and share 15 from the thirteenth", () => {
    const tracks = Array.from({ length: 16 }, (_, i) =>
      track(`h${i}`, "harmony", [note(60, 0, 1)], { instrument: i === 12 ? "violin" : "piano" }),
    );
    const out = buildArrangementPayload(project(tracks), { melodyLead: lead });
    expect(out.notes.map((n) => n.channel)).toEqual([2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 15, 15, 15]);
    expect(out.program_changes[out.program_changes.length - 1]).toEqual({ channel: 15, program: 40 });
  });

  it("tempo 0 plays at 120 and an empty project with the click gives four bars", () => {
    const out = buildArrangementPayload(project([track("m", "melody", [])], { tempo: 0 }), { metronome: true, melodyLead: lead });
    expect(out.notes).toHaveLength(16);
    expect(out.notes[15].start_seconds).toBe(7.5);
  });
});
