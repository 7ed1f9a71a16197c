// @vitest-environment node
import { describe, expect, it } from "vitest";
import { characters, firstCharacters, shortened } from "./characters";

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
