// The playhead over the drawn score, at the shared transport position unless the view is given
// one; while playing (or while the host rolls), a playhead that moves to a system out of view
// brings that system to the top of the paper. It renders on its own, so the moving playhead does
// not redraw the rest of the view.
import { useEffect, useMemo, useRef, type RefObject } from "react";
import { usePlayheadSeconds } from "../../app/playhead";
import { xFromBeat } from "./notation";
import { barPoints, type ScoreRender } from "./scoreModel";

export interface PlayheadPlace {
  x: number;
  top: number;
  height: number;
}

// Where the line stands for a position in seconds: in the bar that holds its beat, at the
// mapped x; nothing when that bar is not drawn (yet).
export function playheadPlace(render: ScoreRender, seconds: number, tempo: number): PlayheadPlace | null {
  const beat = (seconds * tempo) / 60;
  const barIndex = Math.floor(beat / render.beatsPerBar);
  const bar = render.layout[barIndex]?.bar === barIndex ? render.layout[barIndex] : render.layout.find((b) => b.bar === barIndex);
  if (!bar) return null;
  const x = xFromBeat(barPoints(render.layout, bar, render.beatsPerBar), beat - barIndex * render.beatsPerBar);
  return { x, top: bar.staffTop - 8, height: bar.staffBottom - bar.staffTop + 16 };
}

// The element that scrolls the paper's content: the paper itself when it is bounded, else the
// nearest ancestor that scrolls.
function scrollerOf(paper: HTMLElement): HTMLElement {
  for (let el: HTMLElement | null = paper; el; el = el.parentElement) {
    const overflow = getComputedStyle(el).overflowY;
    if ((overflow === "auto" || overflow === "scroll") && el.scrollHeight > el.clientHeight + 1) return el;
  }
  return paper;
}

export function ScorePlayhead(props: {
  paperRef: RefObject<HTMLDivElement>;
  wrapRef: RefObject<HTMLDivElement>;
  render: ScoreRender | null;
  seconds?: number;
  tempo: number;
  isPlaying?: boolean;
}) {
  const shared = usePlayheadSeconds();
  const seconds = props.seconds ?? shared;
  const { render, tempo, isPlaying, paperRef, wrapRef } = props;
  const place = useMemo(() => (render ? playheadPlace(render, seconds, tempo) : null), [render, seconds, tempo]);

  const lastSystemTop = useRef<number | null>(null);
  useEffect(() => {
    if (!isPlaying) {
      lastSystemTop.current = null;
      return;
    }
    if (!place || !paperRef.current || !wrapRef.current) return;
    const systemTop = place.top + 8;
    if (systemTop === lastSystemTop.current) return;
    lastSystemTop.current = systemTop;
    const scroller = scrollerOf(paperRef.current);
    const view = scroller.getBoundingClientRect();
    const wrap = wrapRef.current.getBoundingClientRect();
    // The line's top and bottom as the scroller's content counts them.
    const top = wrap.top - view.top + scroller.scrollTop + place.top;
    const bottom = top + place.height;
    if (top >= scroller.scrollTop && bottom <= scroller.scrollTop + scroller.clientHeight) return;
    const reduce = window.matchMedia?.("(prefers-reduced-motion: reduce)").matches;
    scroller.scrollTo?.({ top: Math.max(0, top + 8 - 24), behavior: reduce ? "auto" : "smooth" });
  }, [isPlaying, place, paperRef, wrapRef]);

  if (!place) return null;
  return <div className="nv-playhead" data-testid="notation-playhead" style={{ left: place.x, top: place.top, height: place.height }} />;
}
