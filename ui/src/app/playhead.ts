// The one page-wide playhead position in seconds from the song's start. Playback, the host's
// transport, seeks and the views all read and write it here; nothing keeps a copy.
import { useSyncExternalStore } from "react";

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

// The position for a component that redraws as it moves; keep such components small, as they
// render every frame while playing.
export function usePlayheadSeconds(): number {
  return useSyncExternalStore(subscribePlayhead, playheadSeconds);
}
