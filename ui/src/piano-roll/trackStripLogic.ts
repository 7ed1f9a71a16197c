// Names, labels and switches of the track strip's chips.
import type { Track } from "../playback/projectTypes";
import { minOf } from "../music/lists";

export { applyTrackChange as applyChange, soloChange, toggleMute } from "../project/audible";

const HARMONY = /^Harmony\s+(\d+)$/;
const PARTS = new Set(["Soprano", "Alto", "Tenor", "Bass"]);

export const isHarmonyName = (name: string) => HARMONY.test(name.trim());
export const isPartName = (name: string) => PARTS.has(name.trim());
export const isShortName = (name: string) => isHarmonyName(name) || isPartName(name) || name.trim().length <= 10;

export function tightLabel(name: string): string {
  const n = name.trim();
  if (n === "Melody") return "Mel";
  const m = HARMONY.exec(n);
  return m ? `H${m[1]}` : n;
}

// Tracks from the selected one to the clicked one, inclusive, in project order.
export function rangeBetween(tracks: Track[], fromId: string, toId: string): string[] {
  const a = tracks.findIndex((t) => t.id === fromId);
  const b = tracks.findIndex((t) => t.id === toId);
  if (a < 0 || b < 0) return [toId];
  const [lo, hi] = a <= b ? [a, b] : [b, a];
  return tracks.slice(lo, hi + 1).map((t) => t.id);
}

// A drag-out file name as the back end will clean it; the strip passes the track name as is.
export const dragFileName = (track: Track) => track.name;

// --- Chip sizing -------------------------------------------------------------------------------

export type ChipMode = "comfortable" | "compact" | "compressed";
const MODE_ORDER: ChipMode[] = ["comfortable", "compact", "compressed"];

interface ModeConstants {
  base: number;
  perChar: number;
  cap: number;
  left: number;
  right: number;
  gap: number;
  harmonyMin: number;
  harmonyCap: [number, number, number];
  floorCap: number;
}

export const CHIP_MODES: Record<ChipMode, ModeConstants> = {
  comfortable: { base: 96, perChar: 7.8, cap: 240, left: 10, right: 10, gap: 8, harmonyMin: 176, harmonyCap: [176, 176, 176], floorCap: 160 },
  compact: { base: 90, perChar: 6.7, cap: 200, left: 6, right: 4, gap: 4, harmonyMin: 166, harmonyCap: [184, 156, 148], floorCap: 152 },
  compressed: { base: 82, perChar: 5.2, cap: 150, left: 6, right: 4, gap: 4, harmonyMin: 164, harmonyCap: [144, 132, 120], floorCap: 132 },
};

const CHIP_GAP = 6;
const OVERFLOW_BUTTON = 56;
// The narrowest tracks group that holds a chip at its floor width and the overflow button.
export const SMALLEST_TRACKS_GROUP = CHIP_MODES.compressed.floorCap + CHIP_GAP + OVERFLOW_BUTTON;

const labelWidth = (label: string, mode: ChipMode, textWidth: (label: string, mode: ChipMode) => number) =>
  textWidth(label, mode) || label.length * CHIP_MODES[mode].perChar;

// The chips of `ids` with harmony names, grouped by the length of their names.
function harmonyByLength(ids: string[], byId: Map<string, ChipInput>): string[][] {
  const groups = new Map<number, string[]>();
  for (const id of ids) {
    const name = byId.get(id)!.name.trim();
    if (!isHarmonyName(name)) continue;
    const group = groups.get(name.length);
    if (group) group.push(id);
    else groups.set(name.length, [id]);
  }
  return [...groups.values()];
}

export interface ChipInput {
  id: string;
  name: string;
  melody: boolean;
}

export interface ChipLayout {
  mode: ChipMode;
  visible: string[];
  overflow: string[];
  widths: Record<string, number>;
}

// What a chip takes besides its name's text: inner margins, icon, gaps, buttons and borders.
function chipChrome(mode: ChipMode, several: boolean): number {
  const m = CHIP_MODES[mode];
  const k = several ? 3 : 2;
  return m.left + 16 + m.gap + m.gap + k * 22 + (k - 1) * 2 + m.right + 2;
}

