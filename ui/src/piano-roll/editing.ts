// Edit operations of the piano roll on whole note lists: moving, resizing, painting, deleting,
// nudging, transposing, quantising, duplicating and stepping the selection. Each returns the
// replaced note lists of the tracks it changed; nothing is changed in place.
import type { Note, NoteRef } from "../playback/projectTypes";
import {
  allowedPitch,
  editStep,
  gridStep,
  HIGHEST_PITCH,
  hitRect,
  LOWEST_PITCH,
  MIN_NOTE_BEATS,
  quantizeStart,
  snapResizeLength,
  type Geometry,
  type Rect,
  type SnapDivision,
} from "./geometry";
import { maxOf, minOf } from "../music/lists";

export type NotesByTrack = Record<string, Note[]>;
export interface TrackNotes {
  trackId: string;
  notes: Note[];
}

export const noteKey = (ref: NoteRef) => `${ref.trackId}#${ref.index}`;
export function parseNoteKey(key: string): NoteRef {
  const i = key.lastIndexOf("#");
  return { trackId: key.slice(0, i), index: Number(key.slice(i + 1)) };
}
export const sameRef = (a: NoteRef, b: NoteRef) => a.trackId === b.trackId && a.index === b.index;
export const hasRef = (list: NoteRef[], r: NoteRef) => list.some((x) => sameRef(x, r));

const clampPitch = (p: number) => Math.min(HIGHEST_PITCH, Math.max(LOWEST_PITCH, p));
const round4 = (v: number) => Math.round(v * 1e4) / 1e4;

function resolve(notes: NotesByTrack, refs: NoteRef[]): { ref: NoteRef; note: Note }[] {
  const out: { ref: NoteRef; note: Note }[] = [];
  for (const ref of refs) {
    const note = notes[ref.trackId]?.[ref.index];
    if (note) out.push({ ref, note });
  }
  return out;
}

// Applies a per-note change to the referenced notes; answers only the tracks that changed.
function mapRefs(notes: NotesByTrack, refs: NoteRef[], change: (n: Note) => Note): TrackNotes[] {
  const lists = new Map<string, Note[]>();
  for (const { ref, note } of resolve(notes, refs)) {
    let list = lists.get(ref.trackId);
    if (!list) lists.set(ref.trackId, (list = [...notes[ref.trackId]]));
    list[ref.index] = change(note);
  }
  return [...lists].map(([trackId, list]) => ({ trackId, notes: list }));
}

// --- Hit testing -----------------------------------------------------------------------------

// Width in pixels of the resize zones at each end of a note w pixels wide; 0 for no grips.
export function gripSize(w: number): number {
  const k = Math.min(10, Math.max(2, Math.floor((w - 10) / 2)));
  return Math.floor((w - 10) / 2) < 2 ? 0 : k;
}

export type HitPart = "move" | "left" | "right";

export function edgeAt(rect: Rect, x: number): HitPart {
  const k = gripSize(rect.w);
  if (k > 0 && x >= rect.x + rect.w - k) return "right";
  if (k > 0 && x <= rect.x + k) return "left";
  return "move";
}

// The topmost editable note under a point: later scope tracks and later notes are drawn above.
export function hitTest(g: Geometry, scope: TrackNotes[], x: number, y: number): { ref: NoteRef; part: HitPart } | null {
  for (let t = scope.length - 1; t >= 0; t--) {
    const { trackId, notes } = scope[t];
    for (let i = notes.length - 1; i >= 0; i--) {
      const r = hitRect(g, notes[i]);
      if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return { ref: { trackId, index: i }, part: edgeAt(r, x) };
    }
  }
  return null;
}

export function marqueeHits(g: Geometry, scope: TrackNotes[], box: Rect): NoteRef[] {
  const x0 = Math.min(box.x, box.x + box.w);
  const x1 = Math.max(box.x, box.x + box.w);
  const y0 = Math.min(box.y, box.y + box.h);
  const y1 = Math.max(box.y, box.y + box.h);
  const hits: NoteRef[] = [];
  for (const { trackId, notes } of scope) {
    notes.forEach((n, index) => {
      const r = hitRect(g, n);
      if (Math.min(x1, r.x + r.w) - Math.max(x0, r.x) > 0 && Math.min(y1, r.y + r.h) - Math.max(y0, r.y) > 0) {
        hits.push({ trackId, index });
      }
    });
  }
  return hits;
}

// --- Moving and resizing ---------------------------------------------------------------------

