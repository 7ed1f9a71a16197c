// The project and MIDI readers against damaged files: the regression corpus under
// tests/fixtures/reader-corpus replays with its recorded outcomes, then seeded mutations of a
// full project and a melody file run (READER_FUZZ_SEED and READER_FUZZ_RUNS replay or widen a
// run). Every file must be read whole and sound or refused with a user sentence; nothing throws.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { isDeepStrictEqual } from "node:util";
import { buildProjectFile, parseProjectFile, projectFileBytes, type LoadedProject } from "./projectFile";
import { sanitizeProject } from "./sanitize";
import { importErrorText, importSummary, jsonMelodyToMidi, checkJsonMelody, parseMidiMelody, type ParsedMidiMelody } from "../midi/midiImport";
import { projectToMidi } from "../midi/midiExport";
import { defaultGenerationConfig, defaultHarmonySettings } from "../styles/harmonySettings";
import { styleInfo } from "../generation/styles";
import { MAX_NOTE_END_BEATS } from "./limits";
import { TEMPO_MAX, TEMPO_MIN } from "../settings-dialog/tempoField";
import type { Project } from "./types";
import { seeded } from "../../tests/support/seeded.mjs";

const CORPUS = join(__dirname, "../../tests/fixtures/reader-corpus");
const SEED = Number(process.env.READER_FUZZ_SEED ?? 47);
const RUNS = Number(process.env.READER_FUZZ_RUNS ?? 600);


// ---- What a sound reading is --------------------------------------------------------------------

const isInt = (v: unknown, lo: number, hi: number) => Number.isInteger(v) && (v as number) >= lo && (v as number) <= hi;
const isMeter = (m: unknown) => Array.isArray(m) && m.length === 2 && isInt(m[0], 1, 64) && isInt(m[1], 1, 64) && (m[1] & (m[1] - 1)) === 0;
const fraction = (v: unknown) => typeof v === "number" && v >= 0 && v <= 1;

function noteFaults(notes: unknown[], where: string): string[] {
  return notes.flatMap((n, i) => {
    const x = n as Record<string, number>;
    const ok = isInt(x.pitch, 0, 127) && Number.isFinite(x.start) && x.start >= 0 && x.duration > 0 && x.start + x.duration <= MAX_NOTE_END_BEATS && fraction(x.velocity);
    return ok ? [] : [`${where}.notes[${i}] ${JSON.stringify(n)}`];
  });
}

// The faults of a loaded project, as the editors, players and the engine request would meet them.
function projectFaults(d: LoadedProject): string[] {
  const p = d.project;
  const faults: string[] = [];
  const expect = (ok: boolean, what: string) => ok || faults.push(what);
  expect(typeof p.tempo === "number" && p.tempo >= TEMPO_MIN && p.tempo <= TEMPO_MAX, "tempo");
  const loop = p.loopRangeBeats;
  expect(loop === undefined || (loop.start >= 0 && loop.end - loop.start >= 0.25 && loop.end <= MAX_NOTE_END_BEATS), "loopRangeBeats");
  expect(isMeter(p.timeSignature), "timeSignature");
  expect(p.key === null || typeof p.key === "string", "key");
  expect(p.scale === null || typeof p.scale === "string", "scale");
  const ids = new Set<string>();
  p.tracks.forEach((t, i) => {
    const at = `tracks[${i}]`;
    expect(typeof t.id === "string" && t.id !== "" && !ids.has(t.id), `${at}.id`);
    ids.add(t.id);
    expect(["melody", "harmony", "counter"].includes(t.type), `${at}.type`);
    expect(typeof t.name === "string", `${at}.name`);
    expect(typeof t.muted === "boolean" && typeof t.solo === "boolean", `${at}.muted/solo`);
    expect(typeof t.instrument === "string" && t.instrument !== "", `${at}.instrument`);
    expect(
      t.chordTimeline === undefined ||
        (t.chordTimeline as { startBeat: number; endBeat: number; rootPitchClass: unknown; pitchClasses: unknown[] }[]).every(
          (s) => isInt(s.rootPitchClass, 0, 11) && s.pitchClasses.length > 0 && s.pitchClasses.every((pc) => isInt(pc, 0, 11)) && s.startBeat >= 0 && s.endBeat > s.startBeat && s.endBeat <= MAX_NOTE_END_BEATS,
        ),
      `${at}.chordTimeline`,
    );
    faults.push(...noteFaults(t.notes, at));
  });
  const h = d.harmonySettings;
  expect(!!styleInfo(h.preset), "preset");
  expect(isInt(h.voices, 1, 6), "voices");
  expect(["above", "below", "both"].includes(h.placement), "placement");
  expect(["replace", "layer"].includes(h.resultHandling), "resultHandling");
  const a = d.appState;
  expect(typeof a.scaleLockEnabled === "boolean" && ["auto", "manual"].includes(a.keySource), "appState switches");
  expect(typeof a.lastDetectedFingerprint === "string" && (a.keyConfidence === null || fraction(a.keyConfidence)), "appState detection");
  expect(typeof a.selectedInstrument === "string" && a.selectedInstrument !== "", "appState.selectedInstrument");
  return faults;
}

