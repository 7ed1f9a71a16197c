// TrueType font files as the PDF's title needs them: the glyph of a character, past the Basic
// Multilingual Plane too (the PDF library reads only that plane's character map), and a copy of
// the font that holds only the glyphs a document uses, for the PDF to embed.
import { maxOf } from "../../music/lists";

interface Table {
  offset: number;
  length: number;
}

function tablesOf(bytes: Uint8Array): Map<string, Table> {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tables = new Map<string, Table>();
  const count = view.getUint16(4);
  for (let i = 0; i < count; i++) {
    const at = 12 + 16 * i;
    const tag = String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
    tables.set(tag, { offset: view.getUint32(at + 8), length: view.getUint32(at + 12) });
  }
  return tables;
}

function need(tables: Map<string, Table>, tag: string): Table {
  const table = tables.get(tag);
  if (!table) throw new Error(`the font has no ${tag} table`);
  return table;
}

// The glyph of each code point (0 for none), from the font's fullest Unicode character map: one
// of format 12 where there is one, else one of format 4 (which ends at U+FFFF).
export function glyphLookup(bytes: Uint8Array): (codePoint: number) => number {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const cmap = need(tablesOf(bytes), "cmap").offset;
  let full = -1;
  let basic = -1;
  for (let i = 0, n = view.getUint16(cmap + 2); i < n; i++) {
    const platform = view.getUint16(cmap + 4 + 8 * i);
    const encoding = view.getUint16(cmap + 6 + 8 * i);
    const at = cmap + view.getUint32(cmap + 8 + 8 * i);
    if (!(platform === 0 || (platform === 3 && (encoding === 1 || encoding === 10)))) continue;
    const format = view.getUint16(at);
    if (format === 12 && full < 0) full = at;
    if (format === 4 && basic < 0) basic = at;
  }
  if (full >= 0) {
    const groups = view.getUint32(full + 12);
    return (cp) => {
      let lo = 0;
      let hi = groups - 1;
      while (lo <= hi) {
        const mid = (lo + hi) >> 1;
        const at = full + 16 + 12 * mid;
        if (cp < view.getUint32(at)) hi = mid - 1;
        else if (cp > view.getUint32(at + 4)) lo = mid + 1;
        else return view.getUint32(at + 8) + cp - view.getUint32(at);
      }
      return 0;
    };
  }
  if (basic < 0) return () => 0;
  const segments = view.getUint16(basic + 6) / 2;
  const ends = basic + 14;
  const starts = ends + 2 * segments + 2;
  const deltas = starts + 2 * segments;
  const ranges = deltas + 2 * segments;
  return (cp) => {
    if (cp > 0xffff) return 0;
    for (let s = 0; s < segments; s++) {
      if (cp > view.getUint16(ends + 2 * s)) continue;
      const start = view.getUint16(starts + 2 * s);
      if (cp < start) return 0;
      const delta = view.getUint16(deltas + 2 * s);
      const range = view.getUint16(ranges + 2 * s);
      if (range === 0) return (cp + delta) & 0xffff;
      const glyph = view.getUint16(ranges + 2 * s + range + 2 * (cp - start));
      return glyph === 0 ? 0 : (glyph + delta) & 0xffff;
    }
    return 0;
  };
}

// Flags of a compound glyph's component.
const WORD_ARGS = 0x1;
const SCALE = 0x8;
const MORE = 0x20;
const XY_SCALE = 0x40;
const TWO_BY_TWO = 0x80;

// The tables a subset keeps as they are: the hinting programs the kept glyphs may call, the
// names (with the font's copyright and licence) and the metrics summary.
const KEPT_TABLES = ["OS/2", "cvt ", "fpgm", "name", "prep"];

