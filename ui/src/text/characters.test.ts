// @vitest-environment node
import { describe, expect, it } from "vitest";
import { characters, firstCharacters, isolated, nameInText, shortened, shortName } from "./characters";

describe("texts cut at whole characters", () => {
  const family = "👨‍👩‍👧";
  it.each([
    ["letters", "Reel", ["R", "e", "e", "l"]],
    ["an emoji past U+FFFF is one character", "a😀b", ["a", "😀", "b"]],
    ["a family joined by zero-width joiners", `${family}!`, [family, "!"]],
    ["a letter and its combining accent", "e\u0301x", ["e\u0301", "x"]],
    ["a flag of two regional letters", "🇮🇪 go", ["🇮🇪", " ", "g", "o"]],
    ["a heart with its emoji selector", "❤️", ["❤️"]],
  ])("reads %s", (_name, text, chars) => expect(characters(text)).toEqual(chars));

  it.each([
    ["63 letters and an emoji keep the emoji whole", "a".repeat(63) + "😀", 64, "a".repeat(63) + "😀"],
    ["an emoji past the cut goes whole", "a".repeat(64) + "😀", 64, "a".repeat(64)],
    ["the cut falls before a joined family, not inside it", "a".repeat(63) + family, 63, "a".repeat(63)],
    ["a shorter text is kept", "Reel", 64, "Reel"],
  ])("takes the first characters: %s", (_name, text, max, first) => {
    const cut = firstCharacters(text, max);
    expect(cut).toBe(first);
    // No half of a surrogate pair is left at the end.
    expect(/[\ud800-\udbff]$/.test(cut)).toBe(false);
  });

  it.each([
    ["a name that fits is kept", "Alto", 8, "Alto"],
    ["one of exactly the count is kept", "12345678", 8, "12345678"],
    ["a longer one ends in an ellipsis within the count", "123456789", 8, "1234567…"],
    ["an emoji before the cut stays whole", "abcdef😀xyz", 8, "abcdef😀…"],
  ])("shortens: %s", (_name, text, max, short) => expect(shortened(text, max)).toBe(short));

  it("reads a megabyte text only as far as the cut", () => {
    const long = "Ж".repeat(1 << 20);
    expect(shortened(long, 64)).toBe("Ж".repeat(63) + "…");
    expect(characters(long, 3)).toEqual(["Ж", "Ж", "Ж"]);
  });
});

describe("texts cut by length too", () => {
  const accents = (n: number) => "a" + "\u0301".repeat(n);
  const bytes = (text: string) => new TextEncoder().encode(text).length;
  it.each([
    // One character as a reader counts it, of any length: its code points within 64 bytes.
    ["a letter under 100,000 accents", accents(100_000), 64, accents(31)],
    ["a letter under 400,000 accents, which ends the cut", "Reel " + accents(400_000) + " Air", 64, "Reel " + accents(31)],
    // The longest joined emoji keep all 64 of theirs.
    ["64 families of four in skin tones", "👨🏽‍👩🏽‍👧🏽‍👦🏽".repeat(64), 64, "👨🏽‍👩🏽‍👧🏽‍👦🏽".repeat(64)],
    ["64 Chinese characters", "雪".repeat(80), 64, "雪".repeat(64)],
  ])("takes the first characters of %s, each within 64 bytes", (_name, text, max, first) => {
    const cut = firstCharacters(text, max);
    expect([cut.length, bytes(cut) <= max * 64]).toEqual([first.length, true]);
    expect(cut).toBe(first);
  });

  it("cuts by an explicit byte bound at whole characters, or inside the one that passes it", () => {
    expect(firstCharacters("雪".repeat(64), 64, 120)).toBe("雪".repeat(40));
    expect(firstCharacters("ab😀", 64, 5)).toBe("ab");
    expect(firstCharacters(accents(10), 64, 6)).toBe(accents(2));
  });

  it("shortens names of huge characters to short texts, at once", () => {
    const name = shortName(accents(400_000));
    expect(name).toBe(accents(31) + "…");
    expect(shortName("Reel " + accents(10))).toBe("Reel " + accents(10));
    const status = shortened(`Loaded "${accents(400_000)}"`, 1000);
    expect(status).toBe(`Loaded "${accents(31)}…`);
  });
});

describe("names set apart in a text", () => {
  const FSI = "\u2068";
  const PDI = "\u2069";
  it.each([
    ["a Latin name as it is", "Alto", "Alto"],
    ["a Chinese name as it is", "春の歌", "春の歌"],
    ["a Hebrew name isolated", "שיר", `${FSI}שיר${PDI}`],
    ["an Arabic name with Arabic digits isolated", "لحن ٣", `${FSI}لحن ٣${PDI}`],
    ["a right-to-left override isolated", "Alto\u202e reversed", `${FSI}Alto\u202e reversed${PDI}`],
    // A stray U+2069 in the name would end the isolate early; an open isolate would run past it.
    ["a stray pop of an isolate dropped", "\u2069\u202eevil", `${FSI}\u202eevil${PDI}`],
    ["an isolate the name leaves open closed", "\u2067שיר", `${FSI}\u2067שיר${PDI}${PDI}`],
  ])("sets %s", (_name, text, set) => expect(isolated(text)).toBe(set));

  it("cuts and isolates a name for a notice", () => {
    const name = nameInText("\u202e" + "x".repeat(100));
    expect(name).toBe(`${FSI}\u202e${"x".repeat(62)}…${PDI}`);
    // What follows the name keeps its order: it sits outside every isolate and override.
    const notice = `Opened “${name}” · 2 voices`;
    expect(notice.slice(notice.lastIndexOf(PDI) + 1)).toBe("” · 2 voices");
  });
});
