// What a device chooser shows for the chosen MIDI input: it, while the inputs list it; else the
// first entry ("Select a device…", or "No devices found"), as for no choice, never an empty box.
export function listedDevice(id: string | null, ports: { id: string }[]): string {
  return id && ports.some((p) => p.id === id) ? id : "";
}
