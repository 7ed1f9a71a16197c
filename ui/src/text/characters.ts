// Texts cut at whole characters as a reader counts them: a letter with its accents, an emoji with
// its modifiers and joiners, never half of a surrogate pair. Titles and the names in notices are
// cut with these; a text of any length is read only as far as the cut, and a character longer than
// any a language needs is cut between its code points, so that a cut text is short in bytes too.

// Where the page has no grapheme segmenter, a character is a code point.
const segmenter = typeof Intl !== "undefined" && "Segmenter" in Intl ? new Intl.Segmenter(undefined, { granularity: "grapheme" }) : null;

// The text's characters one by one, read as far as they are asked for.
export function* graphemes(text: string): Generator<string> {
  if (segmenter) for (const s of segmenter.segment(text)) yield s.segment;
  else yield* text;
}

// How many UTF-8 bytes of one character a cut keeps: a character as a reader counts it may hold
// any number of code points (a letter under 100,000 accents is one), so a cut by characters alone
// does not keep a text short. The longest a language or emoji needs (a family of four in skin
// tones, 41 bytes) is kept whole.
export const CHARACTER_BYTES = 64;

const bytesOf = (codePoint: number) => (codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4);

export function utf8Length(text: string): number {
  let n = 0;
  for (const c of text) n += bytesOf(c.codePointAt(0)!);
  return n;
}

// The first whole code points of a character (or any text) that fit in `room` bytes.
export function headWithin(character: string, room: number): string {
  let used = 0;
  let end = 0;
  for (const c of character) {
    used += bytesOf(c.codePointAt(0)!);
    if (used > room) break;
    end += c.length;
  }
  return character.slice(0, end);
}

// What `read` makes of a start of the text, read only as far as it needs: it gets a start (from
// `first` code units, twice as long each time) and whether that is the whole text, and answers
// nothing while it needs more, as when the start's last character may go on past it.
export function fromStart<T>(text: string, first: number, read: (start: string, whole: boolean) => T | undefined): T {
  for (let length = Number.isFinite(first) ? Math.max(1, first) : text.length; ; length *= 2) {
    const whole = length >= text.length;
    const answer = read(whole ? text : text.slice(0, length), whole);
    if (answer !== undefined || whole) return answer as T;
  }
}

// The bytes a character adds to a cut that has `room` left: the whole character when it fits in
// CHARACTER_BYTES and the room, else as many of its first code points as fit, which end the cut.
export function cutCharacter(character: string, room: number): { kept: string; ends: boolean } {
  const size = utf8Length(character);
  const most = Math.min(CHARACTER_BYTES, room);
  return size > most ? { kept: headWithin(character, most), ends: true } : { kept: character, ends: false };
}

// The text's characters from its start, at most `max` of them and at most `maxBytes` UTF-8 bytes
// in all; a character longer than CHARACTER_BYTES, or than the bytes left, ends the cut, kept as
// far as its whole code points fit. Only a start of the text is read, longer until it holds more
// than `max` characters or `maxBytes` bytes: a character's end is known once the next one has begun.
export function characters(text: string, max = Infinity, maxBytes = Infinity): string[] {
  return fromStart(text, Math.min(16 * (max + 2), maxBytes + 2), (start, whole) => {
    const out: string[] = [];
    let bytes = 0;
    for (const part of graphemes(start)) {
      if (out.length >= max) return out;
      const { kept, ends } = cutCharacter(part, maxBytes - bytes);
      if (ends) {
        if (kept) out.push(kept);
        return out;
      }
      bytes += utf8Length(kept);
      out.push(kept);
    }
    return whole ? out : undefined;
  });
}

// The first `max` characters of the text (all of it when it is no longer), within `maxBytes`.
export function firstCharacters(text: string, max: number, maxBytes = Infinity): string {
  return characters(text, max, maxBytes).join("");
}

// The text, or when it holds more than `max` characters, more than `maxBytes` bytes or a
// character cut, a start of it and "…" within them.
export function shortened(text: string, max: number, maxBytes = Infinity): string {
  if (firstCharacters(text, max, maxBytes).length === text.length) return text;
  return firstCharacters(text, max - 1, maxBytes - 3) + "…";
}

// How many characters of a name the texts that give it keep: a score's title, a notice, the
// score's spoken note text.
export const NAME_LENGTH = 64;

// The most of a name a text field holds: every code unit of the longest cut. What a name holds
// past it is read by nothing, and a web view lays out a letter under 100,000 accents in seconds.
export const NAME_FIELD_LENGTH = NAME_LENGTH * CHARACTER_BYTES;

// The text a name field keeps of what was typed or pasted into it.
export function nameFieldText(text: string): string {
  return text.length > NAME_FIELD_LENGTH ? firstCharacters(text, NAME_FIELD_LENGTH) : text;
}

// A name as a notice or a spoken text gives it: whole, or its first characters and "…".
export function shortName(name: string): string {
  return shortened(name, NAME_LENGTH);
}

// Right-to-left letters (Hebrew, Arabic and the other scripts written so), Arabic digits, and the
// marks and controls that set a direction: a name holding one can turn the words around it.
const SETS_DIRECTION = /[\u0590-\u08ff\u200f\u202a-\u202e\u2066-\u2069\ufb1d-\ufdff\ufe70-\ufefe\u{10800}-\u{10fff}\u{1e800}-\u{1efff}]/u;
const OPENS_ISOLATE = /[\u2066-\u2068]/;
const FIRST_STRONG_ISOLATE = "\u2068";
const POP_ISOLATE = "\u2069";

// The text as a notice, a report or a title sets it among its own words: a text that can turn
// the words around it is set apart between U+2068 and U+2069, its own isolates balanced first (a
// stray U+2069 would end the setting apart early, an open one would run past it); any other is
// left as it is, since it cannot.
export function isolated(text: string): string {
  if (!SETS_DIRECTION.test(text)) return text;
  let open = 0;
  let inner = "";
  for (const c of text) {
    if (OPENS_ISOLATE.test(c)) open++;
    else if (c === POP_ISOLATE) {
      if (open === 0) continue;
      open--;
    }
    inner += c;
  }
  return FIRST_STRONG_ISOLATE + inner + POP_ISOLATE.repeat(open) + POP_ISOLATE;
}

// A user's name (a project's, a track's, a file's) set inside a notice, a report or a title: cut
// as `shortName` cuts it, and isolated.
export function nameInText(name: string): string {
  return isolated(shortName(name));
}
