// The one tooltip bubble: shows the "data-tooltip" text of whatever the pointer or focus rests on.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import "./help.css";

const SHOW_DELAY = 360;
const GRACE = 300;

function tooltipTarget(node: EventTarget | null): HTMLElement | null {
  let el = node instanceof Element ? node : null;
  while (el) {
    const text = el.getAttribute("data-tooltip");
    if (text && text.trim()) return el as HTMLElement;
    el = el.parentElement;
  }
  return null;
}

export interface BubblePlacement {
  left: number;
  top: number;
  placement: "top" | "bottom";
  arrowLeft: number;
}

// Centred above the target, or below it near the top edge; kept 8 pixels inside the window.
export function placeBubble(target: DOMRect, bubble: { width: number; height: number }, viewport: { width: number; height: number }): BubblePlacement {
  const gap = 9;
  const margin = 8;
  let top = target.top - gap - bubble.height;
  let placement: "top" | "bottom" = "top";
  if (top < margin) {
    const below = target.bottom + gap;
    const fitsBelow = below + bubble.height <= viewport.height - margin;
    if (fitsBelow || target.top < viewport.height - target.bottom) {
      top = below;
      placement = "bottom";
    } else top = margin;
  }
  const centre = target.left + target.width / 2;
  const left = Math.min(Math.max(margin, centre - bubble.width / 2), Math.max(margin, viewport.width - margin - bubble.width));
  const arrowLeft = Math.min(Math.max(14, centre - left), Math.max(14, bubble.width - 14));
  return { left, top, placement, arrowLeft };
}

export function TooltipBubble() {
  const [target, setTarget] = useState<HTMLElement | null>(null);
  const [instant, setInstant] = useState(false);
  const [place, setPlace] = useState<BubblePlacement | null>(null);
  const bubble = useRef<HTMLDivElement>(null);
  const timer = useRef<number | undefined>();
  const graceUntil = useRef(0);
  const shown = useRef<HTMLElement | null>(null);
  const under = useRef<HTMLElement | null>(null);

  useEffect(() => {
    const show = (el: HTMLElement, now: boolean) => {
      window.clearTimeout(timer.current);
      if (now) {
        shown.current = el;
        setInstant(true);
        setTarget(el);
        return;
      }
      timer.current = window.setTimeout(() => {
        shown.current = el;
        setInstant(false);
        setTarget(el);
      }, SHOW_DELAY);
    };
    const hide = (grace: boolean) => {
      window.clearTimeout(timer.current);
      graceUntil.current = grace && shown.current ? Date.now() + GRACE : 0;
      shown.current = null;
      setTarget(null);
      setPlace(null);
    };
    // The target under the pointer, followed as it moves too: a canvas names the part under the
    // pointer (a note's resize grip) by setting its tooltip while the pointer stays on it.
    const point = (el: HTMLElement | null) => {
      const before = under.current;
      if (el === before) return;
      under.current = el;
      if (before) {
        if (before === shown.current) hide(true);
        else window.clearTimeout(timer.current);
      }
      if (el && el !== shown.current) show(el, !!shown.current || Date.now() < graceUntil.current);
    };
    const over = (e: MouseEvent) => point(tooltipTarget(e.target));
    const out = (e: MouseEvent) => {
      if (!e.relatedTarget) point(null);
    };
    const focusIn = (e: FocusEvent) => {
      const el = tooltipTarget(e.target);
      if (el && el.matches(":focus-visible")) show(el, true);
    };
    const dismiss = () => hide(false);
    const key = (e: KeyboardEvent) => e.key === "Escape" && dismiss();
    document.addEventListener("mouseover", over);
    document.addEventListener("mousemove", over);
    document.addEventListener("mouseout", out);
    document.addEventListener("focusin", focusIn);
    document.addEventListener("focusout", dismiss);
    document.addEventListener("pointerdown", dismiss, true);
    document.addEventListener("keydown", key);
    window.addEventListener("scroll", dismiss, true);
    window.addEventListener("wheel", dismiss, true);
    window.addEventListener("resize", dismiss);
    window.addEventListener("blur", dismiss);
    return () => {
      window.clearTimeout(timer.current);
      document.removeEventListener("mouseover", over);
      document.removeEventListener("mousemove", over);
      document.removeEventListener("mouseout", out);
      document.removeEventListener("focusin", focusIn);
      document.removeEventListener("focusout", dismiss);
      document.removeEventListener("pointerdown", dismiss, true);
      document.removeEventListener("keydown", key);
      window.removeEventListener("scroll", dismiss, true);
      window.removeEventListener("wheel", dismiss, true);
      window.removeEventListener("resize", dismiss);
      window.removeEventListener("blur", dismiss);
    };
  }, []);

  useLayoutEffect(() => {
    if (!target || !bubble.current) return;
    const b = bubble.current.getBoundingClientRect();
    setPlace(placeBubble(target.getBoundingClientRect(), { width: b.width, height: b.height }, { width: window.innerWidth, height: window.innerHeight }));
  }, [target]);

  if (!target) return null;
  // The text is rendered as text: a project or track name inside it stays a name.
  const text = target.getAttribute("data-tooltip") ?? "";
  return (
    <div
      ref={bubble}
      role="tooltip"
      className={`cw-bubble${instant ? " cw-bubble--instant" : ""}${place ? " cw-bubble--ready" : ""}`}
      data-placement={place?.placement ?? "top"}
      style={{ left: place?.left ?? 0, top: place?.top ?? 0, ["--cw-bubble-arrow-left" as string]: `${place?.arrowLeft ?? 14}px` }}
      data-testid="tooltip-bubble"
    >
      {text}
    </div>
  );
}
