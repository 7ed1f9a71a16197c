// The transport bar as the workspace shows it: settings and project from their stores, the
// recorder on the chosen MIDI keyboard (inside the plug-in, on the host's MIDI), and the take
// committed into the melody as one step. Inside the plug-in the playhead also follows the host.
import { useEffect, useRef, useState } from "react";
import { useShallow } from "zustand/react/shallow";
import { playheadSeconds, setPlayheadSeconds, subscribePlayhead } from "../app/playhead";
import { publishAppEvent } from "../app/appEvents";
import { callPluginFunction, inDesktopShell, inPluginPanel, listenPlugin } from "../bridge/shell";
import { withCaptureSuspended } from "../app/history";
import { hostPlayheadSeconds, readHostTransport } from "../live/hostTransport";
import { editGestures } from "../piano-roll/storeApi";
import { meterOf, tempoOf, type Note } from "../playback/projectTypes";
import { melodyTrackId, projectState, useProjectStore } from "../project/projectStore";
import { MIDI_SILENT_RECORD_REASON } from "../native/midiInput";
import { HostRecordOptions, RecordOptionsPopover } from "../recording/RecordOptionsPopover";
import { commitTakeIntoProject } from "../recording/commitTake";
import { TakeBase } from "../recording/takeBase";
import { snapTakeStarts, takeSnapBeats, takeSpan } from "../recording/takeBuilder";
import { forgetTakeHeldAtOpen, takeHeldAtOpen } from "../recording/heldTake";
import { useHostCapture } from "../recording/useHostCapture";
import { useTakeRecorder, type BeatRange } from "../recording/useTakeRecorder";
import type { CountInBeat } from "../recording/takeBuilder";
import { useSettingsStore } from "../settings/settingsStore";
import { TransportBar, type TransportControls } from "./TransportBar";
import type { FitState } from "./transportFit";

// The status line explains a chord played into a take once a page: the badge says it each time.
let monoHintGiven = false;

// The registered controls, for the views that sound notes through the transport's engine.
export const transportControls: { current: TransportControls | null } = { current: null };

export interface TransportSlotProps {
  helpModeEnabled: boolean;
  onRegisterControls(controls: TransportControls): void;
  onRegisterRecording(recording: { active: boolean; stop(): void }): void;
  onStatus(text: string): void;
  // A hint in the status line, set apart from the plain messages.
  onHint?(text: string): void;
  onError(text: string | null): void;
  onSoundsLoadingChange?(loading: boolean): void;
  onPlayStateChange?(playing: boolean, startSeconds?: number): void;
  // Inside the plug-in: whether the host's transport rolls, told when that changes.
  onHostRollChange?(rolling: boolean): void;
  hostRolling?: boolean;
  // The beat the recording counts in on, told at each beat; none once the take begins or stops.
  onCountInBeat?(beat: CountInBeat | null): void;
  // The calls to action at the bar's right end, and what of them its fold moves into its menu.
  hasClear?: boolean;
  hasDice?: boolean;
  renderRight?(fit: FitState): React.ReactNode;
  renderOverflow?(fit: FitState): React.ReactNode;
}

