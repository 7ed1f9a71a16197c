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

  const damaged: [string, (f: Record<string, any>) => void, { tracks: string[]; note: RegExp }][] = [
    ["a track with a damaged name", (f) => (f.project.tracks[1].name = 5), { tracks: ["Melody", "Tenor"], note: /the track “5”|the track “number 2”/ }],
    ["a track that lost its notes", (f) => delete f.project.tracks[2].notes, { tracks: ["Melody", "Alto"], note: /the track “Tenor”/ }],
    ["an unknown style", (f) => (f.harmonySettings.preset = "no-such-style"), { tracks: ["Melody", "Alto", "Tenor"], note: /harmonySettings\.preset/ }],
    ["no harmony settings at all", (f) => delete f.harmonySettings, { tracks: ["Melody", "Alto", "Tenor"], note: /harmonySettings/ }],
    ["a tempo of zero", (f) => (f.project.tempo = 0), { tracks: ["Melody", "Alto", "Tenor"], note: /project\.tempo/ }],
    ["a key that is no key", (f) => (f.project.key = "H#"), { tracks: ["Melody", "Alto", "Tenor"], note: /project\.key/ }],
    ["no file frame (an older save)", (f) => { delete f.version; delete f.fileType; delete f.name; }, { tracks: ["Melody", "Alto", "Tenor"], note: /damaged; what could be read/ }],
  ];
  it.each(damaged)("restores what reads of %s and names what it left out", (_name, change, expected) => {
    const r = restored(readHostState(stateText(change)));
    expect(r.data.project.tracks.map((t) => t.name)).toEqual(expected.tracks);
    expect(r.data.project.tracks[0].notes).toHaveLength(2);
    expect(r.notes[0]).toMatch(expected.note);
  });

  it("leaves out notes that are no notes and counts them, keeping the rest of their track", () => {
    const r = restored(readHostState(stateText((f) => f.project.tracks[0].notes.push({ pitch: "C4", start: "x", duration: 1, velocity: {} }))));
    expect(r.data.project.tracks[0].notes).toHaveLength(2);
    expect(r.notes).toContain("Skipped 1 note with invalid pitch or timing.");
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
