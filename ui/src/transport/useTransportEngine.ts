// The playback engine the transport bar owns: made again when the instrument changes, told the
// master volume and the click, and warmed up by any click or key press so the first play starts
// promptly. An engine that stops by itself (the sound output changed) ends the run.
import { useEffect, useRef, type MutableRefObject } from "react";
import { createPlaybackEngine } from "../playback/createPlaybackEngine";
import type { PlaybackEngine } from "../playback/playbackEngine";
import { playheadSeconds } from "../app/playhead";
import { clearMediaPlayback, setMediaPlayback } from "../native/mediaBridge";
import { rebuiltMessage } from "./transportLogic";
import type { TransportBarProps, TransportSettings } from "./TransportBar";
import type { RunState } from "./usePlaybackRun";

export function useTransportEngine(
  live: MutableRefObject<TransportBarProps>,
  run: MutableRefObject<RunState>,
  setPlaying: (playing: boolean) => void,
  selectedInstrument: string,
  settings: TransportSettings,
): MutableRefObject<PlaybackEngine | null> {
  const engineRef = useRef<PlaybackEngine | null>(null);

  useEffect(() => {
    const engine = (live.current.createEngine ?? createPlaybackEngine)();
    engineRef.current = engine;
    engine.setMasterVolume(live.current.settings.masterVolume);
    engine.setStoppedListener?.((reason) => {
      if (engineRef.current !== engine || !run.current.playing) return;
      run.current.playing = false;
      cancelAnimationFrame(run.current.raf);
      setPlaying(false);
      live.current.onPlayStateChange?.(false);
      live.current.onError?.(rebuiltMessage(reason));
      setMediaPlayback({ state: "paused", positionSeconds: playheadSeconds() });
    });
    engine.warmUp(selectedInstrument).catch(() => {});
    if (engine.soundsReady) {
      live.current.onSoundsLoadingChange?.(true);
      engine
        .soundsReady()
        .catch(() => {})
        .finally(() => engineRef.current === engine && live.current.onSoundsLoadingChange?.(false));
    }
    return () => {
      live.current.onSoundsLoadingChange?.(false);
      cancelAnimationFrame(run.current.raf);
      // A new instrument's engine starts stopped: the root hears that the run ended, or it would
      // go on thinking it plays (Record would then start it again instead of pausing it).
      if (run.current.playing) {
        run.current.playing = false;
        setPlaying(false);
        live.current.onPlayStateChange?.(false);
      }
      engine.dispose();
      if (engineRef.current === engine) engineRef.current = null;
    };
  }, [selectedInstrument]);

  useEffect(() => engineRef.current?.setMasterVolume(settings.masterVolume), [settings.masterVolume]);
  useEffect(() => engineRef.current?.setPlaybackClick(settings.playbackMetronome), [settings.playbackMetronome]);
  useEffect(() => () => clearMediaPlayback(), []);

  useEffect(() => {
    const warm = () =>
      engineRef.current
        ?.warmUp(live.current.store.getState().selectedInstrument)
        .then(() => live.current.onEngineReady?.(true))
        .catch(() => {});
    window.addEventListener("pointerdown", warm, true);
    window.addEventListener("keydown", warm, true);
    return () => {
      window.removeEventListener("pointerdown", warm, true);
      window.removeEventListener("keydown", warm, true);
    };
  }, []);

  return engineRef;
}