// Where a harmony name is to stand whole: the widest size mode to try, and the most chips to show.
interface LayoutLimits {
  widest?: ChipMode;
  most?: number;
}

// Sizes the chips for a strip w pixels wide. `textWidth` measures a label (0 when it cannot).
export function layoutChips(
  chips: ChipInput[],
  w: number,
  selectedId: string,
  forceTight: boolean,
  textWidth: (label: string, mode: ChipMode) => number,
  { widest = "comfortable", most = chips.length }: LayoutLimits = {},
): ChipLayout {
  const several = chips.length > 1;
  const measure = (label: string, mode: ChipMode) => labelWidth(label, mode, textWidth);
  const content = (label: string, mode: ChipMode, part: boolean) => Math.ceil(chipChrome(mode, several) + measure(label, mode) + (part ? 4 : 0) + 4);
  const capIndex = (n: number) => (n <= 2 ? 0 : n === 3 ? 1 : 2);
  const preferred = (c: ChipInput, mode: ChipMode, n: number) => {
    const m = CHIP_MODES[mode];
    const name = c.name.trim();
    const len = name.length;
    if (isHarmonyName(name)) {
      if (forceTight) return content(tightLabel(name), mode, false);
      let t = m.base + len * m.perChar;
      if (mode === "comfortable") t = Math.max(176, t);
      return Math.min(m.harmonyCap[capIndex(n)], t);
    }
    if (isShortName(name)) return content(name, mode, isPartName(name));
    const e = len > 12 ? Math.min(36, (len - 12) * 1.4) : 0;
    return Math.min(m.cap, m.base + len * m.perChar + e);
  };
  const desired = (c: ChipInput, mode: ChipMode, n: number) => {
    const m = CHIP_MODES[mode];
    const p = preferred(c, mode, n);
    const floor = Math.min(m.floorCap, p);
    const name = c.name.trim();
    const len = name.length;
    let d = p;
    if (isHarmonyName(name)) d = forceTight ? p : Math.max(p, m.harmonyMin);
    else if (c.melody) d = Math.max(p, m.base + len * m.perChar + (len > 12 ? Math.min(36, (len - 12) * 1.4) : 0));
    return { floor, desired: Math.max(floor, d) };
  };

  const n = chips.length;
  let mode: ChipMode = widest;
  if (w > 0 && n > 0) {
    const fits = (m: ChipMode) => chips.reduce((s, c) => s + preferred(c, m, n), 0) + CHIP_GAP * (n - 1) <= w;
    mode = MODE_ORDER.slice(MODE_ORDER.indexOf(widest)).find(fits) ?? "compressed";
  }

  let visible = chips.map((c) => c.id);
  let overflow: string[] = [];
  if (w > 0 && n > 1) {
    const floors = chips.map((c) => desired(c, mode, n).floor);
    if (floors.reduce((a, b) => a + b, 0) + CHIP_GAP * (n - 1) > w || most < n) {
      const room = w - OVERFLOW_BUTTON - CHIP_GAP;
      let used = 0;
      let count = 0;
      for (const f of floors) {
        const next = used + (count ? CHIP_GAP : 0) + f;
        if (next > room) break;
        used = next;
        count++;
      }
      count = Math.min(n - 1, most, Math.max(1, count));
      visible = chips.slice(0, count).map((c) => c.id);
      overflow = chips.slice(count).map((c) => c.id);
      const at = overflow.indexOf(selectedId);
      if (at >= 0) {
        const last = visible[visible.length - 1];
        visible[visible.length - 1] = selectedId;
        overflow[at] = last;
      }
    }
  }

  const byId = new Map(chips.map((c) => [c.id, c]));
  const v = visible.length;
  const sizes = visible.map((id) => ({ id, chip: byId.get(id)!, ...desired(byId.get(id)!, mode, v) }));
  const widths: Record<string, number> = {};
  if (w <= 0) {
    for (const s of sizes) widths[s.id] = s.desired;
    return { mode, visible, overflow, widths };
  }
  const room = w - (overflow.length ? OVERFLOW_BUTTON + CHIP_GAP : 0);
  const width = new Map(sizes.map((s) => [s.id, s.floor]));
  let spare = room - sizes.reduce((a, s) => a + s.floor, 0) - CHIP_GAP * (v - 1);
  const melody = sizes.find((s) => s.chip.melody);
  if (melody && spare > 0) {
    const give = Math.min(spare, melody.desired - melody.floor);
    width.set(melody.id, melody.floor + give);
    spare -= give;
  }
  while (spare > 0.5) {
    const short = sizes.filter((s) => s.desired - width.get(s.id)! > 0.5);
    if (!short.length) break;
    const share = spare / short.length;
    let handed = 0;
    for (const s of short) {
      const give = Math.min(share, s.desired - width.get(s.id)!);
      width.set(s.id, width.get(s.id)! + give);
      handed += give;
    }
    spare -= handed;
    if (handed <= 0.5) break;
  }
  // Harmony chips of names of one length share the smallest width among them.
  for (const ids of harmonyByLength(visible, byId)) {
    const min = minOf(ids.map((id) => width.get(id)!));
    for (const id of ids) width.set(id, min);
  }
  // A chip never covers the overflow button, which is the way to the tracks that do not fit.
  for (const s of sizes) widths[s.id] = Math.max(0, Math.min(room, width.get(s.id)!));
  return { mode, visible, overflow, widths };
}

