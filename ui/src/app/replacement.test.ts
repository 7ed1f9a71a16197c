// What belongs to one melody (the snap offered after a take) goes when the project is replaced as
// a whole, and stays through edits of it: each way in is counted by the store's `replacement`.
import { afterAll, beforeEach, describe, expect, it } from "vitest";
import { clearAll, clearHarmony } from "../generation/generateActions";
import { importFile } from "../midi/importFile";
import { buildProjectFile, projectFileBytes } from "../project/projectFile";
import { projectState } from "../project/projectStore";
import { commitTakeIntoProject } from "../recording/commitTake";
import { openProject, projectFileInput, startFreshNow } from "./actions";
import { updateBaseline } from "./baseline";
import { redo, startHistory, undo } from "./history";

const note = (pitch: number, start: number, duration = 1) => ({ pitch, start, duration, velocity: 0.8 });
// A reel with a harmony track, as the project stands when a take has just been committed.
const reel = [note(67, 0), note(69, 1), note(71, 2), note(72, 3)];

const stop = startHistory();
afterAll(stop);

describe("replacing the project as a whole", () => {
  let fileBytes: Uint8Array;
  beforeEach(() => {
    startFreshNow();
    const s = projectState();
    s.setTracks([
      { ...s.project.tracks[0], notes: reel },
      { id: "h1", type: "harmony", name: "Harmony 1", notes: reel.map((n) => ({ ...n, pitch: n.pitch - 4 })), muted: false, solo: false, visible: true, instrument: "piano" },
    ]);
    fileBytes = projectFileBytes(buildProjectFile(projectFileInput()));
    // A take over the reel's second half, a step of its own.
    commitTakeIntoProject(reel, [note(74, 2, 0.5), note(76, 2.5, 1.5)], [{ startBeat: 2, endBeat: 4 }]);
    // Saved, so that opening another asks nothing.
    updateBaseline("clean");
  });

  const jig = () => {
    const text = JSON.stringify({ tempo: 110, timeSignature: [6, 8], notes: [71, 74, 72].map((pitch, i) => ({ pitch, start: i * 0.5, duration: 0.5 })) });
    const bytes = new TextEncoder().encode(text);
    return { name: "jig.json", size: bytes.length, arrayBuffer: async () => bytes.slice().buffer } as unknown as File;
  };

  it.each([
    ["an import", async () => void (await importFile(jig()))],
    ["a project opened", () => openProject({ bytes: fileBytes })],
    ["a fresh start", async () => startFreshNow()],
    ["Clear All", async () => clearAll()],
    ["an undo of the take", async () => undo()],
    ["a redo", async () => (undo(), redo())],
  ])("%s replaces it", async (_name, act) => {
    const before = projectState().replacement;
    await act();
    expect(projectState().replacement).toBeGreaterThan(before);
  });

  it.each([
    ["a note drawn", async () => projectState().setNotes(projectState().project.tracks[0].id, [...projectState().project.tracks[0].notes, note(60, 8)])],
    ["Clear Harmony", async () => clearHarmony()],
    ["the key set", async () => projectState().setProject({ ...projectState().project, key: "G", scale: "major" })],
    ["another take", async () => commitTakeIntoProject(projectState().project.tracks[0].notes, [note(79, 4)], [{ startBeat: 4, endBeat: 5 }])],
  ])("%s edits it", async (_name, act) => {
    const before = projectState().replacement;
    await act();
    expect(projectState().replacement).toBe(before);
  });
});
