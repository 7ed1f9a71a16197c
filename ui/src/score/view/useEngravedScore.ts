// Drawing the score into its container: once the music fonts are loaded and the paper's width is
// known, and again only when the notes, meter, key, tempo or width change. A long score is drawn
// in slices, system by system from the top, and says how far it has come meanwhile. A score past
// what the engraver takes is given up at once; a drawing that fails says why when it can.
import { useEffect, useMemo, useRef, useState, type RefObject } from "react";
import type { NotationKey } from "../../music";
import { engraveScoreInSlices, type EngraveProgress } from "../engrave";
import { ensureMusicFonts, musicFontsReady } from "../fonts";
import { ScoreOutOfReachError, scoreOutOfReach } from "../prepare";
import type { ViewNote } from "./notation";
import type { Fact, ScoreRender } from "./scoreModel";

export function useMusicFontsReady(): boolean {
  const [fontsReady, setFontsReady] = useState(musicFontsReady());
  useEffect(() => {
    if (fontsReady) return;
    let live = true;
    ensureMusicFonts().then(() => live && setFontsReady(true));
    return () => {
      live = false;
    };
  }, [fontsReady]);
  return fontsReady;
}

// The room a scroll bar takes beside the content on this page (0 where the bars lie over it).
function scrollBarRoom(): number {
  const probe = document.createElement("div");
  probe.style.cssText = "position:absolute;top:-10000px;width:100px;height:100px;overflow:scroll";
  document.body.appendChild(probe);
  const room = probe.offsetWidth - probe.clientWidth;
  probe.remove();
  return room;
}

// How much narrower the paper would be if it and every pane around it that scrolls up and down
// showed its scroll bar: the room of each bar not shown now. A pane that keeps its bar's room
// (`scrollbar-gutter: stable`), or whose bar lies over the content, counts nothing.
export function hiddenBarRoom(paper: HTMLElement, room: number): number {
  if (room <= 0) return 0;
  let missing = 0;
  for (let el: HTMLElement | null = paper; el && el !== document.body; el = el.parentElement) {
    const style = getComputedStyle(el);
    if (style.overflowY !== "auto") continue;
    const shown = el.offsetWidth - el.clientWidth - (parseFloat(style.borderLeftWidth) || 0) - (parseFloat(style.borderRightWidth) || 0);
    missing += Math.max(0, room - shown);
  }
  return missing;
}

// The paper's width in whole pixels, taken as if the panes around it showed their scroll bars:
// a long score grows past its pane as it is drawn, the pane's bar comes and goes with it, and the
// width it takes must not start the drawing again. Changes of a pixel or less are ignored.
export function usePaperWidth(paperRef: RefObject<HTMLDivElement>): number {
  const [width, setWidth] = useState(0);
  useEffect(() => {
    const paper = paperRef.current;
    if (!paper || typeof ResizeObserver === "undefined") {
      setWidth(paper?.clientWidth || 1040);
      return;
    }
    const room = scrollBarRoom();
    const measure = () => Math.round(paper.clientWidth) - hiddenBarRoom(paper, room);
    const observer = new ResizeObserver(() => {
      const w = measure();
      setWidth((old) => (Math.abs(old - w) > 1 ? w : old));
    });
    observer.observe(paper);
    setWidth(measure());
    return () => observer.disconnect();
  }, [paperRef]);
  return width;
}

// Each drawn note's facts, read from the attributes the engraver puts on its group. A note tied
// over bar lines is drawn as several heads: its facts are those of its first, where it starts.
export function readNoteFacts(container: HTMLElement): Map<string, Fact> {
  const facts = new Map<string, Fact>();
  container.querySelectorAll<SVGElement>("[data-lv-ref]").forEach((el) => {
    if (facts.has(el.getAttribute("data-lv-ref")!)) return;
    const rect = el.querySelector("rect[data-lv-hit]");
    const tie = el.getAttribute("data-lv-tie");
    facts.set(el.getAttribute("data-lv-ref")!, {
      value: el.getAttribute("data-lv-value") ?? undefined,
      bar: Number(el.getAttribute("data-lv-bar")),
      beat: Number(el.getAttribute("data-lv-beat")),
      tiedOn: tie === "next" || tie === "both",
      x: Number(rect?.getAttribute("x") ?? 0),
      y: Number(rect?.getAttribute("y") ?? 0),
    });
  });
  return facts;
}

