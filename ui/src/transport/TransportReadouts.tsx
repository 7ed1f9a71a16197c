// The bar's readouts: the position (bars and beats or clock time, a click switches), the tempo
// (a button that edits or drags, a tap button), the meter with its list of choices and the chord
// at the playhead; the narrowest bar folds the tempo and the meter into its "…" menu
// (TempoAndMeter there).
import type { ReactNode } from "react";
import type { TempoControls } from "./useTempoControls";

const METERS: [number, number][] = [
  [4, 4],
  [3, 4],
  [2, 4],
  [6, 8],
  [2, 2],
];

type Tip = (text: string) => string | undefined;

export interface TransportReadoutsProps {
  playing: boolean;
  mode: "bars" | "time";
  readout: string;
  tempo: number;
  tempoControls: TempoControls;
  meter: [number, number];
  meterOpen: boolean;
  tip: Tip;
  onSwitchMode(): void;
  onToggleMeter(): void;
  onPickMeter(meter: [number, number]): void;
  chord: ReactNode;
  folded?: boolean;
}

export function TransportReadouts(p: TransportReadoutsProps) {
  const { mode, tip } = p;
  return (
    <div className="ts-readouts" data-fit-segment="readouts" data-readouts-group="">
      <button
        type="button"
        className={`ts-position${p.playing ? " is-playing" : ""}`}
        data-testid="transport-position"
        aria-label={mode === "bars" ? "Position in bars and beats. Click to show clock time" : "Position in clock time. Click to show bars and beats"}
        data-tooltip={tip("Click to switch between bars and time")}
        onClick={p.onSwitchMode}
      >
        <span className="ts-caption">{mode === "bars" ? "Pos" : "Time"}</span>
        <span className="ts-value">{p.readout}</span>
      </button>
      {!p.folded && <TempoAndMeter {...p} />}
      {p.chord}
    </div>
  );
}

export function TempoAndMeter(p: Pick<TransportReadoutsProps, "tempo" | "tempoControls" | "meter" | "meterOpen" | "tip" | "onToggleMeter" | "onPickMeter">) {
  return (
    <>
      <TempoField tempo={p.tempo} controls={p.tempoControls} tip={p.tip} />
      <MeterPicker meter={p.meter} open={p.meterOpen} tip={p.tip} onToggle={p.onToggleMeter} onPick={p.onPickMeter} />
    </>
  );
}

function TempoField({ tempo, controls, tip }: { tempo: number; controls: TempoControls; tip: Tip }) {
  const { tempoEdit, setTempoEdit, commitTempo } = controls;
  return (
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
          data-tooltip={tip("Click to edit, drag up/down to adjust")}
          onMouseDown={controls.onTempoMouseDown}
          onKeyDown={(e) => e.key === "Enter" && setTempoEdit(String(tempo))}
        >
          {tempo}
        </button>
      )}
      <span className="ts-caption">BPM</span>
      <button type="button" aria-label="Tap tempo" aria-keyshortcuts="T" data-tooltip={tip("Tap in time to set the tempo (T)")} onClick={controls.tap}>
        Tap
      </button>
    </span>
  );
}

interface MeterPickerProps {
  meter: [number, number];
  open: boolean;
  tip: Tip;
  onToggle(): void;
  onPick(meter: [number, number]): void;
}

function MeterPicker({ meter: [n, d], open, tip, onToggle, onPick }: MeterPickerProps) {
  return (
    <span className="ts-meter">
      <button type="button" data-tooltip={tip("Click to change time signature")} onClick={onToggle}>
        {n}/{d}
      </button>
      <span className="ts-caption">Meter</span>
      {open && (
        <div role="listbox" aria-label="Select time signature" className="ts-meter-list">
          {METERS.map((m) => (
            <button key={m.join("/")} type="button" role="option" aria-selected={m[0] === n && m[1] === d} onClick={() => onPick(m)}>
              {m[0]}/{m[1]}
            </button>
          ))}
        </div>
      )}
    </span>
  );
}
