// The one page-wide playhead position in seconds from the song's start.

type Listener = (seconds: number) => void;
let position = 0;
const listeners = new Set<Listener>();

export function playheadSeconds(): number {
  return position;
}

export function setPlayheadSeconds(seconds: number): void {
  if (seconds === position) return;
  position = seconds;
  for (const l of [...listeners]) l(seconds);
}

export function subscribePlayhead(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
