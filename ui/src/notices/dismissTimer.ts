// The holdable dismiss timer's clock: counts only while nothing holds it, never jumps more than a
// second per tick, and leaves at least two seconds after a hold ends.

export const TICK_MS = 200;

export interface DismissClock {
  counted: number;
  held: boolean;
  lastTick: number;
}

export function startClock(now: number): DismissClock {
  return { counted: 0, held: false, lastTick: now };
}

// One tick: the new clock and whether the dwell has run out.
export function tickClock(clock: DismissClock, now: number, held: boolean, dwellMs: number): { clock: DismissClock; done: boolean } {
  const elapsed = Math.min(1000, Math.max(0, now - clock.lastTick));
  if (held) return { clock: { ...clock, held: true, lastTick: now }, done: false };
  let counted = clock.counted;
  if (clock.held) counted = Math.min(counted, dwellMs - 2000);
  counted += elapsed;
  return { clock: { counted, held: false, lastTick: now }, done: counted >= dwellMs };
}
