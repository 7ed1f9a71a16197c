// MIDI keyboards through the desktop back end: list the ports, open one with an event channel,
// switch monitoring, stop. Failures reach the caller.
import { Channel, invoke, listen } from "../bridge/shell";

export interface MidiPort {
  id: string;
  name: string;
}

export interface MidiInputEvent {
  kind: "noteOn" | "noteOff";
  note: number;
  velocity: number;
  deviceId: string;
  tsUs: number;
}

// What the back end answers while the JACK server its keyboards are on does not answer (it is
// stopped or hangs); they come back once it answers again.
export const MIDI_SERVICE_SILENT = "the JACK server is not answering";
// What the device lists and Record then say.
export const MIDI_SILENT_NOTE = "The JACK server is not responding, so its MIDI keyboards can't be listed. They appear here again once it responds.";
export const MIDI_SILENT_RECORD_REASON = "The JACK server is not responding. Record works again once it responds.";

// Whether a failed listing failed because the JACK server does not answer.
export function isMidiServiceSilent(error: unknown): boolean {
  return (error instanceof Error ? error.message : String(error)) === MIDI_SERVICE_SILENT;
}

export function listMidiInputs(): Promise<MidiPort[]> {
  return invoke<MidiPort[]>("midi_list_inputs");
}

// Each call opens its own channel: events arrive only at the newest handler.
export async function startMidiInput(portId: string, onEvent: (event: MidiInputEvent) => void, monitor = true): Promise<void> {
  const channel = new Channel<MidiInputEvent>();
  channel.onmessage = onEvent;
  try {
    await invoke("midi_start", { portId, onEvent: channel, monitor });
  } catch (error) {
    channel.close();
    throw error;
  }
}

export async function setMidiMonitoring(enabled: boolean): Promise<void> {
  await invoke("midi_set_monitoring", { enabled });
}

export async function stopMidiInput(): Promise<void> {
  await invoke("midi_stop");
}

export function onMidiDevicesChanged(callback: () => void): () => void {
  return listen("midi-devices-changed", () => callback());
}
