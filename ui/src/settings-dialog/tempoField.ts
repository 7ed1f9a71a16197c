// The tempo field: what a keystroke may store, and what leaving the field stores.
export const TEMPO_MIN = 20;
export const TEMPO_MAX = 300;

// While typing, only a complete tempo in range is stored; "", "0" or "3" on the way to "30" are not.
export function tempoWhileTyping(text: string): number | null {
  if (!/^\s*\d+(\.\d+)?\s*$/.test(text)) return null;
  const value = Number(text);
  return value >= TEMPO_MIN && value <= TEMPO_MAX ? value : null;
}

// On leaving the field: rounded and held to 20..300; an empty field counts as 0, other text as 120.
export function tempoOnBlur(text: string): number {
  const value = text.trim() === "" ? 0 : Number(text);
  if (!Number.isFinite(value)) return 120;
  return Math.min(TEMPO_MAX, Math.max(TEMPO_MIN, Math.round(value)));
}
