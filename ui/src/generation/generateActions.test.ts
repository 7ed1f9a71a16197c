import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetBridgeForTests, type ShellTransport } from "../bridge/shell";
import { appState, useAppStore } from "../app/appStore";
import { subscribeAppEvents, type TimedAppEvent } from "../app/appEvents";
import { projectState } from "../project/projectStore";
import type { Note, Track } from "../project/types";
import { resetEngineFlagsForTests } from "./engineClient";
import { applyGeneratedVoices, clearAll, clearHarmony, generate, generateHooks, watchGenerateState } from "./generateActions";
import { generateState, useGenerateStore } from "./generateStore";
import { PhraseDetector } from "./phraseDetection";

const n = (pitch: number, start: number, duration = 1): Note => ({ pitch, start, duration, velocity: 0.8 });
const melody = [n(60, 0), n(64, 1), n(67, 2), n(65, 3), n(64, 4), n(62, 5), n(60, 6, 2)];
const below = (shift: number) => melody.map((m) => ({ ...m, pitch: m.pitch - shift }));
const harmony = (id: string, notes: Note[] = [n(48, 0)]): Track => ({ id, type: "harmony", name: id, notes, muted: false, solo: false, visible: true, instrument: "piano" });

type Answer = { ok: true; value: unknown } | { ok: false; error: string };
let answer: Answer;
let sent: { command: string; args: any }[];
let events: TimedAppEvent[];
let unsubscribe: () => void;

function install(): void {
  const t: ShellTransport = {
    kind: "webkit",
    invoke(command, argsJson) {
      sent.push({ command, args: JSON.parse(argsJson) });
      if (command !== "plan_generate_full") return Promise.reject(new Error("no such file"));
      return answer.ok ? Promise.resolve(JSON.stringify(answer.value)) : Promise.reject(new Error(answer.error));
    },
    connect() {},
  };
  window.__LUMIVOX_SHELL__ = t;
  window.__LUMIVOX_DESKTOP__ = true;
}

const engineAnswer = (voices: Note[][]) => ({
  ok: true as const,
  value: {
    output: { voices: voices.map((notes, i) => ({ id: `v${i}`, notes })), chordRoots: melody.map(() => 0), chordQualities: melody.map(() => "major"), qualityScore: null },
    route: "shell-fill",
    draws: 3,
  },
});

const generateCalls = () => sent.filter((s) => s.command === "plan_generate_full");

beforeEach(() => {
  resetBridgeForTests();
  resetEngineFlagsForTests();
  install();
  sent = [];
  events = [];
  unsubscribe = subscribeAppEvents((e) => events.push(e));
  projectState().resetSession();
  useAppStore.setState({ error: null, generateNudge: null, status: null, clearUndo: null, generating: false });
  useGenerateStore.setState({ marker: null, placementNotice: null, engineNotice: null });
  generateHooks.sleep = vi.fn(async () => {});
  projectState().setNotes("melody", melody);
  answer = engineAnswer([below(4), below(9)]);
  vi.spyOn(console, "info").mockImplementation(() => {});
});

afterEach(() => {
  unsubscribe();
  delete window.__LUMIVOX_SHELL__;
  delete window.__LUMIVOX_DESKTOP__;
  vi.restoreAllMocks();
});

describe("Generate refuses short melodies", () => {
  it.each([
    { notes: [], marker: "empty", nudge: /^Add at least four notes to the grid/, failed: "Harmony needs at least four notes on the grid." },
    { notes: melody.slice(0, 3), marker: "short", nudge: /^Almost there\. Harmony needs at least four notes on the grid, so add one more and press Generate again\.$/, failed: "Harmony needs at least four notes on the grid. Add one more." },
    { notes: melody.slice(0, 1), marker: "short", nudge: /so add three more/, failed: "Harmony needs at least four notes on the grid. Add three more." },
  ])("$marker with $notes.length notes", async ({ notes, marker, nudge, failed }) => {
    projectState().setNotes("melody", notes);
    await generate();
    expect(generateCalls()).toHaveLength(0);
    expect(generateState().marker).toBe(marker);
    expect(appState().generateNudge).toMatch(nudge);
    expect(events.map((e) => [e.type, e.message])).toEqual([["harmony.generate.failed", failed]]);
  });

  it("the marker and nudge go once the melody has four notes", () => {
    const stop = watchGenerateState();
    projectState().setNotes("melody", melody.slice(0, 3));
    return generate().then(() => {
      projectState().setNotes("melody", melody.slice(0, 4));
      expect(generateState().marker).toBeNull();
      expect(appState().generateNudge).toBeNull();
      stop();
    });
  });
});

