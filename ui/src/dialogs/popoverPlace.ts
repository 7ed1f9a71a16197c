// Where a pop-over that floats over the workspace goes: inside the window, 8 px from its edges,
// whatever the window's size and the text size. Shared by the pickers and menus placed from the
// document body.
import { useLayoutEffect, useState, type CSSProperties, type RefObject } from "react";

const MARGIN = 8;

interface Size {
  width: number;
  height: number;
}

interface PlaceOptions {
  align?: "start" | "end" | "center";
  gap?: number;
}

interface Anchor {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

// Shifts a box left or up so it stays 8 px inside the window, then back right or down (a box
// larger than the window keeps its top left corner inside).
export function keepInside(box: { left: number; top: number } & Size, vw: number, vh: number) {
  let { left, top } = box;
  if (left + box.width > vw - MARGIN) left = vw - MARGIN - box.width;
  if (top + box.height > vh - MARGIN) top = vh - MARGIN - box.height;
  if (left < MARGIN) left = MARGIN;
  if (top < MARGIN) top = MARGIN;
  return { left, top };
}

// A pop-over of `size` at its anchor: `gap` below it, or above it when it does not fit below and
// fits above (or, fitting neither way, has more room above); its right edge on the anchor's
// ("end"), its left edge ("start") or its middle ("center"); then kept inside the window.
export function placeBeside(anchor: Anchor, size: Size, viewport: Size, { align = "end", gap = 10 }: PlaceOptions = {}) {
  const below = viewport.height - MARGIN - anchor.bottom - gap;
  const above = anchor.top - gap - MARGIN;
  const up = size.height > below && (size.height <= above || above > below);
  const top = up ? anchor.top - gap - size.height : anchor.bottom + gap;
  const left = align === "end" ? anchor.right - size.width : align === "start" ? anchor.left : (anchor.left + anchor.right - size.width) / 2;
  return keepInside({ left, top, ...size }, viewport.width, viewport.height);
}

// The fixed place of the pop-over `ref` at `anchor`, measured before it is first painted and again
// when the window changes size; hidden until it is known.
export function usePlaceBeside(ref: RefObject<HTMLElement>, anchor: HTMLElement, options: PlaceOptions = {}): CSSProperties {
  const [place, setPlace] = useState<{ left: number; top: number; width: number } | null>(null);
  const { align, gap } = options;
  useLayoutEffect(() => {
    const measure = () => {
      const el = ref.current;
      if (!el) return;
      // Measured at the window's left edge, where nothing narrows it, and held at that width
      // wherever it goes.
      const held = { width: el.style.width, left: el.style.left };
      Object.assign(el.style, { width: "", left: "0px" });
      const box = el.getBoundingClientRect();
      Object.assign(el.style, held);
      const size = { width: Math.ceil(box.width), height: Math.ceil(box.height) };
      const viewport = { width: document.documentElement.clientWidth, height: document.documentElement.clientHeight };
      setPlace({ ...placeBeside(anchor.getBoundingClientRect(), size, viewport, { align, gap }), width: size.width });
    };
    measure();
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, [ref, anchor, align, gap]);
  return place ?? { left: 0, top: 0, visibility: "hidden" };
}
