// The loop switch: an icon in the bar, or a labelled button in the overflow popover.
import { Repeat } from "lucide-react";

export interface LoopButtonProps {
  on: boolean;
  // Given in the overflow popover, where the button shows this text instead of the icon.
  label?: string;
  isRecording?: boolean;
  hasRange: boolean;
  tip(text: string): string | undefined;
  onChange(on: boolean): void;
}

export function LoopButton({ on, label, isRecording, hasRange, tip, onChange }: LoopButtonProps) {
  return (
    <button
      type="button"
      data-fit-segment={label ? undefined : "loop"}
      className={`ts-loop-btn${on ? " is-on" : ""}`}
      aria-label={label ?? (on ? "Disable loop playback" : "Enable loop playback")}
      aria-pressed={on}
      disabled={isRecording}
      data-tooltip={tip(
        isRecording
          ? "Loop is unavailable while recording. Takes are linear"
          : hasRange
            ? "Loop selected range. Drag the top of the ruler to adjust it"
            : "Loop playback repeats when reaching the end. Drag the top of the ruler to loop a section",
      )}
      onClick={() => onChange(!on)}
    >
      {label ?? <Repeat size={16} aria-hidden="true" />}
    </button>
  );
}
