import { callPluginFunction, inPluginPanel, listenPlugin } from "../bridge/shell";
import { base64MidiFile } from "./MidiDropZone";

describe("plug-in panel bridge", () => {
  afterEach(() => delete (window as unknown as { __JUCE__?: unknown }).__JUCE__);

  it("hears events and answers native functions through the completion event", async () => {
    const listeners = new Map<string, ((p: unknown) => void)[]>();
    const emitted: [string, { name: string; params: unknown[]; resultId: number }][] = [];
    (window as unknown as { __JUCE__: unknown }).__JUCE__ = {
      backend: {
        addEventListener: (e: string, fn: (p: unknown) => void) => {
          listeners.set(e, [...(listeners.get(e) ?? []), fn]);
          return [e, fn];
        },
        removeEventListener: ([e, fn]: [string, (p: unknown) => void]) => listeners.set(e, (listeners.get(e) ?? []).filter((f) => f !== fn)),
        emitEvent: (e: string, p: { name: string; params: unknown[]; resultId: number }) => emitted.push([e, p]),
      },
    };
    expect(inPluginPanel()).toBe(true);
    const heard: unknown[] = [];
    const stop = listenPlugin("cwMidiDragOver", (p) => heard.push(p));
    listeners.get("cwMidiDragOver")![0](true);
    stop();
    expect(listeners.get("cwMidiDragOver")).toEqual([]);
    expect(heard).toEqual([true]);
    const answer = callPluginFunction("cwDragPasteboardMidi", true);
    const [event, call] = emitted[0];
    expect([event, call.name, call.params]).toEqual(["__juce__invoke", "cwDragPasteboardMidi", [true]]);
    listeners.get("__juce__complete")![0]({ promiseId: call.resultId, result: {} });
    expect(await answer).toEqual({});
  });

  it("turns Base64 data into a MIDI file and refuses text that does not decode", () => {
    const file = base64MidiFile(btoa("MThd"), "Tune")!;
    expect([file.name, file.type, file.size]).toEqual(["Tune.mid", "audio/midi", 4]);
    expect(base64MidiFile("***", "x")).toBeNull();
  });
});
