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
