// When the canvases are drawn again: after a render, on every store change, and frame by frame
// while freshly generated notes enter or changed chords settle.
import { useEffect } from "react";
import { meterOf } from "../playback/projectTypes";
import { appearWindowEnd, startSpan } from "../music/timeline";
import type { RollCore } from "./rollCore";
import { animationsOn, type RollSlice } from "./viewState";

export function useGridRedraw(core: RollCore, state: RollSlice): void {
  const { v } = core;
  const { store, isTransportPlaying, playbackStartBeats, settings } = core.live.props;

  useEffect(() => {
    core.requestDraw();
  }, [state, isTransportPlaying, playbackStartBeats, settings, core]);
  useEffect(() => store.subscribe(core.requestDraw), [store, core]);

  // Each entry request raises its nonce. Bound once per mount: a re-render in the middle of an
  // entry must not stop its frames.
  useEffect(() => {
    const seen = { appear: store.getState().noteAppear?.nonce ?? 0, settle: store.getState().noteSettle?.nonce ?? 0 };
    const unsubscribe = store.subscribe(() => {
      const st = store.getState();
      const appear = st.noteAppear;
      const settle = st.noteSettle;
      const now = performance.now();
      if (appear && appear.nonce !== seen.appear) {
        seen.appear = appear.nonce;
        const span = appear.nonce ? startSpan(st.project.tracks as unknown as Parameters<typeof startSpan>[0], appear.trackIds) : null;
        const visibleBeats = (6 * meterOf(st.project.timeSignature).barBeats) / v.hZoom;
        v.appear = span && animationsOn()
          ? { trackIds: new Set(appear.trackIds), start: now, s0: span.minStart, s1: appearWindowEnd(span.minStart, span.maxStart, visibleBeats) }
          : null;
      }
      if (settle && settle.nonce !== seen.settle) {
        seen.settle = settle.nonce;
        v.settle = settle.nonce && settle.keys.length && animationsOn() ? { keys: new Set(settle.keys), start: now } : null;
      }
      if (v.appear || v.settle) animate();
    });
    // Frames for as long as a mark lasts.
    let raf = 0;
    function animate() {
      if (raf) return;
      const tick = () => {
        raf = 0;
        core.requestDraw();
        if (v.appear || v.settle) raf = requestAnimationFrame(tick);
      };
      raf = requestAnimationFrame(tick);
    }
    return () => {
      unsubscribe();
      if (raf) cancelAnimationFrame(raf);
    };
  }, [store, core, v]);
}
