// The recorder: keeps the chosen keyboard open, counts in, clicks the metronome, turns the
// take's events into notes live and commits the take when recording stops.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Note } from "../playback/projectTypes";
import * as midi from "../native/midiInput";
import { isMidiServiceSilent } from "../native/midiInput";
import { oneAtATime } from "../native/useMidiPorts";
import { BeatTimer, runCountIn, TakeBuilder, type BeatRange, type CountInBeat } from "./takeBuilder";

export type { BeatRange };
export type RecorderPhase = "idle" | "count-in" | "recording";

export interface TakeRecorderOptions {
  deviceId: string | null;
  tempoBpm: number;
  beatsPerBar: number;
  quartersPerBeat: number;
  countInBars: number;
  metronomeEnabled: boolean;
  metronomeVolume: number;
  metronomeClick(strong: boolean, volume: number): void;
  recordVelocityFromKeyboard: boolean;
  getStartBeat(): number;
  onPlayheadBeats(beat: number): void;
  onLiveNotes(notes: Note[], range: BeatRange): void;
  onCommitTake(notes: Note[], range: BeatRange): void;
  onMonoOverlap(): void;
  onDeviceLost(): void;
  midiClient?: Pick<typeof midi, "listMidiInputs" | "startMidiInput" | "setMidiMonitoring" | "stopMidiInput" | "onMidiDevicesChanged">;
}

const EARLY_MS = 90;

