// Texts cut at whole characters as a reader counts them: a letter with its accents, an emoji with
// its modifiers and joiners, never half of a surrogate pair. Titles and the names in notices are
// cut with these; a text of any length is read only as far as the cut.

// Where the page has no grapheme segmenter, a character is a code point.
const segmenter = typeof Intl !== "undefined" && "Segmenter" in Intl ? new Intl.Segmenter(undefined, { granularity: "grapheme" }) : null;

function* parts(text: string): Generator<string> {
  if (segmenter) for (const s of segmenter.segment(text)) yield s.segment;
  else yield* text;
}

// The text's characters, at most `max` of them from its start. Only a start of the text is read,
// longer until it holds more than `max` characters: a character's end is known once the next
// one has begun.
export function characters(text: string, max = Infinity): string[] {
  for (let length = Number.isFinite(max) ? 16 * (max + 2) : text.length; ; length *= 2) {
    const out: string[] = [];
    const whole = length >= text.length;
    for (const part of parts(whole ? text : text.slice(0, length))) {
      if (out.length >= max) return out;
      out.push(part);
    }
    if (whole) return out;
  }
}

// The first `max` characters of the text (all of it when it is no longer).
export function firstCharacters(text: string, max: number): string {
  return characters(text, max).join("");
}

// The text, or when it holds more than `max` characters its first `max - 1` and "…".
export function shortened(text: string, max: number): string {
  const kept = characters(text, max + 1);
  return kept.length <= max ? text : kept.slice(0, max - 1).join("") + "…";
}

// How many characters of a name the texts that give it keep: a score's title, a notice, the
// score's spoken note text.
export const NAME_LENGTH = 64;

// A name as a notice or a spoken text gives it: whole, or its first characters and "…".
export function shortName(name: string): string {
  return shortened(name, NAME_LENGTH);
}
