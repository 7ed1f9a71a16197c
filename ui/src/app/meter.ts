// Meter rules: an invalid meter counts as 4/4; lengths are in quarter notes.

export function validMeter(meter: unknown): [number, number] {
  if (Array.isArray(meter) && meter.length === 2 && meter[0] > 0 && meter[1] > 0) return [meter[0], meter[1]];
  return [4, 4];
}

export function barLengthQuarters(meter: unknown): number {
  const [n, d] = validMeter(meter);
  return (n * 4) / d;
}

export function beatLengthQuarters(meter: unknown): number {
  return 4 / validMeter(meter)[1];
}
