// The fonts a score title is printed in when the PDF's own Helvetica cannot print it, that is when
// it holds a character past Latin-1 ("Калинка 雪", "Reel 🎻🎶 for two"): DejaVu Sans Bold for Latin,
// Greek, Cyrillic, Hebrew, Arabic and the symbols, Droid Sans Fallback for Chinese, Japanese and
// Korean, and Symbola for emoji and musical symbols, each character in the first that holds it.
// They come from Debian's fonts-dejavu-core, fonts-droid-fallback and fonts-symbola; being large
// (0.7, 3.4 and 3.2 MB), they are loaded only for such a title, and the PDF embeds a copy of each
// holding only the glyphs the title uses. A character none holds prints as STAND_IN.

export interface TitleFontFace {
  file: string;
  family: string;
  style: "normal" | "bold";
}

export const TITLE_FONT_FACES: readonly TitleFontFace[] = [
  { file: "DejaVuSans-Bold.ttf", family: "DejaVu Sans", style: "bold" },
  { file: "DroidSansFallback.ttf", family: "Droid Sans Fallback", style: "normal" },
  { file: "Symbola_hint.ttf", family: "Symbola", style: "normal" },
];

// What is printed for a character no title font holds; the first font holds it.
export const STAND_IN = "□";

// Whether the PDF's standard fonts print the text as written: they hold Latin-1 alone.
export function inStandardFont(text: string): boolean {
  return !/[^\u0000-\u00ff]/.test(text);
}

// A part of a title printed in one font: its characters as written, and as they are handed to
// the PDF library (a character past the Basic Multilingual Plane by a private-use code the font
// is given for it, one no font holds as STAND_IN, an invisible one none holds left out).
export interface TitleRun {
  text: string;
  printed: string;
  family: string;
  style: string;
}

export interface TitleFont {
  face: TitleFontFace;
  holds: (codePoint: number) => boolean;
  // The code the PDF library prints the character by in this font.
  printed: (char: string) => string;
}

// Marks, joiners and selectors that show nothing of their own: when no font holds them they are
// left out rather than stood in for.
const INVISIBLE = /^[\u00ad\u034f\u061c\u115f\u1160\u17b4\u17b5\u180b-\u180f\u200b-\u200f\u202a-\u202e\u2060-\u206f\ufe00-\ufe0f\ufeff\u{e0000}-\u{e0fff}]$/u;

// Cuts the text into runs, each character in the first font that holds it; answers the runs and
// how many characters were printed as STAND_IN.
export function titleRuns(text: string, fonts: readonly TitleFont[]): { runs: TitleRun[]; standIns: number } {
  const runs: TitleRun[] = [];
  let standIns = 0;
  // A character printed by another code starts a run of its own kind, so that a run is printed
  // either as written or with its characters told apart.
  const add = (font: TitleFont, char: string, printed: string) => {
    const last = runs[runs.length - 1];
    if (last && last.family === font.face.family && last.style === font.face.style && (last.printed === last.text) === (printed === char)) {
      last.text += char;
      last.printed += printed;
    } else runs.push({ text: char, printed, family: font.face.family, style: font.face.style });
  };
  const standInFont = fonts.find((f) => f.holds(STAND_IN.codePointAt(0)!)) ?? fonts[0];
  for (const char of text) {
    const font = fonts.find((f) => f.holds(char.codePointAt(0)!));
    if (font) add(font, char, font.printed(char));
    else if (INVISIBLE.test(char)) {
      if (runs.length) runs[runs.length - 1].text += char;
      else add(fonts[0], char, "");
    } else {
      standIns++;
      add(standInFont, char, STAND_IN);
    }
  }
  return { runs, standIns };
}