// The pitch offset a move may take: the asked offset, or under scale lock the nearest one (up
// first) within an octave that keeps every note in range and in the scale; 0 when none does.
export function lockedPitchOffset(pitches: number[], dPitch: number, lock: Set<number> | null): number {
  if (lock === null || dPitch === 0) return dPitch;
  const fits = (o: number) => pitches.every((p) => p + o >= LOWEST_PITCH && p + o <= HIGHEST_PITCH && allowedPitch(lock, p + o));
  for (let k = 0; k <= 12; k++) {
    if (fits(dPitch + k)) return dPitch + k;
    if (k > 0 && fits(dPitch - k)) return dPitch - k;
  }
  return 0;
}

export function moveNotes(
  start: NotesByTrack,
  refs: NoteRef[],
  dBeats: number,
  dPitch: number,
  axis: "time" | "pitch" | null,
  lock: Set<number> | null,
): TrackNotes[] {
  const moved = resolve(start, refs);
  if (!moved.length) return [];
  const earliest = minOf(moved.map((m) => m.note.start));
  const time = axis === "pitch" ? 0 : Math.max(dBeats, -earliest);
  const pitch = axis === "time" ? 0 : lockedPitchOffset(moved.map((m) => m.note.pitch), dPitch, lock);
  return mapRefs(start, refs, (n) => ({ ...n, start: Math.max(0, n.start + time), pitch: clampPitch(n.pitch + pitch) }));
}

export function resizeNotes(
  start: NotesByTrack,
  refs: NoteRef[],
  dBeats: number,
  edge: "left" | "right",
  snap: SnapDivision,
): TrackNotes[] {
  return mapRefs(start, refs, (n) => {
    const raw = edge === "right" ? n.duration + dBeats : n.duration - dBeats;
    const length = Math.max(MIN_NOTE_BEATS, snap === null ? raw : snapResizeLength(raw, snap));
    if (edge === "right") return { ...n, duration: length };
    const end = n.start + n.duration;
    const s = Math.max(0, end - length);
    return { ...n, start: s, duration: end - s };
  });
}

// Copies of the selected notes appended to their tracks in selection order (the Alt-drag copy).
export function appendCopies(notes: NotesByTrack, refs: NoteRef[]): TrackNotes[] {
  const lists = new Map<string, Note[]>();
  for (const { ref, note } of resolve(notes, refs)) {
    let list = lists.get(ref.trackId);
    if (!list) lists.set(ref.trackId, (list = [...notes[ref.trackId]]));
    list.push({ ...note });
  }
  return [...lists].map(([trackId, list]) => ({ trackId, notes: list }));
}

// --- Paint mode ------------------------------------------------------------------------------

const TOL = 1e-6;

// Writes a painted note into a track: notes it overlaps in time are cut back or removed.
export function paintInto(notes: Note[], painted: Note): Note[] {
  const s = painted.start;
  const e = painted.start + painted.duration;
  const out: Note[] = [];
  for (const n of notes) {
    const ns = n.start;
    const ne = n.start + n.duration;
    if (ne <= s + TOL || ns >= e - TOL) {
      out.push(n);
    } else if (ns < s) {
      const d = s - ns;
      if (d >= MIN_NOTE_BEATS - TOL) out.push({ ...n, duration: d });
    } else if (ne > e) {
      const d = ne - e;
      if (d >= MIN_NOTE_BEATS - TOL) out.push({ ...n, start: e, duration: d });
    }
  }
  out.push(painted);
  return out;
}

export function paintLength(pointerBeat: number, anchorBeat: number, snap: SnapDivision, exact: boolean): number {
  const raw = pointerBeat - anchorBeat;
  const step = editStep(snap);
  if (exact || step === null) return Math.max(MIN_NOTE_BEATS, raw);
  return Math.max(1, Math.ceil(raw / step - TOL)) * step;
}

// --- Deleting and selection bookkeeping ------------------------------------------------------

export function deleteRefs(notes: NotesByTrack, refs: NoteRef[]): TrackNotes[] {
  const byTrack = new Map<string, Set<number>>();
  for (const r of refs) {
    if (!notes[r.trackId]?.[r.index]) continue;
    let s = byTrack.get(r.trackId);
    if (!s) byTrack.set(r.trackId, (s = new Set()));
    s.add(r.index);
  }
  return [...byTrack].map(([trackId, drop]) => ({ trackId, notes: notes[trackId].filter((_, i) => !drop.has(i)) }));
}

