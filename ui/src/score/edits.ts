// Score marks the notation view edits: articulations, dynamics and slurs.
import type { Articulation, Dynamic, ScoreNote } from "./types";

type Marked = Pick<ScoreNote, "start" | "articulation" | "dynamic" | "slur">;

export function toggleArticulation<T extends Marked>(note: T, kind: Articulation): T {
  const next = { ...note };
  if (note.articulation === kind) delete next.articulation;
  else next.articulation = kind;
  return next;
}

const DYNAMIC_CYCLES: Record<"p" | "m" | "f", Dynamic[]> = { p: ["p", "pp"], m: ["mp", "mf"], f: ["f", "ff"] };

export function cycleDynamic<T extends Marked>(note: T, letter: "p" | "m" | "f"): T {
  const cycle = DYNAMIC_CYCLES[letter];
  const at = note.dynamic ? cycle.indexOf(note.dynamic) : -1;
  const next = { ...note };
  if (at === cycle.length - 1) delete next.dynamic;
  else next.dynamic = cycle[at + 1];
  return next;
}

export function toggleSlur<T extends Marked>(notes: T[], indices: number[]): T[] {
  const chosen = [...new Set(indices)].filter((i) => Number.isInteger(i) && i >= 0 && i < notes.length);
  if (chosen.length < 2) return notes;
  chosen.sort((a, b) => notes[a].start - notes[b].start || a - b);
  const first = chosen[0];
  const last = chosen[chosen.length - 1];
  const inner = chosen.slice(1, -1);
  const removing = notes[first].slur === "start" && notes[last].slur === "stop" && inner.every((i) => !notes[i].slur);
  const next = [...notes];
  for (const i of chosen) {
    const copy = { ...next[i] };
    delete copy.slur;
    if (!removing && i === first) copy.slur = "start";
    if (!removing && i === last) copy.slur = "stop";
    next[i] = copy;
  }
  return next;
}
