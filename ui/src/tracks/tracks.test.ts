import { describe, expect, it } from "vitest";
import type { Track } from "../project/types";
import { buildHarmonyTracks, mergeHarmonyTracks, nextHarmonyNumber } from "./harmonyTracks";
import { analyzePlacement, buildPlacementNotice } from "./placement";

const note = (pitch: number, start: number, duration = 1) => ({ pitch, start, duration, velocity: 0.8 });
const track = (id: string, type: Track["type"], name: string, extra: Partial<Track> = {}): Track => ({
  id, type, name, notes: [], muted: false, solo: false, visible: true, instrument: "piano", ...extra,
});
const voice = (...pitches: number[]) => ({ notes: pitches.map((p, i) => note(p, i)) });

describe("numbering and naming", () => {
  it.each([
    { names: ["Harmony 1", "Soprano"], next: 3 },
    { names: ["Harmony 7"], next: 8 },
    { names: [], next: 1 },
    { names: ["my HARMONY  12 take"], next: 13 },
  ])("$names gives $next", ({ names, next }) => {
    expect(nextHarmonyNumber(names.map((name) => ({ name })))).toBe(next);
  });

  it("replace mode: melody then harmony-1.. named Harmony 1..", () => {
    const tracks = [track("melody", "melody", "Melody"), track("harmony-1", "harmony", "Harmony 1"), track("harmony-2", "harmony", "Harmony 2")];
    const fresh = buildHarmonyTracks([voice(55), voice(50)], 1, { preset: "basic-triads" });
    const merged = mergeHarmonyTracks(tracks, fresh, "replace");
    expect(merged.map((t) => [t.id, t.name])).toEqual([["melody", "Melody"], ["harmony-1", "Harmony 1"], ["harmony-2", "Harmony 2"]]);
    expect(merged[1]).toMatchObject({ type: "harmony", muted: false, solo: false, visible: true, instrument: "piano", generatedBy: "basic-triads" });
    expect(merged[1].chordTimeline).toBeUndefined();
  });

  it("layer mode: numbers continue after the old tracks", () => {
    const old = [track("melody", "melody", "Melody"), track("harmony-1", "harmony", "Harmony 1"), track("harmony-2", "harmony", "Harmony 2")];
    const fresh = buildHarmonyTracks([voice(55), voice(50)], nextHarmonyNumber(old.slice(1)), {}, undefined, old.map((t) => t.id));
    expect(mergeHarmonyTracks(old, fresh, "layer").map((t) => t.id)).toEqual(["melody", "harmony-1", "harmony-2", "harmony-3", "harmony-4"]);
    expect(fresh.map((t) => t.name)).toEqual(["Harmony 3", "Harmony 4"]);
  });

  it("a renamed track's id is never given out twice", () => {
    const old = [track("melody", "melody", "Melody"), track("harmony-1", "harmony", "Lead"), track("harmony-2", "harmony", "Pad")];
    const fresh = buildHarmonyTracks([voice(55)], nextHarmonyNumber(old.slice(1)), {}, undefined, old.map((t) => t.id));
    const ids = mergeHarmonyTracks(old, fresh, "layer").map((t) => t.id);
    expect(new Set(ids).size).toBe(ids.length);
  });

  it.each([
    { role: "alto", above: 1, names: ["Soprano", "Tenor", "Bass"] },
    { role: "soprano", above: 1, names: ["Harmony 1", "Harmony 2", "Harmony 3"] },
  ])("four-part names for the melody as $role", ({ role, above, names }) => {
    const built = buildHarmonyTracks([voice(70), voice(55), voice(45)], 1, { preset: "four-part-satb", placement: "both", aboveVoiceCount: above, resolvedFourPartSatbRole: role });
    expect(built.map((t) => t.name)).toEqual(names);
  });

  it("a soloed melody loses its solo and gets its old mute back", () => {
    const merged = mergeHarmonyTracks([track("melody", "melody", "Melody", { solo: true, muted: false, preSoloMute: true })], [], "replace");
    expect(merged).toEqual([track("melody", "melody", "Melody", { solo: false, muted: true })]);
  });

  it("an empty voice list in replace mode removes every harmony track", () => {
    expect(mergeHarmonyTracks([track("melody", "melody", "M"), track("harmony-1", "harmony", "Harmony 1")], [], "replace").map((t) => t.id)).toEqual(["melody"]);
  });
});

