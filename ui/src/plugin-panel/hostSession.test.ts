import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { testNote, testProject, testTrack } from "../project/testProject";
import type { Project } from "../project/types";

// The plug-in as the page sees it: every native call is recorded and completes (at once, or
// `completeAfterMs` later, as a busy message thread takes it); what the last cwSetState and
// cwLiveStart handed over is what the host would save. `log` has each call and its completion.
function fakePlugin(completeAfterMs = 0) {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const calls: { name: string; params: unknown[] }[] = [];
  const log: string[] = [];
  const held = { state: "{}", live: "" };
  const dispatch = (event: string, payload: unknown) => listeners.get(event)?.forEach((fn) => fn(payload));
  const backend = {
    addEventListener(event: string, fn: (payload: unknown) => void) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(fn);
      return [event, fn];
    },
    removeEventListener(token: unknown) {
      const [event, fn] = token as [string, (payload: unknown) => void];
      listeners.get(event)?.delete(fn);
    },
    emitEvent(_event: string, payload: unknown) {
      const { name, params, resultId } = payload as { name: string; params: unknown[]; resultId: number };
      calls.push({ name, params });
      log.push(`${name} ${params.length}`);
      const take = () => {
        if (name === "cwSetState" && params.length) held.state = String(params[0]);
        if (name === "cwLiveStart") held.live = String(params[0]);
        if (name === "cwLiveStop") held.live = "";
        log.push(`took ${name} ${params.length}`);
        dispatch("__juce__complete", { promiseId: resultId, result: true });
      };
      if (completeAfterMs > 0) setTimeout(take, completeAfterMs);
      else queueMicrotask(take);
    },
  };
  (window as unknown as { __JUCE__: unknown }).__JUCE__ = { backend };
  return { calls, held, log, names: () => calls.map((c) => c.name), event: (name: string) => dispatch(name, true) };
}

const harmonised: Project = testProject([
  testTrack("melody", "melody", [testNote(60, 0, 1, 0.8), testNote(64, 1, 1, 0.8), testNote(67, 2, 2, 0.8)], { instrument: "flute" }),
  testTrack("h1", "harmony", [testNote(55, 0, 2, 0.7), testNote(57, 2, 2, 0.7)], { instrument: "violin" }),
]);
const moved = (p: Project): Project => ({
  ...p,
  tracks: p.tracks.map((t) => (t.type === "melody" ? { ...t, notes: t.notes.map((n) => ({ ...n, start: n.start + 0.5 })) } : t)),
});

// One opening of the editor: the page's modules fresh, the project the plug-in holds put in
// place, and the project and the live arrangement kept in the plug-in as the start-up does.
async function openPanel(plugin: ReturnType<typeof fakePlugin>) {
  vi.resetModules();
  const session = await import("./hostSession");
  const { startLiveSync } = await import("../live/liveSync");
  const { projectState, subscribeProjectFields } = await import("../project/projectStore");
  const gesture = await import("../project/editGesture");
  const { callNative } = await import("../bridge/plugin");
  if (plugin.held.state !== "{}") session.restoreFromHost(plugin.held.state);
  const stopKeeping = session.keepProjectInHost();
  const live = startLiveSync({
    call: callNative,
    project: () => projectState().project,
    subscribeProject: (l) => subscribeProjectFields(["project"], l),
    gestureOpen: gesture.isEditGestureOpen,
    subscribeGesture: gesture.subscribeEditGesture,
    held: session.liveHeldByPlugin(),
    onSent: session.noteLiveSent,
  });
  const stopAnswering = session.answerFlushRequests(live.flush);
  return {
    projectState,
    gesture,
    close() {
      stopAnswering();
      live.stop();
      stopKeeping();
    },
  };
}

// Lets the page's timers and the completions they wait for run.
async function pass(ms: number) {
  await vi.advanceTimersByTimeAsync(ms);
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  delete (window as unknown as { __JUCE__?: unknown }).__JUCE__;
});