describe("Generate", () => {
  it("detects the key, sends the normalised request and commits the harmony tracks", async () => {
    projectState().setHarmonySettings({ preset: "basic-triads", voices: 2, placement: "below" });
    await generate();
    const call = generateCalls()[0].args.request;
    expect(call.input.preset).toBe("basic-triads");
    expect(call.input.voiceCount).toBe(2);
    expect(call.input.scalePitchClasses).toEqual([0, 2, 4, 5, 7, 9, 11]);
    expect(call.input.meter).toBe("4/4");
    expect(call.phraseDetection).toEqual({ method: "fallback", confidence: expect.any(Number), modelLoaded: false });
    expect(Number.isInteger(call.seed) && call.seed >= 0 && call.seed <= 4294967295).toBe(true);
    expect(call.pinnedChords).toBeUndefined();
    const s = projectState();
    expect(s.project.key).toBe("C");
    expect(s.keySource).toBe("auto");
    expect(s.lastDetectedFingerprint).not.toBe("");
    expect(s.project.tracks.map((t) => [t.id, t.name])).toEqual([["melody", "Melody"], ["harmony-1", "Harmony 1"], ["harmony-2", "Harmony 2"]]);
    expect(s.project.tracks[1].chordTimeline?.[0]).toMatchObject({ rootPitchClass: 0, quality: "major" });
    expect(appState().status?.message).toBe("Generated 2 harmony voices");
    expect(appState().generating).toBe(false);
    expect(events.map((e) => e.type)).toEqual(["harmony.generate.started", "harmony.generate.succeeded"]);
    expect(events[1].voiceCount).toBe(2);
    expect(generateState().placementNotice).toBeNull();
  });

  it("makes no track for a voice the engine wrote no notes for, and counts the voices written", async () => {
    projectState().setHarmonySettings({ preset: "four-part-satb", voices: 3, placement: "above" });
    const written = "2 of the 3 voices asked for were written: around this melody the style found no notes for one more voice";
    answer = { ok: true, value: { ...engineAnswer([below(-4), [], below(-9)]).value, notice: written } };
    await generate();
    const harmonyTracks = projectState().project.tracks.filter((t) => t.type === "harmony");
    expect(harmonyTracks.map((t) => t.notes.length)).toEqual([melody.length, melody.length]);
    expect(appState().status?.message).toBe("Generated 2 harmony voices");
    expect(events.at(-1)).toMatchObject({ type: "harmony.generate.succeeded", voiceCount: 2 });
    expect(generateState().engineNotice?.text).toBe(`${written[0].toUpperCase()}${written.slice(1)}.`);
  });

  it("keeps a manual key and the busy state for at least 350 ms", async () => {
    let t = 1000;
    generateHooks.now = () => t;
    const s = projectState();
    s.setProject({ ...s.project, key: "D", scale: "dorian" });
    s.setKeySource("manual");
    t = 1000;
    const run = generate();
    t = 1050;
    await run;
    expect(generateCalls()[0].args.request.input.scalePitchClasses).toEqual([2, 4, 5, 7, 9, 11, 0]);
    expect(projectState().project.key).toBe("D");
    expect(generateHooks.sleep).toHaveBeenCalledWith(300);
    generateHooks.now = () => Date.now();
  });

  it.each([
    { name: "an engine error", answer: { ok: false as const, error: "request is missing seed" }, text: "request is missing seed" },
    {
      name: "an engine refusal",
      answer: { ok: false as const, error: "invalid args `request` for command `plan_generate_full`: voiceCount is 9; it must be a whole number of added voices from 1 to 6" },
      text: "Harmony could not be written: voiceCount is 9; it must be a whole number of added voices from 1 to 6.",
    },
    { name: "an empty engine result", answer: engineAnswer([]), text: /^The engine wrote no harmony for this melody, so your tracks were left as they were\./ },
    { name: "an engine result of voices without notes", answer: engineAnswer([[], []]), text: /^The engine wrote no harmony for this melody/ },
  ])("$name shows in the error notice, leaves the tracks as they were and ends the working status", async ({ answer: a, text }) => {
    const s = projectState();
    s.setTracks([...s.project.tracks, harmony("harmony-1")]);
    const before = projectState().project.tracks;
    answer = a;
    await generate();
    expect(projectState().project.tracks).toBe(before);
    expect(appState().error).toMatch(text);
    expect(appState().status).toBeNull();
    expect(events.at(-1)?.type).toBe("harmony.generate.failed");
  });

  it.each([
    {
      name: "more than 1,000 notes",
      notes: Array.from({ length: 1104 }, (_, i) => n(60 + (i % 12), i * 0.5, 0.5)),
      text: "This melody has 1,104 notes, and Lumivox writes harmony for melodies of at most 1,000 notes. Shorten it to 1,000 notes or fewer, then press Generate again.",
    },
    {
      name: "a note ending after beat 2,000",
      notes: [...melody, n(67, 2100, 4)],
      text: "This melody ends at beat 2,104, and Lumivox writes harmony for melodies that end by beat 2,000. Remove or move the notes after beat 2,000, then press Generate again.",
    },
    {
      name: "401 notes struck together",
      notes: [...melody, ...Array.from({ length: 401 }, (_, i) => n(40 + (i % 60), 8, 2))],
      text: "Up to 401 of this melody's notes sound at once, too many for Lumivox to write harmony, which follows one melody line. Remove the notes that lie on top of each other, then press Generate again.",
    },
  ])("a melody with $name is refused in the user's words before anything is sent or changed", async ({ notes, text }) => {
    projectState().setNotes("melody", notes);
    const before = projectState().project;
    await generate();
    expect(generateCalls()).toHaveLength(0);
    expect([appState().error, appState().status, appState().generating]).toEqual([text, null, false]);
    expect(projectState().project).toBe(before);
    expect(events.map((e) => e.type)).toEqual(["harmony.generate.failed"]);
  });

  it("ignores a second press while one runs", async () => {
    const first = generate();
    await generate();
    await first;
    expect(generateCalls()).toHaveLength(1);
  });

  it("refuses to layer past eight harmony tracks, and runs in replace mode", async () => {
    const s = projectState();
    s.setTracks([...s.project.tracks, ...Array.from({ length: 7 }, (_, i) => harmony(`harmony-${i + 1}`))]);
    s.setHarmonySettings({ resultHandling: "layer", voices: 2, preset: "basic-triads" });
    await generate();
    expect(generateCalls()).toHaveLength(0);
    expect(appState().generateNudge).toBe("Harmony tracks are capped at 8. Switch to Replace, or clear some to add more.");
    s.setHarmonySettings({ resultHandling: "replace" });
    await generate();
    expect(generateCalls()).toHaveLength(1);
    expect(projectState().project.tracks.filter((t) => t.type === "harmony")).toHaveLength(2);
  });

  it("layering the same harmony twice adds nothing", async () => {
    projectState().setHarmonySettings({ resultHandling: "layer", voices: 2, preset: "basic-triads" });
    await generate();
    await generate();
    expect(projectState().project.tracks).toHaveLength(3);
    expect(appState().generateNudge).toMatch(/^That harmony came out identical to one you already have/);
    expect(appState().status).toBeNull();
  });

  it("shows a placement notice when the harmony could not sit where asked, and drops it when the settings move on", async () => {
    const stop = watchGenerateState();
    projectState().setHarmonySettings({ preset: "simple-harmony-3rds", voices: 1, placement: "above" });
    answer = engineAnswer([below(3)]);
    await generate();
    expect(generateState().placementNotice?.body).toBe("Not enough room to keep the harmony above, so it was placed below.");
    projectState().setHarmonySettings({ placement: "below" });
    expect(generateState().placementNotice).toBeNull();
    stop();
  });
});

