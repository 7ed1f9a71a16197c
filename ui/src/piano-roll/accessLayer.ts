// What a screen reader finds over the canvases: one transparent element per note in view, in a row
// per pitch inside the grid (the notes of tracks outside the editing scope read-only), and one per
// key of the keys lane, each with the name the canvas cannot give. They take no pointer (the
// canvases keep every gesture); selected notes take keyboard focus, and the focus follows the
// selection while it is inside the grid. Only the notes in view are laid out, and they are found
// through an index of each note list by time, made once per list (an edit makes a new list): a
// frame looks only at the notes whose time reaches into view, with a few steps of the index for
// each, however many notes lie beside them.
import type { Note, NoteRef } from "../playback/projectTypes";
import { noteKey } from "./editing";
import { HIGHEST_PITCH, LOWEST_PITCH, MIN_NOTE_BEATS, noteRect, pitchClass, rowTop, type Geometry, type Rect } from "./geometry";
import { isNotePlaying, type KeysScene } from "./renderer";

export const noteAccessibleName = (name: string, n: Note, selected: boolean, playing: boolean): string =>
  `Note ${name} at beat ${n.start.toFixed(2)}, duration ${n.duration.toFixed(2)} beats${selected ? ", selected" : ""}${playing ? ", playing" : ""}`;

export const keyAccessibleName = (name: string, pitch: number, outOfScale: boolean, root: boolean): string =>
  `Piano key ${name} (pitch ${pitch})${outOfScale ? " (out of scale)" : ""}${root ? " (root)" : ""}`;

export interface LayerCell {
  key: string;
  ref: NoteRef;
  pitch: number;
  start: number;
  rect: Rect;
  label: string;
  selected: boolean;
  playing: boolean;
  // A note of a track outside the editing scope: named, read-only, never selected or focused.
  passive: boolean;
  trackType: string;
}

export interface CellScene {
  g: Geometry;
  contentWidth: number;
  // The visible box in content pixels.
  box: Rect;
  tracks: { id: string; notes: Note[]; audible: boolean; passive?: boolean; type?: string }[];
  selected: ReadonlySet<string>;
  playingBeat: number | null;
  playbackStartBeats: number | null;
  // A note kept in the layer wherever it lies: the one that has the focus.
  keep: string | null;
  nameNote(pitch: number): string;
}

// A note list by time: its notes' places ordered by start, and over that order a tree of the
// furthest any note reaches (its end, at least the shortest drawn length) in each span, so that
// the notes still sounding at a beat are found without passing over those that end before it.
interface TimeIndex {
  order: Uint32Array;
  starts: Float64Array;
  // Leaves at `size + k` (the k-th note by start), each node the furthest of its two below.
  reach: Float64Array;
  size: number;
}

const timeIndexes = new WeakMap<Note[], TimeIndex>();

function timeIndex(notes: Note[]): TimeIndex {
  let index = timeIndexes.get(notes);
  if (index) return index;
  const order = Uint32Array.from(notes.keys()).sort((a, b) => notes[a].start - notes[b].start || a - b);
  const starts = new Float64Array(order.length);
  let size = 1;
  while (size < order.length) size *= 2;
  const reach = new Float64Array(2 * size).fill(-Infinity);
  order.forEach((i, k) => {
    const n = notes[i];
    starts[k] = n.start;
    reach[size + k] = n.start + Math.max(MIN_NOTE_BEATS, n.duration);
  });
  for (let node = size - 1; node >= 1; node--) reach[node] = Math.max(reach[2 * node], reach[2 * node + 1]);
  index = { order, starts, reach, size };
  timeIndexes.set(notes, index);
  return index;
}

// The places (in start order) of the notes that start by `lastBeat` and reach `firstBeat`.
function notesAcross(index: TimeIndex, firstBeat: number, lastBeat: number, visit: (noteIndex: number) => void): void {
  const { order, starts, reach, size } = index;
  let end = 0;
  for (let hi = starts.length; end < hi; ) {
    const mid = (end + hi) >> 1;
    if (starts[mid] > lastBeat) hi = mid;
    else end = mid + 1;
  }
  // Down the tree from the root over the places before `end`, leaving out each span that ends
  // before `firstBeat`.
  const stack = [1, 0, size];
  while (stack.length) {
    const to = stack.pop()!;
    const from = stack.pop()!;
    const node = stack.pop()!;
    if (from >= end || reach[node] < firstBeat) continue;
    if (node >= size) {
      visit(order[node - size]);
      continue;
    }
    const half = (from + to) >> 1;
    stack.push(2 * node + 1, half, to, 2 * node, from, half);
  }
}

