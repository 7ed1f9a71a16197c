// Where the playhead stands on the drawn score, and while playing, a playhead that moves to a
// system out of view brings that system to the top.
import { useEffect, useMemo, useRef, type RefObject } from "react";
import { xFromBeat } from "./notation";
import { barPoints, type ScoreRender } from "./scoreModel";

export function useScorePlayhead(
  paperRef: RefObject<HTMLDivElement>,
  render: ScoreRender | null,
  seconds: number | undefined,
  tempo: number,
  isPlaying: boolean | undefined,
) {
  const playhead = useMemo(() => {
    if (!render || seconds === undefined) return null;
    const beat = (seconds * tempo) / 60;
    const barIndex = Math.floor(beat / render.beatsPerBar);
    const bar = render.layout.find((b) => b.bar === barIndex);
    if (!bar) return null;
    const x = xFromBeat(barPoints(render.layout, bar, render.beatsPerBar), beat - barIndex * render.beatsPerBar);
    return { x, top: bar.staffTop - 8, height: bar.staffBottom - bar.staffTop + 16 };
  }, [render, seconds, tempo]);

  const lastSystemTop = useRef<number | null>(null);
  useEffect(() => {
    if (!isPlaying || !playhead || !paperRef.current) return;
    const systemTop = playhead.top + 8;
    if (systemTop === lastSystemTop.current) return;
    lastSystemTop.current = systemTop;
    const paper = paperRef.current;
    const visibleTop = paper.scrollTop;
    const visibleBottom = visibleTop + paper.clientHeight;
    if (playhead.top >= visibleTop && playhead.top + playhead.height <= visibleBottom) return;
    const reduce = window.matchMedia?.("(prefers-reduced-motion: reduce)").matches;
    paper.scrollTo?.({ top: Math.max(0, systemTop - 24), behavior: reduce ? "auto" : "smooth" });
  }, [isPlaying, playhead, paperRef]);

  return playhead;
}
