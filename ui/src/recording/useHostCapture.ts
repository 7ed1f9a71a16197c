// Record inside the plug-in: the host's MIDI input is the keyboard. Record arms the plug-in's
// capture (cwSetArmed, with the project's tempo and the playhead's beat, where the plug-in counts
// a take the host gives no beats for); when recording stops, by the user or because the host
// stopped rolling, the captured phrase (cwGetCapturedPhrase) becomes a take, committed as the
// desktop commits one, and a notice says what a take too long or too fast for the plug-in is
// without.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Note } from "../playback/projectTypes";
import { readHostTransport } from "../live/hostTransport";
import { capturedTakeNotice, takeFromCapturedPhrase, takeStartBeat } from "./capturedTake";
import { takeSpan } from "./takeBuilder";
import type { BeatRange } from "./useTakeRecorder";

// How long the host stands after rolling before the take ends.
export const HOST_STOP_MS = 400;

export interface HostCaptureOptions {
  enabled: boolean;
  recordVelocityFromKeyboard: boolean;
  // The project's tempo and the playhead's beat as Record is pressed.
  takeStart(): { tempoBpm: number; startBeat: number };
  call(name: string, ...params: unknown[]): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  // The take and the stretches it replaces the melody in; the notice of what the melody could not
  // keep of it, or null.
  onCommitTake(notes: Note[], ranges: BeatRange[]): string | null;
  onError(text: string): void;
}

export function useHostCapture(options: HostCaptureOptions) {
  const o = useRef(options);
  o.current = options;
  const [isRecording, setRecording] = useState(false);
  const r = useRef({ armed: false, rolledFrom: undefined as number | undefined, rolling: false });

  // The host's stop, pending while it may yet roll on; a take that ends or starts meanwhile is
  // not the one it would end.
  const stopTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  // The plug-in's calls of one take's start or stop, each after the last has been answered:
  // arming empties the capture, so a Record pressed while the last take is still on its way
  // would take its notes from it.
  const turn = useRef<Promise<void>>(Promise.resolve());
  const inTurn = (work: () => Promise<void>) => (turn.current = turn.current.then(work));

  const stop = useCallback(async () => {
    const s = r.current;
    clearTimeout(stopTimer.current);
    if (!s.armed) return;
    s.armed = false;
    setRecording(false);
    const { rolledFrom } = s;
    await inTurn(async () => {
      const { call } = o.current;
      try {
        await call("cwSetArmed", false);
        const take = takeFromCapturedPhrase(await call("cwGetCapturedPhrase"), o.current.recordVelocityFromKeyboard);
        const { notes } = take;
        // Where the plug-in says which stretches the host rolled over, those alone: a relocation
        // forward leaves the melody it skipped.
        const kept = o.current.onCommitTake(notes, take.ranges.length ? take.ranges : [takeSpan(notes, takeStartBeat(notes, rolledFrom))]);
        const notice = [capturedTakeNotice(take), kept].filter(Boolean).join(" ");
        if (notice) o.current.onError(notice);
      } catch {
        o.current.onError("The notes played in the host could not be taken from the plug-in.");
      }
    });
  }, []);

  const start = useCallback(async () => {
    const s = r.current;
    if (s.armed || !o.current.enabled) return;
    clearTimeout(stopTimer.current);
    s.armed = true;
    s.rolledFrom = undefined;
    s.rolling = false;
    setRecording(true);
    const { tempoBpm, startBeat } = o.current.takeStart();
    await inTurn(() => o.current.call("cwSetArmed", true, tempoBpm, startBeat).then(() => {}, () => {}));
  }, []);

  // The transport reaches the panel while capture is armed: a host that stops after rolling, and
  // stays stopped, ends the take. Hosts stand for a moment as they relocate while rolling.
  useEffect(() => {
    if (!options.enabled) return;
    const unlisten = o.current.listen("cwHostTransport", (payload) => {
      const s = r.current;
      const t = readHostTransport(payload);
      if (!s.armed || !t) return;
      clearTimeout(stopTimer.current);
      if (t.playing) {
        s.rolling = true;
        s.rolledFrom ??= t.beats;
      } else if (s.rolling) {
        stopTimer.current = setTimeout(() => void stop(), HOST_STOP_MS);
      }
    });
    return () => {
      clearTimeout(stopTimer.current);
      unlisten();
    };
  }, [options.enabled, stop]);

  // A panel that goes away while armed leaves the capture off.
  useEffect(
    () => () => {
      if (r.current.armed) void inTurn(() => o.current.call("cwSetArmed", false).then(() => {}, () => {}));
    },
    [],
  );

  return { isRecording, start, stop };
}
