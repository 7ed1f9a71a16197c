// The circle of fifths: picks a major or minor key, or (in move mode) the key the whole song
// moves to without generating again.
import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { Switch } from "../controls/Switch";
import { FLOATING_SURFACE } from "../dialogs/floatingSurface";
import { usePopoverDismiss } from "../dialogs/usePopoverDismiss";
import { projectState, useProjectStore } from "../project/projectStore";
import { useNoteSpelling } from "../music/useNoteSpelling";
import { CIRCLE_MAJOR, CIRCLE_MINOR, chooseShift, circleLabel, keyShiftBetween, modeFamily, shiftFits, shiftWords, transposeSong } from "./keyMoves";
import { storeDetection } from "./KeyScaleSection";

const C = 130;
// The accent gradient the chosen key is filled with (one circle is open at a time).
const SELECTED_FILL = "cof-selected-fill";

function segmentPath(i: number, inner: number, outer: number): string {
  const a0 = ((i * 30 - 15 - 90) * Math.PI) / 180;
  const a1 = ((i * 30 + 15 - 90) * Math.PI) / 180;
  const p = (r: number, a: number) => `${(C + r * Math.cos(a)).toFixed(2)} ${(C + r * Math.sin(a)).toFixed(2)}`;
  return `M ${p(outer, a0)} A ${outer} ${outer} 0 0 1 ${p(outer, a1)} L ${p(inner, a1)} A ${inner} ${inner} 0 0 0 ${p(inner, a0)} Z`;
}

function labelPoint(i: number, r: number) {
  const a = ((i * 30 - 90) * Math.PI) / 180;
  return { x: C + r * Math.cos(a), y: C + r * Math.sin(a) };
}

