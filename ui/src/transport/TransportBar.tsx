// The transport bar: play, pause, stop, return to start, record, loop, tempo, meter, position,
// the chord at the playhead and volume. It owns the playback engine, follows the engine's position every frame, restarts a
// run when the position jumps, the loop wraps or the notes change, and stops at the song's end.
// The run, the engine, the tempo, the fold and the popovers are kept by the hooks beside it; this
// component lays the bar out.
import { useRef, useState, useSyncExternalStore } from "react";
import { Ellipsis } from "lucide-react";
import type { LiveNote, PlaybackEngine } from "../playback/playbackEngine";
import { isValidLoopRange, meterOf, tempoOf } from "../playback/projectTypes";
import type { EditGestures, PianoRollState, StoreLike } from "../piano-roll/storeApi";
import { CHORD_PREVIEW_BEATS, positionReadout } from "./transportLogic";
import type { FitState } from "./transportFit";
import { LoopButton } from "./LoopButton";
import { PlaybackButtons, ReturnAndRecord } from "./PlaybackButtons";
import { TransportChord } from "./TransportChord";
import { TempoAndMeter, TransportReadouts } from "./TransportReadouts";
import { usePlaybackRun } from "./usePlaybackRun";
import { useReadoutClock } from "./useReadoutClock";
import { useTempoControls } from "./useTempoControls";
import { useTransportFit } from "./useTransportFit";
import { useTransportPopover } from "./useTransportPopover";
import { VolumeControl } from "./VolumeControl";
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
  // Inside the plug-in, the host's transport rolls: the chord readout follows it as it follows playback.
  hostRolling?: boolean;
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
  // `renderRight` holds a Clear button and the dice (segments "clear" and "dice") that the bar's
  // fold moves into `renderOverflow`.
  hasClear?: boolean;
  hasDice?: boolean;
  renderRight?(fit: FitState): React.ReactNode;
  renderOverflow?(fit: FitState): React.ReactNode;
  renderRecordOptions?(): React.ReactNode;
  createEngine?(): PlaybackEngine;
  publishAppEvent?(event: { type: string }): void;
}

// The overflow popover hangs with its right edge at its button's; on a bar folded so far that
// the button stands near the window's left edge, it is moved right to stay 8 px inside.
function keepOverflowInside(el: HTMLDivElement | null) {
  if (!el) return;
  el.style.translate = "";
  const left = el.getBoundingClientRect().left;
  if (left < 8) el.style.translate = `${8 - left}px 0`;
}

