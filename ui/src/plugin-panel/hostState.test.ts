import { hostStateText, readHostState, type HostStateReading } from "./hostState";
import { coalesce } from "./coalesce";
import { defaultGenerationConfig, defaultHarmonySettings } from "../styles/harmonySettings";
import type { Project } from "../project/types";

const project: Project = {
  tempo: 96,
  timeSignature: [3, 4],
  key: "D",
  scale: "minor",
  tracks: [
    { id: "melody", type: "melody", name: "Melody", muted: false, solo: false, visible: true, instrument: "flute", notes: [{ pitch: 62, start: 0, duration: 1, velocity: 0.8 }, { pitch: 65, start: 1, duration: 1, velocity: 0.6 }] },
    { id: "h1", type: "harmony", name: "Alto", muted: true, solo: false, visible: true, instrument: "violin", notes: [{ pitch: 57, start: 0, duration: 2, velocity: 0.7 }] },
    { id: "h2", type: "harmony", name: "Tenor", muted: false, solo: true, visible: true, instrument: "cello", notes: [{ pitch: 50, start: 0, duration: 2, velocity: 0.7 }] },
  ],
};
const harmonySettings = { ...defaultHarmonySettings(), voices: 2 };

function stateText(change: (f: Record<string, any>) => void = () => {}): string {
  const text = hostStateText(
    { name: "Song", project, harmonySettings, generationConfig: defaultGenerationConfig(), appState: { keySource: "manual", selectedInstrument: "flute" } },
    { projectPath: "/Documents/Lumivox/Song.lvx", saved: true },
  );
  const f = JSON.parse(text);
  change(f);
  return JSON.stringify(f);
}

const restored = (r: HostStateReading) => {
  if (r.kind !== "restored") throw new Error(`not restored: ${JSON.stringify(r)}`);
  return r;
};

