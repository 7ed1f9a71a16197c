// The bar's first group: play or pause, stop, return to start, record and its options (which the
// narrowest bar folds into its "…" menu), the recording hints, and the loop button when it is not
// folded away (passed as children).
import type { ReactNode } from "react";
import { ChevronDown, Circle, Pause, Play, SkipBack, Square } from "lucide-react";

export interface PlaybackButtonsProps {
  playing: boolean;
  hasNotes?: boolean;
  isRecording?: boolean;
  canRecord?: boolean;
  recordDisabledReason?: string;
  showSnap?: boolean;
  showMonoOverlapHint?: boolean;
  recordOptionsOpen: boolean;
  // Return to start, record and its options are in the "…" menu (ReturnAndRecord there).
  folded?: boolean;
  tip(text: string): string | undefined;
  onToggle(): void;
  onStop(): void;
  onToggleRecord?(): void;
  onToggleRecordOptions(): void;
  onSnapRecording?(): void;
  renderRecordOptions?(): ReactNode;
  children?: ReactNode;
}

export function PlaybackButtons(p: PlaybackButtonsProps) {
  const { playing, tip } = p;
  return (
    <div className="ts-main" data-fit-segment="main">
      <button
        type="button"
        className={`ts-play-btn${p.hasNotes ? " is-ready" : ""}`}
        data-testid="transport-play"
        data-tutorial="playback-play-button"
        aria-label={playing ? "Pause" : "Play"}
        aria-keyshortcuts="Space"
        data-tooltip={tip(playing ? "Pause (Space)" : "Play (Space)")}
        onClick={p.onToggle}
      >
        {playing ? <Pause size={18} aria-hidden="true" /> : <Play size={18} aria-hidden="true" />}
      </button>
      <button type="button" aria-label="Stop" data-testid="transport-stop" data-tooltip={tip("Stop playback")} disabled={!playing} onClick={p.onStop}>
        <Square size={14} aria-hidden="true" />
      </button>
      {!p.folded && <ReturnAndRecord {...p} />}
      {p.isRecording && p.showMonoOverlapHint && (
        <span className="ts-mono-badge" data-tooltip={tip("Recording captures a single melody line. A chord keeps its top note")}>
          Chord kept its top note
        </span>
      )}
      {p.showSnap && !p.isRecording && (
        <button type="button" className="ts-snap-recording" data-tooltip={tip("Quantize the recorded notes to the grid")} onClick={() => p.onSnapRecording?.()}>
          Snap to grid
        </button>
      )}
      {p.children}
    </div>
  );
}

// Return to start, record and its options: in the bar, or in its "…" menu when folded.
export function ReturnAndRecord(p: Omit<PlaybackButtonsProps, "children">) {
  const { tip } = p;
  const recordTip = p.isRecording
    ? "Stop recording (Space)"
    : p.canRecord
      ? "Record MIDI input"
      : p.recordDisabledReason ?? "Connect a MIDI input device to record";
  return (
    <>
      <button type="button" aria-label="Return to Start" data-tooltip={tip("Return to start (Home)")} onClick={p.onStop}>
        <SkipBack size={16} aria-hidden="true" />
      </button>
      <button
        type="button"
        className="ts-record-btn"
        data-testid="transport-record"
        aria-label={p.isRecording ? "Stop recording" : "Record"}
        data-tooltip={tip(recordTip)}
        disabled={!p.canRecord && !p.isRecording}
        onClick={() => p.onToggleRecord?.()}
      >
        <Circle size={14} aria-hidden="true" />
      </button>
      <span className="ts-record-wrap">
        <button type="button" aria-label="Record options" disabled={p.isRecording} onClick={p.onToggleRecordOptions}>
          <ChevronDown size={14} aria-hidden="true" />
        </button>
        {p.recordOptionsOpen && p.renderRecordOptions?.()}
      </span>
    </>
  );
}
