// The transport bar: play, pause, stop, return to start, record, loop, tempo, meter, position
// and volume. It owns the playback engine, follows the engine's position every frame, restarts a
// run when the position jumps, the loop wraps or the notes change, and stops at the song's end.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from "react";
import { ChevronDown, Circle, Ellipsis, Pause, Play, Repeat, SkipBack, Square, Volume2, VolumeX } from "lucide-react";
import { createPlaybackEngine } from "../playback/createPlaybackEngine";
import type { LiveNote, PlaybackEngine } from "../playback/playbackEngine";
import { playheadSeconds, setPlayheadSeconds } from "../app/playhead";
import { isValidLoopRange, meterOf, tempoOf } from "../playback/projectTypes";
import { isAnyModalOpen } from "../dialogs/modalStack";
import { clearMediaPlayback, setMediaPlayback, setNowPlaying } from "../native/mediaBridge";
import type { EditGestures, PianoRollState, StoreLike } from "../piano-roll/storeApi";
import {
  clampTempo,
  dragTempo,
  frameDecision,
  loopActive,
  mediaTitle,
  playbackStartMessage,
  positionReadout,
  rebuiltMessage,
  runLimits,
  SEEK_TOLERANCE,
  tapTempo,
  tracksSignature,
} from "./transportLogic";
import { chooseStep, fitState, INITIAL_FIT, widthModel, type FitState, type WidthCache } from "./transportFit";
import "./transport.css";

export interface TransportSettings {
  loopPlayback: boolean;
  setLoopPlayback(on: boolean): void;
  playbackMetronome: boolean;
  metronomeVolume: number; // percent
  masterVolume: number; // 0..1
  setMasterVolume(v: number): void;
  transportShowSixteenths: boolean;
  transportTimeDisplay: "bars" | "time";
  setTransportTimeDisplay(mode: "bars" | "time"): void;
}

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

export interface TransportControls {
  toggle(): void;
  stop(): void;
  restart(): void;
  scheduleNoteLive(note: LiveNote): void;
  previewNote(pitch: number, instrument?: string, duration?: number): void;
  releasePreviewNote(pitch: number): void;
  metronomeClick(strong: boolean, velocity?: number): void;
}

export interface TransportBarProps {
  store: StoreLike<PianoRollState>;
  gestures: EditGestures;
  settings: TransportSettings;
  showLoop?: boolean;
  playheadSeconds?: number;
  hasNotes?: boolean;
  helpModeEnabled?: boolean;
  isRecording?: boolean;
  canRecord?: boolean;
  recordDisabledReason?: string;
  showSnap?: boolean;
  showMonoOverlapHint?: boolean;
  onPositionChange?(seconds: number): void;
  onVisualPositionChange?(seconds: number): void;
  onPlayStateChange?(playing: boolean, startSeconds?: number): void;
  onEngineReady?(ready: boolean): void;
  onSoundsLoadingChange?(loading: boolean): void;
  onStatusChange?(text: string): void;
  onError?(text: string): void;
  onRegisterControls?(controls: TransportControls): void;
  onToggleRecord?(): void;
  onSnapRecording?(): void;
  renderRight?(fit: FitState): React.ReactNode;
  renderOverflow?(fit: FitState): React.ReactNode;
  renderRecordOptions?(): React.ReactNode;
  createEngine?(): PlaybackEngine;
  publishAppEvent?(event: { type: string }): void;
}

const METERS: [number, number][] = [
  [4, 4],
  [3, 4],
  [2, 4],
  [6, 8],
  [2, 2],
];

