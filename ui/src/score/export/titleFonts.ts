// The fonts a score title is printed in when the PDF's own Helvetica cannot print it, that is when
// it holds a character past Latin-1 ("Калинка 雪", "Reel lång ♪"): DejaVu Sans Bold for Latin,
// Greek, Cyrillic, Hebrew, Arabic and the symbols, and Droid Sans Fallback for Chinese, Japanese
// and Korean, each character in the first that holds it. They come from Debian's fonts-dejavu-core
// and fonts-droid-fallback; being large (0.7 and 3.4 MB), they are loaded only for such a title,
// and the PDF embeds only the glyphs the title uses.

export interface TitleFontFace {
  file: string;
  family: string;
  style: "normal" | "bold";
}

export const TITLE_FONT_FACES: readonly TitleFontFace[] = [
  { file: "DejaVuSans-Bold.ttf", family: "DejaVu Sans", style: "bold" },
  { file: "DroidSansFallback.ttf", family: "Droid Sans Fallback", style: "normal" },
];

// Whether the PDF's standard fonts print the text as written: they hold Latin-1 alone.
export function inStandardFont(text: string): boolean {
  return !/[^\u0000-\u00ff]/.test(text);
}

// A part of a title printed in one font.
export interface TitleRun {
  text: string;
  family: string;
  style: string;
}

// Cuts the text into runs, each character in the first font that holds it (else the first).
export function titleRuns(text: string, fonts: { face: TitleFontFace; holds: (codePoint: number) => boolean }[]): TitleRun[] {
  const runs: TitleRun[] = [];
  for (const char of text) {
    const cp = char.codePointAt(0)!;
    const face = (fonts.find((f) => f.holds(cp)) ?? fonts[0]).face;
    const last = runs[runs.length - 1];
    if (last && last.family === face.family && last.style === face.style) last.text += char;
    else runs.push({ text: char, family: face.family, style: face.style });
  }
  return runs;
}
