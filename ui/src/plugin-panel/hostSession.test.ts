import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { testNote, testProject, testTrack } from "../project/testProject";
import type { Project } from "../project/types";
import { liveDigest } from "../live/liveArrangement";
import { startUpsOfThisTest } from "../app/testStartUps";

// The plug-in as the page sees it: every native call is recorded and completes (at once, or
// `completeAfterMs` later, as a busy message thread takes it); what the last cwSetState and
// cwLiveStart handed over is what the host would save. `log` has each call and its completion.
// Made first thing in a test: the panels opened on it are closed after the test.
function fakePlugin(completeAfterMs = 0) {
  const started = startUpsOfThisTest();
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
  // cwLiveHeld's answer: the fingerprint of the arrangement held, and how many notes of it play.
  const liveHeld = () => {
    let notes = 0;
    try {
      notes = (JSON.parse(held.live) as { notes: unknown[] }).notes.length;
    } catch {
      // a text the plug-in cannot read plays nothing
    }
    return JSON.stringify({ fingerprint: liveDigest(held.live || null), notes });
  };
  return { calls, held, log, liveHeld, started, names: () => calls.map((c) => c.name), event: (name: string) => dispatch(name, true) };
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
// place, and the project and the live arrangement kept in the plug-in as the start-up does. It
// takes seconds on a busy machine.
async function openPanel(plugin: ReturnType<typeof fakePlugin>) {
  vi.resetModules();
  const session = await import("./hostSession");
  const { startLiveSync } = await import("../live/liveSync");
  const { projectState, subscribeProjectFields } = await import("../project/projectStore");
  const gesture = await import("../project/editGesture");
  const { callNative } = await import("../bridge/plugin");
  const close = plugin.started(() => {
    session.restoreFromHost(plugin.held.state, plugin.liveHeld());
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
    return () => {
      stopAnswering();
      live.stop();
      stopKeeping();
    };
  });
  return { projectState, gesture, close };
}
const freshPanels = { timeout: 60_000 };

// Lets the page's timers and the completions they wait for run.
async function pass(ms: number) {
  await vi.advanceTimersByTimeAsync(ms);
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  delete (window as unknown as { __JUCE__?: unknown }).__JUCE__;
});

describe("the live arrangement when the editor opens on a saved session", freshPanels, () => {
  it.each([
    { name: "the one installed before the save is not installed again", dragAtSave: false, oldState: false, sent: [] },
    {
      name: "a save during a drag (the project moved, the arrangement not yet) installs what is shown",
      dragAtSave: true,
      oldState: false,
      sent: ["cwLiveStart"],
    },
    // The plug-in says what it read: an older state without the panel's mark leaves it alone too.
    { name: "a state that does not say which arrangement it had leaves the one the plug-in read", dragAtSave: false, oldState: true, sent: [] },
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
    // The arrangement the panel itself sent last is no stranger: nothing to tell.
    expect((await import("./hostSession")).hostStateNotice()).toBe("");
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

// A session saved with the panel's project whole and the live arrangement the host handed back
// changed by `damage`; the text the panel itself installed is given.
async function savedWithLive(damage: (live: string) => string) {
  const plugin = fakePlugin();
  const first = await openPanel(plugin);
  first.projectState().setProject(harmonised);
  await pass(3000);
  first.close();
  const installed = plugin.held.live;
  plugin.held.live = damage(installed);
  plugin.calls.length = 0;
  return { plugin, installed };
}

const octaveUp = (live: string) => {
  const a = JSON.parse(live) as { notes: { pitch: number }[] };
  return JSON.stringify({ ...a, notes: a.notes.map((n) => ({ ...n, pitch: n.pitch + 12 })) });
};

describe("a saved session whose live arrangement is not the one the panel shows", freshPanels, () => {
  it.each([
    { name: "cut short, so the plug-in read none", damage: (l: string) => l.slice(0, l.length / 2), notice: "The host now plays the harmony the panel shows." },
    {
      name: "read whole with every note an octave up",
      damage: octaveUp,
      notice: "The live arrangement saved with the host's session differed from the panel's; the host now plays what the panel shows.",
    },
    { name: "not kept at all", damage: () => "", notice: "" },
  ])("$name: the panel installs what it shows", async ({ damage, notice }) => {
    const { plugin, installed } = await savedWithLive(damage);
    const second = await openPanel(plugin);
    const { hostStateNotice } = await import("./hostSession");
    expect(hostStateNotice()).toBe(notice);
    await pass(3000);
    expect(plugin.names()).toEqual(["cwLiveStart", "cwSetState"]);
    expect(plugin.held.live).toBe(installed);
    second.close();
  });

  it("with no harmony on screen, another arrangement the plug-in read is taken away and the panel says so", async () => {
    const { plugin } = await savedWithLive(octaveUp);
    const state = JSON.parse(plugin.held.state);
    state.project.tracks = state.project.tracks.filter((t: { type: string }) => t.type === "melody");
    plugin.held.state = JSON.stringify(state);
    const second = await openPanel(plugin);
    expect((await import("./hostSession")).hostStateNotice()).toBe(
      "The live arrangement saved with the host's session differed from the panel's; the host now plays what the panel shows.",
    );
    await pass(3000);
    expect(plugin.names()).toEqual(["cwLiveStop", "cwSetState"]);
    expect(plugin.held.live).toBe("");
    second.close();
  });
});

describe("a saved session whose project cannot be read", freshPanels, () => {
  // The harmony is said to stop only where the plug-in had one playing.
  it.each([
    { name: "no arrangement kept", live: () => "", sent: [] },
    { name: "an arrangement the plug-in could not read", live: (l: string) => l.slice(0, 20), sent: ["cwLiveStop"] },
  ])("with $name, says only that the project could not be read", async ({ live, sent }) => {
    const { plugin } = await savedWithLive(live);
    plugin.held.state = plugin.held.state.slice(0, plugin.held.state.length / 2);
    const second = await openPanel(plugin);
    expect((await import("./hostSession")).hostStateNotice()).toBe(
      "The project the panel kept with the host's session could not be read, so the panel starts with a new project.",
    );
    await pass(3000);
    expect(plugin.names()).toEqual(sent);
    expect(plugin.held.live).toBe("");
    second.close();
  });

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

describe("the editor's flush", freshPanels, () => {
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
