// The MIDI input ports for a device list while it is shown: listed once, then again after each
// change the back end tells. Changes come in bursts (a hub of keyboards, a sound server that
// restarts), so the lists are made one at a time: changes told while one runs ask for one more
// after it, which lists what is there by then. A failed listing counts as no ports, and tells
// whether it failed because the JACK server does not answer (`silent`), which the lists then say.
import { useEffect, useState } from "react";
import { isMidiServiceSilent, listMidiInputs, onMidiDevicesChanged, type MidiPort } from "./midiInput";

// Runs `task` at each call, never two at once: the calls that come while it runs are answered by
// a single run after it.
export function oneAtATime(task: () => Promise<unknown>): () => void {
  let running = false;
  let again = false;
  const run = () => {
    if (running) {
      again = true;
      return;
    }
    running = true;
    again = false;
    void task()
      .catch(() => {})
      .finally(() => {
        running = false;
        if (again) run();
      });
  };
  return run;
}

export interface MidiPortList {
  ports: MidiPort[];
  silent: boolean;
}

const NO_PORTS: MidiPortList = { ports: [], silent: false };

export function useMidiPorts(
  shown: boolean,
  list: () => Promise<MidiPort[]> = listMidiInputs,
  onChanged: (listener: () => void) => () => void = onMidiDevicesChanged,
): MidiPortList {
  const [ports, setPorts] = useState<MidiPortList>(NO_PORTS);
  useEffect(() => {
    if (!shown) return;
    let live = true;
    const refresh = oneAtATime(() =>
      list().then(
        (got) => live && setPorts({ ports: got, silent: false }),
        (error) => live && setPorts({ ports: [], silent: isMidiServiceSilent(error) }),
      ),
    );
    refresh();
    let off = () => {};
    try {
      off = onChanged(refresh);
    } catch {
      // No back end: the list stays as it is.
    }
    return () => {
      live = false;
      off();
    };
  }, [shown, list, onChanged]);
  return ports;
}