// After one note was removed: references to later notes of its track move down by one.
export function shiftRefsAfterDelete(selection: NoteRef[], removed: NoteRef): NoteRef[] {
  return selection
    .filter((r) => !sameRef(r, removed))
    .map((r) => (r.trackId === removed.trackId && r.index > removed.index ? { ...r, index: r.index - 1 } : r));
}

// --- Keyboard edits --------------------------------------------------------------------------

export function quantizeRefs(notes: NotesByTrack, refs: NoteRef[], snap: SnapDivision): TrackNotes[] {
  if (snap === null) return [];
  return mapRefs(notes, refs, (n) => ({ ...n, start: quantizeStart(n.start, snap) }));
}

export const keyboardStep = (snap: SnapDivision) => gridStep(snap) ?? 0.25;

export function nudgeRefs(notes: NotesByTrack, refs: NoteRef[], direction: 1 | -1, snap: SnapDivision): TrackNotes[] {
  const sel = resolve(notes, refs);
  if (!sel.length) return [];
  let step = keyboardStep(snap);
  if (direction < 0) {
    const earliest = minOf(sel.map((s) => s.note.start));
    step = Math.min(step, earliest);
    if (step <= 0) return [];
  }
  return mapRefs(notes, refs, (n) => ({ ...n, start: n.start + direction * step }));
}

export function lengthenRefs(notes: NotesByTrack, refs: NoteRef[], direction: 1 | -1, snap: SnapDivision): TrackNotes[] {
  const step = keyboardStep(snap);
  return mapRefs(notes, refs, (n) => ({ ...n, duration: Math.max(MIN_NOTE_BEATS, n.duration + direction * step) }));
}

// Up or down by a semitone (the next allowed pitch under scale lock) or an octave; the whole move
// is refused when any note would leave 24..108. The menu's octave items use the same rule.
export function transposeRefs(
  notes: NotesByTrack,
  refs: NoteRef[],
  direction: 1 | -1,
  octave: boolean,
  lock: Set<number> | null,
): TrackNotes[] {
  const sel = resolve(notes, refs);
  if (!sel.length) return [];
  const target = new Map<string, number>();
  for (const { ref, note } of sel) {
    let p = note.pitch;
    if (octave) p += 12 * direction;
    else {
      do p += direction;
      while (lock !== null && p >= LOWEST_PITCH && p <= HIGHEST_PITCH && !allowedPitch(lock, p));
    }
    if (p < LOWEST_PITCH || p > HIGHEST_PITCH) return [];
    target.set(noteKey(ref), p);
  }
  return mapRefs(notes, refs, (n) => n).map(({ trackId, notes: list }) => ({
    trackId,
    notes: list.map((n, index) => {
      const p = target.get(noteKey({ trackId, index }));
      return p === undefined ? n : { ...n, pitch: p };
    }),
  }));
}

function appendToTracks(notes: NotesByTrack, copies: { trackId: string; note: Note }[]): { lists: TrackNotes[]; refs: NoteRef[] } {
  const lists = new Map<string, Note[]>();
  const refs: NoteRef[] = [];
  for (const { trackId, note } of copies) {
    let list = lists.get(trackId);
    if (!list) lists.set(trackId, (list = [...(notes[trackId] ?? [])]));
    refs.push({ trackId, index: list.length });
    list.push(note);
  }
  return { lists: [...lists].map(([trackId, l]) => ({ trackId, notes: l })), refs };
}

// Ctrl+D: copies one span later, the span rounded up to whole grid steps.
export function duplicateKeyboard(notes: NotesByTrack, refs: NoteRef[], snap: SnapDivision): { lists: TrackNotes[]; refs: NoteRef[] } {
  const sel = resolve(notes, refs);
  if (!sel.length) return { lists: [], refs: [] };
  const first = minOf(sel.map((s) => s.note.start));
  const last = maxOf(sel.map((s) => s.note.start + s.note.duration));
  const span = last - first;
  const step = gridStep(snap);
  const offset = step === null ? span : Math.max(1, Math.ceil(span / step - 1e-9)) * step;
  const ordered = [...sel].sort((a, b) => (a.ref.trackId === b.ref.trackId ? a.ref.index - b.ref.index : 0));
  return appendToTracks(
    notes,
    ordered.map(({ ref, note }) => ({ trackId: ref.trackId, note: { ...note, start: note.start + offset } })),
  );
}

