// The score view: the shown tracks engraved as sheet music, with the drawn notes selectable by
// mouse and keyboard, editable where the view allows it, read out to screen readers, and the
// playhead over the staff. The drawing, the selection, the pointer, the keys and the playhead are
// kept by the hooks beside it; this component lays the paper out.
import { useMemo, useRef, useState } from "react";
import { deriveNotationKey, type ChordSegment, type NotationKey } from "../../music";
import { parseMeter } from "../quantize";
import type { ScoreNote } from "../types";
import { KEY_HELP, KEY_HELP_EDITABLE, readingOrder, summaryText, warningsText, type ViewNote } from "./notation";
import { NoteList } from "./NoteList";
import { ScoreNotices } from "./ScoreNotices";
import { ScorePlayhead } from "./ScorePlayhead";
import { shownTracks, viewNotesOf } from "./scoreModel";
import type { ScoreView } from "./scoreView";
import { useEngravedScore } from "./useEngravedScore";
import { useNoteMarks } from "./useNoteMarks";
import { useScoreKeyboard } from "./useScoreKeyboard";
import { useScorePointer } from "./useScorePointer";
import { useScoreSelection } from "./useScoreSelection";
import { VoiceLegend } from "./VoiceLegend";
import "./notation.css";

export interface ViewTrack {
  id: string;
  name: string;
  type: string;
  visible?: boolean;
  instrument?: string;
  muted?: boolean;
  solo?: boolean;
  generatedBy?: string;
  chordTimeline?: ChordSegment[];
  notes: (ScoreNote & { velocity?: number })[];
}

export interface ViewProject {
  tracks: ViewTrack[];
  tempo: number;
  timeSignature: [number, number];
  key?: string | null;
  scale?: string | null;
}

export interface NotationViewProps {
  project: ViewProject;
  excludedTrackIds?: string[];
  onSelectionChange?: (notes: { trackId: string; index: number }[]) => void;
  editable?: boolean;
  grid?: number;
  onSeek?: (seconds: number) => void;
  // Else the shared transport position.
  playheadSeconds?: number;
  isPlaying?: boolean;
  // The project's batch note setter.
  onSetTrackNotes?: (changes: { trackId: string; notes: ViewTrack["notes"] }[]) => void;
  onPreviewNote?: (pitch: number, instrument?: string) => void;
  // The project store's copy of note references and its paste at a beat.
  onCopyNotes?: (notes: { trackId: string; index: number }[]) => void;
  onPasteAt?: (trackId: string, beat: number) => void;
  selectedTrackId?: string | null;
  // Each voice's notes in its track's colour, as the piano roll draws them.
  colorByVoice?: boolean;
}

export default function NotationView(props: NotationViewProps) {
  const { project, editable = false, grid = 0.125 } = props;
  const paperRef = useRef<HTMLDivElement>(null);
  const scoreRef = useRef<HTMLDivElement>(null);
  const wrapRef = useRef<HTMLDivElement>(null);
  const [inputMode, setInputMode] = useState(false);
  const [inputLength, setInputLength] = useState(1);

  const excluded = (props.excludedTrackIds ?? []).join("\n");
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const shown = useMemo(() => shownTracks(project, excluded ? excluded.split("\n") : []), [project.tracks, excluded]);
  const meterText = `${project.timeSignature[0]}/${project.timeSignature[1]}`;
  const key: NotationKey | undefined = useMemo(() => deriveNotationKey(project.key ?? undefined, project.scale ?? undefined), [project.key, project.scale]);
  const viewNotes: ViewNote[] = useMemo(() => viewNotesOf(shown), [shown]);
  const voices = useMemo(() => shown.map((t) => viewNotes.filter((n) => n.trackId === t.id)), [shown, viewNotes]);

  const { render, drawFailed, drawing } = useEngravedScore(scoreRef, paperRef, voices, meterText, key, project.tempo);
  const ordered = useMemo(() => readingOrder(viewNotes.filter((n) => render?.facts.has(n.ref))), [viewNotes, render]);
  const byRef = useMemo(() => new Map(viewNotes.map((n) => [n.ref, n])), [viewNotes]);
  const sel = useScoreSelection(render, byRef, key, props.onSelectionChange);
  useNoteMarks(scoreRef, render, project.tracks, props.colorByVoice === true, sel.selection);

  const view: ScoreView = {
    props,
    project,
    editable,
    grid,
    key,
    shown,
    render,
    byRef,
    ordered,
    scoreRef,
    sel,
    input: { on: inputMode, setOn: setInputMode, length: inputLength, setLength: setInputLength },
  };
  const { marquee, dragging, handlers } = useScorePointer(view);
  const onKeyDown = useScoreKeyboard(view);

  const meter = parseMeter(meterText) ?? [4, 4];
  const summary = summaryText(render ? { bars: render.barCount, key, meter, tempo: project.tempo, notes: render.noteCount, voices: voices.length } : null);
  const empty = !voices.length;
  return (
    <div className="nv-root" data-testid="notation-view">
      <div
        ref={paperRef}
        className={`nv-paper${editable ? " nv-editable" : ""}${inputMode ? " nv-input" : ""}${dragging ? " nv-dragging" : ""}`}
        tabIndex={0}
        role={editable ? "application" : "group"}
        aria-label="Score"
        aria-roledescription="sheet music"
        aria-describedby="nv-summary nv-keyhelp"
        onClick={handlers.onClick}
        onPointerDown={handlers.onPointerDown}
        onPointerMove={handlers.onPointerMove}
        onPointerUp={handlers.onPointerUp}
        onKeyDown={onKeyDown}
        data-testid="notation-paper"
      >
        <ScoreNotices inputMode={inputMode} inputLength={inputLength} notice={sel.notice} empty={empty} drawFailed={drawFailed} drawing={drawing} />
        {props.colorByVoice === true && shown.length > 0 && <VoiceLegend shown={shown} projectTracks={project.tracks} />}
        <div ref={wrapRef} className="nv-score-wrap">
          <div ref={scoreRef} className="nv-score" data-testid="notation-score" />
          {marquee && <div className="nv-marquee" style={marquee} data-testid="notation-marquee" />}
          <ScorePlayhead paperRef={paperRef} wrapRef={wrapRef} render={render} seconds={props.playheadSeconds} tempo={project.tempo} isPlaying={props.isPlaying} />
          <NoteList ordered={ordered} render={render} selection={sel.selection} focus={sel.focus} textOf={sel.textOf} />
        </div>
      </div>
      {render && render.warnings.length > 0 && (
        <p className="nv-warnings" data-testid="notation-warnings">
          {warningsText(render.warnings)}
        </p>
      )}
      <p id="nv-summary" className="nv-sr" data-testid="notation-summary">
        {summary}
      </p>
      <p id="nv-keyhelp" className="nv-sr">
        {editable ? `${KEY_HELP} ${KEY_HELP_EDITABLE}` : KEY_HELP}
      </p>
      <p className="nv-sr" aria-live="polite" key={sel.announcement.n} data-testid="notation-announcer">
        {sel.announcement.text}
      </p>
    </div>
  );
}