// The notes whose rectangles meet the visible box, track by track in scope order (then the
// passive tracks) and in note order, with the kept note wherever it lies. The candidates of a
// track are those that start by the view's right edge and reach its left edge; the rows above
// and below are passed over without measuring.
export function cellsInView(s: CellScene): LayerCell[] {
  const { g, box } = s;
  const x1 = box.x + box.w;
  const y1 = box.y + box.h;
  const topPitch = HIGHEST_PITCH - Math.floor(box.y / g.rowHeight) + 1;
  const bottomPitch = HIGHEST_PITCH - Math.ceil(y1 / g.rowHeight) - 1;
  const lastBeat = x1 / g.pixelsPerBeat;
  const firstBeat = box.x / g.pixelsPerBeat;
  const cells: LayerCell[] = [];
  for (const t of s.tracks) {
    const passive = !!t.passive;
    const kept = !passive && s.keep !== null && s.keep.startsWith(`${t.id}#`) ? Number(s.keep.slice(t.id.length + 1)) : -1;
    const found: LayerCell[] = [];
    const take = (index: number, measure: boolean) => {
      const n = t.notes[index];
      if (measure && (n.pitch > topPitch || n.pitch < bottomPitch)) return;
      const r = noteRect(g, n, s.contentWidth);
      if (!r) return;
      if (measure && !(r.x < x1 && r.x + r.w > box.x && r.y < y1 && r.y + r.h > box.y)) return;
      const key = `${t.id}#${index}`;
      const selected = !passive && s.selected.has(key);
      const playing = t.audible && isNotePlaying(n, s.playingBeat, s.playbackStartBeats);
      found.push({
        key,
        ref: { trackId: t.id, index },
        pitch: n.pitch,
        start: n.start,
        rect: r,
        label: noteAccessibleName(s.nameNote(n.pitch), n, selected, playing),
        selected,
        playing,
        passive,
        trackType: t.type ?? "",
      });
    };
    notesAcross(timeIndex(t.notes), firstBeat, lastBeat, (index) => index !== kept && take(index, true));
    if (kept >= 0 && kept < t.notes.length) take(kept, false);
    found.sort((a, b) => a.ref.index - b.ref.index);
    for (const c of found) cells.push(c);
  }
  return cells;
}

// The note that takes the focus for a selection: the one last reached by stepping while it is
// selected, else the last selected.
export function focusLead(selection: NoteRef[], lastStepped: NoteRef | null): string | null {
  if (!selection.length) return null;
  if (lastStepped && selection.some((r) => r.trackId === lastStepped.trackId && r.index === lastStepped.index)) return noteKey(lastStepped);
  return noteKey(selection[selection.length - 1]);
}

interface CellEl extends HTMLDivElement {
  lv?: { x: number; y: number; w: number; h: number; label: string; selected: boolean; playing: boolean; index: number; trackId: string; passive: boolean; trackType: string };
}

interface NoteLayerState {
  cells: Map<string, CellEl>;
  rows: Map<number, HTMLDivElement>;
  selection: NoteRef[] | null;
}

const layers = new WeakMap<HTMLElement, NoteLayerState>();

// The note element that has the focus, by its key.
export function focusedNoteKey(layer: HTMLElement | null): string | null {
  const active = typeof document === "undefined" ? null : (document.activeElement as CellEl | null);
  if (!layer || !active || active.parentElement?.parentElement !== layer || !active.lv) return null;
  return `${active.lv.trackId}#${active.lv.index}`;
}

const px = (n: number) => `${n}px`;