// The menu's Duplicate: copies right after the selection's latest end, then every track sorted
// by start and pitch; answers every track and the copies' new references.
export function duplicateMenu(
  notes: NotesByTrack,
  refs: NoteRef[],
  selectedTrackId: string,
): { lists: TrackNotes[]; refs: NoteRef[] } {
  const sel = resolve(notes, refs);
  if (!sel.length) return { lists: [], refs: [] };
  const first = minOf(sel.map((s) => s.note.start));
  const last = maxOf(sel.map((s) => s.note.start + s.note.duration));
  const copies = new Set<Note>();
  const lists: Record<string, Note[]> = {};
  for (const id of Object.keys(notes)) lists[id] = [...notes[id]];
  for (const { ref, note } of sel) {
    const trackId = lists[ref.trackId] ? ref.trackId : selectedTrackId;
    const copy = { ...note, start: round4(last + round4(note.start - first)) };
    copies.add(copy);
    (lists[trackId] ??= []).push(copy);
  }
  const newRefs: NoteRef[] = [];
  const out: TrackNotes[] = [];
  for (const [trackId, list] of Object.entries(lists)) {
    const sorted = list.map((n, i) => ({ n, i })).sort((a, b) => a.n.start - b.n.start || a.n.pitch - b.n.pitch || a.i - b.i);
    sorted.forEach(({ n }, index) => copies.has(n) && newRefs.push({ trackId, index }));
    out.push({ trackId, notes: sorted.map((x) => x.n) });
  }
  return { lists: out, refs: newRefs };
}

export function selectAllOfPitch(scope: TrackNotes[], pitch: number): NoteRef[] {
  return scope.flatMap(({ trackId, notes }) => notes.flatMap((n, index) => (n.pitch === pitch ? [{ trackId, index }] : [])));
}

export function selectAll(scope: TrackNotes[]): NoteRef[] {
  return scope.flatMap(({ trackId, notes }) => notes.map((_, index) => ({ trackId, index })));
}

// Toggles a set of notes: removes them all when all are selected, else adds the missing ones.
export function toggleRefs(selection: NoteRef[], refs: NoteRef[]): NoteRef[] {
  if (refs.every((r) => hasRef(selection, r))) return selection.filter((s) => !hasRef(refs, s));
  return [...selection, ...refs.filter((r) => !hasRef(selection, r))];
}

// --- Stepping the selection ------------------------------------------------------------------

export type StepKey = "ArrowLeft" | "ArrowRight" | "ArrowUp" | "ArrowDown" | "Home" | "End";

export function stepSelection(
  scope: TrackNotes[],
  selection: NoteRef[],
  lastStepped: NoteRef | null,
  key: StepKey,
  playheadBeat: number,
): NoteRef | null {
  const cands = scope
    .flatMap(({ trackId, notes }) => notes.map((note, index) => ({ ref: { trackId, index }, note })))
    .sort((a, b) => a.note.start - b.note.start || a.note.pitch - b.note.pitch);
  if (!cands.length) return null;
  if (key === "Home") return cands[0].ref;
  if (key === "End") return cands[cands.length - 1].ref;
  const selected = cands.filter((c) => hasRef(selection, c.ref));
  let anchor = lastStepped && hasRef(selection, lastStepped) ? cands.find((c) => sameRef(c.ref, lastStepped)) : undefined;
  if (!anchor && selected.length) anchor = key === "ArrowLeft" ? selected[0] : selected[selected.length - 1];
  if (!anchor) {
    if (key === "ArrowRight") return cands.find((c) => c.note.start >= playheadBeat - TOL)?.ref ?? null;
    if (key === "ArrowLeft") return [...cands].reverse().find((c) => c.note.start < playheadBeat - TOL)?.ref ?? null;
    return null;
  }
  const a = anchor;
  if (key === "ArrowUp" || key === "ArrowDown") {
    const same = cands.filter((c) => Math.abs(c.note.start - a.note.start) <= TOL);
    if (key === "ArrowUp") return same.filter((c) => c.note.pitch > a.note.pitch).sort((x, y) => x.note.pitch - y.note.pitch)[0]?.ref ?? null;
    return same.filter((c) => c.note.pitch < a.note.pitch).sort((x, y) => y.note.pitch - x.note.pitch)[0]?.ref ?? null;
  }
  const starts = [...new Set(cands.map((c) => c.note.start))];
  const t =
    key === "ArrowRight"
      ? starts.find((s) => s > a.note.start + TOL)
      : [...starts].reverse().find((s) => s < a.note.start - TOL);
  if (t === undefined) return null;
  const at = cands.filter((c) => Math.abs(c.note.start - t) <= TOL);
  at.sort((x, y) => Math.abs(x.note.pitch - a.note.pitch) - Math.abs(y.note.pitch - a.note.pitch) || x.note.pitch - y.note.pitch);
  return at[0].ref;
}