describe("the project kept with the host's session", () => {
  it("reads back everything a saved project holds, with where it was saved", () => {
    const r = restored(readHostState(stateText()));
    expect(r.notes).toEqual([]);
    expect(r.data.name).toBe("Song");
    expect(r.data.project).toEqual(project);
    expect(r.data.harmonySettings.voices).toBe(2);
    expect(r.data.appState.keySource).toBe("manual");
    expect(r.extras).toEqual({ projectPath: "/Documents/Lumivox/Song.lvx", saved: true });
  });

  it.each(["", "  ", "{}"])("takes %j (a new instance, or a save from before) as nothing kept", (text) => {
    expect(readHostState(text)).toEqual({ kind: "empty" });
  });

  it.each([
    ["text that is not JSON", "{\"version\": "],
    ["a list", "[1, 2]"],
    ["an object that holds no project", JSON.stringify({ restoreNotice: "x" })],
  ])("starts afresh and says so for %s", (_name, text) => {
    const r = readHostState(text);
    expect(r.kind).toBe("unreadable");
    if (r.kind === "unreadable") expect(r.notes[0]).toMatch(/could not be read, so the panel starts with a new project/);
  });

  const damaged: [string, (f: Record<string, any>) => void, { tracks: string[]; note: string }][] = [
    ["a track that lost its notes", (f) => delete f.project.tracks[2].notes, { tracks: ["Melody", "Alto"], note: "the track “Tenor” could not be read and was left out" }],
    ["a track of a kind that is no kind", (f) => (f.project.tracks[1].type = 7), { tracks: ["Melody", "Tenor"], note: "the track “Alto” could not be read and was left out" }],
    ["an unknown style", (f) => (f.harmonySettings.preset = "no-such-style"), { tracks: ["Melody", "Alto", "Tenor"], note: "the style could not be read and fell back to “Classic Harmony (Thirds)”" }],
    ["a style written as a number", (f) => (f.harmonySettings.preset = 3), { tracks: ["Melody", "Alto", "Tenor"], note: "the style could not be read and fell back to “Classic Harmony (Thirds)”" }],
    ["no harmony settings at all", (f) => delete f.harmonySettings, { tracks: ["Melody", "Alto", "Tenor"], note: "the harmony settings could not be read and fell back to the defaults, with the style “Classic Harmony (Thirds)”" }],
    ["a tempo of zero", (f) => (f.project.tempo = 0), { tracks: ["Melody", "Alto", "Tenor"], note: "the tempo could not be read and fell back to 120 BPM" }],
    ["a key that is no key", (f) => (f.project.key = "H#"), { tracks: ["Melody", "Alto", "Tenor"], note: "the key could not be read and fell back to none" }],
    ["a placement written as true", (f) => (f.harmonySettings.placement = true), { tracks: ["Melody", "Alto", "Tenor"], note: "the placement could not be read and fell back to “below”" }],
    ["a key source of 5", (f) => (f.appState.keySource = 5), { tracks: ["Melody", "Alto", "Tenor"], note: "where the key comes from could not be read and fell back to “auto”" }],
  ];
  it.each(damaged)("restores what reads of %s and names what it mended", (_name, change, expected) => {
    const r = restored(readHostState(stateText(change)));
    expect(r.data.project.tracks.map((t) => t.name)).toEqual(expected.tracks);
    expect(r.data.project.tracks[0].notes).toHaveLength(2);
    expect(r.notes[0]).toBe(`The project the panel kept with the host's session was damaged, and the rest of it was restored: ${expected.note}.`);
  });

  it("restores an older save without its frame, with a word that it was damaged", () => {
    const r = restored(readHostState(stateText((f) => { delete f.version; delete f.fileType; delete f.name; })));
    expect(r.data.project.tracks.map((t) => t.name)).toEqual(["Melody", "Alto", "Tenor"]);
    expect(r.notes[0]).toBe("The project the panel kept with the host's session was damaged; what could be read of it was restored.");
  });

  // A field of the wrong kind costs itself, never the track around it: the track keeps its
  // notes and the rest of its fields, and the notice names it as the panel shows it.
  const alto = (f: Record<string, any>) => f.project.tracks[1];
  const fields: [string, (f: Record<string, any>) => void, { alto: Record<string, unknown>; note: string; gone?: string }][] = [
    ["a name written as a number", (f) => (alto(f).name = 42), { alto: { name: "42" }, note: "the name of the track “42” was written as a number and is read as text" }],
    ["a name that is a list", (f) => (alto(f).name = ["Alto"]), { alto: { name: "Harmony 1" }, note: "the name of a track could not be read and fell back to “Harmony 1”" }],
    ["no name at all", (f) => delete alto(f).name, { alto: { name: "Harmony 1" }, note: "the name of a track could not be read and fell back to “Harmony 1”" }],
    ["a mute written as a text", (f) => (alto(f).muted = "yes"), { alto: { name: "Alto", muted: false }, note: "the mute of the track “Alto” could not be read and fell back to off" }],
    ["an instrument written as a number", (f) => (alto(f).instrument = 40), { alto: { name: "Alto", instrument: "flute" }, note: "the instrument of the track “Alto” could not be read and fell back to “flute”" }],
    ["chords that are no chords", (f) => (alto(f).chordTimeline = [{ startBeat: "x" }]), { alto: { name: "Alto" }, gone: "chordTimeline", note: "the chord timeline of the track “Alto” could not be read and was left out" }],
    ["the id of another track", (f) => (alto(f).id = "melody"), { alto: { name: "Alto", id: "track-2" }, note: "the identity of the track “Alto” could not be read and was made anew" }],
  ];
  it.each(fields)("keeps a track whose only fault is %s, mending the field alone", (_name, change, expected) => {
    const r = restored(readHostState(stateText((f) => {
      alto(f).notes = Array.from({ length: 122 }, (_, i) => ({ pitch: 57 + (i % 5), start: i, duration: 1, velocity: 0.7 }));
      change(f);
    })));
    expect(r.data.project.tracks.map((t) => t.notes.length)).toEqual([2, 122, 1]);
    expect(r.data.project.tracks[1]).toMatchObject({ type: "harmony", muted: true, ...expected.alto });
    if (expected.gone) expect(r.data.project.tracks[1]).not.toHaveProperty(expected.gone);
    expect(r.notes[0]).toBe(`The project the panel kept with the host's session was damaged, and the rest of it was restored: ${expected.note}.`);
  });

  it("leaves out notes that are no notes and counts them, keeping the rest of their track", () => {
    const r = restored(readHostState(stateText((f) => f.project.tracks[0].notes.push({ pitch: "C4", start: "x", duration: 1, velocity: {} }))));
    expect(r.data.project.tracks[0].notes).toHaveLength(2);
    expect(r.notes).toContain("Skipped 1 note with invalid pitch or timing.");
  });
  // What was left out comes first, then what was mended, then the melody track put in.
  const panelDamaged = (clauses: string) => `The project the panel kept with the host's session was damaged, and the rest of it was restored: ${clauses}.`;
  const added = "With no melody track to read, the project opens with an empty one.";
  const badNote = { pitch: "C4", start: "x", duration: 1, velocity: 0.7 };
  const told: [string, (f: Record<string, any>) => void, string[], string[]][] = [
    ["a note that is no note and a tempo of zero", (f) => {
      f.project.tracks[0].notes.push(badNote);
      f.project.tempo = 0;
    }, ["Melody", "Alto", "Tenor"], ["Skipped 1 note with invalid pitch or timing.", panelDamaged("the tempo could not be read and fell back to 120 BPM")]],
    ["a note that is no note in an older save without its frame", (f) => {
      f.project.tracks[0].notes.push(badNote);
      delete f.version;
      delete f.fileType;
    }, ["Melody", "Alto", "Tenor"], ["Skipped 1 note with invalid pitch or timing.", "The project the panel kept with the host's session was damaged; what could be read of it was restored."]],
    ["a melody of 10,003 notes and a key that is no key", (f) => {
      f.project.tracks[0].notes = Array.from({ length: 10003 }, (_, i) => ({ pitch: 62, start: i, duration: 1, velocity: 0.8 }));
      f.project.key = "H#";
    }, ["Melody", "Alto", "Tenor"], ["A track keeps at most 10,000 notes: the last 3 notes of “Melody” were left out.", panelDamaged("the key could not be read and fell back to none")]],
    ["no melody track", (f) => (f.project.tracks[0].type = "harmony"), ["Melody", "Melody", "Alto", "Tenor"], [added]],
    ["a melody track of a kind that is no kind, and a note that is no note", (f) => {
      f.project.tracks[0].type = 7;
      f.project.tracks[1].notes.push(badNote);
    }, ["Melody", "Alto", "Tenor"], ["Skipped 1 note with invalid pitch or timing.", panelDamaged("the track “Melody” could not be read and was left out"), added]],
  ];
  it.each(told)("restores a state with %s, telling what it left out first", (_name, change, tracks, notes) => {
    const r = restored(readHostState(stateText(change)));
    expect(r.data.project.tracks.map((t) => t.name)).toEqual(tracks);
    expect(r.notes).toEqual(notes);
  });
});

