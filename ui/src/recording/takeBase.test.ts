import { beforeEach, describe, expect, it } from "vitest";
import type { Note } from "../playback/projectTypes";
import { melodyTrackId, projectState } from "../project/projectStore";
import { commitTakeIntoProject } from "./commitTake";
import { TakeBase } from "./takeBase";

const note = (pitch: number, start: number, duration = 1): Note => ({ pitch, start, duration, velocity: 0.8 });
const brief = (notes: Note[]) => [...notes].sort((a, b) => a.start - b.start || a.pitch - b.pitch).map((n) => [n.pitch, n.start, n.duration]);

// What a user does to the melody: the store's notes, as the piano roll leaves them.
type Edit = (notes: Note[]) => Note[];
const add =
  (n: Note): Edit =>
  (notes) => [...notes, n];
const remove =
  (pitch: number): Edit =>
  (notes) => notes.filter((n) => n.pitch !== pitch);

// The melody before Record: C4 at 0, D4 from 3 into the take's stretch, E4 inside it, F4 after it.
const melody = () => [note(60, 0), note(62, 3, 2), note(64, 5), note(65, 12)];
const take = () => [note(72, 4, 2), note(74, 6, 2)];

describe("a take lands over the melody as it stands", () => {
  // Each case: edits before the take shows (the count-in, or a whole take inside the plug-in, which
  // shows nothing until it lands), snapshots of the take shown live, with edits after each, and
  // the melody as the take lands over it (from beat 4 to 8).
  const cases: { name: string; before: Edit[]; live: { take: Note[]; edits: Edit[] }[]; landed: number[][] }[] = [
    {
      name: "nothing edited: the melody as it stood at Record",
      before: [],
      live: [{ take: take(), edits: [] }],
      landed: [
        [60, 0, 1],
        [62, 3, 1],
        [72, 4, 2],
        [74, 6, 2],
        [65, 12, 1],
      ],
    },
    {
      name: "a note clicked into the grid during the count-in, one removed: both kept",
      before: [add(note(67, 10)), remove(60)],
      live: [{ take: take(), edits: [] }],
      landed: [
        [62, 3, 1],
        [72, 4, 2],
        [74, 6, 2],
        [67, 10, 1],
        [65, 12, 1],
      ],
    },
    {
      name: "inside the plug-in, with no take shown: a note removed while armed stays removed",
      before: [remove(65), remove(60)],
      live: [],
      landed: [
        [62, 3, 1],
        [72, 4, 2],
        [74, 6, 2],
      ],
    },
    {
      name: "edits while the take shows: a note added and one removed stay, the take's notes come once, the note it cut and the one it covers as they were",
      before: [],
      live: [
        { take: take().slice(0, 1), edits: [add(note(69, 14)), remove(65)] },
        { take: take(), edits: [add(note(71, 16))] },
      ],
      landed: [
        [60, 0, 1],
        [62, 3, 1],
        [72, 4, 2],
        [74, 6, 2],
        [69, 14, 1],
        [71, 16, 1],
      ],
    },
    {
      name: "the note the take cut short removed while it shows: it stays removed",
      before: [],
      live: [{ take: take(), edits: [remove(62)] }],
      landed: [
        [60, 0, 1],
        [72, 4, 2],
        [74, 6, 2],
        [65, 12, 1],
      ],
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      let store = melody();
      const base = new TakeBase();
      for (const edit of c.before) store = edit(store);
      for (const shown of c.live) {
        store = base.show(store, shown.take, 4);
        for (const edit of shown.edits) store = edit(store);
      }
      // The take lands: merged over the user's melody from beat 4 to its end.
      const user = base.melody(store);
      expect(brief(user.filter((n) => n.pitch < 72))).toEqual(brief(user));
      const landed = commitNotes(user, take());
      expect(brief(landed)).toEqual(c.landed);
    });
  }

  it("with nothing edited, the user's melody is the one kept, the same notes", () => {
    const start = melody();
    const base = new TakeBase();
    expect(base.melody(start)).toBe(start);
    const shown = base.show(start, take(), 4);
    expect(base.melody(shown)).toBe(start);
  });
});

// The melody a take leaves in the project, merged over `base` over beats 4 to 8.
function commitNotes(base: Note[], notes: Note[]): Note[] {
  projectState().resetSession();
  const notice = commitTakeIntoProject(base, notes, [{ startBeat: 4, endBeat: 8 }]);
  expect(notice).toBeNull();
  const st = projectState();
  return st.project.tracks.find((t) => t.id === melodyTrackId(st.project.tracks))?.notes ?? [];
}

describe("a committed take", () => {
  beforeEach(() => projectState().resetSession());

  it("never makes the melody longer than a track keeps, and says how many notes it left out", () => {
    const base = Array.from({ length: 9995 }, (_, i) => note(60 + (i % 12), 100 + i * 0.5, 0.5));
    const played = Array.from({ length: 40 }, (_, i) => note(70, i * 0.25, 0.25));
    const notice = commitTakeIntoProject(base, played, [{ startBeat: 0, endBeat: 10 }]);
    const st = projectState();
    const notes = st.project.tracks.find((t) => t.id === melodyTrackId(st.project.tracks))?.notes ?? [];
    expect(notes).toHaveLength(10000);
    // The first ones kept, the take among them: the melody's last 35 are left out.
    expect(notes[0]).toEqual(played[0]);
    expect(notes[notes.length - 1]).toEqual(base[9959]);
    expect(notice).toBe("A track keeps at most 10,000 notes: the last 35 notes of “Melody” were left out.");
    expect(commitTakeIntoProject(base.slice(0, 100), played, [{ startBeat: 0, endBeat: 10 }])).toBeNull();
  });
});
