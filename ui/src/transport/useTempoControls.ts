// Setting the tempo from the bar: typing it, dragging the readout up or down, and tap tempo
// (the tap button or the T key). A new tempo stops the run; a drag keeps the playhead on the
// same beat.
import { useEffect, useRef, useState } from "react";
import { playheadSeconds } from "../app/playhead";
import { tempoOf } from "../playback/projectTypes";
import { modalDialogOpen } from "../dialogs/modalStack";
import { clampTempo, dragTempo, tapTempo } from "./transportLogic";
import type { TransportBarProps } from "./TransportBar";
import type { PlaybackRun } from "./usePlaybackRun";

export interface TempoControls {
  // The text being typed, or null while the tempo shows as a button.
  tempoEdit: string | null;
  setTempoEdit(text: string | null): void;
  commitTempo(text: string): void;
  tap(): void;
  onTempoMouseDown(e: React.MouseEvent): void;
}

export function useTempoControls(props: TransportBarProps, tempo: number, playback: PlaybackRun): TempoControls {
  const { engineRef, run, setPlaying, stopRun, publish } = playback;
  const [tempoEdit, setTempoEdit] = useState<string | null>(null);
  const taps = useRef<number[]>([]);

  const setTempoStopping = (bpm: number) => {
    if (bpm === tempoOf(props.store.getState().project)) return;
    if (run.current.playing) stopRun();
    props.store.getState().setTempo(bpm);
  };

  const tap = () => {
    const out = tapTempo(taps.current, performance.now());
    taps.current = out.taps;
    if (out.bpm !== null) setTempoStopping(out.bpm);
    props.onStatusChange?.(out.status);
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key.toLowerCase() !== "t" || e.ctrlKey || e.metaKey || e.altKey || e.repeat || modalDialogOpen()) return;
      const el = e.target as HTMLElement | null;
      if (el && (el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT" || el.isContentEditable)) return;
      tap();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  const onTempoMouseDown = (e: React.MouseEvent) => {
    const startY = e.clientY;
    const startTempo = tempo;
    let dragged = false;
    const move = (ev: MouseEvent) => {
      if (!dragged && Math.abs(ev.clientY - startY) <= 3) return;
      dragged = true;
      const st2 = props.store.getState();
      const old = tempoOf(st2.project);
      const next = dragTempo(startTempo, startY, ev.clientY);
      if (next === old) return;
      const seconds = (playheadSeconds() * old) / next;
      if (run.current.playing) {
        void engineRef.current?.stop();
        run.current.playing = false;
        cancelAnimationFrame(run.current.raf);
        setPlaying(false);
        props.onPlayStateChange?.(false);
      }
      st2.setTempo(next);
      publish(seconds, true);
    };
    const up = () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
      if (!dragged) setTempoEdit(String(tempo));
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  };

  const commitTempo = (text: string) => {
    setTempoEdit(null);
    const n = parseInt(text, 10);
    if (Number.isNaN(n)) return;
    setTempoStopping(clampTempo(n));
  };

  return { tempoEdit, setTempoEdit, commitTempo, tap, onTempoMouseDown };
}
