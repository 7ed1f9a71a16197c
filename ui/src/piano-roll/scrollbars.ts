// The grid's own scrollbars: thumbs placed to match the view, and a press or drag on a bar that
// scrolls the view to where the thumb goes.
import type { RollCore } from "./rollCore";
import { scrollFromThumb, scrollThumb } from "./viewport";

function placeBar(bar: HTMLDivElement | null, view: number, content: number, scroll: number, horizontal: boolean) {
  if (!bar) return;
  const track = horizontal ? bar.clientWidth : bar.clientHeight;
  const t = scrollThumb(view, content, scroll, track);
  bar.style.visibility = t.visible ? "visible" : "hidden";
  const thumb = bar.firstElementChild as HTMLElement | null;
  if (!thumb) return;
  if (horizontal) {
    thumb.style.width = `${t.length}px`;
    thumb.style.transform = `translateX(${t.offset}px)`;
  } else {
    thumb.style.height = `${t.length}px`;
    thumb.style.transform = `translateY(${t.offset}px)`;
  }
}

export function placeScrollbars(core: RollCore, contentWidth: number, contentHeight: number): void {
  const { v, els } = core;
  placeBar(els.hBar.current, v.width, contentWidth, v.scrollLeft, true);
  placeBar(els.vBar.current, v.height, contentHeight, v.scrollTop, false);
}

// A press on a bar: the thumb's middle goes to the pointer, and follows it until the release.
export function pressScrollbar(
  core: RollCore,
  horizontal: boolean,
  e: Pick<PointerEvent, "button" | "pointerId" | "clientX" | "clientY" | "currentTarget" | "preventDefault" | "stopPropagation">,
): void {
  if (e.button !== 0) return;
  e.preventDefault();
  e.stopPropagation();
  const { v } = core;
  const bar = e.currentTarget as HTMLDivElement;
  bar.setPointerCapture?.(e.pointerId);
  if (horizontal) core.suspendFollow();
  const move = (clientX: number, clientY: number) => {
    const r = bar.getBoundingClientRect();
    const c = core.content();
    const track = horizontal ? r.width : r.height;
    const view = horizontal ? v.width : v.height;
    const size = horizontal ? c.width : c.height;
    const thumb = scrollThumb(view, size, 0, track).length;
    const scroll = scrollFromThumb(horizontal ? clientX : clientY, horizontal ? r.left : r.top, thumb, track, Math.max(0, size - view));
    if (horizontal) v.scrollLeft = scroll;
    else v.scrollTop = scroll;
    core.requestDraw();
  };
  move(e.clientX, e.clientY);
  const onMove = (ev: PointerEvent) => move(ev.clientX, ev.clientY);
  const up = () => {
    window.removeEventListener("pointermove", onMove);
    window.removeEventListener("pointerup", up);
  };
  window.addEventListener("pointermove", onMove);
  window.addEventListener("pointerup", up);
}
