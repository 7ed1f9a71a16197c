// The host's transport as the plug-in tells the panel (the cwHostTransport event): whether the
// host rolls and where it stands, in beats from the host's beat 0, which is the panel's bar 1.
export interface HostTransport {
  playing: boolean;
  beats: number;
}

// The event's value, or null when it is not one the plug-in sends.
export function readHostTransport(payload: unknown): HostTransport | null {
  if (!payload || typeof payload !== "object") return null;
  const { playing, beats } = payload as { playing?: unknown; beats?: unknown };
  if (typeof playing !== "boolean" || typeof beats !== "number" || !Number.isFinite(beats)) return null;
  return { playing, beats };
}

// The panel's playhead, in seconds at the project's tempo, for a host position (a count-in
// before beat 0 holds the playhead at the start).
export function hostPlayheadSeconds(transport: HostTransport, tempoBpm: number): number {
  return (Math.max(0, transport.beats) * 60) / tempoBpm;
}