export function useTakeRecorder(options: TakeRecorderOptions) {
  const o = useRef(options);
  o.current = options;
  const client = options.midiClient ?? midi;
  const [phase, setPhase] = useState<RecorderPhase>("idle");
  const [countInBeat, setCountInBeat] = useState<CountInBeat | null>(null);
  // The chosen keyboard is missing from the inputs listed (pulled out): nothing would be recorded.
  const [deviceMissing, setDeviceMissing] = useState(false);
  const missing = useRef(false);
  const markMissing = (gone: boolean) => {
    missing.current = gone;
    setDeviceMissing(gone);
  };
  // The inputs cannot be listed because the JACK server does not answer: nothing would come in.
  const [serviceSilent, setServiceSilent] = useState(false);
  const silent = useRef(false);
  const markSilent = (on: boolean) => {
    silent.current = on;
    setServiceSilent(on);
  };
  const r = useRef({
    phase: "idle" as RecorderPhase,
    startBeat: 0,
    nominalStart: 0,
    acceptFrom: Infinity,
    accepting: false,
    builder: null as TakeBuilder | null,
    deviceAnchor: null as { tsUs: number; perf: number } | null,
    cancelCountIn: null as (() => void) | null,
    metronome: null as BeatTimer | null,
    playheadRaf: 0,
    playheadAnchor: null as { beat: number; perf: number } | null,
  });

  const setPhaseBoth = (p: RecorderPhase) => {
    r.current.phase = p;
    setPhase(p);
  };

  const deviceBeatNow = () => {
    const s = r.current;
    if (!s.builder || !s.deviceAnchor) return undefined;
    return s.builder.beatOf(s.deviceAnchor.tsUs + (performance.now() - s.deviceAnchor.perf) * 1000);
  };

  const currentRange = (): BeatRange => {
    const s = r.current;
    const anchor = s.playheadAnchor;
    const beat = anchor ? anchor.beat + ((performance.now() - anchor.perf) / 1000) * (o.current.tempoBpm / 60) : s.startBeat;
    return { startBeat: s.startBeat, endBeat: Math.max(s.startBeat, beat) };
  };

  const startPlayhead = (fromBeat: number) => {
    const s = r.current;
    if (s.playheadAnchor) return;
    s.playheadAnchor = { beat: fromBeat, perf: performance.now() };
    const step = () => {
      const a = s.playheadAnchor;
      if (!a) return;
      o.current.onPlayheadBeats(a.beat + ((performance.now() - a.perf) / 1000) * (o.current.tempoBpm / 60));
      s.playheadRaf = requestAnimationFrame(step);
    };
    s.playheadRaf = requestAnimationFrame(step);
  };

  const stopPlayhead = () => {
    cancelAnimationFrame(r.current.playheadRaf);
    r.current.playheadAnchor = null;
  };

  const onEvent = useCallback((e: midi.MidiInputEvent) => {
    const s = r.current;
    if (!s.accepting || performance.now() < s.acceptFrom) return;
    if (!s.builder) {
      const sinceStart = (performance.now() - s.nominalStart) * 1000;
      s.builder = new TakeBuilder({ ts0Us: e.tsUs - sinceStart, beat0: s.startBeat, tempoBpm: o.current.tempoBpm, useKeyVelocity: o.current.recordVelocityFromKeyboard });
      s.deviceAnchor = { tsUs: e.tsUs, perf: performance.now() };
    }
    if (e.kind === "noteOn") {
      if (s.builder.noteOn(e.note, e.velocity, e.tsUs)) o.current.onMonoOverlap();
    } else s.builder.noteOff(e.note, e.tsUs);
    o.current.onLiveNotes(s.builder.snapshot(s.builder.beatOf(e.tsUs)), currentRange());
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const beginRecording = () => {
    const s = r.current;
    setPhaseBoth("recording");
    setCountInBeat(null);
    if (!s.cancelCountIn) s.nominalStart = performance.now();
    s.cancelCountIn = null;
    s.accepting = true;
    s.acceptFrom = Math.min(s.acceptFrom, s.nominalStart - EARLY_MS);
    startPlayhead(s.startBeat);
    const opt = o.current;
    if (opt.metronomeEnabled) {
      const perBar = Math.max(1, opt.beatsPerBar);
      s.metronome = new BeatTimer(opt.tempoBpm / opt.quartersPerBeat, (i) => o.current.metronomeClick(i % perBar === 0, o.current.metronomeVolume));
      s.metronome.start();
    }
  };

  const startRecording = useCallback(() => {
    const s = r.current;
    const opt = o.current;
    if (!opt.deviceId || s.phase !== "idle" || missing.current || silent.current) return;
    s.startBeat = opt.getStartBeat();
    s.builder = null;
    s.deviceAnchor = null;
    s.acceptFrom = Infinity;
    client.setMidiMonitoring(true).catch(() => {});
    if (opt.countInBars > 0) {
      const length = opt.countInBars * Math.max(1, opt.beatsPerBar) * opt.quartersPerBeat;
      if (s.startBeat - length >= 0) startPlayhead(s.startBeat - length);
      s.nominalStart = performance.now() + (length * 60000) / Math.max(1, opt.tempoBpm);
      s.acceptFrom = s.nominalStart - EARLY_MS;
      s.accepting = true;
      setPhaseBoth("count-in");
      s.cancelCountIn = runCountIn(
        opt.countInBars,
        opt.beatsPerBar,
        opt.tempoBpm / opt.quartersPerBeat,
        (beat) => {
          setCountInBeat(beat);
          if (o.current.metronomeEnabled) o.current.metronomeClick(beat.strong, o.current.metronomeVolume);
        },
        () => beginRecording(),
      );
    } else beginRecording();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [client]);

  const reset = () => {
    const s = r.current;
    s.cancelCountIn?.();
    s.cancelCountIn = null;
    s.metronome?.stop();
    s.metronome = null;
    stopPlayhead();
    s.builder = null;
    s.deviceAnchor = null;
    s.accepting = false;
    setCountInBeat(null);
    setPhaseBoth("idle");
  };

  const stopRecording = useCallback(() => {
    const s = r.current;
    if (s.phase === "idle") return;
    s.accepting = false;
    client.setMidiMonitoring(false).catch(() => {});
    if (s.builder) o.current.onCommitTake(s.builder.finish(deviceBeatNow()), currentRange());
    reset();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [client]);

  // Keep the chosen keyboard open, and know whether the inputs list it (a list that cannot be
  // had leaves that as it was, but one the JACK server does not answer).
  useEffect(() => {
    const id = options.deviceId;
    markMissing(false);
    markSilent(false);
    if (!id) {
      client.stopMidiInput().catch(() => {});
      return;
    }
    let live = true;
    const unlisted = (error: unknown) => {
      if (live && isMidiServiceSilent(error)) markSilent(true);
    };
    client.startMidiInput(id, onEvent, r.current.phase !== "idle").catch(() => {});
    client
      .listMidiInputs()
      .then((ports) => {
        if (!live) return;
        markSilent(false);
        markMissing(!ports.some((p) => p.id === id));
      })
      .catch(unlisted);
    let timer: ReturnType<typeof setTimeout> | null = null;
    // One look at a time: changes told while one runs make one more after it.
    const look = oneAtATime(async () => {
      let ports: midi.MidiPort[];
      try {
        ports = await client.listMidiInputs();
      } catch (error) {
        unlisted(error);
        throw error;
      }
      if (!live) return;
      markSilent(false);
      const listed = ports.some((p) => p.id === id);
      markMissing(!listed);
      if (listed) await client.startMidiInput(id, onEvent, r.current.phase !== "idle").catch(() => {});
      else if (r.current.phase !== "idle") {
        stopRecording();
        o.current.onDeviceLost();
      }
    });
    const off = client.onMidiDevicesChanged(() => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(look, 150);
    });
    return () => {
      live = false;
      if (timer) clearTimeout(timer);
      off();
    };
  }, [options.deviceId, client, onEvent, stopRecording]);

  useEffect(
    () => () => {
      reset();
      client.stopMidiInput().catch(() => {});
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  return { phase, isRecording: phase !== "idle", countInBeat, deviceMissing, serviceSilent, startRecording, stopRecording };
}