describe("coalescing the state text", () => {
  function clock() {
    let now = 0;
    const timers: { at: number; fn: () => void; id: number }[] = [];
    let next = 1;
    return {
      setTimer: (fn: () => void, ms: number) => {
        timers.push({ at: now + ms, fn, id: next });
        return next++;
      },
      clearTimer: (id: unknown) => {
        const i = timers.findIndex((t) => t.id === id);
        if (i >= 0) timers.splice(i, 1);
      },
      advance(ms: number) {
        const end = now + ms;
        for (;;) {
          timers.sort((a, b) => a.at - b.at);
          const t = timers[0];
          if (!t || t.at > end) break;
          timers.shift();
          now = t.at;
          t.fn();
        }
        now = end;
      },
    };
  }

  it("sends the last of a run once it pauses, and keeps sending during a long drag", () => {
    const c = clock();
    const sent: number[] = [];
    const q = coalesce<number>({ quietMs: 300, maxWaitMs: 1000, send: (v) => sent.push(v), ...c });
    for (let i = 1; i <= 5; i++) {
      q.push(i);
      c.advance(50);
    }
    expect(sent).toEqual([]);
    c.advance(300);
    expect(sent).toEqual([5]);
    // A drag: a move every 100 ms for 2.5 s goes out at most every second, never each move.
    for (let i = 6; i <= 30; i++) {
      q.push(i);
      c.advance(100);
    }
    c.advance(300);
    expect(sent.length).toBeLessThanOrEqual(5);
    expect(sent[sent.length - 1]).toBe(30);
  });

  it("sends nothing for a value the receiver already holds, and sends what waits on flush", () => {
    const c = clock();
    const sent: string[] = [];
    const q = coalesce<string>({ quietMs: 300, maxWaitMs: 1000, send: (v) => sent.push(v), initial: "a", ...c });
    q.push("a");
    c.advance(400);
    expect(sent).toEqual([]);
    q.push("b");
    q.flush();
    expect(sent).toEqual(["b"]);
    c.advance(2000);
    expect(sent).toEqual(["b"]);
    q.push("c");
    q.cancel();
    c.advance(2000);
    expect(sent).toEqual(["b"]);
  });
});