// The engine strikes a note that starts within 0.03 s of an onset, while the notes there sound, with them: the
// request for a melody rolled so carries the key, scale and phrases of the melody struck together, and its
// answer reads as that melody's (chord names, placement notice).
describe("a double stop rolled into its onset", () => {
  // A fiddle strain in D: double stops on and off the beat, a triple stop at the end ([pitches], start, length).
  const strain: [number[], number, number][] = [
    [[62, 69], 0, 1], [[66], 1, 0.5], [[69], 1.5, 0.5], [[62, 71], 2, 1], [[69], 3, 0.5], [[66], 3.5, 0.5],
    [[64], 4, 0.5], [[66], 4.5, 0.5], [[57, 69], 5, 1], [[62], 6, 0.5], [[64], 6.5, 0.5], [[61, 69], 7, 1],
    [[62, 74], 8, 1], [[71], 9, 0.5], [[69], 9.5, 0.5], [[66], 10, 0.5], [[64, 69], 10.5, 0.5], [[62], 11, 0.5],
    [[64], 11.5, 0.5], [[66], 12, 0.5], [[64], 12.5, 0.5], [[62, 69, 78], 13, 3],
  ];
  // The strain with the notes under each top note starting `late` beats after it (the lowest latest, those
  // between half as late), each as long as written or, `ending` where the top note ends, as long as played.
  const rolled = (late: number, ending = false): Note[] =>
    strain.flatMap(([pitches, start, length]) =>
      pitches.map((pitch, i) => {
        const by = i === pitches.length - 1 ? 0 : i === 0 ? late : late / 2;
        return n(pitch, start + by, ending ? length - by : length);
      }),
    );
  const struckAsPlayed = (late: number) => rolled(late, true).map((m) => ({ ...m, start: strain.find(([, start]) => Math.abs(m.start - start) < 0.07)![1] }));
  // The engine names a chord per melody note and strikes the rolled ones with their onset; a voice lies a
  // semitone over the lowest note of each onset (between the notes of a double stop).
  const chordAt = (start: number) => [2, 7, 9, 2][Math.round(start) % 4];
  const generateFor = async (melody: Note[], tempo: number) => {
    projectState().resetSession();
    projectState().setTempo(tempo);
    projectState().setHarmonySettings({ preset: "basic-triads", voices: 1, placement: "below" });
    projectState().setNotes("melody", melody);
    const sorted = [...melody].sort((a, b) => a.start - b.start || a.pitch - b.pitch);
    answer = {
      ok: true,
      value: {
        output: {
          voices: [{ id: "v0", notes: strain.map(([pitches, start, length]) => n(Math.min(...pitches) + (pitches.length > 1 ? 1 : -5), start, length)) }],
          chordRoots: sorted.map((m) => chordAt(m.start)),
          chordQualities: sorted.map(() => "major"),
        },
        route: "shell-fill",
        draws: 1,
      },
    };
    sent = [];
    await generate();
    const request = generateCalls()[0].args.request;
    return {
      key: [projectState().project.key, projectState().project.scale],
      scale: request.input.scalePitchClasses,
      // Each phrase end by the note it names.
      phrases: request.phrases.map(({ noteIndex, ...b }: { noteIndex: number }) => ({ ...b, pitch: request.input.melodyNotes[noteIndex].pitch })),
      phraseDetection: request.phraseDetection,
      chords: projectState().project.tracks.find((t) => t.type === "harmony")?.chordTimeline,
      notice: generateState().placementNotice,
    };
  };

  it.each([
    { name: "a tick late", late: 1 / 480, tempo: 120, struck: true },
    { name: "1/240 beat late", late: 1 / 240, tempo: 120, struck: true },
    { name: "1/120 beat late", late: 1 / 120, tempo: 120, struck: true },
    { name: "just inside 0.03 s at 120 BPM", late: 0.0599, tempo: 120, struck: true },
    { name: "just outside 0.03 s at 120 BPM", late: 0.0601, tempo: 120, struck: false },
    { name: "just inside 0.03 s at 60 BPM", late: 0.0299, tempo: 60, struck: true },
    { name: "just outside 0.03 s at 60 BPM", late: 0.0301, tempo: 60, struck: false },
  ])("$name", async ({ late, tempo, struck }) => {
    const together = await generateFor(rolled(0), tempo);
    const heard = await generateFor(rolled(late), tempo);
    if (struck) expect(heard).toEqual(together);
    // Past the window the lower notes are struck on their own, but under the top note while it sounds: beside
    // the line, as struck together, they leave its phrases and its key as they are.
    else expect([heard.phrases, heard.key]).toEqual([together.phrases, together.key]);
  });

  it("a roll played in on a keyboard is the strain struck together with its lower notes as long as played", async () => {
    expect(await generateFor(rolled(1 / 120, true), 120)).toEqual(await generateFor(struckAsPlayed(1 / 120), 120));
  });

  it("a fast run over a drone is no roll: each note starts as the one before it ends", async () => {
    // Twentieths of a beat, 0.025 s apart at 120 BPM, in two runs; the phrases are the run's, note by note.
    const notes = Array.from({ length: 40 }, (_, i) => n([74, 76, 78, 79, 81][i % 5] - (i >> 3), i * 0.05 + (i >= 20 ? 0.5 : 0), 0.05));
    await generateFor([n(50, 0, 2), ...notes], 120);
    const detected = await PhraseDetector.detect(notes);
    expect(detected.boundaries.length).toBeGreaterThan(0);
    const request = generateCalls()[0].args.request;
    const named = request.phrases.map(({ noteIndex, ...b }: { noteIndex: number }) => ({ ...b, start: request.input.melodyNotes[noteIndex].start }));
    expect(named).toEqual(detected.boundaries.map(({ noteIndex, ...b }) => ({ ...b, start: notes[noteIndex].start })));
  });
});