// A sound reading saves and opens again as it is, without a word.
function reopens(d: LoadedProject): boolean {
  const again = parseProjectFile(projectFileBytes(buildProjectFile({ ...d, existingCreatedAt: d.createdAt })));
  return (
    again.success &&
    again.warnings === undefined &&
    isDeepStrictEqual([again.data.project, again.data.harmonySettings, again.data.appState], [d.project, d.harmonySettings, d.appState])
  );
}

const PROJECT_REFUSAL = /^(The project file (is corrupted and couldn't be read|contains invalid data|is invalid \(missing version\)|is incomplete \(missing [\w.[\]]+\))|This file doesn't appear to be a Lumivox project\.$|This project requires Lumivox version |Failed to parse project file\.$)/;

function midiFaults(r: ParsedMidiMelody): string[] {
  const p = r.project;
  const faults: string[] = [];
  if (!(p.tempo >= TEMPO_MIN && p.tempo <= TEMPO_MAX)) faults.push("tempo");
  if (!isMeter(p.timeSignature)) faults.push("timeSignature");
  if (p.tracks.length !== 1) faults.push("track count");
  const notes = p.tracks[0]?.notes ?? [];
  faults.push(...noteFaults(notes, "melody"));
  // One line: no note starts before the one ahead of it has ended.
  notes.forEach((n, i) => i > 0 && n.start < notes[i - 1].start + notes[i - 1].duration - 1e-6 && faults.push(`overlap at ${i}`));
  if (sanitizeProject(p).droppedNoteCount !== 0) faults.push("the project reader would drop notes");
  return faults;
}

const MIDI_TEXTS = new Set(
  ["monophonic", "no note data", "is empty", "riff", "bad header", "damaged or truncated", "json", "other"].map((m) => importErrorText(m)),
);

type MidiOutcome = { error: string } | { notes: number; summary?: string; faults: string[] };

function readMidi(name: string, bytes: Uint8Array): MidiOutcome {
  try {
    const midi = name.endsWith(".json") ? jsonMelodyToMidi(checkJsonMelody(JSON.parse(new TextDecoder().decode(bytes)))) : bytes;
    const r = parseMidiMelody(midi);
    const summary = importSummary(r);
    return { notes: r.project.tracks[0].notes.length, ...(summary ? { summary } : {}), faults: midiFaults(r) };
  } catch (e) {
    return { error: importErrorText((e as Error)?.message ?? "") };
  }
}

// ---- The regression corpus ----------------------------------------------------------------------

const expected = JSON.parse(readFileSync(join(CORPUS, "expected.json"), "utf8")) as Record<string, Record<string, unknown>>;

describe("reader corpus", () => {
  it("lists every file of the corpus, and only those", () => {
    const files = ["project", "midi"].flatMap((dir) => readdirSync(join(CORPUS, dir)).map((f) => `${dir}/${f}`));
    expect(files.sort()).toEqual(Object.keys(expected).sort());
  });

  it.each(Object.entries(expected).filter(([f]) => f.startsWith("project/")))("%s", (file, outcome) => {
    const r = parseProjectFile(readFileSync(join(CORPUS, file)));
    if (r.success) {
      expect({ warnings: r.warnings ?? [] }).toEqual(outcome);
      expect(projectFaults(r.data)).toEqual([]);
      expect(reopens(r.data)).toBe(true);
    } else {
      expect({ error: r.error }).toEqual(outcome);
    }
  });

  it.each(Object.entries(expected).filter(([f]) => f.startsWith("midi/")))("%s", (file, outcome) => {
    const r = readMidi(file, readFileSync(join(CORPUS, file)));
    expect(r).toEqual("error" in outcome ? outcome : { ...outcome, faults: [] });
  });
});

// ---- Seeded mutations ---------------------------------------------------------------------------

const HOSTILE: unknown[] = [
  null, 0, -1, 1, 2.5, 60.5, 1e308, -1e308, 5e-324, 128, "", "drums", "H", "auto", "\u0000", true, false,
  [], {}, [4], [7, 6], [1e308, 4], [0, 4], { start: 0 }, [{ pitch: 60 }],
];

const baseProject: Project = {
  tempo: 100,
  timeSignature: [3, 4],
  key: "G",
  scale: "major",
  loopRangeBeats: { start: 0, end: 4 },
  tracks: [
    { id: "melody", type: "melody", name: "Melody", muted: false, solo: false, visible: true, instrument: "flute",
      notes: [{ pitch: 67, start: 0, duration: 1, velocity: 0.8 }, { pitch: 69, start: 1, duration: 1, velocity: 0.7, articulation: "staccato" }] },
    { id: "harmony-1", type: "harmony", name: "Alto", muted: true, solo: false, visible: true, instrument: "piano", generatedBy: "basic-triads",
      preSoloMute: false, chordTimeline: [{ startBeat: 0, endBeat: 2, rootPitchClass: 7, quality: "major", pitchClasses: [7, 11, 2] }],
      notes: [{ pitch: 62, start: 0, duration: 2, velocity: 0.6 }] },
  ],
};

function baseFile(): Record<string, unknown> {
  return JSON.parse(
    new TextDecoder().decode(
      projectFileBytes(
        buildProjectFile({
          name: "Fuzz",
          project: baseProject,
          harmonySettings: { ...defaultHarmonySettings(), preset: "four-part-satb", voices: 3, harmonicPace: "held",
            advancedShaping: { shared: { articulation: "legato", activity: { coverageDensity: 0.75, refreshRate: 0.7 }, closeness: 0.2 }, presetSpecific: { fourPartRole: "alto" } } },
          generationConfig: defaultGenerationConfig(),
          appState: { keySource: "manual", keyConfidence: 0.5, selectedInstrument: "flute" },
        }),
      ),
    ),
  );
}

// Every place of a tree: its parent and the key there.
function places(node: unknown, out: [Record<string, unknown> | unknown[], string | number][] = []) {
  if (node && typeof node === "object") {
    for (const key of Array.isArray(node) ? node.map((_, i) => i) : Object.keys(node)) {
      out.push([node as Record<string, unknown>, key]);
      places((node as Record<string, unknown>)[key], out);
    }
  }
  return out;
}

// One to three edits at places picked evenly over the tree: a member removed, a value replaced,
// a list entry doubled.
function mutate(tree: unknown, next: () => number): unknown {
  const root = JSON.parse(JSON.stringify(tree));
  const pick = <T,>(xs: readonly T[]) => xs[Math.floor(next() * xs.length)];
  for (let edit = 0, edits = 1 + Math.floor(next() * 3); edit < edits; edit++) {
    const [parent, key] = pick(places(root));
    const op = next();
    if (op < 0.3) {
      if (Array.isArray(parent)) parent.splice(key as number, 1);
      else delete parent[key as string];
    } else if (op < 0.85) {
      (parent as Record<string, unknown>)[key] = JSON.parse(JSON.stringify(pick(HOSTILE)));
    } else if (Array.isArray(parent)) {
      parent.push(JSON.parse(JSON.stringify(parent[key as number])));
    }
  }
  return root;
}

function baseMidi(): Uint8Array {
  return projectToMidi({ ...baseProject, tracks: [baseProject.tracks[0]] });
}

function mutateBytes(bytes: Uint8Array, next: () => number): Uint8Array {
  const out = Array.from(bytes);
  for (let edit = 0, edits = 1 + Math.floor(next() * 4); edit < edits; edit++) {
    const at = Math.floor(next() * out.length);
    const op = next();
    if (op < 0.5) out[at] = Math.floor(next() * 256);
    else if (op < 0.7) out.splice(at, 1 + Math.floor(next() * 8));
    else if (op < 0.9) out.splice(at, 0, ...Array.from({ length: 1 + Math.floor(next() * 4) }, () => Math.floor(next() * 256)));
    else out.length = at;
  }
  return new Uint8Array(out);
}

// A JSON melody of random notes: chords, doubled and zero-length notes, fractions and huge values.
function randomMelody(next: () => number): unknown {
  const value = (ordinary: number) => (next() < 0.9 ? ordinary : HOSTILE[Math.floor(next() * HOSTILE.length)]);
  const notes = Array.from({ length: 1 + Math.floor(next() * 12) }, (_, i) => ({
    pitch: value(55 + Math.floor(next() * 20)),
    start: value(next() < 0.2 ? i : i + Math.floor(next() * 2) / 2),
    duration: value(next() < 0.15 ? 1e-9 : 0.5 + Math.floor(next() * 4) / 2),
    velocity: value(next()),
  }));
  return { tempo: value(60 + Math.floor(next() * 120)), timeSignature: value(4) === 4 ? [4, 4] : [7, 6], notes };
}

describe(`reader mutations (seed ${SEED}, ${RUNS} of each)`, () => {
  it("a mutated project file is read whole and sound, or refused with a sentence", () => {
    const next = seeded(SEED);
    const base = baseFile();
    const bad: string[] = [];
    let loaded = 0;
    for (let i = 0; i < RUNS; i++) {
      const text = JSON.stringify(mutate(base, next));
      let r: ReturnType<typeof parseProjectFile>;
      try {
        r = parseProjectFile(new TextEncoder().encode(text));
      } catch (e) {
        bad.push(`#${i} threw ${(e as Error).message}: ${text}`);
        continue;
      }
      if (!r.success) {
        if (!PROJECT_REFUSAL.test(r.error)) bad.push(`#${i} refused with "${r.error}": ${text}`);
        continue;
      }
      loaded++;
      const faults = projectFaults(r.data);
      if (faults.length || !reopens(r.data)) bad.push(`#${i} loaded half-formed (${faults.join(", ") || "does not reopen as it is"}): ${text}`);
    }
    console.log(`project mutations: ${loaded} of ${RUNS} loaded, ${RUNS - loaded} refused`);
    expect(bad.slice(0, 5)).toEqual([]);
  });

  it("a mutated MIDI file or JSON melody is read as one sound line, or refused with a sentence", () => {
    const next = seeded(SEED + 1);
    const base = baseMidi();
    const bad: string[] = [];
    let loaded = 0;
    for (let i = 0; i < RUNS; i++) {
      const json = i % 2 === 1;
      const bytes = json ? new TextEncoder().encode(JSON.stringify(randomMelody(next))) : mutateBytes(base, next);
      let r: MidiOutcome;
      try {
        r = readMidi(json ? "m.json" : "m.mid", bytes);
      } catch (e) {
        bad.push(`#${i} threw ${(e as Error).message}`);
        continue;
      }
      const shown = json ? new TextDecoder().decode(bytes) : Buffer.from(bytes).toString("base64");
      if ("error" in r) {
        if (!MIDI_TEXTS.has(r.error)) bad.push(`#${i} refused with "${r.error}": ${shown}`);
      } else if (r.faults.length) {
        bad.push(`#${i} read unsound (${r.faults.join(", ")}): ${shown}`);
      } else {
        loaded++;
      }
    }
    console.log(`MIDI mutations: ${loaded} of ${RUNS} read, ${RUNS - loaded} refused`);
    expect(bad.slice(0, 5)).toEqual([]);
  });
});
