// Folds over lists of any length. Spreading a list into a call (`Math.max(...xs)`, `push(...xs)`)
// puts every element on the stack and fails with "Maximum call stack size exceeded" somewhere past
// a hundred thousand elements, which a long track reaches; these helpers walk the list instead.

// The smallest value, as Math.min gives it: Infinity for none, NaN when any value is NaN.
export function minOf(values: Iterable<number>): number {
  let least = Infinity;
  for (const v of values) {
    if (Number.isNaN(v)) return NaN;
    if (v < least || (v === least && Object.is(v, -0))) least = v;
  }
  return least;
}

// The largest value, as Math.max gives it: -Infinity for none, NaN when any value is NaN.
export function maxOf(values: Iterable<number>): number {
  let most = -Infinity;
  for (const v of values) {
    if (Number.isNaN(v)) return NaN;
    if (v > most || (v === most && Object.is(most, -0))) most = v;
  }
  return most;
}

// Appends the items to the list in order; gives the list's new length, as push does.
export function appendAll<T>(list: T[], items: Iterable<T>): number {
  for (const item of items) list.push(item);
  return list.length;
}

// The text whose UTF-16 code units are the given numbers (bytes read as Latin-1).
export function charCodesText(codes: ArrayLike<number>): string {
  let text = "";
  for (let i = 0; i < codes.length; i += CHUNK) {
    const chunk: number[] = [];
    for (let j = i; j < codes.length && j < i + CHUNK; j++) chunk.push(codes[j]);
    text += String.fromCharCode.apply(null, chunk);
  }
  return text;
}
const CHUNK = 0x2000;
