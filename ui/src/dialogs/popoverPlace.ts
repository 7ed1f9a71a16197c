// Where a pop-over that floats over the workspace goes: inside the window, 8 px from its edges,
// whatever the window's size and the text size. Shared by the pickers, menus and lists placed from
// the document body.
import { useCallback, useEffect, useLayoutEffect, useState, type CSSProperties, type RefObject } from "react";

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

// A list of `size` hanging from its control `anchor`, `gap` below it, left edges aligned (above it
// when there is no room below, as `placeBeside` has it): no narrower than the control, no wider
// than the window, and cut to the room on the side it opens to (`height` is what it may take; it
// scrolls past that).
export function hangList(anchor: Anchor, size: Size, viewport: Size, gap: number) {
  const width = Math.min(Math.max(size.width, anchor.right - anchor.left), viewport.width - 2 * MARGIN);
  const room = Math.max(viewport.height - MARGIN - anchor.bottom - gap, anchor.top - gap - MARGIN, 0);
  const height = Math.min(size.height, room);
  return { ...placeBeside(anchor, { width, height }, viewport, { align: "start", gap }), width, height };
}

function viewportSize(): Size {
  return { width: document.documentElement.clientWidth, height: document.documentElement.clientHeight };
}

// The size of `el` at the window's left edge, where nothing narrows it, with `trial` styles set
// while it is measured; its own styles are put back.
function naturalSize(el: HTMLElement, trial: Record<string, string>): Size {
  const held = Object.fromEntries(Object.keys(trial).map((k) => [k, el.style.getPropertyValue(k)]));
  for (const [k, v] of Object.entries(trial)) el.style.setProperty(k, v);
  const box = el.getBoundingClientRect();
  for (const [k, v] of Object.entries(held)) el.style.setProperty(k, v);
  return { width: Math.ceil(box.width), height: Math.ceil(box.height) };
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
      // Held at its own width wherever it goes.
      const size = naturalSize(el, { width: "", left: "0px" });
      setPlace({ ...placeBeside(anchor.getBoundingClientRect(), size, viewportSize(), { align, gap }), width: size.width });
    };
    measure();
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, [ref, anchor, align, gap]);
  return place ?? { left: 0, top: 0, visibility: "hidden" };
}

// The fixed place of the list `ref` hanging from its control `anchor` (see `hangList`), measured
// before it is first painted, again when what it shows (`content`) changes while it is open, and
// whenever the window changes size or anything but the list itself scrolls; hidden until known.
export function useHangingList(ref: RefObject<HTMLElement>, anchor: HTMLElement, gap: number, content: string): CSSProperties {
  const [place, setPlace] = useState<ReturnType<typeof hangList> | null>(null);
  const measure = useCallback(() => {
    const el = ref.current;
    if (!el) return;
    const viewport = viewportSize();
    const size = naturalSize(el, { width: "", "max-height": "none", "max-width": `${viewport.width - 2 * MARGIN}px`, left: "0px" });
    const next = hangList(anchor.getBoundingClientRect(), size, viewport, gap);
    setPlace((p) => (p && (Object.keys(next) as (keyof typeof next)[]).every((k) => p[k] === next[k]) ? p : next));
  }, [ref, anchor, gap]);
  useLayoutEffect(measure, [measure, content]);
  useEffect(() => {
    // Scrolling the list's own entries leaves it where it is.
    const scrolled = (e: Event) => {
      if (!(e.target instanceof Node && ref.current?.contains(e.target))) measure();
    };
    window.addEventListener("resize", measure);
    window.addEventListener("scroll", scrolled, true);
    return () => {
      window.removeEventListener("resize", measure);
      window.removeEventListener("scroll", scrolled, true);
    };
  }, [ref, measure]);
  if (!place) return { left: 0, top: 0, visibility: "hidden" };
  const { left, top, width, height } = place;
  return { left, top, width, maxHeight: height };
}
