// The sound test: in the desktop application through the native audio engine, in a browser
// through the page's own audio.
import type { CommandName } from "../bridge/shell";

export interface TestSoundContext {
  desktop: boolean;
  invoke: <T>(command: CommandName, args?: Record<string, unknown>) => Promise<T>;
  onStatus: (text: string) => void;
  onError: (text: string) => void;
}

const A5 = 81;

export async function testSound(context: TestSoundContext): Promise<void> {
  try {
    if (context.desktop) {
      await context.invoke("audio_init");
      await context.invoke("audio_test_tone");
    } else {
      const AudioContextClass = window.AudioContext ?? (window as unknown as { webkitAudioContext: typeof AudioContext }).webkitAudioContext;
      const audio = new AudioContextClass();
      await audio.resume();
      const oscillator = audio.createOscillator();
      const gain = audio.createGain();
      oscillator.frequency.value = 440 * 2 ** ((A5 - 69) / 12);
      gain.gain.value = 0.5;
      oscillator.connect(gain).connect(audio.destination);
      // An eighth note at 120 beats per minute.
      oscillator.start();
      oscillator.stop(audio.currentTime + 0.25);
    }
    context.onStatus("Audio test successful");
  } catch (error) {
    context.onError(error instanceof Error && error.message ? error.message : "Unable to play test sound.");
  }
}