export interface EngravedScore {
  render: ScoreRender | null;
  // Why the drawing failed, when it did ("" when the engraver gave no reason a reader can use).
  drawFailed: string | null;
  // How far a drawing under way has come.
  drawing: EngraveProgress | null;
}

export function useEngravedScore(
  scoreRef: RefObject<HTMLDivElement>,
  paperRef: RefObject<HTMLDivElement>,
  voices: ViewNote[][],
  meterText: string,
  key: NotationKey | undefined,
  tempo: number,
): EngravedScore {
  const fontsReady = useMusicFontsReady();
  const width = usePaperWidth(paperRef);
  const [render, setRender] = useState<ScoreRender | null>(null);
  const [drawFailed, setDrawFailed] = useState<string | null>(null);
  const [drawing, setDrawing] = useState<EngraveProgress | null>(null);
  const signature = JSON.stringify([voices.map((v) => v.map((n) => [n.pitch, n.start, n.duration, n.articulation, n.dynamic, n.slur])), meterText, key, tempo, width]);
  const lastSignature = useRef("");
  const job = useRef<{ cancel(): void } | null>(null);

  // A score past what the engraver takes is given up at once, without waiting for the fonts.
  const outOfReach = useMemo(() => scoreOutOfReach(voices, meterText), [voices, meterText]);

  useEffect(() => {
    const container = scoreRef.current;
    if (outOfReach !== undefined) {
      job.current?.cancel();
      if (container) container.innerHTML = "";
      setRender(null);
      setDrawing(null);
      lastSignature.current = "";
      setDrawFailed(outOfReach);
      return;
    }
    if (!fontsReady || !container || !width) return;
    if (!voices.length) {
      job.current?.cancel();
      container.innerHTML = "";
      setRender(null);
      setDrawing(null);
      lastSignature.current = "";
      return;
    }
    if (signature === lastSignature.current && container.querySelector("svg")) return;
    lastSignature.current = signature;
    job.current?.cancel();
    let cancelled = false;
    job.current = { cancel: () => (cancelled = true) };
    const fail = (error: unknown) => {
      // The notes stay in the project; only this drawing is lost, and the library's text goes to the log.
      if (!(error instanceof ScoreOutOfReachError)) console.error("The score could not be engraved:", error);
      container.innerHTML = "";
      setRender(null);
      setDrawing(null);
      setDrawFailed(error instanceof ScoreOutOfReachError ? error.reason : "");
    };
    let run: ReturnType<typeof engraveScoreInSlices>;
    try {
      const hideBelow = Math.max(window.innerHeight, paperRef.current?.clientHeight ?? 0) * 1.5;
      run = engraveScoreInSlices(container, voices, { meter: meterText, key, tempo, availableWidth: width - 32, hideBelow }, {
        onProgress: (p) => !cancelled && setDrawing(p),
        cancelled: () => cancelled,
      });
    } catch (error) {
      fail(error);
      return;
    }
    run.then(
      (result) => {
        if (cancelled || !result) return;
        setDrawFailed(null);
        setDrawing(null);
        const facts = readNoteFacts(container);
        result.svg?.setAttribute("aria-hidden", "true");
        setRender({ ...result, facts });
      },
      (error) => !cancelled && fail(error),
    );
  }, [fontsReady, signature, width, voices, meterText, key, tempo, outOfReach, scoreRef, paperRef]);
  // A drawing under way stops with the view.
  useEffect(() => () => job.current?.cancel(), []);

  return { render, drawFailed, drawing };
}
