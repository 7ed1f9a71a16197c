// A run of playback: play, pause, stop and restart, the frame loop that follows the engine's
// position and wraps or ends the run, and the restarts a run needs when the playhead jumps or
// the notes change under it.
import { useCallback, useEffect, useRef, useState, type MutableRefObject } from "react";
import type { PlaybackEngine } from "../playback/playbackEngine";
import { playheadSeconds, setPlayheadSeconds } from "../app/playhead";
import { isValidLoopRange, tempoOf, type Project } from "../playback/projectTypes";
import { setMediaPlayback, setNowPlaying } from "../native/mediaBridge";
import { frameDecision, loopActive, mediaTitle, playbackStartMessage, runLimits, SEEK_TOLERANCE, tracksSignature } from "./transportLogic";
import type { TransportBarProps } from "./TransportBar";
import { useTransportEngine } from "./useTransportEngine";

// What the frame loop and the handlers share between renders.
export interface RunState {
  playing: boolean;
  looping: boolean;
  restarting: boolean;
  raf: number;
  lastReport: number;
  startSignature: string;
  pendingTarget: number | null;
  restartDue: boolean;
  lastPlayhead: number;
}

export interface PlaybackRun {
  engineRef: MutableRefObject<PlaybackEngine | null>;
  run: MutableRefObject<RunState>;
  playing: boolean;
  setPlaying(playing: boolean): void;
  position: number;
  publish(seconds: number, full?: boolean): void;
  stopRun(): void;
  toggle(): void;
}

