import { beforeEach, describe, expect, it, vi } from "vitest";

// Tone.js needs an audio context; a stand-in sampler that loads when told to is enough here.
const made: { opts: { onload(): void; onerror(e: unknown): void; urls: Record<string, string> } }[] = [];
vi.mock("./tone", () => {
  class Sampler {
    volume = { value: 0 };
    constructor(public opts: { onload(): void; onerror(e: unknown): void; urls: Record<string, string> }) {
      made.push(this);
    }
    toDestination() {
      return this;
    }
    dispose() {}
  }
  return { Sampler };
});

const { SampleLibrary } = await import("./toneEngine");
const { sampleUrls } = await import("./sampleSets");

beforeEach(() => {
  made.length = 0;
  SampleLibrary.resetInstance();
});

describe("SampleLibrary", () => {
  it("two loads of violin in flight share one sampler", async () => {
    const lib = SampleLibrary.getInstance();
    const a = lib.loadInstrument("violin");
    const b = lib.loadInstrument("violin");
    expect(made).toHaveLength(1);
    expect(lib.getLoadState("violin")).toBe("loading");
    made[0].opts.onload();
    expect(await a).toBe(await b);
    expect(lib.getLoadState("violin")).toBe("loaded");
    expect(await lib.loadInstrument("violin")).toBe(await a);
  });

  it("a failed load reports the instrument and leaves it in error; unknown ids fail at once", async () => {
    const lib = SampleLibrary.getInstance();
    const p = lib.loadInstrument("cello");
    made[0].opts.onerror(new Error("404"));
    await expect(p).rejects.toThrow('Failed to load instrument "cello": 404');
    expect(lib.getLoadState("cello")).toBe("error");
    await expect(lib.loadInstrument("kazoo")).rejects.toThrow("Unknown instrument: kazoo");
    expect(lib.getLoadState("kazoo")).toBe("error");
  });

  it("sample files: sharps are keyed with # and read from the s names", () => {
    expect(sampleUrls("electric-bass")?.["C#1"]).toBe("/assets/samples/bass-electric/Cs1.mp3");
    expect(Object.keys(sampleUrls("saxophone")!)).toHaveLength(33);
  });
});