// Brings the layer's elements in line with the cells, moves the layer with the scroll, and moves
// the focus with the selection when the focus is in the grid (`surface` holds the layer).
export function placeNoteLayer(
  layer: HTMLElement,
  surface: HTMLElement,
  cells: LayerCell[],
  scroll: { left: number; top: number },
  selection: NoteRef[],
  lastStepped: NoteRef | null,
): void {
  let st = layers.get(layer);
  if (!st) layers.set(layer, (st = { cells: new Map(), rows: new Map(), selection: null }));
  layer.style.transform = `translate(${px(-scroll.left)}, ${px(-scroll.top)})`;
  const active = document.activeElement;
  const focusInGrid = active === surface || (!!active && layer.contains(active));
  const activeKey = focusedNoteKey(layer);

  // The elements, made or updated; a row per pitch, its notes in time order.
  const wanted = new Map<string, LayerCell>();
  for (const c of cells) wanted.set(c.key, c);
  const byRow = new Map<number, LayerCell[]>();
  for (const c of cells) {
    let row = byRow.get(c.pitch);
    if (!row) byRow.set(c.pitch, (row = []));
    row.push(c);
  }
  // The focus leaves a note that goes from view or from the selection for the grid itself, as
  // the page would otherwise drop it.
  if (activeKey !== null && !wanted.get(activeKey)?.selected) surface.focus({ preventScroll: true });
  for (const [key, el] of st.cells) {
    if (!wanted.has(key)) {
      el.remove();
      st.cells.delete(key);
    }
  }
  for (const c of cells) {
    let el = st.cells.get(c.key);
    if (!el) {
      el = document.createElement("div") as CellEl;
      el.setAttribute("role", "gridcell");
      st.cells.set(c.key, el);
    }
    let was = el.lv;
    // A note of a track outside the scope is read-only: no selection, no focus.
    if (!was || was.passive !== c.passive || was.trackType !== c.trackType) {
      el.className = c.passive ? "prv-note-passive" : "prv-note";
      if (c.passive) {
        el.setAttribute("aria-readonly", "true");
        el.dataset.trackType = c.trackType;
        el.removeAttribute("aria-selected");
        el.removeAttribute("tabindex");
        delete el.dataset.selected;
      } else {
        el.removeAttribute("aria-readonly");
        delete el.dataset.trackType;
      }
      if (was) was = { ...was, selected: !c.selected };
    }
    const r = c.rect;
    if (!was || was.x !== r.x) el.style.left = px(r.x);
    if (!was || was.y !== r.y) el.style.top = px(r.y);
    if (!was || was.w !== r.w) el.style.width = px(r.w);
    if (!was || was.h !== r.h) el.style.height = px(r.h);
    if (!was || was.label !== c.label) el.setAttribute("aria-label", c.label);
    if (!was || was.index !== c.ref.index || was.trackId !== c.ref.trackId) {
      el.dataset.noteIndex = String(c.ref.index);
      el.dataset.trackId = c.ref.trackId;
    }
    if (!c.passive && (!was || was.selected !== c.selected)) {
      el.dataset.selected = String(c.selected);
      el.setAttribute("aria-selected", String(c.selected));
      if (c.selected) el.tabIndex = 0;
      else el.removeAttribute("tabindex");
    }
    if (!was || was.playing !== c.playing) el.dataset.playing = String(c.playing);
    el.lv = { x: r.x, y: r.y, w: r.w, h: r.h, label: c.label, selected: c.selected, playing: c.playing, index: c.ref.index, trackId: c.ref.trackId, passive: c.passive, trackType: c.trackType };
  }
  for (const [pitch, row] of st.rows) {
    if (!byRow.has(pitch)) {
      row.remove();
      st.rows.delete(pitch);
    }
  }
  for (const [pitch, list] of byRow) {
    let row = st.rows.get(pitch);
    if (!row) {
      row = document.createElement("div");
      row.className = "prv-note-row";
      row.setAttribute("role", "row");
      row.setAttribute("aria-rowindex", String(HIGHEST_PITCH - pitch + 1));
      st.rows.set(pitch, row);
    }
    list.sort((a, b) => a.start - b.start || (a.key < b.key ? -1 : 1));
    const els = list.map((c) => st.cells.get(c.key)!);
    if (!sameChildren(row, els)) setChildren(row, els);
  }
  const rows = [...st.rows.keys()].sort((a, b) => b - a).map((p) => st.rows.get(p)!);
  if (!sameChildren(layer, rows)) setChildren(layer, rows);
  // A note that moved to another row or place in its row was taken out and put back, which
  // drops the focus: it goes back to the note.
  const kept = activeKey === null ? undefined : st.cells.get(activeKey);
  if (kept?.isConnected && kept.tabIndex === 0 && document.activeElement !== kept) kept.focus({ preventScroll: true });

  // A new selection takes the focus to its lead note once that note is in the layer.
  if (st.selection !== selection) {
    st.selection = selection;
    const lead = focusInGrid ? focusLead(selection, lastStepped) : null;
    const target = lead === null ? null : st.cells.get(lead);
    if (target && document.activeElement !== target) target.focus({ preventScroll: true });
  }
}

