// The bar ruler: ticks, magnetic and grid snapping of seeks and loop positions, the loop range
// rule and the seek band under the ruler.
import { gridStep, type SnapDivision } from "./geometry";

export interface Tick {
  beat: number;
  kind: "minor" | "beat" | "bar";
}

// Ticks from the first after 0 to `endBeat`, counted in subdivisions of the beat unit.
export function rulerTicks(numerator: number, beatUnit: number, fromBeat: number, toBeat: number): Tick[] {
  const n = beatUnit < 1 ? Math.round(4 * beatUnit) : 4;
  const spacing = beatUnit / n;
  const ticks: Tick[] = [];
  for (let c = Math.max(1, Math.ceil(fromBeat / spacing)); c * spacing <= toBeat; c++) {
    const kind = c % (numerator * n) === 0 ? "bar" : c % n === 0 ? "beat" : "minor";
    ticks.push({ beat: c * spacing, kind });
  }
  return ticks;
}

// Seeks snap to a bar line within 12 px, else a whole beat within 8 px, else stay exact.
export function magneticSnap(beat: number, pixelsPerBeat: number, barBeats: number): number {
  const bar = Math.round(beat / barBeats) * barBeats;
  if (Math.abs(bar - beat) * pixelsPerBeat <= 12) return Math.max(0, bar);
  const whole = Math.round(beat);
  if (Math.abs(whole - beat) * pixelsPerBeat <= 8) return Math.max(0, whole);
  return Math.max(0, beat);
}

export function gridSnap(beat: number, snap: SnapDivision): number {
  const step = gridStep(snap);
  return Math.max(0, step === null ? beat : Math.round(beat / step) * step);
}

// The loop from an anchor to the pointer: at least a quarter beat long.
export function loopRangeFrom(anchor: number, pointer: number): { start: number; end: number } {
  if (Math.abs(pointer - anchor) >= 0.25) return { start: Math.min(anchor, pointer), end: Math.max(anchor, pointer) };
  if (pointer >= anchor) return { start: anchor, end: anchor + 0.25 };
  const start = Math.max(0, anchor - 0.25);
  return { start, end: start === 0 ? Math.max(0.25, anchor) : anchor };
}

// Height of the part of the grid under the ruler that seeks like the ruler.
export function seekBandHeight(rowHeight: number, scrollTop: number): number {
  const base = Math.min(10, Math.max(6, Math.round(rowHeight / 2)));
  const u = scrollTop % rowHeight;
  return Math.min(20, Math.min(Math.round(rowHeight), base + Math.round(u === 0 ? 0 : rowHeight - u)));
}

// Pitches under a beat for auditioning: one per pitch, the first track that sounds it names the
// instrument, ordered by pitch.
export function notesUnderBeat(
  tracks: { instrument: string; notes: { pitch: number; start: number; duration: number }[] }[],
  beat: number,
): { pitch: number; instrument: string }[] {
  const seen = new Map<number, string>();
  for (const t of tracks) {
    for (const n of t.notes) if (n.start <= beat && beat < n.start + n.duration && !seen.has(n.pitch)) seen.set(n.pitch, t.instrument);
  }
  return [...seen].sort((a, b) => a[0] - b[0]).map(([pitch, instrument]) => ({ pitch, instrument }));
}