export function CircleOfFifths({ anchor, useFlats, onClose }: { anchor: React.RefObject<HTMLElement>; useFlats: boolean; onClose: () => void }) {
  const project = useProjectStore((s) => s.project);
  const keySource = useProjectStore((s) => s.keySource);
  const { override, setOverride } = useNoteSpelling(project.key, project.scale);
  const [moveMode, setMoveMode] = useState(false);
  const [target, setTarget] = useState<string | null>(null);
  const [choice, setChoice] = useState<"up" | "down" | null>(null);
  const [openDirections, setOpenDirections] = useState(false);
  const [hover, setHover] = useState<string | null>(null);
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ top: number; left: number; width: number } | null>(null);

  // Along the panel, under the button, or over it where the room under it is short (its own
  // height, measured, decides how far over), and never past the window's top.
  useLayoutEffect(() => {
    const b = anchor.current?.getBoundingClientRect();
    const panel = anchor.current?.closest(".app-sidebar, .gp-panel")?.getBoundingClientRect();
    if (!b || !ref.current) return;
    const left = (panel?.left ?? b.left) + 8;
    const width = Math.max(268, (panel?.width ?? 284) - 16);
    ref.current.style.width = `${width}px`;
    const height = ref.current.offsetHeight;
    const below = window.innerHeight - b.bottom;
    setPlace({ left, width, top: Math.max(8, below < 388 ? b.top - 8 - height : b.bottom + 8) });
  }, [anchor]);

  const refs = useMemo(() => [ref, anchor], [anchor]);
  usePopoverDismiss(true, refs, onClose);

  const family = modeFamily(project.scale);
  const hasNotes = project.tracks.some((t) => t.notes.length > 0);
  const melodyNotes = project.tracks.find((t) => t.type === "melody")?.notes ?? [];
  const shift = moveMode && target && project.key ? keyShiftBetween(project.key, target) : undefined;
  const fits = (n: number) => shiftFits(project.tracks, n);
  const chosen = shift ? chooseShift(shift, choice, fits) : null;
  const amount = chosen ?? 0;

  const select = (name: string, minor: boolean) => {
    if (moveMode) {
      if (minor !== (family === "minor")) return;
      setTarget(name === project.key ? null : name);
      setChoice(null);
      return;
    }
    const s = projectState();
    s.setProject({ ...s.project, key: name, scale: minor ? "minor" : "major" });
    s.setKeySource("manual");
    s.setKeyConfidence(null);
  };

  const band = (names: string[], minor: boolean, inner: number, outer: number, labelR: number) =>
    names.map((name, i) => {
      const selected = !moveMode && project.key === name && project.scale === (minor ? "minor" : "major");
      const current = moveMode && project.key === name && (minor ? family === "minor" : family === "major");
      const dimmed = moveMode && minor !== (family === "minor");
      const id = `${minor ? "m" : "M"}${name}`;
      const text = circleLabel(name, useFlats, minor);
      const pt = labelPoint(i, labelR);
      const isTarget = moveMode && target === name && !dimmed;
      return (
        <g
          key={id}
          role="button"
          tabIndex={dimmed ? -1 : 0}
          aria-label={`${circleLabel(name, useFlats, false)}${minor ? " minor" : " major"}${selected || isTarget ? " (selected)" : ""}`}
          className={`cof-seg${selected || isTarget ? " cof-seg-selected" : ""}${current ? " cof-seg-current" : ""}${dimmed ? " cof-seg-dim" : ""}`}
          data-testid={`cof-${minor ? "minor" : "major"}-${name}`}
          onMouseEnter={() => setHover(id)}
          onMouseLeave={() => setHover(null)}
          onClick={() => !dimmed && select(name, minor)}
          onKeyDown={(e) => {
            if (!dimmed && (e.key === "Enter" || e.key === " ")) {
              e.preventDefault();
              select(name, minor);
            }
          }}
        >
          <path
            d={segmentPath(i, inner, outer)}
            className={`cof-fill${minor ? " cof-fill-minor" : ""}${i % 2 ? " cof-fill-alt" : ""}${hover === id ? " cof-fill-hover" : ""}`}
            style={selected || isTarget ? { fill: `url(#${SELECTED_FILL})` } : undefined}
          />
          <text x={pt.x} y={pt.y} textAnchor="middle" dominantBaseline="central" className={`cof-label${minor ? " cof-label-minor" : ""}`}>
            {text}
          </text>
        </g>
      );
    });

  const targetName = target ? circleLabel(target, useFlats, false) : "";
  const moveLabel = target ? `Move to ${targetName[0].toUpperCase()}${targetName.slice(1)} ${project.scale ?? family}` : "Move";

  // From the page's body, over the header too.
  return createPortal(
    <div
      className="cof-dialog"
      role="dialog"
      aria-label="Key and scale picker"
      ref={ref}
      style={place ?? { top: 0, left: 0, visibility: "hidden" }}
      data-testid="circle-of-fifths"
      {...FLOATING_SURFACE}
    >
      <div className="cof-header">
        <span className="cof-title">{moveMode ? "Move the song" : "Key"}</span>
        {keySource === "manual" && !moveMode && (
          <button type="button" className="gp-chip" aria-label="Reset to auto-detected key" onClick={() => storeDetection(melodyNotes)}>
            Reset
          </button>
        )}
        <button type="button" className="gp-icon-btn" aria-label="Close key and scale picker" onClick={onClose}>
          ×
        </button>
      </div>
      {moveMode && <p className="cof-intro">Pick the new key on the circle of fifths. Melody and harmony move together, no need to Generate.</p>}
      <svg viewBox="0 0 260 260" width="100%" className="cof-wheel">
        <defs>
          <linearGradient id={SELECTED_FILL} x1="0" y1="0" x2="1" y2="1">
            <stop offset="0" className="cof-selected-start" />
            <stop offset="1" className="cof-selected-end" />
          </linearGradient>
        </defs>
        {band(CIRCLE_MAJOR, false, 90, 118, 104)}
        {band(CIRCLE_MINOR, true, 50, 78, 64)}
      </svg>
      {!moveMode ? (
        <div className="cof-footer">
          <label className="gp-toggle">
            <Switch aria-label="Enharmonic toggle" checked={override ?? useFlats} onChange={setOverride} />
            Enharmonic
          </label>
          <button type="button" className="gp-chip" disabled={!project.key || !hasNotes} onClick={() => setMoveMode(true)} data-testid="move-song">
            Move the song to a new key…
          </button>
        </div>
      ) : (
        <div className="cof-footer cof-move">
          {shift && (
            <div className="cof-direction">
              <button type="button" className="gp-link" aria-expanded={openDirections} onClick={() => setOpenDirections(!openDirections)}>
                {openDirections ? "▾" : "▸"} Higher or lower: {chosen !== null ? shiftWords(chosen) : "—"}
              </button>
              {openDirections &&
                (["up", "down"] as const).map((dir) => {
                  const n = shift[dir];
                  const words = shiftWords(n);
                  return (
                    <button
                      type="button"
                      key={dir}
                      className={`gp-chip${chosen === n ? " gp-chip-on" : ""}`}
                      aria-pressed={chosen === n}
                      disabled={!fits(n)}
                      aria-label={`${words}, ${Math.abs(n)} ${Math.abs(n) === 1 ? "semitone" : "semitones"}`}
                      onClick={() => setChoice(dir)}
                    >
                      {words}
                    </button>
                  );
                })}
            </div>
          )}
          {shift && chosen === null && <p className="cof-warning">The song can't move that far: a note would leave the range.</p>}
          <div className="cof-buttons">
            <button type="button" className="gp-chip" onClick={() => { setMoveMode(false); setTarget(null); }}>
              Cancel
            </button>
            <button type="button" className="gp-chip gp-chip-primary" disabled={amount === 0} onClick={() => transposeSong(amount) && onClose()} data-testid="move-confirm">
              {moveLabel}
            </button>
          </div>
        </div>
      )}
    </div>,
    document.body,
  );
}
