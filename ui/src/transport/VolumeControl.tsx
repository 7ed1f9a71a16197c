// The master volume slider; while it is held, the percentage shows beside it. The held flag is
// the bar's, so it survives the slider moving into the overflow popover.
import { Volume2, VolumeX } from "lucide-react";

export interface VolumeControlProps {
  percent: number;
  held: boolean;
  tip(text: string): string | undefined;
  onHeldChange(held: boolean): void;
  onChange(volume: number): void;
}

export function VolumeControl({ percent, held, tip, onHeldChange, onChange }: VolumeControlProps) {
  return (
    <div className="ts-volume" data-fit-segment="volume">
      <span data-tooltip={tip("Master volume")} aria-hidden="true" className="ts-volume-icon">
        {percent === 0 ? <VolumeX size={16} /> : <Volume2 size={16} />}
      </span>
      <input
        type="range"
        min={0}
        max={100}
        value={percent}
        aria-label="Master volume"
        data-tooltip={tip("Master volume. Double-click to reset")}
        onChange={(e) => onChange(Number(e.target.value) / 100)}
        onDoubleClick={() => onChange(1)}
        onPointerDown={() => onHeldChange(true)}
        onPointerUp={() => onHeldChange(false)}
      />
      {held && <span className="ts-volume-readout">{percent}%</span>}
    </div>
  );
}
