// What plays, reported to the operating system's media controls, and their presses back. A
// courtesy: nothing here lets a failure reach the caller, and outside the desktop it does nothing.
import { inDesktopShell, invoke, listen } from "../bridge/shell";

export function setNowPlaying(info: { title: string; durationSeconds: number }): void {
  if (!inDesktopShell()) return;
  invoke("media_set_now_playing", { title: info.title, artist: "Lumivox", durationSecs: info.durationSeconds }).catch(() => {});
}

export function setMediaPlayback(info: { state: "playing" | "paused" | "stopped"; positionSeconds: number }): void {
  if (!inDesktopShell()) return;
  invoke("media_set_playback", { state: info.state, positionSecs: info.positionSeconds }).catch(() => {});
}

export function clearMediaPlayback(): void {
  if (!inDesktopShell()) return;
  invoke("media_clear").catch(() => {});
}

export function onMediaControl(callback: (action: string) => void): () => void {
  if (!inDesktopShell()) return () => {};
  try {
    return listen("media://control", (payload) => {
      const action = payload && typeof payload === "object" && !Array.isArray(payload) ? payload.action : undefined;
      if (typeof action === "string") callback(action);
    });
  } catch {
    return () => {};
  }
}

export interface MediaTransport {
  toggle(): void;
  restart(): void;
  stop(): void;
}

// Maps a media-key action to the transport; "play" and "pause" toggle like the key itself.
export function applyMediaAction(action: string, controls: MediaTransport | null | undefined): void {
  if (!controls) return;
  if (action === "play" || action === "pause" || action === "toggle") controls.toggle();
  else if (action === "previous") controls.restart();
  else if (action === "stop") controls.stop();
}
