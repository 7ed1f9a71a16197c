// The transport's controls for the keys, the media keys and the tour, registered by the
// transport bar once it exists.
export interface PlaybackControls {
  toggle(): void;
  restart(): void;
  stop(): void;
}

export const playback: { controls: PlaybackControls | null; recording: { active: boolean; stop(): void } | null } = { controls: null, recording: null };
