// How far the bar folds to fit its width: each segment's width is measured at the step it shows,
// the width model picks the step, and after a change the segments that arrived grow in and the
// ones that moved slide over.
import { useLayoutEffect, useRef, useState } from "react";
import { chooseStep, fitState, INITIAL_FIT, widthModel, type FitState, type WidthCache } from "./transportFit";
import { maxOf } from "../music/lists";

// The bar's children in the flow, keyed by segment name, else first class, else tag, counted.
function inFlowChildren(bar: HTMLElement): [string, HTMLElement][] {
  const counts = new Map<string, number>();
  const out: [string, HTMLElement][] = [];
  for (const el of Array.from(bar.children) as HTMLElement[]) {
    const style = getComputedStyle(el);
    if (style.display === "none" || style.position === "absolute" || style.position === "fixed") continue;
    const base = el.dataset.fitSegment ?? el.classList[0] ?? el.tagName.toLowerCase();
    const n = counts.get(base) ?? 0;
    counts.set(base, n + 1);
    out.push([`${base}#${n}`, el]);
  }
  return out;
}

export interface TransportFitOptions {
  showLoop?: boolean;
  // The application puts a Clear button and the dice among the bar's calls to action.
  hasClear?: boolean;
  hasDice?: boolean;
  // The application gives the "…" menu content of its own.
  hasOverflowExtras?: boolean;
}

// How far a segment's widest child in the flow reaches past its right edge, when over 1 px.
function overhang(el: HTMLElement, right: number): number {
  let far = right;
  for (const child of Array.from(el.children) as HTMLElement[]) {
    const style = getComputedStyle(child);
    if (style.position === "absolute" || style.position === "fixed" || style.display === "none") continue;
    const r = child.getBoundingClientRect();
    if (r.width > 0) far = Math.max(far, r.right);
  }
  return far - right > 1 ? far - right : 0;
}

