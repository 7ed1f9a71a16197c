// What the velocity lane reads and writes through the view: one stem per note of the editing
// scope, velocities written back per track, and selection from the lane.
import type { Note } from "../playback/projectTypes";
import { noteKey, parseNoteKey, toggleRefs } from "./editing";
import { xOfBeat } from "./geometry";
import type { RollCore } from "./rollCore";
import { trackColorSet } from "./trackColors";
import type { LaneStem } from "./VelocityLane";
import { scopeTracks } from "./viewState";

// The stems whose x (in content pixels) lies in [fromX, toX], all of them without bounds: the
// lane draws only what is in view every frame, so stems out of it are not built then.
export function laneStems(core: RollCore, fromX = -Infinity, toX = Infinity): LaneStem[] {
  const st = core.state();
  const g = core.geometry();
  const sel = core.selectedKeys();
  const token = core.tokens;
  const stems: LaneStem[] = [];
  for (const t of scopeTracks(st).scope) {
    const colors = trackColorSet(t, st.project.tracks);
    t.notes.forEach((n, index) => {
      const x = xOfBeat(g, n.start);
      if (x < fromX || x > toX) return;
      const key = noteKey({ trackId: t.id, index });
      const selected = sel.has(key);
      stems.push({ key, x, velocity: n.velocity, selected, color: token(selected ? colors.fill : colors.color) });
    });
  }
  return stems;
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