// In place of the parent's children (appended one by one: a view zoomed out can hold many).
function setChildren(parent: Element, els: Element[]): void {
  parent.textContent = "";
  for (const el of els) parent.appendChild(el);
}

function sameChildren(parent: Element, els: Element[]): boolean {
  if (parent.childElementCount !== els.length) return false;
  let i = 0;
  for (let c = parent.firstElementChild; c; c = c.nextElementSibling) if (c !== els[i++]) return false;
  return true;
}

// What the keys lane draws, less what only the drawing needs.
export type KeyScene = Omit<KeysScene, "height" | "width" | "token">;

interface KeyEl extends HTMLDivElement {
  lv?: { top: number; height: number; label: string; className: string };
}

const keyScenes = new WeakMap<HTMLElement, { names: unknown; state: string }>();

// Every key of the lane, top to bottom, with its name and state classes. `names` stands for the
// naming in force (the speller): the keys are looked at again only when it or a state changes.
export function placeKeysLayer(layer: HTMLElement, s: KeyScene, names: unknown): void {
  layer.style.transform = `translateY(${px(-s.scrollTop)})`;
  const state = [s.g.rowHeight, s.lock ? [...s.lock].join(",") : "", s.tonic, s.hovered, s.pressed, [...s.withSelection].join(","), [...s.sounding.keys()].join(",")].join("|");
  const last = keyScenes.get(layer);
  if (last && last.names === names && last.state === state) return;
  keyScenes.set(layer, { names, state });
  if (layer.childElementCount !== HIGHEST_PITCH - LOWEST_PITCH + 1) {
    const keys: HTMLElement[] = [];
    for (let p = HIGHEST_PITCH; p >= LOWEST_PITCH; p--) {
      const el = document.createElement("div");
      el.setAttribute("role", "button");
      el.dataset.pitch = String(p);
      keys.push(el);
    }
    setChildren(layer, keys);
  }
  for (let el = layer.firstElementChild as KeyEl | null; el; el = el.nextElementSibling as KeyEl | null) {
    const p = Number(el.dataset.pitch);
    const pc = pitchClass(p);
    const out = s.lock !== null && !s.lock.has(pc);
    const root = s.lock !== null && s.tonic === pc;
    const classes = ["cs-key-white"];
    if (s.hovered === p) classes.push("cs-key-hovered");
    if (s.withSelection.has(p)) classes.push("cs-key-has-selection");
    if (s.lock !== null) classes.push(out ? "cs-key-out-of-scale" : "cs-key-in-scale");
    if (root) classes.push("cs-key-root");
    if (s.pressed === p) classes.push("cs-key-pressed");
    if (s.sounding.has(p)) classes.push("cs-key-sounding");
    const className = classes.join(" ");
    const label = keyAccessibleName(s.nameNote(p), p, out, root);
    const top = rowTop(s.g, p);
    const was = el.lv;
    if (!was || was.top !== top) el.style.top = px(top);
    if (!was || was.height !== s.g.rowHeight) el.style.height = px(s.g.rowHeight);
    if (!was || was.label !== label) el.setAttribute("aria-label", label);
    if (!was || was.className !== className) {
      el.className = className;
      if (out) el.setAttribute("aria-disabled", "true");
      else el.removeAttribute("aria-disabled");
    }
    el.lv = { top, height: s.g.rowHeight, label, className };
  }
}