export function TransportBar(props: TransportBarProps) {
  const st = useSyncExternalStore(props.store.subscribe, props.store.getState, props.store.getState);
  const { settings } = props;
  const project = st.project;
  const tempo = tempoOf(project);
  const [volumeHeld, setVolumeHeld] = useState(false);
  const live = useRef(props);
  live.current = props;
  const tip = (t: string) => (props.helpModeEnabled === false ? undefined : t);

  const playback = usePlaybackRun(props, live, st.selectedInstrument, project.tracks);
  const { playing, stopRun, toggle } = playback;
  const readoutSeconds = useReadoutClock(playing, playback.position, tempo, playback.engineRef, playback.run);
  const tempoControls = useTempoControls(props, tempo, playback);
  const { barRef, fit } = useTransportFit({ showLoop: props.showLoop, hasClear: props.hasClear, hasDice: props.hasDice, hasOverflowExtras: !!props.renderOverflow });
  const { isOpen, closePopover, togglePopover } = useTransportPopover(fit.step);

  const { numerator: n, denominator: d } = meterOf(project.timeSignature);
  const mode = settings.transportTimeDisplay;
  const readout = positionReadout(readoutSeconds, tempo, [n, d], mode, settings.transportShowSixteenths && !fit.steps.compact);
  const compactReadout = fit.steps.compact ? readout.split(".")[0] : readout;
  const hasRange = isValidLoopRange(project.loopRangeBeats);
  const volumePct = Math.round(settings.masterVolume * 100);
  const folded = fit.steps["util-fold"];
  const readoutsFolded = fit.steps["readouts-fold"];
  const mainFolded = fit.steps["main-fold"];
  const showOverflowBtn = folded || (fit.steps["clear-fold"] && !!props.renderOverflow);
  const loopButton = (label?: string) => (
    <LoopButton on={settings.loopPlayback} label={label} isRecording={props.isRecording} hasRange={hasRange} tip={tip} onChange={settings.setLoopPlayback} />
  );
  const playbackProps = {
    playing,
    hasNotes: props.hasNotes,
    isRecording: props.isRecording,
    canRecord: props.canRecord,
    recordDisabledReason: props.recordDisabledReason,
    showSnap: props.showSnap,
    showMonoOverlapHint: props.showMonoOverlapHint,
    recordOptionsOpen: isOpen("record"),
    tip,
    onToggle: toggle,
    onStop: stopRun,
    onToggleRecord: props.onToggleRecord,
    onSnapRecording: props.onSnapRecording,
    renderRecordOptions: props.renderRecordOptions,
  };
  const tempoAndMeter = {
    tempo,
    tempoControls,
    meter: [n, d] as [number, number],
    meterOpen: isOpen("meter"),
    tip,
    onPickMeter: (m: [number, number]) => {
      closePopover();
      if (playback.run.current.playing) stopRun();
      props.store.getState().setTimeSignature(m);
    },
  };
  // A chord held in the readout's list sounds only while stopped, each note on its voice's instrument.
  const previewChord = (notes: { pitch: number; voice: number }[]) => {
    if (playback.run.current.playing) return;
    const { tracks } = props.store.getState().project;
    const seconds = (CHORD_PREVIEW_BEATS * 60) / tempo;
    for (const n of notes) playback.engineRef.current?.previewNote(n.pitch, tracks[n.voice]?.instrument, seconds).catch(() => {});
  };
  const chord = <TransportChord isPlaying={playing || !!props.hostRolling} helpModeEnabled={props.helpModeEnabled} layoutKey={fit.token} onPreviewChord={previewChord} />;
  const volume = <VolumeControl percent={volumePct} held={volumeHeld} tip={tip} onHeldChange={setVolumeHeld} onChange={settings.setMasterVolume} />;

  return (
    <div
      ref={barRef}
      className={`transport-bar${props.isRecording ? " is-recording" : ""}`}
      data-tutorial="transport-controls"
      data-fit={fit.token}
      data-testid="transport-bar"
      style={fit.floorPx > 0 && !mainFolded ? { minWidth: fit.floorPx } : undefined}
      onClick={(e) => {
        const stepAttr = document.documentElement.dataset.tutorialStep;
        if (e.target === e.currentTarget && (stepAttr === "4" || stepAttr === "9")) document.querySelector<HTMLButtonElement>("[data-testid=generate]")?.click();
      }}
    >
      <PlaybackButtons {...playbackProps} folded={mainFolded} onToggleRecordOptions={() => togglePopover("record")}>
        {props.showLoop !== false && !folded && loopButton()}
      </PlaybackButtons>
      <TransportReadouts
        {...tempoAndMeter}
        playing={playing}
        mode={mode}
        readout={compactReadout}
        folded={readoutsFolded}
        chord={chord}
        onSwitchMode={() => settings.setTransportTimeDisplay(mode === "bars" ? "time" : "bars")}
        onToggleMeter={() => togglePopover("meter")}
      />
      {!folded && <span className="ts-divider" data-fit-segment="divider" />}
      {!folded && volume}
      {showOverflowBtn && (
        <span className="ts-overflow-wrap">
          <button type="button" data-fit-segment="overflow-btn" aria-label="More controls" onClick={() => togglePopover("overflow")}>
            <Ellipsis size={16} aria-hidden="true" />
          </button>
          {isOpen("overflow") && (
            <div role="dialog" aria-label="More transport controls" className="ts-overflow-popover" ref={keepOverflowInside}>
              {mainFolded && (
                <div className="ts-overflow-row">
                  <ReturnAndRecord {...playbackProps} onToggleRecordOptions={() => togglePopover("record", true)} />
                </div>
              )}
              {readoutsFolded && (
                <div className="ts-overflow-row">
                  <TempoAndMeter {...tempoAndMeter} onToggleMeter={() => togglePopover("meter", true)} />
                </div>
              )}
              {folded && volume}
              {folded && props.showLoop !== false && loopButton("Loop")}
              {props.renderOverflow?.(fit)}
            </div>
          )}
        </span>
      )}
      <div className="ts-cta">{props.renderRight?.(fit)}</div>
    </div>
  );
}
