// The mouse on the score: a click selects a note, writes one in note input, or moves the
// playhead to the beat clicked; a press on a note drags the selection to a new pitch and beat,
// and a press on empty paper draws a marquee that selects what it covers.
import { useRef, useState, type MouseEvent } from "react";
import type { BarLayout } from "../types";
import { roundToGrid } from "../quantize";
import { beatFromX, movePitchBySteps, noteRef, pitchFromY, positionText } from "./notation";
import { barPoints, editedTracks, inputTrack, pitchName } from "./scoreModel";
import type { ScoreView } from "./scoreView";

type PointerState =
  | { kind: "drag"; refs: string[]; pressed: string; x0: number; y0: number; moved: boolean; steps: number; beats: number }
  | { kind: "marquee"; x0: number; y0: number; moved: boolean; additive: boolean };

export interface Marquee {
  left: number;
  top: number;
  width: number;
  height: number;
}

export function useScorePointer(view: ScoreView) {
  const { props, project, editable, grid, key, render, byRef, scoreRef, sel, input } = view;
  const { selection, setSelection, setFocus, announce, changeSelection } = sel;
  const pointer = useRef<PointerState | null>(null);
  const suppressClick = useRef(false);
  const [marquee, setMarquee] = useState<Marquee | null>(null);
  const [dragging, setDragging] = useState(false);

  const svgPoint = (event: { clientX: number; clientY: number }) => {
    const svg = scoreRef.current?.querySelector("svg");
    if (!svg) return null;
    const box = svg.getBoundingClientRect();
    const matrix = svg.getScreenCTM?.();
    if (matrix && typeof DOMPoint !== "undefined") {
      const p = new DOMPoint(event.clientX, event.clientY).matrixTransform(matrix.inverse());
      return { x: p.x, y: p.y };
    }
    return { x: event.clientX - box.left, y: event.clientY - box.top };
  };

  const moveVisual = (refs: string[], dx: number, dy: number) => {
    scoreRef.current?.querySelectorAll<SVGElement>("[data-lv-ref]").forEach((el) => {
      if (refs.includes(el.getAttribute("data-lv-ref")!)) el.setAttribute("transform", dx || dy ? `translate(${dx} ${dy})` : "");
    });
  };

  const onPointerDown = (event: React.PointerEvent<HTMLDivElement>) => {
    if (!editable || event.button !== 0 || !render) return;
    const point = svgPoint(event);
    if (!point) return;
    const target = (event.target as Element).closest("[data-lv-ref]");
    if (target) {
      const ref = target.getAttribute("data-lv-ref")!;
      pointer.current = { kind: "drag", refs: selection.includes(ref) ? selection : [ref], pressed: ref, x0: point.x, y0: point.y, moved: false, steps: 0, beats: 0 };
    } else if (!input.on) {
      pointer.current = { kind: "marquee", x0: point.x, y0: point.y, moved: false, additive: event.shiftKey || event.ctrlKey || event.metaKey };
    }
  };

  const onPointerMove = (event: React.PointerEvent<HTMLDivElement>) => {
    const state = pointer.current;
    if (!state || !render) return;
    const point = svgPoint(event);
    if (!point) return;
    const dx = point.x - state.x0;
    const dy = point.y - state.y0;
    if (!state.moved && Math.abs(dx) < 3 && Math.abs(dy) < 3) return;
    if (!state.moved) {
      // Captured only once it is a drag, so a plain click still reaches the note under it.
      try {
        event.currentTarget.setPointerCapture?.(event.pointerId);
      } catch {
        // The drag works without capture too.
      }
    }
    state.moved = true;
    if (state.kind === "marquee") {
      setMarquee({ left: Math.min(state.x0, point.x), top: Math.min(state.y0, point.y), width: Math.abs(dx), height: Math.abs(dy) });
      return;
    }
    setDragging(true);
    const steps = -Math.round(dy / 5);
    const fact = render.facts.get(state.pressed);
    const bar = render.layout.find((b) => b.bar === fact?.bar);
    let beats: number;
    if (bar) {
      const points = barPoints(render.layout, bar, render.beatsPerBar);
      beats = roundToGrid(beatFromX(points, state.x0 + dx) - beatFromX(points, state.x0), grid);
    } else beats = roundToGrid(dx / (render.layout[0]?.unitsPerBeat ?? 75), grid);
    if (steps !== state.steps) {
      const pressed = byRef.get(state.pressed);
      if (pressed) props.onPreviewNote?.(movePitchBySteps(pressed.pitch, steps, key));
    }
    state.steps = steps;
    state.beats = beats;
    moveVisual(state.refs, dx, -steps * 5);
  };

  const onPointerUp = (event: React.PointerEvent<HTMLDivElement>) => {
    const state = pointer.current;
    pointer.current = null;
    setDragging(false);
    if (!state || !state.moved || !render) return;
    suppressClick.current = true;
    if (state.kind === "marquee") {
      const point = svgPoint(event) ?? { x: state.x0, y: state.y0 };
      const [x1, x2] = [Math.min(state.x0, point.x), Math.max(state.x0, point.x)];
      const [y1, y2] = [Math.min(state.y0, point.y), Math.max(state.y0, point.y)];
      setMarquee(null);
      const inside = [...render.facts.entries()].filter(([, f]) => f.x + 8 >= x1 && f.x + 8 <= x2 && f.y + 6 >= y1 && f.y + 6 <= y2).map(([ref]) => ref);
      changeSelection(state.additive ? [...new Set([...selection, ...inside])] : inside, true);
      return;
    }
    moveVisual(state.refs, 0, 0);
    const refs = state.refs;
    setSelection(refs);
    props.onSetTrackNotes?.(
      editedTracks(project.tracks, refs, (notes, indices) =>
        notes.map((n, i) =>
          indices.includes(i) ? { ...n, pitch: movePitchBySteps(n.pitch, state.steps, key), start: Math.max(0, roundToGrid(n.start + state.beats, grid)) } : n,
        ),
      ),
    );
    const parts: string[] = [];
    if (refs.length === 1) {
      const n = byRef.get(refs[0]);
      if (n && state.steps) parts.push(`Changed to ${pitchName(movePitchBySteps(n.pitch, state.steps, key), key)}`);
      if (n && state.beats) {
        const start = Math.max(0, roundToGrid(n.start + state.beats, grid));
        parts.push(`Moved to ${positionText(Math.floor(start / render.beatsPerBar), start % render.beatsPerBar)}`);
      }
    } else {
      if (state.steps) parts.push(`Moved ${refs.length} notes ${state.steps > 0 ? "up" : "down"} ${Math.abs(state.steps) === 7 ? "an octave" : "a step"}`);
      if (state.beats) parts.push(`Moved ${refs.length} notes ${state.beats > 0 ? "later" : "earlier"}`);
    }
    if (parts.length) announce(parts.join(". "));
  };

  // Note input: the nearest bar gives the beat, the height the pitch.
  const writeNoteAt = (x: number, y: number) => {
    if (!render) return;
    const distance = (b: BarLayout) => Math.max(0, b.staffTop - 40 - y, y - (b.staffBottom + 40)) * 1000 + Math.max(0, b.x - x, x - b.endX);
    const bar = [...render.layout].sort((a, b) => distance(a) - distance(b))[0];
    const points = barPoints(render.layout, bar, render.beatsPerBar);
    const start = Math.max(0, roundToGrid(bar.bar * render.beatsPerBar + beatFromX(points, x), grid));
    const pitch = pitchFromY(y, bar.staffTop, bar.staffBottom, key);
    const target = inputTrack(view.shown, props.selectedTrackId);
    if (!target) return;
    const notes = [...target.notes, { pitch, start, duration: input.length, velocity: 0.9 }];
    props.onSetTrackNotes?.([{ trackId: target.id, notes }]);
    const ref = noteRef(target.id, notes.length - 1);
    setSelection([ref]);
    setFocus(ref);
    props.onPreviewNote?.(pitch, target.instrument);
    const beatInBar = start - Math.floor(start / render.beatsPerBar) * render.beatsPerBar;
    announce(`Placed ${pitchName(pitch, key)} at ${positionText(Math.floor(start / render.beatsPerBar), beatInBar)}`);
  };

  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    if (suppressClick.current) {
      suppressClick.current = false;
      return;
    }
    const target = (event.target as Element).closest("[data-lv-ref]");
    if (target) {
      const ref = target.getAttribute("data-lv-ref")!;
      if (event.shiftKey || event.ctrlKey || event.metaKey) {
        changeSelection(selection.includes(ref) ? selection.filter((r) => r !== ref) : [...selection, ref], true);
      } else changeSelection([ref], true);
      return;
    }
    const svg = scoreRef.current?.querySelector("svg");
    if (!svg || !render) return;
    const box = svg.getBoundingClientRect();
    const x = event.clientX - box.left;
    const y = event.clientY - box.top;
    if (editable && input.on && render.layout.length) {
      writeNoteAt(x, y);
      return;
    }
    const bar = render.layout.find((b) => x >= b.x && x <= b.endX && y >= b.staffTop - 40 && y <= b.staffBottom + 40);
    if (bar) {
      const beat = bar.bar * render.beatsPerBar + beatFromX(barPoints(render.layout, bar, render.beatsPerBar), x);
      props.onSeek?.(Math.max(0, (roundToGrid(beat, grid) * 60) / project.tempo));
    }
    if (selection.length) changeSelection([], true);
  };

  return { marquee, dragging, handlers: { onClick, onPointerDown, onPointerMove, onPointerUp } };
}
