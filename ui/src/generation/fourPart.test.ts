import { describe, expect, it } from "vitest";
import { fourPartPartNames, fourPartPlacementOptions, placementToStore, resolveFourPartPlacement, ROLES } from "./fourPart";

const melody = (...pitches: number[]) => pitches.map((pitch) => ({ pitch }));
const high = melody(72, 74, 76, 79, 81, 84);
const mid = melody(60, 62, 64, 65, 67);
const low = melody(45, 48, 50, 52);

describe("resolveFourPartPlacement", () => {
  it.each([
    { name: "no notes: alto, both splits 1/1", notes: [], placement: "both" as const, voices: 2, role: "auto" as const, resolved: "alto", actual: "both", above: 1 },
    { name: "high melody, above requested: soprano, all below", notes: high, placement: "above" as const, voices: 3, role: "auto" as const, resolved: "soprano", actual: "below", above: undefined },
    { name: "locked bass, below requested: all above", notes: low, placement: "below" as const, voices: 3, role: "bass" as const, resolved: "bass", actual: "above", above: undefined },
    { name: "tenor, 3 voices, both: above 2", notes: low, placement: "both" as const, voices: 3, role: "tenor" as const, resolved: "tenor", actual: "both", above: 2 },
    { name: "alto, 2 voices, both: above 1", notes: mid, placement: "both" as const, voices: 2, role: "alto" as const, resolved: "alto", actual: "both", above: 1 },
    { name: "alto, 1 voice, both: below", notes: mid, placement: "both" as const, voices: 1, role: "alto" as const, resolved: "alto", actual: "below", above: undefined },
    { name: "locked soprano with median 48 falls back to the range", notes: melody(46, 48, 50), placement: "above" as const, voices: 2, role: "soprano" as const, resolved: "bass", actual: "above", above: undefined },
  ])("$name", ({ notes, placement, voices, role, resolved, actual, above }) => {
    const r = resolveFourPartPlacement({ melodyNotes: notes, requestedPlacement: placement, requestedVoices: voices, roleSetting: role });
    expect(r.resolvedRole).toBe(resolved);
    expect(r.actualPlacement).toBe(actual);
    expect(r.aboveVoiceCount).toBe(above);
  });

  it.each(["above", "below", "both"] as const)("the request for %s takes the role and placements the panel shows", (placement) => {
    // G#4 to D5: the panel says soprano and offers only Below; the request must write that.
    const melodyNotes = melody(68, 69, 71, 72, 74, 71, 69, 68);
    for (const voices of [1, 2, 3]) {
      const panel = fourPartPlacementOptions({ melodyNotes, requestedVoices: voices, roleSetting: "auto" });
      const sent = resolveFourPartPlacement({ melodyNotes, requestedPlacement: placement, requestedVoices: voices, roleSetting: "auto" });
      expect([panel.resolvedRole, sent.resolvedRole]).toEqual(["soprano", "soprano"]);
      expect(panel.options.map((o) => o.placement)).toEqual(["below"]);
      expect(sent.actualPlacement).toBe("below");
    }
  });
});

describe("fourPartPlacementOptions", () => {
  it("collapses requests that lead to the same placement", () => {
    expect(fourPartPlacementOptions({ melodyNotes: high, requestedVoices: 3, roleSetting: "auto" })).toEqual({
      resolvedRole: "soprano",
      options: [{ placement: "below", aboveVoiceCount: 0, requestedPlacements: ["above", "below", "both"] }],
    });
    // A locked role the melody cannot sing gives way to its range, in the panel as in the request.
    expect(fourPartPlacementOptions({ melodyNotes: melody(46, 48, 50), requestedVoices: 2, roleSetting: "soprano" }).resolvedRole).toBe("bass");
    expect(fourPartPlacementOptions({ melodyNotes: mid, requestedVoices: 2, roleSetting: "alto" }).options).toEqual([
      { placement: "below", aboveVoiceCount: 0, requestedPlacements: ["below"] },
      { placement: "both", aboveVoiceCount: 1, requestedPlacements: ["above", "both"] },
    ]);
  });
});

describe("placementToStore", () => {
  it("gives the soprano's Four-Part default the placement the panel shows", () => {
    // Picking the style stores "both" for three voices; over a soprano line only Below exists.
    expect(placementToStore({ melodyNotes: high, storedPlacement: "both", requestedVoices: 3, roleSetting: "auto" })).toBe("below");
    expect(placementToStore({ melodyNotes: high, storedPlacement: "below", requestedVoices: 3, roleSetting: "auto" })).toBeNull();
  });

  it("settles in one write for every role, voice count and stored placement", () => {
    for (const roleSetting of ROLES)
      for (const requestedVoices of [1, 2, 3])
        for (const storedPlacement of ["above", "below", "both"] as const) {
          const args = { melodyNotes: mid, requestedVoices, roleSetting };
          const resolved = resolveFourPartPlacement({ ...args, requestedPlacement: storedPlacement }).actualPlacement;
          const written = placementToStore({ ...args, storedPlacement });
          const where = `${roleSetting}, ${requestedVoices} voice(s), ${storedPlacement}`;
          expect(written, where).toBe(resolved === storedPlacement ? null : resolved);
          if (written) expect(placementToStore({ ...args, storedPlacement: written }), where).toBeNull();
          // The placement written is one the panel offers.
          if (written) expect(fourPartPlacementOptions(args).options.map((o) => o.placement), where).toContain(written);
        }
  });
});

describe("fourPartPartNames", () => {
  it.each([
    { role: "alto" as const, count: 3, above: 1, names: ["soprano", "tenor", "bass"] },
    { role: "soprano" as const, count: 3, above: 1, names: ["alto", "tenor"] },
    { role: "tenor" as const, count: 3, above: 2, names: ["alto", "soprano", "bass"] },
    { role: "bass" as const, count: 2.7, above: 9, names: ["tenor", "alto"] },
  ])("$role, $count voices, $above above", ({ role, count, above, names }) => {
    expect(fourPartPartNames(role, count, above)).toEqual(names);
  });
});
