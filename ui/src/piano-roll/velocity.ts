// The velocity lane's arithmetic: stem heights, the hit test and drawing a line across stems.

export const LANE_HEIGHT = 64;
export const LANE_ROOM = 14;
const MARGIN = 4;
const MIN_V = 1 / 127;

export const velocityToY = (v: number) => MARGIN + (1 - Math.min(1, Math.max(0, v))) * (LANE_HEIGHT - 2 * MARGIN);
export const yToVelocity = (y: number) => Math.min(1, Math.max(MIN_V, 1 - (y - MARGIN) / (LANE_HEIGHT - 2 * MARGIN)));
export const clampVelocity = (v: number) => Math.min(1, Math.max(MIN_V, v));
export const shownVelocity = (v: number) => Math.min(127, Math.max(1, Math.round(v * 127)));

export interface Stem {
  key: string;
  x: number;
  velocity: number;
  selected: boolean;
}

// The stem within 5 px whose |Δx| + 100 × |Δv| is smallest; the first on a tie.
export function hitStem(stems: Stem[], x: number, v: number): Stem | null {
  let best: Stem | null = null;
  let score = Infinity;
  for (const s of stems) {
    const dx = Math.abs(s.x - x);
    if (dx > 5) continue;
    const c = dx + 100 * Math.abs(s.velocity - v);
    if (c < score) {
      score = c;
      best = s;
    }
  }
  return best;
}

// Velocities painted by a pointer moving from a to b: every stem between the two x positions
// takes the value on the straight line between them.
export function drawLine(stems: Stem[], a: { x: number; v: number }, b: { x: number; v: number }): { key: string; velocity: number }[] {
  const lo = Math.min(a.x, b.x) - 0.5;
  const hi = Math.max(a.x, b.x) + 0.5;
  return stems
    .filter((s) => s.x >= lo && s.x <= hi)
    .map((s) => ({
      key: s.key,
      velocity: clampVelocity(a.x === b.x ? b.v : a.v + ((b.v - a.v) * (s.x - a.x)) / (b.x - a.x)),
    }));
}

export const velocityCeiling = (selectedIsMelody: boolean, melodyLead: boolean) => (selectedIsMelody && melodyLead ? 0.85 : 0.7);
