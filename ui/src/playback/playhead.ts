// The page-wide playhead position in seconds from the song's start. The transport bar and the
// application root set it; the piano roll and the chord readout follow it.

let position = 0;
const listeners = new Set<(seconds: number) => void>();

export function getPlayheadSeconds(): number {
  return position;
}

export function setPlayheadSeconds(seconds: number): void {
  if (seconds === position) return;
  position = seconds;
  for (const l of [...listeners]) l(seconds);
}

export function subscribePlayhead(listener: (seconds: number) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
