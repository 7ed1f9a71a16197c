// @vitest-environment node
import { readFileSync } from "node:fs";
import { deflateSync } from "node:zlib";
import opentype from "opentype.js";
import { describe, expect, it } from "vitest";
import { glyphLookup, subsetTrueType } from "./trueType";

// The title fonts as Debian ships them.
const FONTS = {
  dejaVu: "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
  droid: "/usr/share/fonts-droid-fallback/truetype/DroidSansFallback.ttf",
  symbola: "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf",
};
const bytesOf = (path: string) => new Uint8Array(readFileSync(path));
const deflated = (bytes: Uint8Array) => deflateSync(bytes).length;
const parsed = (bytes: Uint8Array) => opentype.parse(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer);

describe("TrueType title fonts", () => {
  // Letters, symbols, CJK, emoji and musical symbols past U+FFFF, and characters a font lacks.
  const text = "AÄЖש♪雪🎻🎶😀𝄞🫠";
  it.each(Object.entries(FONTS))("finds each character's glyph in %s as a font reader does", (_name, path) => {
    const bytes = bytesOf(path);
    const font = parsed(bytes);
    const glyphOf = glyphLookup(bytes);
    expect([...text].map((c) => glyphOf(c.codePointAt(0)!))).toEqual([...text].map((c) => font.charToGlyphIndex(c)));
  });

  it.each([
    ["DejaVu Sans Bold, Cyrillic and an accented letter built of two glyphs", FONTS.dejaVu, "ЖÄ ", 12000],
    ["Droid Sans Fallback, one CJK character", FONTS.droid, "雪", 12000],
    ["Symbola, emoji and a G clef past U+FFFF", FONTS.symbola, "🎻🎶𝄞", 12000],
  ])("a subset of %s keeps the glyphs used, at their numbers, and little else", (_name, path, chars, packedAtMost) => {
    const bytes = bytesOf(path);
    const font = parsed(bytes);
    const used = [...chars].map((c) => font.charToGlyphIndex(c));
    const subset = subsetTrueType(bytes, used);
    const copy = parsed(subset);
    for (const g of used) {
      expect(copy.glyphs.get(g).getPath(0, 0, 100).toPathData(2)).toBe(font.glyphs.get(g).getPath(0, 0, 100).toPathData(2));
      expect(copy.glyphs.get(g).advanceWidth).toBe(font.glyphs.get(g).advanceWidth);
    }
    // A glyph not asked for is left empty.
    const other = font.charToGlyphIndex("B") || 100;
    if (!used.includes(other)) expect(copy.glyphs.get(other).getPath(0, 0, 100).commands).toEqual([]);
    expect(copy.unitsPerEm).toBe(font.unitsPerEm);
    // What a PDF stores: the file packed as its streams are.
    expect(deflated(subset)).toBeLessThan(packedAtMost);
  });
});
