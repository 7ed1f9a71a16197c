// The record options: count-in, metronome and the MIDI input device. Inside the plug-in none of
// them applies (the phrase comes from the host's MIDI, as the host plays it); the popover says so.
import { Switch } from "../controls/Switch";
import { ThemedSelect } from "../instruments/ThemedSelect";
import { listedDevice } from "../native/listedDevice";
import { listMidiInputs, MIDI_SILENT_NOTE, type MidiPort } from "../native/midiInput";
import { useMidiPorts } from "../native/useMidiPorts";

export interface RecordOptionsProps {
  countInBars: number;
  setCountInBars(bars: number): void;
  recordMetronome: boolean;
  setRecordMetronome(on: boolean): void;
  midiInputDeviceId: string | null;
  setMidiInputDeviceId(id: string | null): void;
  listInputs?: () => Promise<MidiPort[]>;
}

export function RecordOptionsPopover(props: RecordOptionsProps) {
  const { ports, silent } = useMidiPorts(true, props.listInputs ?? listMidiInputs);
  return (
    <div role="dialog" aria-label="Record options" className="ts-record-options">
      <div className="ts-record-row">
        <span>Count-in</span>
        {[
          [0, "Off"],
          [1, "1 bar"],
          [2, "2 bars"],
        ].map(([v, label]) => (
          <button key={v} type="button" className="ts-record-choice" aria-pressed={props.countInBars === v} onClick={() => props.setCountInBars(v as number)}>
            {label}
          </button>
        ))}
      </div>
      <label className="ts-record-row">
        <span>Metronome</span>
        <Switch checked={props.recordMetronome} onChange={props.setRecordMetronome} />
      </label>
      <div className="ts-record-row">
        <span>MIDI input</span>
        <ThemedSelect
          aria-label="MIDI input device"
          data-testid="midi-input-select"
          value={listedDevice(props.midiInputDeviceId, ports)}
          onChange={(e) => props.setMidiInputDeviceId(e.target.value || null)}
        >
          <option value="">{ports.length ? "Select a device…" : "No devices found"}</option>
          {ports.map((p) => (
            <option key={p.id} value={p.id}>
              {p.name}
            </option>
          ))}
        </ThemedSelect>
      </div>
      {!ports.length && <p className="ts-record-note">{silent ? MIDI_SILENT_NOTE : "MIDI keyboards appear here automatically when plugged in."}</p>}
    </div>
  );
}

export const HOST_RECORD_NOTE =
  "Record takes the phrase from the host's MIDI into the plug-in, as the host plays it; the take ends when you stop it or the host stops.";

export function HostRecordOptions() {
  return (
    <div role="dialog" aria-label="Record options" className="ts-record-options" data-testid="host-record-options">
      <p className="ts-record-note">{HOST_RECORD_NOTE}</p>
    </div>
  );
}