describe("the engine's notice", () => {
  const noticed = (voices: Note[][], notice: string) => ({ ok: true as const, value: { ...engineAnswer(voices).value, notice } });
  const lowText = "where the melody goes too low to leave a chord tone under it, the voice placed below sounds above it instead";

  it("is kept with the settings it speaks of, even where no placement notice applies", async () => {
    projectState().setHarmonySettings({ preset: "close-harmony", voices: 1, placement: "below" });
    // Mostly below: the placement notice stays silent, the engine says why some notes sound above.
    answer = noticed([melody.map((m, i) => ({ ...m, pitch: m.pitch + (i === 0 ? 2 : -3) }))], lowText);
    await generate();
    expect(generateState().placementNotice).toBeNull();
    expect(generateState().engineNotice).toEqual({
      text: "Where the melody goes too low to leave a chord tone under it, the voice placed below sounds above it instead.",
      requestedPlacement: "below",
      requestedVoices: 1,
      preset: "close-harmony",
    });
    answer = engineAnswer([below(3)]);
    await generate();
    expect(generateState().engineNotice).toBeNull();
  });

  it.each([
    { name: "another placement", change: () => projectState().setHarmonySettings({ placement: "below" }) },
    { name: "another voice count", change: () => projectState().setHarmonySettings({ voices: 2 }) },
    { name: "another style", change: () => projectState().setHarmonySettings({ preset: "simple-harmony-6ths" }) },
    { name: "the harmony cleared", change: () => clearHarmony() },
  ])("is dropped with the placement notice on $name", async ({ change }) => {
    const stop = watchGenerateState();
    projectState().setHarmonySettings({ preset: "simple-harmony-3rds", voices: 1, placement: "above" });
    answer = noticed([below(3)], "1 of the two voices asked for were written");
    await generate();
    expect([generateState().placementNotice?.title, generateState().engineNotice?.text]).toEqual([
      "Above placement was adjusted",
      "1 of the two voices asked for were written.",
    ]);
    projectState().setHarmonySettings({ resultHandling: "replace" });
    expect(generateState().engineNotice).not.toBeNull();
    change();
    expect([generateState().placementNotice, generateState().engineNotice]).toEqual([null, null]);
    stop();
  });
});