// A copy of the font holding only the glyphs given (and the glyphs they are built of), each at
// its own number, so that text written with the whole font's glyph numbers prints the same; the
// glyphs between are left empty. Its character map is empty: a PDF finds glyphs by number.
export function subsetTrueType(bytes: Uint8Array, glyphIds: Iterable<number>): Uint8Array {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tables = tablesOf(bytes);
  const head = need(tables, "head");
  const hhea = need(tables, "hhea");
  const maxp = need(tables, "maxp");
  const glyf = need(tables, "glyf").offset;
  const loca = need(tables, "loca").offset;
  const hmtx = need(tables, "hmtx").offset;
  const glyphCount = view.getUint16(maxp.offset + 4);
  const longLoca = view.getInt16(head.offset + 50) === 1;
  const metricsCount = view.getUint16(hhea.offset + 34);
  const glyphAt = (g: number) => (longLoca ? view.getUint32(loca + 4 * g) : 2 * view.getUint16(loca + 2 * g));

  // The glyphs kept: those asked for and, for a compound glyph, its components.
  const kept = new Set<number>();
  const pending = [0, ...[...glyphIds].filter((g) => Number.isInteger(g) && g >= 0 && g < glyphCount)];
  while (pending.length > 0) {
    const g = pending.pop()!;
    if (kept.has(g)) continue;
    kept.add(g);
    const start = glyphAt(g);
    if (glyphAt(g + 1) <= start || view.getInt16(glyf + start) >= 0) continue;
    for (let at = glyf + start + 10, more = true; more; ) {
      const flags = view.getUint16(at);
      const component = view.getUint16(at + 2);
      if (!kept.has(component)) pending.push(component);
      at += 4 + (flags & WORD_ARGS ? 4 : 2) + (flags & SCALE ? 2 : flags & XY_SCALE ? 4 : flags & TWO_BY_TWO ? 8 : 0);
      more = (flags & MORE) !== 0;
    }
  }
  const count = maxOf(kept) + 1;

  // Glyph outlines, each padded to four bytes, with long offsets, and the kept glyphs' metrics;
  // the glyphs left empty have none, so that the file packs small.
  const glyphs: Uint8Array[] = [];
  const offsets = new DataView(new ArrayBuffer(4 * (count + 1)));
  const metrics = new DataView(new ArrayBuffer(4 * count));
  let length = 0;
  for (let g = 0; g < count; g++) {
    offsets.setUint32(4 * g, length);
    if (!kept.has(g)) continue;
    const metric = Math.min(g, metricsCount - 1);
    metrics.setUint16(4 * g, view.getUint16(hmtx + 4 * metric));
    metrics.setInt16(4 * g + 2, g < metricsCount ? view.getInt16(hmtx + 4 * g + 2) : view.getInt16(hmtx + 4 * metricsCount + 2 * (g - metricsCount)));
    const data = bytes.subarray(glyf + glyphAt(g), glyf + glyphAt(g + 1));
    const padded = new Uint8Array((data.length + 3) & ~3);
    padded.set(data);
    glyphs.push(padded);
    length += padded.length;
  }
  offsets.setUint32(4 * count, length);
  const glyfTable = new Uint8Array(length);
  glyphs.reduce((at, g) => (glyfTable.set(g, at), at + g.length), 0);

  const copy = (t: Table) => bytes.slice(t.offset, t.offset + t.length);
  const headTable = copy(head);
  new DataView(headTable.buffer).setUint32(8, 0);
  new DataView(headTable.buffer).setInt16(50, 1);
  const hheaTable = copy(hhea);
  new DataView(hheaTable.buffer).setUint16(34, count);
  const maxpTable = copy(maxp);
  new DataView(maxpTable.buffer).setUint16(4, count);
  // Names of the glyphs are left out (version 3).
  const postTable = bytes.slice(need(tables, "post").offset, need(tables, "post").offset + 32);
  new DataView(postTable.buffer).setUint32(0, 0x00030000);
  // One Windows Unicode map of format 4 with only its closing segment.
  const cmapTable = new Uint8Array([0, 0, 0, 1, 0, 3, 0, 1, 0, 0, 0, 12, 0, 4, 0, 24, 0, 0, 0, 2, 0, 2, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0xff, 0xff, 0, 1, 0, 0]);

  const out = new Map<string, Uint8Array>([
    ["cmap", cmapTable],
    ["glyf", glyfTable],
    ["head", headTable],
    ["hhea", hheaTable],
    ["hmtx", new Uint8Array(metrics.buffer)],
    ["loca", new Uint8Array(offsets.buffer)],
    ["maxp", maxpTable],
    ["post", postTable],
  ]);
  for (const tag of KEPT_TABLES) {
    const t = tables.get(tag);
    if (t) out.set(tag, copy(t));
  }
  return fontFile(out);
}

function checksum(data: Uint8Array): number {
  let sum = 0;
  for (let i = 0; i < data.length; i += 4) {
    sum = (sum + ((data[i] << 24) | ((data[i + 1] ?? 0) << 16) | ((data[i + 2] ?? 0) << 8) | (data[i + 3] ?? 0))) >>> 0;
  }
  return sum;
}

// The font file of the tables, in the order of their tags, each starting on four bytes, with the
// checksums a font file carries.
function fontFile(tables: Map<string, Uint8Array>): Uint8Array {
  const tags = [...tables.keys()].sort();
  const headerLength = 12 + 16 * tags.length;
  const total = tags.reduce((n, tag) => n + ((tables.get(tag)!.length + 3) & ~3), headerLength);
  const file = new Uint8Array(total);
  const view = new DataView(file.buffer);
  const power = 2 ** Math.floor(Math.log2(tags.length));
  view.setUint32(0, 0x00010000);
  view.setUint16(4, tags.length);
  view.setUint16(6, power * 16);
  view.setUint16(8, Math.log2(power));
  view.setUint16(10, tags.length * 16 - power * 16);
  let at = headerLength;
  let headAt = 0;
  tags.forEach((tag, i) => {
    const data = tables.get(tag)!;
    const record = 12 + 16 * i;
    for (let k = 0; k < 4; k++) file[record + k] = tag.charCodeAt(k);
    view.setUint32(record + 4, checksum(data));
    view.setUint32(record + 8, at);
    view.setUint32(record + 12, data.length);
    file.set(data, at);
    if (tag === "head") headAt = at;
    at += (data.length + 3) & ~3;
  });
  view.setUint32(headAt + 8, (0xb1b0afba - checksum(file)) >>> 0);
  return file;
}
