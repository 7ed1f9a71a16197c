// The seconds the position readout shows: the playhead while stopped, and while playing the
// engine's position read again at each sixteenth boundary, so the readout ticks in time.
import { useEffect, useState, type MutableRefObject } from "react";
import type { PlaybackEngine } from "../playback/playbackEngine";
import { readoutDelayMs } from "./transportLogic";
import type { RunState } from "./usePlaybackRun";

export function useReadoutClock(
  playing: boolean,
  position: number,
  tempo: number,
  engineRef: MutableRefObject<PlaybackEngine | null>,
  run: MutableRefObject<RunState>,
): number {
  const [readoutSeconds, setReadoutSeconds] = useState(0);
  useEffect(() => {
    if (!playing) {
      setReadoutSeconds(position);
      return;
    }
    const r = run.current;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const tick = () => {
      const engine = engineRef.current;
      if (!engine || !r.playing) return;
      if (r.restarting) {
        timer = setTimeout(tick, 16);
        return;
      }
      const pos = engine.getPositionSeconds();
      setReadoutSeconds(pos);
      timer = setTimeout(tick, readoutDelayMs((pos * tempo) / 60, tempo));
    };
    tick();
    return () => {
      if (timer) clearTimeout(timer);
    };
  }, [playing, tempo, position, engineRef, run]);
  return readoutSeconds;
}