export function useTransportFit({ showLoop, hasClear = false, hasDice = false, hasOverflowExtras = false }: TransportFitOptions) {
  const [fit, setFit] = useState<FitState>(INITIAL_FIT);
  const barRef = useRef<HTMLDivElement>(null);
  const offsetsBeforeFold = useRef<Map<string, number> | null>(null);
  const widths = useRef<WidthCache>({});
  const memory = useRef(new Map<number, number>());
  // The fold's own slides and grow-ins: while they run, the segments stand moved and scaled.
  const sliding = useRef<Animation[]>([]);

  useLayoutEffect(() => {
    const bar = barRef.current;
    if (!bar) return;
    let raf = 0;
    let live = true;
    const measure = () => {
      raf = 0;
      // Measured once they have ended, so no moved or scaled segment counts as an overflow.
      const running = sliding.current.filter((a) => a.playState === "running");
      if (running.length) {
        void Promise.all(running.map((a) => a.finished.catch(() => {}))).then(() => live && (raf ||= requestAnimationFrame(measure)));
        return;
      }
      const v = bar.clientWidth;
      if (v === 0) {
        setFit((f) => (f.step === 0 && !f.measured ? f : INITIAL_FIT));
        return;
      }
      const style = getComputedStyle(bar);
      const c = widths.current;
      const step = fit.step;
      if (step === 0) {
        c.gap = parseFloat(style.columnGap) || Math.min(16, Math.max(8, window.innerWidth * 0.0115));
        c.padding = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight) || 2 * Math.min(20, Math.max(12, window.innerWidth * 0.014));
      }
      let overhangs = 0;
      const tight = step >= 1;
      for (const el of bar.querySelectorAll<HTMLElement>("[data-fit-segment]")) {
        const box = el.getBoundingClientRect();
        const over = overhang(el, box.right);
        overhangs += over;
        const w = box.width + over;
        const name = el.dataset.fitSegment;
        // The loop button sits inside the main cluster; the model adds it (and its gap) to the
        // cluster itself, so the cluster is kept without it, at every step alike.
        const loop = name === "main" ? el.querySelector<HTMLElement>("[data-fit-segment=loop]") : null;
        const main = loop ? w - loop.getBoundingClientRect().width - (tight ? 6 : 8) : w;
        if (name === "main") c[step >= 8 ? "mainFolded" : tight ? "mainTight" : "main"] = main;
        else if (name === "loop") c[tight ? "loopTight" : "loopFull"] = w;
        else if (name === "readouts") c[step >= 7 ? "readoutsPosition" : step >= 3 ? "readoutsPill" : tight ? "readoutsTight" : "readoutsFull"] = w;
        else if (name === "divider") c[tight ? "dividerTight" : "divider"] = w;
        else if (name === "volume") c[tight ? "volumeTight" : "volumeFull"] = w;
        else if (name === "overflow-btn") c[tight ? "overflowBtnTight" : "overflowBtn"] = w;
        else if (name === "clear") c[step >= 2 ? "clearIcon" : tight ? "clearTight" : "clearFull"] = w;
        else if (name === "dice") c[tight ? "diceTight" : "dice"] = w;
        else if (name === "generate-cluster") c[tight ? "generateTight" : "generate"] = w;
      }
      const model = widthModel(c, { showLoop: showLoop !== false, hasClear, hasDice, hasOverflowExtras });
      const rightmost = maxOf([bar.getBoundingClientRect().left, ...inFlowChildren(bar).map(([, el]) => el.getBoundingClientRect().right)]);
      const extent = rightmost - bar.getBoundingClientRect().left + overhangs;
      const overflowing = extent > v + 1;
      const next = chooseStep(model, v, step, overflowing, extent, memory.current);
      const floor = Math.ceil(model[model.length - 1]);
      if (next !== fit.step && fit.measured) offsetsBeforeFold.current = new Map(inFlowChildren(bar).map(([k, el]) => [k, el.offsetLeft]));
      if (next !== fit.step || !fit.measured || floor !== fit.floorPx) setFit(fitState(next, true, floor));
    };
    const schedule = () => (raf ||= requestAnimationFrame(measure));
    const ro = typeof ResizeObserver === "function" ? new ResizeObserver(schedule) : null;
    ro?.observe(bar);
    // A segment that grows inside a bar of the same width (a longer chord name) measures again too.
    for (const el of bar.querySelectorAll("[data-fit-segment]")) ro?.observe(el);
    // So does text laid out again in a font that has just come.
    const fonts = typeof document !== "undefined" ? document.fonts : undefined;
    void fonts?.ready.then(() => live && schedule());
    fonts?.addEventListener?.("loadingdone", schedule);
    raf = requestAnimationFrame(measure);
    return () => {
      live = false;
      ro?.disconnect();
      fonts?.removeEventListener?.("loadingdone", schedule);
      cancelAnimationFrame(raf);
    };
  }, [fit, showLoop, hasClear, hasDice, hasOverflowExtras]);

  // What overflowed with other segments says nothing of these.
  useLayoutEffect(() => memory.current.clear(), [showLoop, hasClear, hasDice, hasOverflowExtras]);

  useLayoutEffect(() => {
    const before = offsetsBeforeFold.current;
    offsetsBeforeFold.current = null;
    const bar = barRef.current;
    if (!before || !bar || window.matchMedia?.("(prefers-reduced-motion: reduce)").matches) return;
    const timing = { duration: 180, easing: "cubic-bezier(0.2, 0, 0, 1)" };
    sliding.current = [];
    for (const [key, el] of inFlowChildren(bar)) {
      if (typeof el.animate !== "function") return;
      const old = before.get(key);
      if (old === undefined) {
        sliding.current.push(el.animate([{ transform: "scale(0.85)", opacity: 0 }, { transform: "scale(1)", opacity: 1 }], timing));
        continue;
      }
      const dx = Math.min(Math.max(old - el.offsetLeft, -el.offsetLeft), bar.clientWidth - el.offsetLeft - el.offsetWidth);
      if (Math.abs(old - el.offsetLeft) > 2) sliding.current.push(el.animate([{ transform: `translateX(${dx}px)` }, { transform: "none" }], timing));
    }
  }, [fit.step]);

  return { barRef, fit };
}
