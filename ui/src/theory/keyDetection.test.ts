import { detectKey, fallbackDetect, melodyFingerprint } from "./keyDetection";
import { keyName, parsePitchName, scalePitchClasses, sharpName } from "./scales";

const melody = (pitches: number[], durations?: number[]) => {
  let t = 0;
  return pitches.map((pitch, i) => {
    const duration = durations?.[i] ?? 1;
    const n = { pitch, start: t, duration };
    t += duration;
    return n;
  });
};

describe("scales and names", () => {
  it("parses and names pitches", () => {
    expect([parsePitchName("Bb"), parsePitchName(" c# "), parsePitchName("H"), parsePitchName(""), parsePitchName(3)]).toEqual([10, 1, -1, -1, -1]);
    expect([keyName(1, "major"), keyName(1, "minor"), sharpName(-2)]).toEqual(["Db", "C#", "A#"]);
    expect(scalePitchClasses(9, "minor")).toEqual([9, 11, 0, 2, 4, 5, 7]);
    expect(scalePitchClasses(0, "nope")).toEqual([0, 2, 4, 5, 7, 9, 11]);
  });

  it("fingerprints by pitch class counts", () => {
    expect(melodyFingerprint([{ pitch: 60 }, { pitch: 64 }, { pitch: 72 }])).toBe("n=3;0:2,4:1");
    expect(melodyFingerprint([{ pitch: 48 }, { pitch: 64 }, { pitch: 72 }])).toBe("n=3;0:2,4:1");
    expect(melodyFingerprint([{ pitch: 61 }, { pitch: 64 }, { pitch: 72 }])).not.toBe("n=3;0:2,4:1");
    expect(melodyFingerprint([])).toBe("");
  });
});

describe("key detection", () => {
  it("fewer than three notes: C major, confidence 0, no candidates", () => {
    expect(detectKey({ notes: melody([62, 66]) })).toEqual({ key: "C", scale: "major", confidence: 0, source: "auto" });
  });

  it.each([
    ["a C major scale up and back to C", [60, 62, 64, 65, 67, 69, 71, 72, 67, 64, 60], "C", "major"],
    ["a G major tune", [67, 71, 74, 72, 71, 69, 66, 67, 62, 67], "G", "major"],
    ["an A minor tune with its leading tone", [69, 72, 71, 69, 68, 69, 76, 74, 72, 71, 69], "A", "minor"],
  ])("%s", (_n, pitches, key, scale) => {
    const r = detectKey({ notes: melody(pitches as number[]), tempo: 120, meter: [4, 4] });
    expect([r.key, r.scale]).toEqual([key, scale]);
    expect(r.confidence).toBeGreaterThanOrEqual(0);
    expect(r.confidence).toBeLessThanOrEqual(1);
    expect(r.candidates!.length).toBeLessThanOrEqual(3);
    expect(r.candidates![0].isPrimary).toBe(true);
    for (const c of r.candidates!.slice(1)) expect(c.fitWeight).toBeGreaterThanOrEqual(0.8);
  });

  // "The Geese in the Bog", a 6/8 jig in G, as it is often written without its pickup: it opens on
  // E and comes to rest on G. Ending on E instead, the same notes are in E minor.
  const geese = [64, 62, 64, 67, 69, 71, 69, 67, 69, 71, 74, 76, 74, 76, 74, 71, 69, 67, 64, 67, 64, 62, 64, 62, 64, 67, 69, 71, 69, 67, 69, 71, 74, 76, 74, 76, 74, 71, 69, 67, 64];
  const jigRhythm = geese.map((_p, i) => ([3, 11, 25, 33].includes(i) ? 1 : 0.5));
  it.each([
    ["the jig in G that opens on E and ends on G", [...geese, 67], "G", "major"],
    ["the same notes ending on E", [...geese, 64], "E", "minor"],
  ])("%s", (_n, pitches, key, scale) => {
    const r = detectKey({ notes: melody(pitches as number[], [...jigRhythm, 1.5]), tempo: 116, meter: [6, 8] });
    expect([r.key, r.scale]).toEqual([key, scale]);
  });

  it("durations that are not numbers go to the fallback, which names keys with sharps", () => {
    const notes = [70, 72, 74, 75, 77, 79, 81, 82, 70].map((pitch, i) => ({ pitch, start: i, duration: "long" as unknown as number }));
    const r = detectKey({ notes });
    expect(r.candidates).toBeUndefined();
    expect(r.key).toBe("A#");
    expect(fallbackDetect([{ pitch: 60 }])).toEqual({ key: "C", scale: "major", confidence: 0, source: "auto" });
  });
});