export function usePlaybackRun(
  props: TransportBarProps,
  live: MutableRefObject<TransportBarProps>,
  selectedInstrument: string,
  tracks: Project["tracks"],
): PlaybackRun {
  const { settings } = props;
  const [playing, setPlaying] = useState(false);
  const [position, setPosition] = useState(props.playheadSeconds ?? 0);
  const run = useRef<RunState>({
    playing: false,
    looping: false,
    restarting: false,
    raf: 0,
    lastReport: 0,
    startSignature: "",
    pendingTarget: null,
    restartDue: false,
    lastPlayhead: props.playheadSeconds ?? 0,
  });

  const publish = useCallback((seconds: number, full = false) => {
    setPosition(seconds);
    setPlayheadSeconds(seconds);
    live.current.onVisualPositionChange?.(seconds);
    if (full) live.current.onPositionChange?.(seconds);
  }, [live]);

  const engineRef = useTransportEngine(live, run, setPlaying, selectedInstrument, settings);

  const stopRun = useCallback(() => {
    const r = run.current;
    void engineRef.current?.stop();
    cancelAnimationFrame(r.raf);
    const was = r.playing;
    r.playing = false;
    setPlaying(false);
    publish(0, true);
    if (was) live.current.onPlayStateChange?.(false);
    setMediaPlayback({ state: "stopped", positionSeconds: 0 });
  }, [publish, engineRef, live]);

  const frameLoop = useCallback(() => {
    const r = run.current;
    const step = () => {
      if (!r.playing) return;
      r.raf = requestAnimationFrame(step);
      if (r.restarting) return;
      const engine = engineRef.current;
      if (!engine) return;
      const pos = engine.getPositionSeconds();
      const st = live.current.store.getState();
      const decision = frameDecision(pos, runLimits(st.project), r.looping);
      if (decision.kind === "wrap") {
        void play(decision.to, true);
        return;
      }
      if (decision.kind === "end") {
        stopRun();
        live.current.publishAppEvent?.({ type: "transport.play.ended" });
        return;
      }
      publish(pos);
      if (pos * 1000 - r.lastReport >= 1000) {
        r.lastReport = pos * 1000;
        setMediaPlayback({ state: "playing", positionSeconds: pos });
      }
    };
    cancelAnimationFrame(r.raf);
    r.raf = requestAnimationFrame(step);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [publish, stopRun]);

  const play = useCallback(
    async (fromSeconds?: number, restart = false): Promise<void> => {
      const p = live.current;
      const st = p.store.getState();
      const engine = engineRef.current;
      if (!engine || !st.project.tracks.length) return;
      const r = run.current;
      const start = fromSeconds ?? playheadSeconds();
      const s = p.settings;
      const t = tempoOf(st.project);
      if (restart) r.restarting = true;
      r.looping = loopActive(s.loopPlayback && !p.isRecording, st.project, start);
      try {
        await engine.warmUp(st.selectedInstrument).catch(() => {});
        await engine.play(st.project, {
          loop: s.loopPlayback,
          metronome: s.playbackMetronome,
          metronomeVolume: s.metronomeVolume / 100,
          playheadBeats: (start * t) / 60,
          loopRangeBeats: s.loopPlayback && isValidLoopRange(st.project.loopRangeBeats) ? st.project.loopRangeBeats : undefined,
          instrument: st.selectedInstrument,
        });
        if (engineRef.current !== engine) return;
        p.onEngineReady?.(true);
        r.playing = true;
        r.startSignature = tracksSignature(p.store.getState().project.tracks);
        setPlaying(true);
        const limits = runLimits(st.project);
        setNowPlaying({ title: mediaTitle(st.projectName, st.project.tracks), durationSeconds: r.looping ? limits.loopEnd : limits.songEnd });
        setMediaPlayback({ state: "playing", positionSeconds: start });
        r.lastReport = 0;
        publish(start, restart);
        p.onPlayStateChange?.(true, start);
        if (!restart) p.publishAppEvent?.({ type: "transport.play.started" });
        frameLoop();
      } catch (error) {
        console.error("Playback failed", error);
        void engine.stop();
        r.playing = false;
        setPlaying(false);
        p.onPlayStateChange?.(false);
        p.onEngineReady?.(false);
        p.onError?.(playbackStartMessage(error));
      } finally {
        r.restarting = false;
      }
    },
    [frameLoop, publish, engineRef, live],
  );

  const pause = useCallback(() => {
    const engine = engineRef.current;
    if (!engine) return;
    const pos = engine.getPositionSeconds();
    void engine.pause();
    run.current.playing = false;
    cancelAnimationFrame(run.current.raf);
    setPlaying(false);
    publish(pos, true);
    live.current.onPlayStateChange?.(false);
    setMediaPlayback({ state: "paused", positionSeconds: pos });
  }, [publish, engineRef, live]);

  const toggle = useCallback(() => (run.current.playing ? pause() : void play()), [pause, play]);
  const restart = useCallback(() => {
    stopRun();
    setTimeout(() => void play(0), 0);
  }, [stopRun, play]);

  useEffect(() => {
    live.current.onRegisterControls?.({
      toggle,
      stop: stopRun,
      restart,
      scheduleNoteLive: (n) => engineRef.current?.scheduleNoteLive(n),
      previewNote: (pitch, instrument, duration) => void engineRef.current?.previewNote(pitch, instrument, duration).catch(() => {}),
      releasePreviewNote: (pitch) => engineRef.current?.releasePreviewNote(pitch),
      metronomeClick: (strong, velocity) => engineRef.current?.metronomeClick(strong, velocity),
    });
  }, [toggle, stopRun, restart, engineRef, live]);

  // Seeks while playing restart the run there; while stopped the position follows.
  useEffect(() => {
    const target = props.playheadSeconds;
    if (target === undefined) return;
    const r = run.current;
    const previous = r.lastPlayhead;
    r.lastPlayhead = target;
    if (!r.playing) {
      setPosition(target);
      return;
    }
    const enginePos = engineRef.current?.getPositionSeconds() ?? 0;
    if (Math.abs(target - previous) <= SEEK_TOLERANCE || Math.abs(target - enginePos) <= SEEK_TOLERANCE) return;
    if (r.pendingTarget !== null && Math.abs(r.pendingTarget - target) <= SEEK_TOLERANCE) return;
    r.pendingTarget = target;
    void play(target, true).finally(() => (r.pendingTarget = null));
  }, [props.playheadSeconds, play, engineRef]);

  // Notes changed while playing: restart from the engine's position, after any open gesture.
  useEffect(() => {
    const r = run.current;
    if (!r.playing) return;
    const sig = tracksSignature(tracks);
    if (sig === r.startSignature) return;
    r.startSignature = sig;
    const again = () => r.playing && void play(engineRef.current?.getPositionSeconds() ?? 0, true);
    if (props.gestures.isEditGestureOpen()) r.restartDue = true;
    else queueMicrotask(again);
  }, [tracks, play, props.gestures, engineRef]);

  useEffect(
    () =>
      props.gestures.subscribeEditGesture(() => {
        const r = run.current;
        if (props.gestures.isEditGestureOpen() || !r.restartDue) return;
        r.restartDue = false;
        if (r.playing) void play(engineRef.current?.getPositionSeconds() ?? 0, true);
      }),
    [props.gestures, play, engineRef],
  );

  // Recording switches the loop off.
  useEffect(() => {
    if (props.isRecording && settings.loopPlayback) {
      settings.setLoopPlayback(false);
      props.onStatusChange?.("Loop turned off. Recording does not follow the loop");
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.isRecording]);

  return { engineRef, run, playing, setPlaying, position, publish, stopRun, toggle };
}
