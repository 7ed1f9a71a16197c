// The melody a take is merged over: the melody as it stands when the take lands, edits made while
// Record was armed among it, not as it stood when Record was pressed. While the take shows live in
// the melody (the desktop's recorder), the melody holds the take's notes too; they are told from
// the user's by identity, as are the notes the take cut short or covers, so that an edit made
// meanwhile (a note clicked in during the count-in, one removed) stays when the take lands.
import type { Note } from "../playback/projectTypes";
import { mergeTake } from "./takeBuilder";

export class TakeBase {
  // The user's melody as the take was last shown in it, that melody with the take, and what of it
  // is not the user's as it is.
  private base: Note[] = [];
  private shown: Note[] | null = null;
  private takeNotes = new Set<Note>();
  private cut = new Map<Note, Note>();
  private covered: Note[] = [];

  // The user's melody, from `current`, the melody track's notes now: until a take shows in it,
  // `current` itself.
  melody(current: Note[]): Note[] {
    if (this.shown === null) return current;
    if (current === this.shown) return this.base;
    // Edited since the take was last shown: every note but the take's, each cut one as it was, and
    // the notes the take covers, which the edit could not reach.
    const out: Note[] = [];
    for (const n of current) {
      if (!this.takeNotes.has(n)) out.push(this.cut.get(n) ?? n);
    }
    for (const n of this.covered) out.push(n);
    return out;
  }

  // The melody with `take`, recorded from `startBeat`, shown in it over the user's melody now.
  show(current: Note[], take: Note[], startBeat: number): Note[] {
    const base = this.melody(current);
    const cut = new Map<Note, Note>();
    const shown = mergeTake(base, take, startBeat, cut);
    const inShown = new Set(shown);
    const cutFrom = new Set(cut.values());
    this.base = base;
    this.shown = shown;
    this.takeNotes = new Set(take);
    this.cut = cut;
    this.covered = base.filter((n) => !inShown.has(n) && !cutFrom.has(n));
    return shown;
  }
}