export interface FittedChips extends ChipLayout {
  // Harmony chips show their tight labels.
  tight: boolean;
}

// Sizes the chips and decides between full and tight harmony labels. A harmony chip whose full name
// is wider than its name area may grow into the room the chips leave free in the group; where that
// room does not hold every harmony name whole, a narrower size mode may (its margins are smaller),
// or, where tight labels would show fewer chips anyway, the full names beside as many chips. Where
// none does, all of them take their tight labels. `tightReported` is a chip's own report, from the
// page, that its name did not fit as laid out.
export function fitChips(
  chips: ChipInput[],
  w: number,
  selectedId: string,
  textWidth: (label: string, mode: ChipMode) => number,
  tightReported = false,
): FittedChips {
  const tight = { ...layoutChips(chips, w, selectedId, true, textWidth), tight: true };
  if (tightReported) return tight;
  const first = layoutChips(chips, w, selectedId, false, textWidth);
  if (w <= 0) return { ...first, tight: false };
  for (const widest of MODE_ORDER.slice(MODE_ORDER.indexOf(first.mode))) {
    const full = widest === first.mode ? first : layoutChips(chips, w, selectedId, false, textWidth, { widest });
    const tries = full.visible.length > tight.visible.length ? [full, layoutChips(chips, w, selectedId, false, textWidth, { widest, most: tight.visible.length })] : [full];
    for (const layout of tries) {
      const widths = wholeNameWidths(layout, chips, w, textWidth);
      if (widths) return { ...layout, widths, tight: false };
    }
  }
  return tight;
}

// The widths of `layout` with every visible harmony chip grown to hold its full name, or null where
// the group's free room cannot take that.
function wholeNameWidths(layout: ChipLayout, chips: ChipInput[], w: number, textWidth: (label: string, mode: ChipMode) => number) {
  const byId = new Map(chips.map((c) => [c.id, c]));
  const chrome = chipChrome(layout.mode, chips.length > 1);
  const widths = { ...layout.widths };
  // Names of one length keep one width.
  for (const ids of harmonyByLength(layout.visible, byId)) {
    let most = 0;
    for (const id of ids) {
      const lack = labelWidth(byId.get(id)!.name.trim(), layout.mode, textWidth) - (widths[id] - chrome);
      most = Math.max(most, widths[id] + (lack > 0 ? Math.ceil(lack) : 0));
    }
    for (const id of ids) widths[id] = most;
  }
  const room = w - (layout.overflow.length ? OVERFLOW_BUTTON + CHIP_GAP : 0);
  const used = layout.visible.reduce((a, id) => a + widths[id], 0) + CHIP_GAP * (layout.visible.length - 1);
  return used > room + 0.5 || layout.visible.some((id) => widths[id] > w) ? null : widths;
}