describe("applying and clearing", () => {
  it("gives new tracks ids not already in the project", () => {
    const s = projectState();
    s.setTracks([...s.project.tracks, { ...harmony("harmony-1"), name: "Pad" }]);
    s.setHarmonySettings({ resultHandling: "layer" });
    expect(applyGeneratedVoices([{ notes: [n(50, 0)] }], {}, undefined, {})).toBe(true);
    const ids = projectState().project.tracks.map((t) => t.id);
    expect(new Set(ids).size).toBe(ids.length);
  });

  it("Clear Harmony keeps the other tracks; Clear All leaves one empty melody and no key", () => {
    const s = projectState();
    s.setProject({ ...s.project, key: "G", scale: "major", tracks: [{ ...s.project.tracks[0], solo: true, muted: true }, harmony("harmony-1"), { ...harmony("counter-1"), type: "counter" }] });
    clearHarmony();
    expect(projectState().project.tracks.map((t) => t.id)).toEqual(["melody", "counter-1"]);
    expect(appState().clearUndo).toBe("Harmony cleared");
    projectState().setKeyConfidence(0.8);
    clearAll();
    const after = projectState();
    expect(after.project.tracks).toEqual([{ ...s.project.tracks[0], notes: [], solo: false, muted: false, visible: true }]);
    expect([after.project.key, after.project.scale, after.keySource, after.keyConfidence, after.lastDetectedFingerprint]).toEqual([null, null, "auto", null, ""]);
    expect(appState().clearUndo).toBe("Cleared everything");
  });
});
