// Where the view is placed and when: measuring the grid box, the first placement, the store's
// requests (a viewport reset, a fit), a change of track from outside the grid, an emptied project,
// and following the playhead.
import { useEffect, useLayoutEffect, useRef } from "react";
import { subscribePlayhead } from "../app/playhead";
import { placePlayhead } from "./drawing";
import { V_ZOOM, xOfBeat } from "./geometry";
import type { RollCore } from "./rollCore";
import { watchLook } from "../theme/theme";
import { resolveTokens } from "./trackColors";
import { followPlayhead, resetScrollTop, revealPlayhead } from "./viewport";
import { endGlide, fit, resetView } from "./viewportActions";
import type { RollSlice } from "./viewState";

export function useViewportPlacement(core: RollCore, state: RollSlice): void {
  const { v } = core;
  const { store } = core.live.props;

  // Pressing anything during a glide ends it at its target.
  useEffect(() => {
    const stop = () => endGlide(core);
    window.addEventListener("pointerdown", stop, true);
    window.addEventListener("wheel", stop, true);
    window.addEventListener("keydown", stop, true);
    return () => {
      window.removeEventListener("pointerdown", stop, true);
      window.removeEventListener("wheel", stop, true);
      window.removeEventListener("keydown", stop, true);
    };
  }, [core]);

  // Theme colours are read once the view is placed, and again whenever the look changes; the
  // canvases are drawn in the new colours at once, before a view transition shows them.
  useLayoutEffect(() => {
    const read = () => (core.tokens = resolveTokens(core.els.container.current));
    read();
    core.requestDraw();
    return watchLook(() => {
      read();
      core.draw();
    });
  }, [core]);

  // Measure the grid box; the first measurement of this mount that has room places the view.
  // When the box moves on the page (a notice above the view comes or goes, as the first note
  // drawn after Clear All dismisses its notice), the rows keep their place on the screen, so the
  // next click lands on the row the pen was over.
  const placed = useRef(false);
  useLayoutEffect(() => {
    const box = core.els.box.current;
    if (!box) return;
    let top: number | null = null;
    const measure = () => {
      const r = box.getBoundingClientRect();
      v.width = Math.max(1, Math.floor(r.width));
      v.height = Math.max(1, Math.floor(r.height));
      if (!placed.current && r.height > 100) {
        placed.current = true;
        resetView(core);
      } else if (placed.current && top !== null && Math.abs(r.top - top) >= 0.5) {
        v.scrollTop += r.top - top;
        core.clampScroll();
      }
      top = r.top;
      core.draw();
    };
    measure();
    const timer = setTimeout(() => {
      if (!placed.current) {
        placed.current = true;
        resetView(core);
      }
    }, 500);
    const ro = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    ro?.observe(box);
    // The box keeps its size while things above it change theirs: the area it sits in tells.
    const area = core.els.container.current?.parentElement;
    if (area) ro?.observe(area);
    window.addEventListener("resize", measure);
    return () => {
      clearTimeout(timer);
      ro?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [core, v]);

  // Requests from the store: a viewport reset and a fit with a glide.
  const lastReset = useRef(state.viewportResetNonce);
  useEffect(() => {
    if (state.viewportResetNonce === lastReset.current) return;
    lastReset.current = state.viewportResetNonce;
    v.userZoomed = false;
    if (store.getState().project.tracks.some((t) => t.notes.length)) fit(core, false);
    else resetView(core);
  }, [state.viewportResetNonce, store, core, v]);

  useEffect(() => {
    if (!state.triggerFitToNotes) return;
    fit(core, true);
    store.getState().setTriggerFitToNotes(false);
  }, [state.triggerFitToNotes, store, core]);

  // A change of the selected track from outside the grid places the view unless the user zoomed.
  const lastTrack = useRef(state.selectedTrackId);
  useEffect(() => {
    if (state.selectedTrackId === lastTrack.current) return;
    lastTrack.current = state.selectedTrackId;
    if (v.ownArm) {
      v.ownArm = false;
      return;
    }
    if (v.userZoomed) return;
    const t = store.getState().project.tracks.find((x) => x.id === state.selectedTrackId);
    if (t && t.notes.length) fit(core, false);
    else resetView(core);
  }, [state.selectedTrackId, store, core, v]);

  // When every track becomes empty and the user has not zoomed, rows go back to the start height.
  useEffect(() => {
    if (!state.allEmpty || v.userZoomed) return;
    v.vZoom = V_ZOOM.initial;
    v.scrollTop = resetScrollTop(core.geometry().rowHeight, v.height);
    core.requestDraw();
  }, [state.allEmpty, core, v]);
}

// While playing, the view follows the playhead (by pages or continuously) until the user scrolls
// away; when stopped, a playhead moved out of view is brought back into it.
export function usePlayheadFollow(core: RollCore): void {
  const { v } = core;
  const { playheadSeconds, settings } = core.live.props;
  useEffect(() => {
    const onPlayhead = () => {
      const playing = !!core.live.props.isTransportPlaying;
      const g = core.geometry();
      const beat = core.playheadBeat();
      const x = xOfBeat(g, beat);
      if (!playing) {
        v.follow = { previousBeat: beat, latched: false };
        v.followSuspended = false;
        const next = revealPlayhead(x, v.scrollLeft, v.width);
        if (next !== null) v.scrollLeft = next;
        core.requestDraw();
        return;
      }
      if (!v.followSuspended) {
        const next = followPlayhead(core.live.props.settings.playheadFollowMode, v.follow, x, beat, v.scrollLeft, v.width);
        if (next !== null && Math.abs(next - v.scrollLeft) > 0.5) {
          v.scrollLeft = next;
          core.requestDraw();
          return;
        }
      }
      placePlayhead(core);
      core.requestDraw();
    };
    if (playheadSeconds !== undefined) {
      onPlayhead();
      return;
    }
    return subscribePlayhead(onPlayhead);
  }, [playheadSeconds, settings, core, v]);
}
