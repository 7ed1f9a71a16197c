// What the velocity lane reads and writes through the view: one stem per note of the editing
// scope, velocities written back per track, and selection from the lane.
import type { Note } from "../playback/projectTypes";
import { noteKey, parseNoteKey, toggleRefs } from "./editing";
import { xOfBeat } from "./geometry";
import type { RollCore } from "./rollCore";
import { trackColorSet } from "./trackColors";
import { scopeTracks } from "./viewState";

export function laneStems(core: RollCore) {
  const { v } = core;
  const st = core.state();
  const g = core.geometry();
  const sel = new Set(v.selection.map(noteKey));
  const token = core.tokens;
  return scopeTracks(st).scope.flatMap((t) => {
    const colors = trackColorSet(t, st.project.tracks);
    return t.notes.map((n, index) => {
      const key = noteKey({ trackId: t.id, index });
      return { key, x: xOfBeat(g, n.start), velocity: n.velocity, selected: sel.has(key), color: token(sel.has(key) ? colors.fill : colors.color) };
    });
  });
}

export function setVelocities(core: RollCore, pairs: { key: string; velocity: number }[]): void {
  const notes = core.notesByTrack();
  const lists = new Map<string, Note[]>();
  for (const { key, velocity } of pairs) {
    const ref = parseNoteKey(key);
    if (!notes[ref.trackId]?.[ref.index]) continue;
    let list = lists.get(ref.trackId);
    if (!list) lists.set(ref.trackId, (list = [...notes[ref.trackId]]));
    list[ref.index] = { ...list[ref.index], velocity };
  }
  core.write([...lists].map(([trackId, list]) => ({ trackId, notes: list })));
}

export function selectFromLane(core: RollCore, key: string, mode: "replace" | "add" | "toggle"): void {
  const { v } = core;
  const ref = parseNoteKey(key);
  if (mode === "replace") core.setSelection([ref]);
  else if (mode === "toggle") core.setSelection(toggleRefs(v.selection, [ref]));
  else core.setSelection([...v.selection.filter((r) => noteKey(r) !== key), ref]);
}
