// The lane under the grid: one stem per note of the editing scope; drag a stem, or draw across.
import { useEffect, useLayoutEffect, useRef } from "react";
import { setupCanvas } from "./renderer";
import { isPanPress } from "./gridGestures";
import { IS_MAC } from "./rollCore";
import { clampVelocity, drawLine, hitStem, LANE_HEIGHT, LANE_ROOM, shownVelocity, velocityToY, yToVelocity, type Stem } from "./velocity";

export type LaneStem = Stem & { color: string };

export interface VelocityLaneProps {
  // The stems between two x positions in content pixels, or all of them.
  stems(fromX?: number, toX?: number): LaneStem[];
  redrawRef: React.MutableRefObject<(() => void) | null>;
  scrollLeft(): number;
  viewWidth(): number;
  ceiling: number;
  helpModeEnabled: boolean;
  pixelsPerBeat: number;
  onSetVelocities(pairs: { key: string; velocity: number }[]): void;
  onSelect(key: string, mode: "replace" | "add" | "toggle"): void;
  onGestureStart(): void;
  onGestureEnd(): void;
  onWheelTime(dx: number): void;
  onPanStart(e: React.PointerEvent): void;
  // A theme colour, as the view reads it in the current look.
  token(name: string): string;
}

export function VelocityLane(props: VelocityLaneProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const readout = useRef<{ x: number; y: number; value: number } | null>(null);
  const live = useRef(props);
  live.current = props;

  const draw = () => {
    const c = canvas.current;
    if (!c) return;
    const width = live.current.viewWidth();
    const ctx = setupCanvas(c, width, LANE_HEIGHT);
    if (!ctx) return;
    const sl = live.current.scrollLeft();
    ctx.clearRect(0, 0, width, LANE_HEIGHT);
    ctx.save();
    ctx.translate(-sl, 0);
    const byColor = new Map<string, Path2D>();
    for (const s of live.current.stems(sl - 4, sl + width + 4)) {
      let p = byColor.get(s.color);
      if (!p) byColor.set(s.color, (p = new Path2D()));
      const y = velocityToY(s.velocity);
      p.rect(s.x - 1, y, 2, Math.max(1, LANE_HEIGHT - 4 - y));
      p.moveTo(s.x + 3, y);
      p.arc(s.x, y, 3, 0, Math.PI * 2);
    }
    for (const [color, p] of byColor) {
      ctx.fillStyle = color;
      ctx.fill(p);
    }
    ctx.restore();
    const token = live.current.token;
    ctx.setLineDash([3, 3]);
    ctx.strokeStyle = token("--pianoroll-beat-line");
    ctx.beginPath();
    const cy = Math.round(velocityToY(live.current.ceiling)) + 0.5;
    ctx.moveTo(0, cy);
    ctx.lineTo(width, cy);
    ctx.stroke();
    ctx.setLineDash([]);
    const r = readout.current;
    if (r) {
      const text = String(shownVelocity(r.value));
      ctx.font = "600 10.5px system-ui, sans-serif";
      const x = r.x - sl + 8;
      const y = Math.max(0, r.y - 10 - 14);
      // The hover name's box: the overlay surface and border.
      ctx.fillStyle = token("--overlay-surface");
      ctx.strokeStyle = token("--overlay-border");
      ctx.beginPath();
      ctx.roundRect(x + 0.5, y + 0.5, ctx.measureText(text).width + 8, 16, 4);
      ctx.fill();
      ctx.stroke();
      ctx.fillStyle = token("--theme-text-primary");
      ctx.fillText(text, x + 4, y + 12);
    }
  };

  useLayoutEffect(() => {
    props.redrawRef.current = draw;
    draw();
    return () => {
      props.redrawRef.current = null;
    };
  });

  const ended = useRef<(() => void) | null>(null);
  useEffect(() => () => ended.current?.(), []);

  const onPointerDown = (e: React.PointerEvent<HTMLCanvasElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const rect = e.currentTarget.getBoundingClientRect();
    const point = (ev: { clientX: number; clientY: number }) => {
      const y = ev.clientY - rect.top;
      return { x: ev.clientX - rect.left + live.current.scrollLeft(), y, v: yToVelocity(y) };
    };
    const start = point(e);
    const stems = live.current.stems();
    const hit = hitStem(stems, start.x, start.v);
    live.current.onGestureStart();
    let onMove: (ev: PointerEvent) => void = () => {};
    if (hit) {
      const mode = (IS_MAC ? e.metaKey : e.ctrlKey) ? "toggle" : e.shiftKey ? "add" : "replace";
      if (hit.selected && mode === "toggle") {
        live.current.onSelect(hit.key, "toggle");
      } else {
        const moving = hit.selected && mode === "replace" ? stems.filter((s) => s.selected) : [hit];
        if (!(hit.selected && mode === "replace")) live.current.onSelect(hit.key, mode);
        onMove = (ev) => {
          const p = point(ev);
          const d = p.v - start.v;
          live.current.onSetVelocities(moving.map((s) => ({ key: s.key, velocity: clampVelocity(s.velocity + d) })));
          readout.current = { x: hit.x, y: velocityToY(clampVelocity(hit.velocity + d)), value: clampVelocity(hit.velocity + d) };
          draw();
        };
      }
    } else {
      let a = start;
      const paint = (b: typeof start) => {
        const pairs = drawLine(live.current.stems(Math.min(a.x, b.x) - 0.5, Math.max(a.x, b.x) + 0.5), a, b);
        if (pairs.length) live.current.onSetVelocities(pairs);
        readout.current = { x: b.x, y: b.y, value: b.v };
        a = b;
        draw();
      };
      paint(start);
      onMove = (ev) => paint(point(ev));
    }
    const up = () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", up);
      readout.current = null;
      ended.current = null;
      live.current.onGestureEnd();
      draw();
    };
    ended.current = up;
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", up);
  };

  return (
    <div
      className="prv-velocity-lane"
      style={{ display: "flex", height: LANE_HEIGHT + LANE_ROOM }}
      // A pan starts over the lane as over the grid, before the lane's own press sees it.
      onPointerDownCapture={(e) => isPanPress(e) && props.onPanStart(e)}
    >
      <div
        className="prv-velocity-lane-label"
        style={{ width: 72 }}
        data-tooltip={
          props.helpModeEnabled
            ? "Velocity: how hard each note is played. Drag a stem, or drag across the lane to draw. The dashed line is the loudest Lumivox plays this voice, so the melody leads; exported MIDI keeps your values."
            : undefined
        }
      >
        Velocity
      </div>
      <canvas
        ref={canvas}
        className="prv-velocity-lane-view"
        data-testid="velocity-lane"
        aria-label="Velocity lane: drag a stem to change how hard its note plays, or drag across to draw"
        onPointerDown={onPointerDown}
        onWheel={(e) => {
          if (Math.abs(e.deltaX) > Math.abs(e.deltaY) || e.shiftKey) props.onWheelTime(Math.abs(e.deltaX) > 0.5 ? e.deltaX : e.deltaY);
        }}
      />
    </div>
  );
}
