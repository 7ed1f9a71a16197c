// Two page-lifetime routines: the web audio context is resumed when the window comes back, and
// outside the desktop runtime a silent looping sound keeps the browser's audio output awake.
import { useEffect } from "react";
import { inDesktopShell } from "../bridge/shell";

let context: AudioContext | null = null;

// The playback engine registers the context it plays through.
export function registerAudioContext(ctx: AudioContext | null): void {
  context = ctx;
}

export function useResumeAudioOnReturn(): void {
  useEffect(() => {
    const resume = () => {
      if (document.visibilityState === "hidden") return;
      if (context && context.state !== "running") context.resume().catch(() => {});
    };
    document.addEventListener("visibilitychange", resume);
    window.addEventListener("focus", resume);
    return () => {
      document.removeEventListener("visibilitychange", resume);
      window.removeEventListener("focus", resume);
    };
  }, []);
}

// One second of 8-bit mono silence at 8000 samples per second, as a WAV file.
export function silentWav(): Uint8Array {
  const data = 8000;
  const bytes = new Uint8Array(44 + data);
  const view = new DataView(bytes.buffer);
  const ascii = (at: number, text: string) => [...text].forEach((c, i) => (bytes[at + i] = c.charCodeAt(0)));
  ascii(0, "RIFF");
  view.setUint32(4, 36 + data, true);
  ascii(8, "WAVE");
  ascii(12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, 8000, true);
  view.setUint32(28, 8000, true);
  view.setUint16(32, 1, true);
  view.setUint16(34, 8, true);
  ascii(36, "data");
  view.setUint32(40, data, true);
  bytes.fill(128, 44);
  return bytes;
}

let keepAliveUrl: string | null = null;

export function useKeepAliveAudio(): void {
  useEffect(() => {
    if (inDesktopShell() || typeof Audio === "undefined" || typeof URL.createObjectURL !== "function") return;
    keepAliveUrl ??= URL.createObjectURL(new Blob([silentWav() as BlobPart], { type: "audio/wav" }));
    const audio = new Audio(keepAliveUrl);
    audio.loop = true;
    audio.volume = 0.001;
    audio.preload = "auto";
    const play = () => {
      audio.play()?.catch?.(() => {});
    };
    window.addEventListener("click", play);
    window.addEventListener("keydown", play);
    return () => {
      window.removeEventListener("click", play);
      window.removeEventListener("keydown", play);
      audio.pause();
    };
  }, []);
}