describe("the live arrangement when the editor opens on a saved session", () => {
  it.each([
    { name: "the one installed before the save is not installed again", dragAtSave: false, oldState: false, sent: [] },
    {
      name: "a save during a drag (the project moved, the arrangement not yet) installs what is shown",
      dragAtSave: true,
      oldState: false,
      sent: ["cwLiveStart"],
    },
    { name: "a state that does not say which arrangement it had installs what is shown", dragAtSave: false, oldState: true, sent: ["cwLiveStart"] },
  ])("$name", async ({ dragAtSave, oldState, sent }) => {
    const plugin = fakePlugin();
    const first = await openPanel(plugin);
    first.projectState().setProject(harmonised);
    await pass(3000);
    expect(plugin.names()).toEqual(["cwLiveStart", "cwSetState"]);
    if (dragAtSave) {
      first.gesture.beginEditGesture();
      first.projectState().setProject(moved(first.projectState().project));
      await pass(2500); // a long drag: the project goes over, the arrangement waits for its end
    }
    first.close();
    if (oldState) {
      const state = JSON.parse(plugin.held.state);
      delete state.pluginPanel.live;
      plugin.held.state = JSON.stringify(state);
    }
    if (dragAtSave) first.gesture.endEditGesture();

    plugin.calls.length = 0;
    const second = await openPanel(plugin);
    await pass(3000);
    expect(plugin.names()).toEqual(sent.length ? [...sent, "cwSetState"] : []);
    expect(second.projectState().project.tracks[0].notes[0].start).toBe(dragAtSave ? 0.5 : 0);
    second.close();
  });

  it("after a restored arrangement, the next edit installs again", async () => {
    const plugin = fakePlugin();
    (await openPanel(plugin)).projectState().setProject(harmonised);
    await pass(3000);
    plugin.calls.length = 0;
    const second = await openPanel(plugin);
    await pass(3000);
    second.projectState().setProject(moved(second.projectState().project));
    await pass(3000);
    expect(plugin.names()).toEqual(["cwLiveStart", "cwSetState"]);
    second.close();
  });
});

describe("a saved session whose project cannot be read", () => {
  it("takes the arrangement the plug-in restored away, says so, and Clear All keeps the output silent", async () => {
    const plugin = fakePlugin();
    const first = await openPanel(plugin);
    first.projectState().setProject(harmonised);
    await pass(3000);
    first.close();
    expect(plugin.held.live).not.toBe("");
    plugin.held.state = plugin.held.state.slice(0, plugin.held.state.length / 2);

    plugin.calls.length = 0;
    const second = await openPanel(plugin);
    const { hostStateNotice } = await import("./hostSession");
    expect(hostStateNotice()).toBe(
      "The project the panel kept with the host's session could not be read, so the panel starts with a new project. " +
        "The harmony the plug-in kept with it no longer plays: the host plays what the panel shows.",
    );
    expect(second.projectState().project.tracks.every((t) => t.notes.length === 0)).toBe(true);
    await pass(3000);
    expect(plugin.names()).toEqual(["cwLiveStop"]);
    expect(plugin.held.live).toBe("");
    second.projectState().setProject({ ...second.projectState().project, tracks: [] }); // Clear All
    await pass(3000);
    expect(plugin.names()).toEqual(["cwLiveStop"]);
    expect(plugin.held.live).toBe("");
    second.close();
  });
});

describe("the editor's flush", () => {
  it("hands over at once what has not settled, then says so with an empty cwSetState once all is taken", async () => {
    const plugin = fakePlugin(5);
    const panel = await openPanel(plugin);
    panel.projectState().setProject(harmonised);
    await pass(50); // neither the arrangement nor the project has settled
    expect(plugin.names()).toEqual([]);
    plugin.event("cwFlushState");
    await pass(20);
    expect(plugin.log).toEqual(["cwLiveStart 1", "took cwLiveStart 1", "cwSetState 1", "took cwSetState 1", "cwSetState 0", "took cwSetState 0"]);
    expect(JSON.parse(plugin.held.state).project.tracks[1].notes).toHaveLength(2);
    // The project handed over says which arrangement the plug-in plays.
    expect(JSON.parse(plugin.held.state).pluginPanel.live).toMatch(/^\d+-[0-9a-f]+-[0-9a-f]+$/);
    // Nothing is left to send once things settle.
    await pass(3000);
    expect(plugin.calls).toHaveLength(3);
    panel.close();
  });

  it("with nothing to hand over only answers, and keeps the state an untouched panel never replaced", async () => {
    const plugin = fakePlugin();
    plugin.held.state = "not a project the panel can read";
    const panel = await openPanel(plugin);
    await pass(3000);
    plugin.log.length = 0; // the arrangement the panel cannot show was taken away (below)
    plugin.event("cwFlushState");
    await pass(0);
    expect(plugin.log).toEqual(["cwSetState 0", "took cwSetState 0"]);
    expect(plugin.held.state).toBe("not a project the panel can read");
    panel.close();
  });
});
