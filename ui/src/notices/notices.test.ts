import { readingTime, splitNoticeText } from "./readingTime";
import { startClock, tickClock } from "./dismissTimer";

describe("notices", () => {
  it("reads for 5 s plus 0.3 s a word, at most 20 s", () => {
    expect(readingTime("one two three four five six seven eight nine ten eleven twelve")).toBe(8600);
    expect(readingTime(Array(60).fill("w").join(" "))).toBe(20000);
    expect(readingTime("Saved just now")).toBe(5900);
    expect(readingTime("Restored", undefined, "previous session.")).toBe(5900);
  });

  it.each([
    ["Import failed: that file could not be read as MIDI. Try exporting it again from your DAW.", { title: "Import failed", body: "that file could not be read as MIDI. Try exporting it again from your DAW." }],
    ["No: too short a title", { body: "No: too short a title" }],
    ["A plain sentence without a colon.", { body: "A plain sentence without a colon." }],
  ])("splits %j", (text, parts) => expect(splitNoticeText(text)).toEqual(parts));

  it("a hover at 7 s of 8.6 s leaves two more seconds after it ends", () => {
    const dwell = 8600;
    let clock = startClock(0);
    let t = 0;
    const run = (until: number, held: boolean) => {
      let done = false;
      while (t < until && !done) {
        t += 200;
        const r = tickClock(clock, t, held, dwell);
        clock = r.clock;
        done = r.done;
      }
      return done;
    };
    expect(run(7000, false)).toBe(false);
    expect(run(30000, true)).toBe(false);
    expect(run(31800, false)).toBe(false);
    expect(run(32200, false)).toBe(true);
  });

  it("a suspended page does not jump ahead more than a second per tick", () => {
    const r = tickClock(startClock(0), 60000, false, 5000);
    expect(r.clock.counted).toBe(1000);
    expect(r.done).toBe(false);
  });
});