export function TransportSlot(props: TransportSlotProps) {
  const s = useSettingsStore(
    useShallow((x) => ({
      loopPlayback: x.loopPlayback,
      setLoopPlayback: x.setLoopPlayback,
      playbackMetronome: x.playbackMetronome,
      metronomeVolume: x.metronomeVolume,
      masterVolume: x.masterVolume,
      setMasterVolume: x.setMasterVolume,
      transportShowSixteenths: x.transportShowSixteenths,
      transportTimeDisplay: x.transportTimeDisplay,
      setTransportTimeDisplay: x.setTransportTimeDisplay,
      midiInputDeviceId: x.midiInputDeviceId,
      setMidiInputDeviceId: x.setMidiInputDeviceId,
      countInBars: x.countInBars,
      setCountInBars: x.setCountInBars,
      recordMetronome: x.recordMetronome,
      setRecordMetronome: x.setRecordMetronome,
      recordVelocityFromKeyboard: x.recordVelocityFromKeyboard,
      defaultSnapGrid: x.defaultSnapGrid,
    })),
  );
  const project = useProjectStore((x) => x.project);
  const replacement = useProjectStore((x) => x.replacement);
  const [playhead, setPlayhead] = useState(playheadSeconds());
  useEffect(() => subscribePlayhead(setPlayhead), []);
  const controls = useRef<TransportControls | null>(null);
  const takeBase = useRef(new TakeBase());
  const [overlapHint, setOverlapHint] = useState(false);
  // "Snap to grid" belongs to the take's melody: offered for the project as the take left it, it
  // goes when that project is replaced (by `replacement`), a new take starts or it snaps.
  const [snapFor, setSnapFor] = useState<number | null>(null);
  const showSnap = snapFor !== null && snapFor === replacement;
  const hintTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const meter = meterOf(project.timeSignature);
  const tempo = tempoOf(project);

  const melodyNow = () => {
    const st = projectState();
    return st.project.tracks.find((t) => t.id === melodyTrackId(st.project.tracks))?.notes ?? [];
  };
  const setMelody = (notes: Note[]) => {
    const st = projectState();
    st.setNotes(melodyTrackId(st.project.tracks), notes);
  };

  // Over the melody as it stands when the take lands; the notice of what it could not keep.
  const commitTake = (notes: Note[], ranges: BeatRange[]) => {
    const base = takeBase.current.melody(melodyNow());
    if (!notes.length) {
      if (base !== melodyNow()) setMelody(base);
      return null;
    }
    const notice = commitTakeIntoProject(base, notes, ranges);
    setSnapFor(projectState().replacement);
    return notice;
  };

  const inPlugin = inPluginPanel();
  const recorder = useTakeRecorder({
    deviceId: inDesktopShell() && !inPlugin ? s.midiInputDeviceId : null,
    tempoBpm: tempo,
    beatsPerBar: meter.numerator,
    quartersPerBeat: meter.beatUnit,
    countInBars: s.countInBars,
    metronomeEnabled: s.recordMetronome,
    metronomeVolume: s.metronomeVolume / 100,
    metronomeClick: (strong, volume) => controls.current?.metronomeClick(strong, volume),
    recordVelocityFromKeyboard: s.recordVelocityFromKeyboard,
    getStartBeat: () => (playheadSeconds() * tempoOf(projectState().project)) / 60,
    onPlayheadBeats: (beat) => setPlayheadSeconds((beat * 60) / tempoOf(projectState().project)),
    // A take holds an edit gesture open, so the live notes make no history of their own and
    // the committed take is one step.
    onLiveNotes: (notes, range) => setMelody(takeBase.current.show(melodyNow(), notes, range.startBeat)),
    // Replaced up to the take's last note, not to where Stop was pressed.
    onCommitTake: (notes, range) => {
      const notice = commitTake(notes, [takeSpan(notes, range.startBeat)]);
      if (notice) props.onError(notice);
    },
    onMonoOverlap: () => {
      if (!monoHintGiven) {
        monoHintGiven = true;
        props.onHint?.("Chords become one melody note. We keep the top note.");
      }
      setOverlapHint(true);
      if (hintTimer.current) clearTimeout(hintTimer.current);
      hintTimer.current = setTimeout(() => setOverlapHint(false), 4000);
    },
    onDeviceLost: () => props.onError("MIDI device disconnected. The take was stopped, and what you played was kept"),
  });

  // The host's take arrives whole when recording stops, so it needs no gesture: one step.
  const [heldAtOpen] = useState(takeHeldAtOpen);
  useEffect(forgetTakeHeldAtOpen, []);
  const hostCapture = useHostCapture({
    enabled: inPlugin,
    held: heldAtOpen,
    recordVelocityFromKeyboard: s.recordVelocityFromKeyboard,
    takeStart: () => {
      const tempoBpm = tempoOf(projectState().project);
      return { tempoBpm, startBeat: (playheadSeconds() * tempoBpm) / 60 };
    },
    call: callPluginFunction,
    listen: listenPlugin,
    onCommitTake: (notes, ranges) => {
      let notice: string | null = null;
      withCaptureSuspended(() => void (notice = commitTake(notes, ranges)));
      return notice;
    },
    onError: (text) => props.onError(text),
  });
  const isRecording = inPlugin ? hostCapture.isRecording : recorder.isRecording;
  const stopRecording = inPlugin ? hostCapture.stop : recorder.stopRecording;

  // The host's position moves the playhead while the panel's own playback is not running.
  const panelPlaying = useRef(false);
  const hostRolling = useRef(false);
  const onHostRollChange = useRef(props.onHostRollChange);
  onHostRollChange.current = props.onHostRollChange;
  useEffect(() => {
    if (!inPlugin) return;
    return listenPlugin("cwHostTransport", (payload) => {
      const t = readHostTransport(payload);
      if (!t) return;
      if (t.playing !== hostRolling.current) {
        hostRolling.current = t.playing;
        onHostRollChange.current?.(t.playing);
      }
      if (!panelPlaying.current) setPlayheadSeconds(hostPlayheadSeconds(t, tempoOf(projectState().project)));
    });
  }, [inPlugin]);
  const onPlayStateChange = (playing: boolean, startSeconds?: number) => {
    panelPlaying.current = playing;
    props.onPlayStateChange?.(playing, startSeconds);
  };

  const holding = useRef(false);
  useEffect(() => {
    if (recorder.isRecording || !holding.current) return;
    holding.current = false;
    editGestures.endEditGesture();
  }, [recorder.isRecording]);
  useEffect(
    () => () => {
      if (holding.current) editGestures.endEditGesture();
    },
    [],
  );

  const countInBeat = recorder.phase === "count-in" ? recorder.countInBeat : null;
  const onCountInBeat = useRef(props.onCountInBeat);
  onCountInBeat.current = props.onCountInBeat;
  useEffect(() => onCountInBeat.current?.(countInBeat), [countInBeat]);
  useEffect(() => () => onCountInBeat.current?.(null), []);

  useEffect(() => {
    props.onRegisterRecording({
      active: isRecording,
      stop: () => void stopRecording(),
    });
  }, [isRecording, stopRecording, props]);

  const toggleRecord = () => {
    if (isRecording) return void stopRecording();
    setSnapFor(null);
    takeBase.current = new TakeBase();
    // Playback pauses where it stands: the take starts at the playhead, which a stop would move
    // to bar 1.
    if (panelPlaying.current) controls.current?.toggle();
    if (inPlugin) return void hostCapture.start();
    if (!holding.current) {
      holding.current = true;
      editGestures.beginEditGesture();
    }
    recorder.startRecording();
  };

  // One undoable edit of the melody's starts, offered once after each take.
  const snapRecording = () => {
    const st = projectState();
    if (snapFor !== st.replacement) return setSnapFor(null);
    const melodyId = melodyTrackId(st.project.tracks);
    const notes = st.project.tracks.find((t) => t.id === melodyId)?.notes ?? [];
    st.setNotes(melodyId, snapTakeStarts(notes, takeSnapBeats(s.defaultSnapGrid)));
    setSnapFor(null);
  };

  return (
    <TransportBar
      store={useProjectStore}
      gestures={editGestures}
      settings={s}
      playheadSeconds={playhead}
      hasNotes={project.tracks.some((t) => t.notes.length > 0)}
      helpModeEnabled={props.helpModeEnabled}
      hostRolling={props.hostRolling}
      isRecording={isRecording}
      // A keyboard chosen but pulled out is no keyboard to record from, nor one on a JACK server
      // that does not answer.
      canRecord={inPlugin || (inDesktopShell() && !!s.midiInputDeviceId && !recorder.deviceMissing && !recorder.serviceSilent)}
      recordDisabledReason={
        !inDesktopShell()
          ? "MIDI recording is available in the desktop app"
          : recorder.serviceSilent
            ? MIDI_SILENT_RECORD_REASON
            : "Choose a MIDI input device in record options or Settings"
      }
      onSoundsLoadingChange={props.onSoundsLoadingChange}
      showMonoOverlapHint={overlapHint}
      showSnap={showSnap}
      onSnapRecording={snapRecording}
      onPositionChange={setPlayheadSeconds}
      onPlayStateChange={onPlayStateChange}
      onStatusChange={props.onStatus}
      onError={props.onError}
      onRegisterControls={(c) => {
        controls.current = c;
        transportControls.current = c;
        props.onRegisterControls(c);
      }}
      onToggleRecord={toggleRecord}
      publishAppEvent={publishAppEvent}
      hasClear={props.hasClear}
      hasDice={props.hasDice}
      renderRight={props.renderRight}
      renderOverflow={props.renderOverflow}
      renderRecordOptions={() =>
        inPlugin ? (
          <HostRecordOptions />
        ) : (
          <RecordOptionsPopover
            countInBars={s.countInBars}
            setCountInBars={s.setCountInBars}
            recordMetronome={s.recordMetronome}
            setRecordMetronome={s.setRecordMetronome}
            midiInputDeviceId={s.midiInputDeviceId}
            setMidiInputDeviceId={s.setMidiInputDeviceId}
          />
        )
      }
    />
  );
}
