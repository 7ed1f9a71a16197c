// Which of the score's warnings tell of held notes cut short to fit a track into its lines: the
// score and the export name those apart from the notes rounded, with their bars.
export const CUT_SHORT = "a track sounds more notes of different lengths at once than the four lines a staff writes it in; held note cut short";

export function cutShortBars(warnings: { bar: number; reason: string }[]): number[] {
  return warnings.filter((w) => w.reason === CUT_SHORT).map((w) => w.bar);
}

// "bar 3", "bars 3 and 5", "bars 1, 3 and 5", "bars 1, 3, 5, 7 and 2 more": 1-based, each once.
export function barsText(bars: number[]): string {
  const numbers = [...new Set(bars)].sort((a, b) => a - b).map((b) => (b + 1).toLocaleString("en-US"));
  if (numbers.length === 1) return `bar ${numbers[0]}`;
  const shown = numbers.length > 5 ? numbers.slice(0, 4) : numbers.slice(0, -1);
  const tail = numbers.length > 5 ? `${numbers.length - 4} more` : numbers[numbers.length - 1];
  return `bars ${shown.join(", ")} and ${tail}`;
}
