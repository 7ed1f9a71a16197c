import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Project, Track } from "../playback/projectTypes";
import { testNote, testProject, testTrack } from "../project/testProject";
import { liveArrangementText } from "./liveArrangement";
import { LIVE_SETTLE_MS, startLiveSync } from "./liveSync";

const note = (pitch: number, start: number) => testNote(pitch, start, 1, 0.8);
const track = testTrack;
const withTracks = (tracks: Track[]): Project => testProject(tracks);
const melodyOnly = withTracks([track("m", "melody", [note(60, 0)])]);
const generated = withTracks([track("m", "melody", [note(60, 0)]), track("h", "harmony", [note(55, 0)])]);

// A project store, an edit gesture and the native calls the sync makes; `held` is what the
// plug-in is known to play already.
function setup(start: Project, held?: string | null) {
  let project = start;
  let gesture = false;
  const projectListeners = new Set<() => void>();
  const gestureListeners = new Set<() => void>();
  const calls: string[] = [];
  const reported: (string | null)[] = [];
  const sync = startLiveSync({
    call: async (name, ...params) => {
      calls.push(params.length ? `${name} ${(JSON.parse(String(params[0])) as { notes: unknown[] }).notes.length}` : name);
      return true;
    },
    project: () => project,
    subscribeProject: (l) => (projectListeners.add(l), () => projectListeners.delete(l)),
    gestureOpen: () => gesture,
    subscribeGesture: (l) => (gestureListeners.add(l), () => gestureListeners.delete(l)),
    held,
    onSent: (text) => reported.push(text),
  });
  return {
    calls,
    reported,
    stop: sync.stop,
    flush: sync.flush,
    set(next: Project) {
      project = next;
      projectListeners.forEach((l) => l());
    },
    gesture(open: boolean) {
      gesture = open;
      gestureListeners.forEach((l) => l());
    },
    settle: () => vi.advanceTimersByTime(LIVE_SETTLE_MS),
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the live arrangement follows the panel", () => {
  it("a Generate installs it once the changes settle, and edits in a burst install it once", () => {
    const s = setup(melodyOnly, null);
    s.settle();
    expect(s.calls).toEqual([]); // a melody alone sends nothing while the plug-in is known to hold nothing
    s.set(generated);
    s.set(withTracks([...generated.tracks, track("h2", "harmony", [note(52, 0)])]));
    vi.advanceTimersByTime(LIVE_SETTLE_MS - 1);
    expect(s.calls).toEqual([]);
    s.settle();
    expect(s.calls).toEqual(["cwLiveStart 3"]);
  });

  it.each([
    ["a renamed track changes nothing that sounds", (t: Track[]) => t.map((x) => ({ ...x, name: "renamed" })), []],
    ["a muted melody installs again", (t: Track[]) => t.map((x) => (x.type === "melody" ? { ...x, muted: true } : x)), ["cwLiveStart 1"]],
    ["a soloed harmony installs again", (t: Track[]) => t.map((x) => (x.type === "harmony" ? { ...x, solo: true } : x)), ["cwLiveStart 1"]],
    ["a moved note installs again", (t: Track[]) => t.map((x) => (x.type === "melody" ? { ...x, notes: [note(60, 1)] } : x)), ["cwLiveStart 2"]],
    ["a cleared harmony takes it away", (t: Track[]) => t.filter((x) => x.type === "melody"), ["cwLiveStop"]],
  ] as const)("%s", (_name, change, want) => {
    const s = setup(generated);
    s.settle();
    expect(s.calls).toEqual(["cwLiveStart 2"]);
    s.set(withTracks(change(generated.tracks)));
    s.settle();
    expect(s.calls.slice(1)).toEqual(want);
  });

  it("a drag sends nothing until it ends, then sends what it left", () => {
    const s = setup(generated);
    s.settle();
    s.gesture(true);
    for (let beat = 1; beat <= 5; beat++) {
      s.set(withTracks(generated.tracks.map((x) => (x.type === "melody" ? { ...x, notes: [note(60, beat)] } : x))));
      s.settle();
    }
    expect(s.calls).toEqual(["cwLiveStart 2"]);
    s.gesture(false);
    s.settle();
    expect(s.calls).toEqual(["cwLiveStart 2", "cwLiveStart 2"]);
  });

  it("after it stops, nothing more is sent", () => {
    const s = setup(melodyOnly);
    s.set(generated);
    s.stop();
    s.settle();
    expect(s.calls).toEqual([]);
  });
});

describe("what the plug-in already plays", () => {
  const muted = withTracks(generated.tracks.map((x) => (x.type === "melody" ? { ...x, muted: true } : x)));
  it.each([
    ["the arrangement on screen is not installed again (it would cut the notes the host rolls)", liveArrangementText(generated), generated, []],
    ["an arrangement of an earlier state is replaced", liveArrangementText(muted), generated, ["cwLiveStart 2"]],
    ["no arrangement held: the harmony is installed", null, generated, ["cwLiveStart 2"]],
    ["not known: the harmony is installed", undefined, generated, ["cwLiveStart 2"]],
    ["an arrangement held while the panel shows none is taken away", liveArrangementText(generated), melodyOnly, ["cwLiveStop"]],
    // A restored arrangement the panel does not show (its project could not be read) would play unseen.
    ["not known while the panel shows none: whatever the plug-in holds is taken away", undefined, melodyOnly, ["cwLiveStop"]],
    ["not known while the panel shows nothing at all: taken away", undefined, withTracks([]), ["cwLiveStop"]],
  ] as const)("%s", (_name, held, shown, want) => {
    const s = setup(shown, held);
    s.settle();
    expect(s.calls).toEqual(want);
  });

  it("once taken away, Clear All and Clear Harmony send nothing more and a new harmony installs", () => {
    const s = setup(melodyOnly);
    s.settle();
    s.set(withTracks([]));
    s.settle();
    s.set(generated);
    s.settle();
    s.set(melodyOnly);
    s.settle();
    expect(s.calls).toEqual(["cwLiveStop", "cwLiveStart 2", "cwLiveStop"]);
    expect(s.reported).toEqual([null, liveArrangementText(generated), null]);
  });

  it("after the one held, the next edit installs again and each install is reported", () => {
    const s = setup(generated, liveArrangementText(generated));
    s.settle();
    s.set(muted);
    s.settle();
    expect(s.calls).toEqual(["cwLiveStart 1"]);
    expect(s.reported).toEqual([liveArrangementText(muted)]);
  });
});

describe("a flush", () => {
  it("sends at once what a drag left, without waiting for its end, and only once", async () => {
    const s = setup(generated);
    s.settle();
    s.gesture(true);
    s.set(withTracks(generated.tracks.map((x) => (x.type === "melody" ? { ...x, notes: [note(60, 3)] } : x))));
    await s.flush();
    expect(s.calls).toEqual(["cwLiveStart 2", "cwLiveStart 2"]);
    s.gesture(false);
    s.settle();
    await s.flush();
    expect(s.calls).toHaveLength(2);
  });

  it("sends nothing when the plug-in holds what is shown", async () => {
    const s = setup(generated, liveArrangementText(generated));
    await s.flush();
    s.settle();
    expect(s.calls).toEqual([]);
  });
});
