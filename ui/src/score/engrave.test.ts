import { beforeAll, describe, expect, it, vi } from "vitest";
import { engraveScore, keySignatureName, layoutSystems, usableWidth } from "./engrave";

beforeAll(() => {
  HTMLCanvasElement.prototype.getContext = (() => null) as never;
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

describe("engraving layout", () => {
  it.each([
    [{ availableWidth: 1000 }, 960],
    [{ availableWidth: 200 }, 1040],
    [{}, 1040],
    [{ barsPerSystem: 3, barWidth: 300 }, 900],
  ])("with %j the usable width is %d", (options, width) => expect(usableWidth(options)).toBe(width));

  it("fills systems, stretches full ones and keeps a short last one natural", () => {
    const bar = { floor: 100, natural: 250 };
    const { systems, dense } = layoutSystems([bar, bar, bar, bar, bar], 1000);
    expect(systems.map((s) => s.bars)).toEqual([[0, 1, 2, 3], [4]]);
    expect(systems[0].widths).toEqual([250, 250, 250, 250]);
    expect(systems[1].widths).toEqual([250]);
    expect(dense).toEqual([]);
    const stretched = layoutSystems([{ floor: 100, natural: 300 }, { floor: 100, natural: 300 }, { floor: 100, natural: 300 }, { floor: 100, natural: 500 }], 1000);
    expect(stretched.systems[0].widths.map(Math.round)).toEqual([333, 333, 333]);
    expect(stretched.systems[1].widths).toEqual([1000]);
  });

  it("gives a bar wider than the room the room, or its floor and a warning", () => {
    expect(layoutSystems([{ floor: 900, natural: 1200 }], 1000)).toEqual({ systems: [{ bars: [0], widths: [1000] }], dense: [] });
    expect(layoutSystems([{ floor: 1100, natural: 1200 }], 1000)).toEqual({ systems: [{ bars: [0], widths: [1100] }], dense: [0] });
  });

  it.each([
    [0, "C"],
    [3, "A"],
    [7, "C#"],
    [-2, "Bb"],
    [-7, "Cb"],
  ])("names the signature of %d fifths %s", (fifths, name) => expect(keySignatureName(fifths)).toBe(name));

  it("draws an empty score as a small empty drawing", () => {
    const div = document.createElement("div");
    const result = engraveScore(div, []);
    expect([result.width, result.height, result.barCount, result.beatsPerBar, result.noteCount]).toEqual([200, 100, 0, 4, 0]);
  });

  it("marks every drawn notehead with its reference, value, bar, beat and tie", () => {
    const div = document.createElement("div");
    document.body.appendChild(div);
    const result = engraveScore(div, [[{ pitch: 72, start: 2, duration: 5, ref: "m 0" }], [{ pitch: 48, start: 0, duration: 4, ref: "b 0" }]], { meter: "4/4" });
    expect(result.barCount).toBe(2);
    expect(result.drawnRefs).toEqual(["m 0", "b 0", "m 0"]);
    const heads = [...div.querySelectorAll("[data-lv-ref='m 0']")];
    expect(heads.map((h) => [h.getAttribute("data-lv-value"), h.getAttribute("data-lv-bar"), h.getAttribute("data-lv-beat"), h.getAttribute("data-lv-tie")])).toEqual([
      ["half", "0", "2", "next"],
      ["dotted half", "1", "0", "prev"],
    ]);
    expect(div.querySelectorAll("rect[data-lv-hit]")).toHaveLength(3);
    expect(result.layout).toHaveLength(2);
    div.remove();
  });
});

describe("engraving the marks", () => {
  it("draws triplets, ties across systems, slurs, dynamics, articulations and split parts without failing", () => {
    const div = document.createElement("div");
    document.body.appendChild(div);
    const melody = [
      { pitch: 76, start: 0, duration: 1 / 3, ref: "m 0", slur: "start" as const, dynamic: "mf" as const },
      { pitch: 77, start: 1 / 3, duration: 1 / 3, ref: "m 1", articulation: "accent" as const },
      { pitch: 79, start: 2 / 3, duration: 1 / 3, ref: "m 2", slur: "stop" as const },
      { pitch: 81, start: 1, duration: 0.75, ref: "m 3", articulation: "staccato" as const },
      { pitch: 79, start: 1.75, duration: 0.25, ref: "m 4" },
      { pitch: 77, start: 2, duration: 30, ref: "m 5", articulation: "tenuto" as const, slur: "start" as const },
      { pitch: 76, start: 32, duration: 1, ref: "m 6", slur: "stop" as const, dynamic: "pp" as const },
    ];
    const alto = [{ pitch: 67, start: 0, duration: 4, ref: "a 0" }, { pitch: 65, start: 4, duration: 28, ref: "a 1" }];
    const tenor = [{ pitch: 60, start: 0, duration: 2, ref: "t 0" }, { pitch: 62, start: 2, duration: 2, ref: "t 1" }];
    const bass = [{ pitch: 36, start: 0, duration: 33, ref: "b 0" }];
    const result = engraveScore(div, [melody, alto, tenor, bass], { meter: "4/4", tempo: 100, key: { tonicPc: 5, mode: "major", tonicName: "F" } });
    expect(result.barCount).toBe(9);
    expect(new Set(result.drawnRefs)).toEqual(new Set([...melody, ...alto, ...tenor, ...bass].map((n) => n.ref)));
    expect(result.layout.map((b) => b.bar)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8]);
    expect(new Set(result.layout.map((b) => b.staffTop)).size).toBeGreaterThan(1);
    expect(div.querySelectorAll("[data-lv-value='triplet eighth']").length).toBe(3);
    div.remove();
  });
});

describe("triplets under triplets", () => {
  it("draws a lower part whose triplet holds a rest the upper part shares, bracketing only the upper one", () => {
    const t = 1 / 3;
    const div = document.createElement("div");
    document.body.appendChild(div);
    const upper = [{ pitch: 76, start: 0, duration: t }, { pitch: 77, start: 2 * t, duration: t }, { pitch: 79, start: 1, duration: 1 }, { pitch: 77, start: 2, duration: 2 }];
    const lower = [{ pitch: 72, start: 0, duration: t }, { pitch: 74, start: 2 * t, duration: t }, { pitch: 72, start: 1, duration: 3 }];
    const result = engraveScore(div, [upper, lower], { meter: "4/4" });
    expect(result.noteCount).toBe(7);
    expect(div.querySelectorAll(".vf-tuplet")).toHaveLength(1);
    div.remove();
  });
});

describe("ties between chords", () => {
  const curves = (div: HTMLElement) => [...div.querySelectorAll("g.vf-stavetie")].reduce((n, g) => n + g.querySelectorAll("path").length, 0);
  it.each([
    {
      name: "a held three-note chord ties into both parts of the bar that splits the staff",
      voices: [
        [{ pitch: 76, start: 3, duration: 3 }],
        [{ pitch: 72, start: 3, duration: 3 }],
        [{ pitch: 67, start: 3, duration: 2 }, { pitch: 64, start: 5, duration: 3 }],
      ],
      ties: 3,
    },
    {
      name: "only the held tones of a chord tie on when a voice ends at the bar line",
      voices: [
        [{ pitch: 76, start: 3, duration: 2 }, { pitch: 74, start: 5, duration: 3 }],
        [{ pitch: 72, start: 3, duration: 2 }, { pitch: 71, start: 5, duration: 3 }],
        [{ pitch: 67, start: 3, duration: 1 }, { pitch: 64, start: 4, duration: 4 }],
      ],
      ties: 2,
    },
    {
      name: "a held pair ties on while a third voice enters under it",
      voices: [
        [{ pitch: 76, start: 2, duration: 4 }],
        [{ pitch: 72, start: 2, duration: 4 }],
        [{ pitch: 67, start: 4, duration: 2 }],
      ],
      ties: 2,
    },
    {
      name: "a note struck again at the bar line is not tied",
      voices: [[{ pitch: 76, start: 3, duration: 1 }, { pitch: 76, start: 4, duration: 1 }], [{ pitch: 72, start: 3, duration: 2 }]],
      ties: 1,
    },
    {
      name: "a melody held over a system break ties to the edge and on from the next system",
      voices: [[{ pitch: 72, start: 2, duration: 4 }], [{ pitch: 48, start: 2, duration: 4 }]],
      ties: 4,
      options: { barsPerSystem: 1, barWidth: 300 },
    },
  ])("$name", ({ voices, ties, options }) => {
    const div = document.createElement("div");
    document.body.appendChild(div);
    const result = engraveScore(div, voices, { meter: "4/4", ...options });
    expect(result.noteCount).toBeGreaterThan(0);
    expect(curves(div)).toBe(ties);
    div.remove();
  });
});

describe("which way ties curve", () => {
  // Each tie outline starts at one end, curves through its control point and comes back: the
  // control point above its ends is a tie curving up.
  const ties = (div: HTMLElement) =>
    [...div.querySelectorAll("g.vf-stavetie path")].map((p) => {
      const [, y, , cy] = (p.getAttribute("d") ?? "").match(/-?\d+(\.\d+)?/g)!.map(Number);
      return { system: Math.floor(y / 223), y, up: cy < y };
    });
  it.each([
    {
      name: "two parts sharing the staff over a bar line",
      voices: [
        [{ pitch: 74, start: 0, duration: 1 }, { pitch: 74, start: 1, duration: 5 }],
        [{ pitch: 66, start: 0, duration: 2 }, { pitch: 66, start: 2, duration: 4 }, { pitch: 67, start: 6, duration: 2 }],
      ],
      count: 2,
    },
    {
      name: "two parts sharing the staff over a system break",
      voices: [
        [{ pitch: 74, start: 0, duration: 1 }, { pitch: 74, start: 1, duration: 5 }],
        [{ pitch: 66, start: 0, duration: 2 }, { pitch: 66, start: 2, duration: 4 }, { pitch: 67, start: 6, duration: 2 }],
      ],
      count: 4,
      options: { barsPerSystem: 1, barWidth: 300 },
    },
    {
      name: "a held chord of one part",
      voices: [[{ pitch: 74, start: 2, duration: 4 }], [{ pitch: 67, start: 2, duration: 4 }]],
      count: 2,
    },
  ])("$name: the upper ties curve up, the lower down", ({ voices, count, options }) => {
    const div = document.createElement("div");
    document.body.appendChild(div);
    engraveScore(div, voices, { meter: "4/4", ...options });
    const drawn = ties(div);
    expect(drawn).toHaveLength(count);
    // Of the two ties on a system, the higher curves up and the lower down.
    for (const t of drawn) {
      const pair = drawn.filter((o) => o.system === t.system);
      expect(pair).toHaveLength(2);
      expect(t.up).toBe(t.y === Math.min(...pair.map((o) => o.y)));
    }
    div.remove();
  });
});

describe("rests of two parts sharing a staff", () => {
  const RESTS = new Set(["\ue4e3", "\ue4e4", "\ue4e5", "\ue4e6"]);
  const HEADS = new Set(["\ue0a2", "\ue0a3", "\ue0a4"]);
  const glyphs = (div: HTMLElement, codes: Set<string>) =>
    [...div.querySelectorAll("text")].filter((t) => codes.has(t.textContent ?? "")).map((t) => ({ x: Number(t.getAttribute("x")), y: Number(t.getAttribute("y")) }));
  const ledgers = (div: HTMLElement) => [...div.querySelectorAll("path")].map((p) => p.getAttribute("d") ?? "").filter((d) => /^M[\d.]+ [\d.]+L[\d.]+ [\d.]+$/.test(d));
  it.each([
    {
      name: "the lower part's half rest under the upper part's half note",
      voices: [
        [{ pitch: 71, start: 0, duration: 2 }, { pitch: 67, start: 2, duration: 2 }],
        [{ pitch: 66, start: 0, duration: 2 }],
      ],
      below: true,
      clear: 12,
    },
    {
      name: "the upper part's quarter rest over the lower part's high note",
      voices: [[{ pitch: 79, start: 1, duration: 2 }], [{ pitch: 74, start: 0, duration: 2 }, { pitch: 72, start: 2, duration: 1 }]],
      below: false,
      clear: 20,
    },
  ])("$name keeps clear of the notes", ({ voices, below, clear }) => {
    const div = document.createElement("div");
    document.body.appendChild(div);
    engraveScore(div, voices, { meter: "4/4" });
    const [rest] = glyphs(div, RESTS);
    // The other part's noteheads at the rest's place; the rest's glyph reaches the clear distance less half a
    // notehead from its line towards them.
    const heads = glyphs(div, HEADS).filter((h) => Math.abs(h.x - rest.x) < 15).map((h) => h.y);
    expect(heads.length).toBeGreaterThan(0);
    if (below) expect(rest.y).toBeGreaterThan(Math.max(...heads) + clear);
    else expect(rest.y).toBeLessThan(Math.min(...heads) - clear);
    div.remove();
  });

  it("gives a half rest moved under the staff a ledger line of its own", () => {
    const div = document.createElement("div");
    document.body.appendChild(div);
    engraveScore(div, [[{ pitch: 71, start: 0, duration: 2 }, { pitch: 67, start: 2, duration: 2 }], [{ pitch: 66, start: 0, duration: 2 }]], { meter: "4/4" });
    const [rest] = glyphs(div, new Set(["\ue4e4"]));
    expect(ledgers(div).some((d) => {
      const [x1, y1, x2] = d.match(/[\d.]+/g)!.map(Number);
      return Math.abs(y1 - rest.y) < 1 && x1 < rest.x && x2 > rest.x && x2 - x1 < 30;
    })).toBe(true);
    div.remove();
  });
});

describe("beams follow the meter", () => {
  const eighths = (count: number, pitch = 72) => Array.from({ length: count }, (_, i) => ({ pitch: pitch + (i % 2), start: i / 2, duration: 0.5 }));
  it.each([
    { meter: "6/8", voices: [eighths(6)], beams: 2 },
    { meter: "9/8", voices: [eighths(9)], beams: 3 },
    { meter: "12/8", voices: [eighths(12)], beams: 4 },
    { meter: "3/4", voices: [eighths(6)], beams: 3 },
    { meter: "2/4", voices: [eighths(4)], beams: 2 },
  ])("$meter beams its eighths in $beams groups", ({ meter, voices, beams }) => {
    const div = document.createElement("div");
    document.body.appendChild(div);
    engraveScore(div, voices, { meter });
    expect(div.querySelectorAll("g.vf-beam")).toHaveLength(beams);
    div.remove();
  });

  it("breaks a lower part's beam at the rest it shares with the upper part", () => {
    const div = document.createElement("div");
    document.body.appendChild(div);
    const upper = [{ pitch: 76, start: 0, duration: 0.5 }, { pitch: 77, start: 1, duration: 0.5 }, { pitch: 79, start: 1.5, duration: 1.5 }];
    const lower = [{ pitch: 67, start: 0, duration: 0.5 }, { pitch: 65, start: 1, duration: 0.5 }, { pitch: 64, start: 1.5, duration: 0.5 }, { pitch: 62, start: 2, duration: 0.5 }, { pitch: 60, start: 2.5, duration: 0.5 }];
    engraveScore(div, [upper, lower], { meter: "6/8" });
    // The lower part's first beat holds an eighth, the hidden rest and an eighth: no beam there.
    expect(div.querySelectorAll("g.vf-beam")).toHaveLength(1);
    div.remove();
  });
});

describe("accidentals as the staff reads them", () => {
  const SIGNS: Record<string, string> = { "\ue262": "#", "\ue260": "b", "\ue261": "n" };
  const HEADS = new Set(["\ue0a2", "\ue0a3", "\ue0a4"]);
  // Each bar's noteheads left to right, each written as the sign drawn just before it or "-".
  const signsByBar = (div: HTMLElement, layout: { x: number; endX: number }[]) => {
    const glyphs = [...div.querySelectorAll(".vf-stavenote text")].map((t) => ({ text: t.textContent ?? "", x: Number(t.getAttribute("x")), y: Number(t.getAttribute("y")) }));
    const signs = glyphs.filter((g) => SIGNS[g.text]);
    return layout.map((bar) =>
      glyphs
        .filter((g) => HEADS.has(g.text) && g.x > bar.x && g.x < bar.endX)
        .sort((a, b) => a.x - b.x || a.y - b.y)
        .map((h) => SIGNS[signs.find((g) => Math.abs(g.y - h.y) < 1 && h.x - g.x >= 0 && h.x - g.x < 20)?.text ?? ""] ?? "-")
        .join(""),
    );
  };
  const G_MAJOR = { tonicPc: 7, mode: "major" as const, tonicName: "G" };
  it.each([
    { name: "a sharp tied over the bar line is not shown again", voices: [[{ pitch: 66, start: 3, duration: 2 }, { pitch: 67, start: 5, duration: 3 }]], signs: ["#", "--"] },
    { name: "the same pitch struck again after the tie shows its sign", voices: [[{ pitch: 66, start: 3, duration: 2 }, { pitch: 66, start: 5, duration: 1 }, { pitch: 67, start: 6, duration: 2 }]], signs: ["#", "-#-"] },
    { name: "a sign holds to the end of the bar, and a natural cancels it", voices: [[{ pitch: 66, start: 0, duration: 1 }, { pitch: 66, start: 1, duration: 1 }, { pitch: 65, start: 2, duration: 1 }, { pitch: 66, start: 3, duration: 1 }]], signs: ["#-n#"] },
    { name: "a sign holds only in its octave", voices: [[{ pitch: 66, start: 0, duration: 2 }, { pitch: 78, start: 2, duration: 2 }]], signs: ["##"] },
    {
      name: "a sign holds for every part of the staff",
      voices: [[{ pitch: 78, start: 0, duration: 2 }, { pitch: 79, start: 2, duration: 2 }], [{ pitch: 64, start: 0, duration: 1 }, { pitch: 62, start: 1, duration: 1 }, { pitch: 78, start: 2, duration: 2 }]],
      signs: ["#----"],
    },
    { name: "a natural tied over in G major leaves the next bar to the signature", voices: [[{ pitch: 65, start: 3, duration: 2 }, { pitch: 66, start: 5, duration: 3 }]], signs: ["n", "--"], key: G_MAJOR },
  ])("$name", ({ voices, signs, key }) => {
    const div = document.createElement("div");
    document.body.appendChild(div);
    const result = engraveScore(div, voices, { meter: "4/4", key });
    expect(signsByBar(div, result.layout)).toEqual(signs);
    div.remove();
  });
});

describe("notes that sound together stand one above another", () => {
  const t = 1 / 3;
  type Row = [pitch: number, start: number, duration: number];
  const voice = (id: string, rows: Row[]) => rows.map(([pitch, start, duration], i) => ({ pitch, start, duration, ref: `${id} ${i}` }));
  const G_MAJOR = { tonicPc: 7, mode: "major" as const, tonicName: "G" };
  // Each bar's noteheads by beat, left to right: [beat, x of each head at it].
  const columns = (div: HTMLElement) => {
    const bars = new Map<number, Map<number, number[]>>();
    for (const el of div.querySelectorAll("[data-lv-ref]")) {
      const bar = Number(el.getAttribute("data-lv-bar"));
      const beat = Number(el.getAttribute("data-lv-beat"));
      const x = Number(el.querySelector("rect[data-lv-hit]")!.getAttribute("x"));
      const beats = bars.get(bar) ?? new Map<number, number[]>();
      beats.set(beat, [...(beats.get(beat) ?? []), x]);
      bars.set(bar, beats);
    }
    return [...bars].map(([bar, beats]) => ({ bar, beats: [...beats].sort((a, b) => a[0] - b[0]) }));
  };
  it.each([
    {
      name: "a triplet of the melody beside a harmony line's half note",
      meter: "4/4",
      voices: [voice("m", [[67, 0, 1], [69, 1, t], [71, 1 + t, t], [72, 1 + 2 * t, t], [74, 2, 2]]), voice("h", [[62, 0, 2], [67, 2, 2]])],
    },
    {
      name: "triplet quarters of a harmony line under the melody's eighths, and a bass line",
      meter: "4/4",
      voices: [
        voice("m", [[76, 0, 0.5], [74, 0.5, 0.5], [72, 1, 0.5], [71, 1.5, 0.5], [72, 2, 2]]),
        voice("h", [[67, 0, 2 * t], [65, 2 * t, 2 * t], [64, 4 * t, 2 * t], [64, 2, 2]]),
        voice("b", [[48, 0, 1], [43, 1, 1], [48, 2, 2]]),
      ],
    },
    {
      name: "a triplet in 3/4 over a held note and a bass triplet",
      meter: "3/4",
      voices: [voice("m", [[79, 0, 1], [81, t + 1, t], [79, 1, t], [77, 1 + 2 * t, t], [76, 2, 1]]), voice("h", [[72, 0, 3]]), voice("b", [[48, 0, t], [52, t, t], [55, 2 * t, t], [48, 1, 2]])],
    },
    {
      name: "a triplet in 6/8 beside a line of dotted quarters",
      meter: "6/8",
      voices: [voice("m", [[76, 0, t], [74, t, t], [72, 2 * t, t], [71, 1, 0.5], [72, 1.5, 0.5], [74, 2, 1]]), voice("h", [[67, 0, 1.5], [65, 1.5, 1.5]])],
    },
    {
      name: "a pickup holding a triplet, then a triplet tied over the bar line",
      meter: "4/4",
      voices: [
        voice("m", [[67, 3, t], [69, 3 + t, t], [71, 3 + 2 * t, t], [72, 4, 1], [74, 5, t], [76, 5 + t, t], [77, 5 + 2 * t, 2 + t]]),
        voice("h", [[64, 3, 1], [64, 4, 2], [65, 6, 2], [64, 8, 1]]),
      ],
    },
    {
      name: "a triplet holding a rest beside a line of quarters",
      meter: "4/4",
      voices: [voice("m", [[72, 0, t], [76, 2 * t, t], [79, 1, 1], [77, 2, t], [76, 2 + t, t], [74, 2 + 2 * t, t], [72, 3, 1]]), voice("h", [[64, 0, 1], [65, 1, 1], [67, 2, 1], [64, 3, 1]])],
    },
    {
      name: "three tracks on the treble staff, the middle one in triplets",
      meter: "4/4",
      voices: [
        voice("m", [[79, 0, 2], [77, 2, 1], [76, 3, 1]]),
        voice("a", [[72, 0, t], [74, t, t], [76, 2 * t, t], [74, 1, 1], [72, 2, 2 * t], [71, 2 + 2 * t, 2 * t], [69, 2 + 4 * t, 2 * t]]),
        voice("t", [[64, 0, 1], [65, 1, 1], [64, 2, 0.5], [62, 2.5, 0.5], [60, 3, 1]]),
      ],
      key: G_MAJOR,
    },
  ])("$name", ({ meter, voices, key }) => {
    const div = document.createElement("div");
    document.body.appendChild(div);
    engraveScore(div, voices, { meter, key: key ?? G_MAJOR });
    const bars = columns(div);
    expect(bars.length).toBeGreaterThan(0);
    for (const { bar, beats } of bars) {
      // One column per beat, no wider than a notehead pushed aside by its neighbour.
      for (const [beat, xs] of beats) expect(Math.max(...xs) - Math.min(...xs), `bar ${bar} beat ${beat}: ${xs}`).toBeLessThanOrEqual(14);
      for (let k = 1; k < beats.length; k++) {
        const [before, earlier] = beats[k - 1];
        const [beat, later] = beats[k];
        expect(Math.max(...earlier), `bar ${bar}: beat ${before} at ${earlier}, beat ${beat} at ${later}`).toBeLessThan(Math.min(...later));
      }
    }
    expect(new Set([...div.querySelectorAll("[data-lv-ref]")].map((el) => el.getAttribute("data-lv-ref")))).toEqual(new Set(voices.flat().map((n) => n.ref)));
    div.remove();
  });

  it("draws a dynamic on a triplet note, and the marks after it, at their notes", () => {
    const div = document.createElement("div");
    document.body.appendChild(div);
    const melody = [
      { pitch: 67, start: 0, duration: 1, ref: "m 0", dynamic: "p" as const },
      { pitch: 69, start: 1, duration: t, ref: "m 1" },
      { pitch: 71, start: 1 + t, duration: t, ref: "m 2", dynamic: "f" as const },
      { pitch: 72, start: 1 + 2 * t, duration: t, ref: "m 3" },
      { pitch: 74, start: 2, duration: 1, ref: "m 4", dynamic: "p" as const },
      { pitch: 74, start: 3, duration: 1, ref: "m 5", dynamic: "mf" as const },
    ];
    engraveScore(div, [melody], { meter: "4/4", key: G_MAJOR });
    const headX = (ref: string) => Number(div.querySelector(`[data-lv-ref='${ref}'] rect[data-lv-hit]`)!.getAttribute("x"));
    // The marks' glyphs (p, m and f) in drawing order, each at its x.
    const marks = [...div.querySelectorAll("text")].filter((el) => /^[\ue520-\ue52f]+$/u.test(el.textContent ?? "")).map((el) => Number(el.getAttribute("x")));
    expect(marks).toHaveLength(4);
    marks.forEach((x, i) => expect(Math.abs(x - headX(["m 0", "m 2", "m 4", "m 5"][i]))).toBeLessThan(6));
    div.remove();
  });
});