describe("placement analysis and notice", () => {
  const melody = [note(60, 0), note(62, 1), note(64, 2), note(65, 3)];

  it("counts sides against the sounding or nearest melody note and leaves out unisons", () => {
    const a = analyzePlacement({ melodyNotes: melody, harmonyVoices: [voice(67, 69, 71, 72), voice(55, 57, 59, 60), voice(60, 62, 64, 65), { notes: [note(70, 9)] }] });
    expect(a).toMatchObject({ actualPlacement: "both", actualAboveVoiceCount: 2, totalAboveNotes: 5, totalBelowNotes: 4, fullyAboveVoices: 2, fullyBelowVoices: 1, mixedVoices: 0 });
    expect(a.voiceStats).toHaveLength(3);
  });

  it.each([
    { name: "unison voice only: no notice", voices: [voice(60, 62, 64, 65)], placement: "above" as const, v: 1, preset: "basic-triads", expected: undefined },
    { name: "above, one voice all below", voices: [voice(55, 57, 59, 60)], placement: "above" as const, v: 1, preset: "basic-triads",
      expected: { title: "Above placement was adjusted", body: "Not enough room to keep the harmony above, so it was placed below." } },
    { name: "below, two voices, one fully above", voices: [voice(67, 69, 71, 72), voice(55, 57, 59, 60)], placement: "below" as const, v: 2, preset: "basic-triads",
      expected: { body: "Not enough room to keep both harmonies below, so one was placed above.", requestedSummary: "2 below", actualSummary: "1 above, 1 below" } },
    { name: "both, everything below, two voices", voices: [voice(55, 57, 59, 60), voice(50, 52, 53, 55)], placement: "both" as const, v: 2, preset: "close-harmony",
      expected: { title: "Both placement was adjusted", body: "Not enough room to keep one harmony above and one below, so both were placed below.", requestedSummary: "split above/below", actualSummary: "2 below" } },
    { name: "fifths and octaves above, no room", voices: [voice(55, 57, 59, 60), voice(48, 50, 52, 53)], placement: "above" as const, v: 2, preset: "simple-harmony-octaves-fifths",
      expected: { body: "Fifths & Octaves keeps both voices on every note. When there is no room above, both voices move below instead of dropping notes." } },
    { name: "four-part keeps the role's placement", voices: [voice(55, 57, 59, 60)], placement: "above" as const, v: 1, preset: "four-part-satb",
      expected: { body: "Four-Part (SATB) keeps placement relative to the detected role, so the melody is functioning as alto." } },
  ])("$name", ({ voices, placement, v, preset, expected }) => {
    const notice = buildPlacementNotice({ melodyNotes: melody, harmonyVoices: voices, requestedPlacement: placement, requestedVoices: v, preset });
    if (expected === undefined) expect(notice).toBeUndefined();
    else expect(notice).toMatchObject(expected);
    if (notice && v === 1) expect("requestedSummary" in notice || "actualSummary" in notice).toBe(false);
  });

  it("above with a small below share spread over mixed voices gives no notice", () => {
    const long = Array.from({ length: 50 }, (_, i) => note(60, i));
    const mixed = (below: number) => ({ notes: long.map((n, i) => ({ ...n, pitch: i < below ? 55 : 67 })) });
    expect(buildPlacementNotice({ melodyNotes: long, harmonyVoices: [mixed(5), mixed(5)], requestedPlacement: "above", requestedVoices: 2, preset: "basic-triads" })).toBeUndefined();
  });
});
