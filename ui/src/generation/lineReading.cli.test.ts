// @vitest-environment node
// A melody that sounds notes together is read on the line the engine harmonises: its phrases, its key and the
// chord names shown are the same tune's of one line. Double stops struck together, rolled (the lower note a tick
// late, or a tick late and a tick short), a drone struck with the line and one entering half-way through a held
// note. The chord names come from the engine's own answers (CANTOR_CLI; the build's test run always sets it).
import { describe, expect, it } from "vitest";
import { buildGenerationRequest, mapGenerationAnswer, type GenerationRequest } from "./engineClient";
import { answerChordTimeline } from "./generateActions";
import { buildGenerationInput, normalizeGenerationInput, scaleForKey, type MelodyNote } from "./normalize";
import { PhraseDetector } from "./phraseDetection";
import { labelPitchClassSet } from "../music/chords";
import { detectKey } from "../theory/keyDetection";
import { heardLine, struckInNoteOrder } from "../theory/onsets";

const nodeProcess = (globalThis as { process?: { env: Record<string, string | undefined> } }).process;
const cli = nodeProcess?.env.CANTOR_CLI;
const childProcess = "node:child_process";
const { execFileSync } = (await import(/* @vite-ignore */ childProcess)) as {
  execFileSync(file: string, args: string[], options: Record<string, unknown>): string;
};

const TICK = 1 / 480;
const TEMPO = 110;
const note = (pitch: number, start: number, duration: number): MelodyNote => ({ pitch, start, duration, velocity: 0.8 });

// A strain of our own in D, a reel's: runs of eighths, held notes at the ends of its phrases.
const line: MelodyNote[] = [
  [74, 0, 0.5], [73, 0.5, 0.5], [71, 1, 0.5], [69, 1.5, 0.5], [66, 2, 1], [69, 3, 1],
  [71, 4, 0.5], [73, 4.5, 0.5], [74, 5, 0.5], [76, 5.5, 0.5], [78, 6, 2],
  [76, 8, 0.5], [74, 8.5, 0.5], [73, 9, 0.5], [71, 9.5, 0.5], [69, 10, 1], [66, 11, 1],
  [67, 12, 0.5], [69, 12.5, 0.5], [71, 13, 0.5], [73, 13.5, 0.5], [74, 14, 2],
  [78, 16, 0.5], [76, 16.5, 0.5], [74, 17, 1], [71, 18, 1], [69, 19, 1], [74, 20, 4],
].map(([p, s, d]) => note(p, s, d));

// At every fourth onset a string a third or a sixth under the tune, struck with it.
const lower = (n: MelodyNote, k: number) => note(n.pitch - (k % 8 === 0 ? 9 : 4), n.start, n.duration);
const stops = line.filter((_, k) => k % 4 === 0).map((n, k) => lower(n, 4 * k));

const copies: { name: string; notes: MelodyNote[] }[] = [
  { name: "double stops struck together", notes: [...line, ...stops] },
  { name: "double stops rolled, the lower note a tick late", notes: [...line, ...stops.map((n) => ({ ...n, start: n.start + TICK }))] },
  {
    name: "double stops rolled, the lower note a tick late and a tick short",
    notes: [...line, ...stops.map((n) => ({ ...n, start: n.start + TICK, duration: n.duration - TICK }))],
  },
  { name: "a drone struck with the line", notes: [...line, note(50, 4, 8), note(50, 16, 8)] },
  { name: "a drone entering half-way through a held note", notes: [...line, note(50, 7, 8), note(38, 21, 3)] },
];

function requestFor(notes: MelodyNote[], style = "basic-triads", voices = 3, placement: "below" | "above" | "both" = "below") {
  const detected = detectKey({ notes, tempo: TEMPO, meter: [4, 4], ppq: 480 });
  const input = normalizeGenerationInput(
    buildGenerationInput({
      melody: { notes, tempo: TEMPO, meter: "4/4", ppq: 480 },
      harmonySettings: { preset: style, voices, placement, resultHandling: "replace" },
      scalePitchClasses: scaleForKey(detected.key, detected.scale),
      tempo: TEMPO,
    }),
  );
  return buildGenerationRequest(input);
}

// Each phrase end as the note it names: where it starts, its pitch, and what the detector read of it.
const phraseEnds = (request: GenerationRequest) =>
  request.phrases.map((b) => {
    const n = request.input.melodyNotes[b.noteIndex];
    return [n.start, n.pitch, b.position, b.type, b.probability];
  });

describe("a melody with notes together is read on its line", () => {
  it.each(copies)("$name: the phrases and the key are the line's", async ({ notes }) => {
    const alone = await requestFor(line);
    const together = await requestFor(notes);
    expect(phraseEnds(together)).toEqual(phraseEnds(alone));
    expect(detectKey({ notes, tempo: TEMPO, meter: [4, 4], ppq: 480 })).toEqual(detectKey({ notes: line, tempo: TEMPO, meter: [4, 4], ppq: 480 }));
  });

  it("reading every note would have found other phrases", async () => {
    const alone = (await PhraseDetector.detect(line)).boundaries.map((b) => line[b.noteIndex].start);
    const differ = copies.filter(({ notes }) => {
      const heard = struckInNoteOrder(notes, TEMPO)?.notes ?? [...notes].sort((a, b) => a.start - b.start || a.pitch - b.pitch);
      return PhraseDetector.detect(heard).then((d) => JSON.stringify(d.boundaries.map((b) => heard[b.noteIndex].start)) !== JSON.stringify(alone));
    });
    const results = await Promise.all(differ);
    expect(results.filter(Boolean).length).toBeGreaterThanOrEqual(4);
  });

  it("reads a melody of one line as it is", () => {
    const read = heardLine(line, TEMPO);
    expect(read.whole).toBe(true);
    expect(read.notes).toEqual(line);
  });
});

function answer(request: GenerationRequest) {
  return mapGenerationAnswer(JSON.parse(execFileSync(cli!, ["plan_generate_full"], { input: JSON.stringify({ request }), encoding: "utf8", stdio: ["pipe", "pipe", "pipe"] })));
}

// The chord names shown over the answer, with where each starts.
async function chordNames(notes: MelodyNote[], style: string, voices: number, placement: "below" | "above" | "both") {
  const request = await requestFor(notes, style, voices, placement);
  const timeline = answerChordTimeline(heardLine(request.input.melodyNotes, TEMPO), answer(request)) ?? [];
  const scale = "major";
  return timeline.map((s) => [s.startBeat, s.endBeat, labelPitchClassSet(s.pitchClasses, scale, { style: "names", tonicPitchClass: request.input.tonic, showBassNote: false })]);
}

describe.skipIf(!cli)("the chord names shown over a melody with notes together", () => {
  const configurations = [
    { style: "basic-triads", voices: 3, placement: "below" as const },
    { style: "smooth-pop-chords", voices: 2, placement: "both" as const },
    { style: "simple-harmony-3rds", voices: 1, placement: "below" as const },
  ];
  it.each(copies.flatMap((copy) => configurations.map((c) => ({ ...c, copy: copy.name, notes: copy.notes }))))(
    "$copy, $style $voices $placement: the line's",
    async ({ notes, style, voices, placement }) => {
      expect(await chordNames(notes, style, voices, placement)).toEqual(await chordNames(line, style, voices, placement));
    },
  );
});
