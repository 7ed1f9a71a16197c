// How many note-ons, note-offs and events a Standard MIDI File holds, counted in one pass before
// the MIDI packages read it. Their reading pairs each note-on with a search through the track's
// note-offs and takes each controller event on its own, so a file holding far more than a melody
// would hold the page for seconds or minutes; the count stops as soon as one passes its bound.
import { walkSmfEvents, type WalkEnd } from "./smfEvents";

export interface EventCount {
  // Note-ons of a velocity above 0; note-offs, as note-ons of velocity 0 as well.
  noteOns: number;
  noteOffs: number;
  events: number;
  // Where the count ended (see `walkSmfEvents`): a file the packages refuse is left to them.
  end: WalkEnd;
}

export function countEvents(bytes: Uint8Array, bounds: { notes: number; events: number }): EventCount {
  const count: EventCount = { noteOns: 0, noteOffs: 0, events: 0, end: "end" };
  count.end = walkSmfEvents(bytes, (e) => {
    const kind = e.status >> 4;
    if (kind === 0x9 && e.data2 !== undefined && e.data2 > 0) count.noteOns++;
    else if (kind === 0x8 || (kind === 0x9 && e.data2 === 0)) count.noteOffs++;
    return ++count.events <= bounds.events && count.noteOns <= bounds.notes && count.noteOffs <= bounds.notes;
  });
  return count;
}