export function TransportBar(props: TransportBarProps) {
  const st = useSyncExternalStore(props.store.subscribe, props.store.getState, props.store.getState);
  const { settings } = props;
  const project = st.project;
  const tempo = tempoOf(project);
  const [playing, setPlaying] = useState(false);
  const [position, setPosition] = useState(props.playheadSeconds ?? 0);
  const [readoutSeconds, setReadoutSeconds] = useState(0);
  const [popover, setPopover] = useState<"meter" | "record" | "overflow" | null>(null);
  const [tempoEdit, setTempoEdit] = useState<string | null>(null);
  const [volumeHeld, setVolumeHeld] = useState(false);
  const [fit, setFit] = useState<FitState>(INITIAL_FIT);
  const offsetsBeforeFold = useRef<Map<string, number> | null>(null);
  const barRef = useRef<HTMLDivElement>(null);
  const live = useRef(props);
  live.current = props;
  const engineRef = useRef<PlaybackEngine | null>(null);
  const run = useRef({
    playing: false,
    looping: false,
    restarting: false,
    raf: 0,
    lastReport: 0,
    startSignature: "",
    pendingTarget: null as number | null,
    restartDue: false,
    taps: [] as number[],
    lastPlayhead: props.playheadSeconds ?? 0,
    readoutTimer: null as ReturnType<typeof setTimeout> | null,
  });
  const tip = (t: string) => (props.helpModeEnabled === false ? undefined : t);

  const publish = useCallback((seconds: number, full = false) => {
    setPosition(seconds);
    setPlayheadSeconds(seconds);
    live.current.onVisualPositionChange?.(seconds);
    if (full) live.current.onPositionChange?.(seconds);
  }, []);

  // --- Engine life -----------------------------------------------------------------------------

  const selectedInstrument = st.selectedInstrument;
  useEffect(() => {
    const engine = (live.current.createEngine ?? createPlaybackEngine)();
    engineRef.current = engine;
    engine.setMasterVolume(live.current.settings.masterVolume);
    engine.setStoppedListener?.((reason) => {
      if (engineRef.current !== engine || !run.current.playing) return;
      run.current.playing = false;
      cancelAnimationFrame(run.current.raf);
      setPlaying(false);
      live.current.onPlayStateChange?.(false);
      live.current.onError?.(rebuiltMessage(reason));
      setMediaPlayback({ state: "paused", positionSeconds: playheadSeconds() });
    });
    engine.warmUp(selectedInstrument).catch(() => {});
    if (engine.soundsReady) {
      live.current.onSoundsLoadingChange?.(true);
      engine
        .soundsReady()
        .catch(() => {})
        .finally(() => engineRef.current === engine && live.current.onSoundsLoadingChange?.(false));
    }
    return () => {
      live.current.onSoundsLoadingChange?.(false);
      cancelAnimationFrame(run.current.raf);
      if (run.current.playing) {
        run.current.playing = false;
        setPlaying(false);
      }
      engine.dispose();
      if (engineRef.current === engine) engineRef.current = null;
    };
  }, [selectedInstrument]);

  useEffect(() => engineRef.current?.setMasterVolume(settings.masterVolume), [settings.masterVolume]);
  useEffect(() => engineRef.current?.setPlaybackClick(settings.playbackMetronome), [settings.playbackMetronome]);
  useEffect(() => () => clearMediaPlayback(), []);

  // Any click or key press warms the engine up, so the first play starts promptly.
  useEffect(() => {
    const warm = () =>
      engineRef.current
        ?.warmUp(live.current.store.getState().selectedInstrument)
        .then(() => live.current.onEngineReady?.(true))
        .catch(() => {});
    window.addEventListener("pointerdown", warm, true);
    window.addEventListener("keydown", warm, true);
    return () => {
      window.removeEventListener("pointerdown", warm, true);
      window.removeEventListener("keydown", warm, true);
    };
  }, []);

  // --- Runs --------------------------------------------------------------------------------------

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
  }, [publish]);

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
    [frameLoop, publish],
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
  }, [publish]);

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
  }, [toggle, stopRun, restart]);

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
  }, [props.playheadSeconds, play]);

  // Notes changed while playing: restart from the engine's position, after any open gesture.
  useEffect(() => {
    const r = run.current;
    if (!r.playing) return;
    const sig = tracksSignature(project.tracks);
    if (sig === r.startSignature) return;
    r.startSignature = sig;
    const again = () => r.playing && void play(engineRef.current?.getPositionSeconds() ?? 0, true);
    if (props.gestures.isEditGestureOpen()) r.restartDue = true;
    else queueMicrotask(again);
  }, [project.tracks, play, props.gestures]);

  useEffect(
    () =>
      props.gestures.subscribeEditGesture(() => {
        const r = run.current;
        if (props.gestures.isEditGestureOpen() || !r.restartDue) return;
        r.restartDue = false;
        if (r.playing) void play(engineRef.current?.getPositionSeconds() ?? 0, true);
      }),
    [props.gestures, play],
  );

  // Recording switches the loop off.
  useEffect(() => {
    if (props.isRecording && settings.loopPlayback) {
      settings.setLoopPlayback(false);
      props.onStatusChange?.("Loop turned off. Recording does not follow the loop");
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.isRecording]);

  // The readout ticks at sixteenth boundaries while playing.
  useEffect(() => {
    if (!playing) {
      setReadoutSeconds(position);
      return;
    }
    const r = run.current;
    const tick = () => {
      const engine = engineRef.current;
      if (!engine || !r.playing) return;
      if (r.restarting) {
        r.readoutTimer = setTimeout(tick, 16);
        return;
      }
      const pos = engine.getPositionSeconds();
      setReadoutSeconds(pos);
      const beats = (pos * tempo) / 60;
      const six = Math.floor(beats * 4 + 0.001);
      r.readoutTimer = setTimeout(tick, Math.max(8, (Math.max(0.001, (six + 1) / 4 - beats) * 60000) / tempo));
    };
    tick();
    return () => {
      if (r.readoutTimer) clearTimeout(r.readoutTimer);
    };
  }, [playing, tempo, position]);

  // --- Tempo and meter ---------------------------------------------------------------------------

  const setTempoStopping = (bpm: number) => {
    if (bpm === tempoOf(props.store.getState().project)) return;
    if (run.current.playing) stopRun();
    props.store.getState().setTempo(bpm);
  };

  const tap = () => {
    const out = tapTempo(run.current.taps, performance.now());
    run.current.taps = out.taps;
    if (out.bpm !== null) setTempoStopping(out.bpm);
    props.onStatusChange?.(out.status);
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key.toLowerCase() !== "t" || e.ctrlKey || e.metaKey || e.altKey || e.repeat || isAnyModalOpen()) return;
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

  // --- Fitting -----------------------------------------------------------------------------------

  const widths = useRef<WidthCache>({});
  const memory = useRef(new Map<number, number>());
  useLayoutEffect(() => {
    const bar = barRef.current;
    if (!bar) return;
    let raf = 0;
    const measure = () => {
      raf = 0;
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
      for (const el of bar.querySelectorAll<HTMLElement>("[data-fit-segment]")) {
        const w = el.getBoundingClientRect().width;
        const name = el.dataset.fitSegment;
        const tight = step >= 1;
        if (name === "main") c[tight ? "mainTight" : "main"] = w;
        else if (name === "readouts") c[step >= 3 ? "readoutsPill" : "readoutsFull"] = w;
        else if (name === "divider") c.divider = w;
        else if (name === "volume") c[tight ? "volumeTight" : "volumeFull"] = w;
        else if (name === "overflow-btn") c.overflowBtn = w;
        else if (name === "generate-cluster") c.generate = w;
      }
      const opts = { showLoop: props.showLoop !== false, hasClear: false, hasDice: false, hasOverflowExtras: !!props.renderOverflow };
      const model = widthModel(c, opts);
      const last = bar.lastElementChild as HTMLElement | null;
      const extent = last ? last.getBoundingClientRect().right - bar.getBoundingClientRect().left + overhangs : 0;
      const overflowing = extent > v + 1;
      const next = chooseStep(model, v, step, overflowing, extent, memory.current);
      const floor = Math.ceil(model[6]);
      if (next !== fit.step && fit.measured) offsetsBeforeFold.current = new Map(inFlowChildren(bar).map(([k, el]) => [k, el.offsetLeft]));
      if (next !== fit.step || !fit.measured || floor !== fit.floorPx) setFit(fitState(next, true, floor));
    };
    const ro = typeof ResizeObserver === "function" ? new ResizeObserver(() => (raf ||= requestAnimationFrame(measure))) : null;
    ro?.observe(bar);
    raf = requestAnimationFrame(measure);
    return () => {
      ro?.disconnect();
      cancelAnimationFrame(raf);
    };
  }, [fit, props.showLoop, props.renderOverflow]);

  // After a step change, segments that arrived grow in and segments that moved slide over.
  useLayoutEffect(() => {
    const before = offsetsBeforeFold.current;
    offsetsBeforeFold.current = null;
    const bar = barRef.current;
    if (!before || !bar || window.matchMedia?.("(prefers-reduced-motion: reduce)").matches) return;
    const timing = { duration: 180, easing: "cubic-bezier(0.2, 0, 0, 1)" };
    for (const [key, el] of inFlowChildren(bar)) {
      if (typeof el.animate !== "function") return;
      const old = before.get(key);
      if (old === undefined) {
        el.animate([{ transform: "scale(0.85)", opacity: 0 }, { transform: "scale(1)", opacity: 1 }], timing);
        continue;
      }
      const dx = Math.min(Math.max(old - el.offsetLeft, -el.offsetLeft), bar.clientWidth - el.offsetLeft - el.offsetWidth);
      if (Math.abs(old - el.offsetLeft) > 2) el.animate([{ transform: `translateX(${dx}px)` }, { transform: "none" }], timing);
    }
  }, [fit.step]);

  // Escape or a press outside closes the open popover.
  useEffect(() => {
    if (!popover) return;
    const key = (e: KeyboardEvent) => e.key === "Escape" && setPopover(null);
    const down = (e: PointerEvent) => {
      const t = e.target as HTMLElement | null;
      if (!t?.closest(".ts-meter, .ts-record-wrap, .ts-overflow-wrap")) setPopover(null);
    };
    window.addEventListener("keydown", key);
    window.addEventListener("pointerdown", down, true);
    return () => {
      window.removeEventListener("keydown", key);
      window.removeEventListener("pointerdown", down, true);
    };
  }, [popover]);
  useEffect(() => setPopover((p) => (p === "overflow" ? null : p)), [fit.step]);

  // --- Render ------------------------------------------------------------------------------------

  const { numerator: n, denominator: d } = meterOf(project.timeSignature);
  const mode = settings.transportTimeDisplay;
  const readout = positionReadout(readoutSeconds, tempo, [n, d], mode, settings.transportShowSixteenths && !fit.steps.compact);
  const compactReadout = fit.steps.compact ? readout.split(".")[0] : readout;
  const hasRange = isValidLoopRange(project.loopRangeBeats);
  const volumePct = Math.round(settings.masterVolume * 100);
  const folded = fit.steps["util-fold"];
  const showOverflowBtn = folded || (fit.steps["clear-fold"] && !!props.renderOverflow);
  const recordTip = props.isRecording
    ? "Stop recording (Space)"
    : props.canRecord
      ? "Record MIDI input"
      : props.recordDisabledReason ?? "Connect a MIDI input device to record";
  const loopButton = (label?: string) => (
    <button
      type="button"
      data-fit-segment={label ? undefined : "loop"}
      className={`ts-loop-btn${settings.loopPlayback ? " is-on" : ""}`}
      aria-label={label ?? (settings.loopPlayback ? "Disable loop playback" : "Enable loop playback")}
      aria-pressed={settings.loopPlayback}
      disabled={props.isRecording}
      title={tip(
        props.isRecording
          ? "Loop is unavailable while recording. Takes are linear"
          : hasRange
            ? "Loop selected range. Drag the top of the ruler to adjust it"
            : "Loop playback repeats when reaching the end. Drag the top of the ruler to loop a section",
      )}
      onClick={() => settings.setLoopPlayback(!settings.loopPlayback)}
    >
      {label ?? <Repeat size={16} aria-hidden="true" />}
    </button>
  );
  const volume = (
    <div className="ts-volume" data-fit-segment="volume">
      <span title="Master volume" aria-hidden="true" className="ts-volume-icon">
        {volumePct === 0 ? <VolumeX size={16} /> : <Volume2 size={16} />}
      </span>
      <input
        type="range"
        min={0}
        max={100}
        value={volumePct}
        aria-label="Master volume"
        title={tip("Master volume. Double-click to reset")}
        onChange={(e) => settings.setMasterVolume(Number(e.target.value) / 100)}
        onDoubleClick={() => settings.setMasterVolume(1)}
        onPointerDown={() => setVolumeHeld(true)}
        onPointerUp={() => setVolumeHeld(false)}
      />
      {volumeHeld && <span className="ts-volume-readout">{volumePct}%</span>}
    </div>
  );

  return (
    <div
      ref={barRef}
      className={`transport-bar${props.isRecording ? " is-recording" : ""}`}
      data-tutorial="transport-controls"
      data-fit={fit.token}
      data-testid="transport-bar"
      style={fit.floorPx > 0 ? { minWidth: fit.floorPx } : undefined}
      onClick={(e) => {
        const stepAttr = document.documentElement.dataset.tutorialStep;
        if (e.target === e.currentTarget && (stepAttr === "4" || stepAttr === "9")) document.querySelector<HTMLButtonElement>("[data-testid=generate]")?.click();
      }}
    >
      <div className="ts-main" data-fit-segment="main">
        <button
          type="button"
          className={`ts-play-btn${props.hasNotes ? " is-ready" : ""}`}
          data-testid="transport-play"
          data-tutorial="playback-play-button"
          aria-label={playing ? "Pause" : "Play"}
          aria-keyshortcuts="Space"
          title={tip(playing ? "Pause (Space)" : "Play (Space)")}
          onClick={toggle}
        >
          {playing ? <Pause size={18} aria-hidden="true" /> : <Play size={18} aria-hidden="true" />}
        </button>
        <button type="button" aria-label="Stop" data-testid="transport-stop" title={tip("Stop playback")} disabled={!playing} onClick={stopRun}>
          <Square size={14} aria-hidden="true" />
        </button>
        <button type="button" aria-label="Return to Start" title={tip("Return to start (Home)")} onClick={stopRun}>
          <SkipBack size={16} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="ts-record-btn"
          data-testid="transport-record"
          aria-label={props.isRecording ? "Stop recording" : "Record"}
          title={tip(recordTip)}
          disabled={!props.canRecord && !props.isRecording}
          onClick={() => props.onToggleRecord?.()}
        >
          <Circle size={14} aria-hidden="true" />
        </button>
        <span className="ts-record-wrap">
          <button type="button" aria-label="Record options" disabled={props.isRecording} onClick={() => setPopover((p) => (p === "record" ? null : "record"))}>
            <ChevronDown size={14} aria-hidden="true" />
          </button>
          {popover === "record" && props.renderRecordOptions?.()}
        </span>
        {props.isRecording && props.showMonoOverlapHint && (
          <span className="ts-mono-badge" title={tip("Recording captures a single melody line. A chord keeps its top note")}>
            Chord kept its top note
          </span>
        )}
        {props.showSnap && !props.isRecording && (
          <button type="button" className="ts-snap-recording" title={tip("Quantize the recorded notes to the grid")} onClick={() => props.onSnapRecording?.()}>
            Snap to grid
          </button>
        )}
        {props.showLoop !== false && !folded && loopButton()}
      </div>
      <div className="ts-readouts" data-fit-segment="readouts">
        <button
          type="button"
          className={`ts-position${playing ? " is-playing" : ""}`}
          data-testid="transport-position"
          aria-label={mode === "bars" ? "Position in bars and beats. Click to show clock time" : "Position in clock time. Click to show bars and beats"}
          title={tip("Click to switch between bars and time")}
          onClick={() => settings.setTransportTimeDisplay(mode === "bars" ? "time" : "bars")}
        >
          <span className="ts-caption">{mode === "bars" ? "Pos" : "Time"}</span>
          <span className="ts-value">{compactReadout}</span>
        </button>
        <span className="ts-tempo">
          {tempoEdit !== null ? (
            <input
              autoFocus
              aria-label="Tempo in BPM"
              value={tempoEdit}
              onFocus={(e) => e.currentTarget.select()}
              onChange={(e) => setTempoEdit(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") commitTempo(tempoEdit);
                else if (e.key === "Escape") setTempoEdit(null);
              }}
              onBlur={() => tempoEdit !== null && commitTempo(tempoEdit)}
            />
          ) : (
            <button
              type="button"
              data-testid="transport-tempo"
              aria-label={`Tempo: ${tempo} BPM. Click to edit or drag to adjust`}
              title={tip("Click to edit, drag up/down to adjust")}
              onMouseDown={onTempoMouseDown}
              onKeyDown={(e) => e.key === "Enter" && setTempoEdit(String(tempo))}
            >
              {tempo}
            </button>
          )}
          <span className="ts-caption">BPM</span>
          <button type="button" aria-label="Tap tempo" aria-keyshortcuts="T" title={tip("Tap in time to set the tempo (T)")} onClick={tap}>
            Tap
          </button>
        </span>
        <span className="ts-meter">
          <button type="button" title={tip("Click to change time signature")} onClick={() => setPopover((p) => (p === "meter" ? null : "meter"))}>
            {n}/{d}
          </button>
          <span className="ts-caption">Meter</span>
          {popover === "meter" && (
            <div role="listbox" aria-label="Select time signature" className="ts-meter-list">
              {METERS.map((m) => (
                <button
                  key={m.join("/")}
                  type="button"
                  role="option"
                  aria-selected={m[0] === n && m[1] === d}
                  onClick={() => {
                    setPopover(null);
                    if (run.current.playing) stopRun();
                    props.store.getState().setTimeSignature(m);
                  }}
                >
                  {m[0]}/{m[1]}
                </button>
              ))}
            </div>
          )}
        </span>
      </div>
      {!folded && <span className="ts-divider" data-fit-segment="divider" />}
      {!folded && volume}
      {showOverflowBtn && (
        <span className="ts-overflow-wrap">
          <button type="button" data-fit-segment="overflow-btn" aria-label="More controls" onClick={() => setPopover((p) => (p === "overflow" ? null : "overflow"))}>
            <Ellipsis size={16} aria-hidden="true" />
          </button>
          {popover === "overflow" && (
            <div role="dialog" aria-label="More transport controls" className="ts-overflow-popover">
              {folded && volume}
              {folded && props.showLoop !== false && loopButton("Loop")}
              {props.renderOverflow?.(fit)}
            </div>
          )}
        </span>
      )}
      <div className="ts-cta" data-fit-segment="generate-cluster">
        {props.renderRight?.(fit)}
      </div>
    </div>
  );
}
