import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { resolveTokens, trackColor } from "../../piano-roll/trackColors";
import type { Track as ColorTrack } from "../../playback/projectTypes";
import { deriveNotationKey, spellPitch, type ChordSegment, type NotationKey } from "../../music";
import { cycleDynamic, toggleArticulation, toggleSlur } from "../edits";
import { engraveScore } from "../engrave";
import { ScoreOutOfReachError, scoreOutOfReach } from "../prepare";
import { ensureMusicFonts, musicFontsReady } from "../fonts";
import { parseMeter, roundToGrid } from "../quantize";
import type { Articulation, BarLayout, EngraveResult, ScoreNote } from "../types";
import {
  barMapPoints,
  beatFromX,
  DIGIT_LENGTHS,
  inputLengthText,
  limitLength,
  pitchFromY,
  positionText,
  valueText,
  KEY_HELP,
  KEY_HELP_EDITABLE,
  movePitchBySteps,
  noteRef,
  noteText,
  parseNoteRef,
  pitchText,
  readingOrder,
  summaryText,
  warningsText,
  xFromBeat,
  type ViewNote,
} from "./notation";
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

interface Fact {
  value?: string;
  bar: number;
  beat: number;
  tiedOn: boolean;
  x: number;
  y: number;
}

const ARTICULATION_KEYS: Record<string, Articulation> = { S: "staccato", N: "tenuto", V: "accent" };

export default function NotationView(props: NotationViewProps) {
  const { project, editable = false, grid = 0.125 } = props;
  const paperRef = useRef<HTMLDivElement>(null);
  const scoreRef = useRef<HTMLDivElement>(null);
  const [fontsReady, setFontsReady] = useState(musicFontsReady());
  const [width, setWidth] = useState(0);
  const [render, setRender] = useState<(EngraveResult & { facts: Map<string, Fact> }) | null>(null);
  const [selection, setSelection] = useState<string[]>([]);
  const [focus, setFocus] = useState<string | null>(null);
  const [announcement, setAnnouncement] = useState({ text: "", n: 0 });
  const [inputMode, setInputMode] = useState(false);
  const [inputLength, setInputLength] = useState(1);
  const [notice, setNotice] = useState("");
  // Why the drawing failed, when it did ("" when the engraver gave no reason a reader can use).
  const [drawFailed, setDrawFailed] = useState<string | null>(null);
  const announce = (text: string) => setAnnouncement((a) => ({ text, n: a.n + 1 }));

  const excluded = props.excludedTrackIds ?? [];
  const shown = project.tracks.filter((t) => t.visible !== false && !excluded.includes(t.id) && t.notes.length);
  const meterText = `${project.timeSignature[0]}/${project.timeSignature[1]}`;
  const key: NotationKey | undefined = useMemo(() => deriveNotationKey(project.key ?? undefined, project.scale ?? undefined), [project.key, project.scale]);
  const viewNotes: ViewNote[] = useMemo(
    () =>
      shown.flatMap((t) =>
        t.notes.map((n, index) => ({
          pitch: n.pitch,
          start: n.start,
          duration: n.duration,
          articulation: n.articulation,
          dynamic: n.dynamic,
          slur: n.slur,
          ref: noteRef(t.id, index),
          trackId: t.id,
          index,
          trackName: t.name,
        })),
      ),
    [shown],
  );
  const voices = useMemo(() => shown.map((t) => viewNotes.filter((n) => n.trackId === t.id)), [shown, viewNotes]);
  const signature = JSON.stringify([voices.map((v) => v.map((n) => [n.pitch, n.start, n.duration, n.articulation, n.dynamic, n.slur])), meterText, key, project.tempo, width]);
  const lastSignature = useRef("");

  useEffect(() => {
    if (fontsReady) return;
    let live = true;
    ensureMusicFonts().then(() => live && setFontsReady(true));
    return () => {
      live = false;
    };
  }, [fontsReady]);

  useEffect(() => {
    const paper = paperRef.current;
    if (!paper || typeof ResizeObserver === "undefined") {
      setWidth(paper?.clientWidth || 1040);
      return;
    }
    const observer = new ResizeObserver(() => {
      const w = Math.round(paper.clientWidth);
      setWidth((old) => (Math.abs(old - w) > 1 ? w : old));
    });
    observer.observe(paper);
    setWidth(Math.round(paper.clientWidth));
    return () => observer.disconnect();
  }, []);

  // A score past what the engraver takes is given up at once, without waiting for the fonts.
  const outOfReach = useMemo(() => scoreOutOfReach(voices, meterText), [voices, meterText]);

  useEffect(() => {
    const container = scoreRef.current;
    if (outOfReach !== undefined) {
      if (container) container.innerHTML = "";
      setRender(null);
      lastSignature.current = "";
      setDrawFailed(outOfReach);
      return;
    }
    if (!fontsReady || !container || !width) return;
    if (!voices.length) {
      container.innerHTML = "";
      setRender(null);
      lastSignature.current = "";
      return;
    }
    if (signature === lastSignature.current && container.querySelector("svg")) return;
    lastSignature.current = signature;
    let result: EngraveResult;
    try {
      result = engraveScore(container, voices, { meter: meterText, key, tempo: project.tempo, availableWidth: width - 32 });
      setDrawFailed(null);
    } catch (error) {
      // The notes stay in the project; only this drawing is lost, and the library's text goes to the log.
      if (!(error instanceof ScoreOutOfReachError)) console.error("The score could not be engraved:", error);
      container.innerHTML = "";
      setRender(null);
      setDrawFailed(error instanceof ScoreOutOfReachError ? error.reason : "");
      return;
    }
    const facts = new Map<string, Fact>();
    container.querySelectorAll<SVGElement>("[data-lv-ref]").forEach((el) => {
      const rect = el.querySelector("rect[data-lv-hit]");
      const tie = el.getAttribute("data-lv-tie");
      facts.set(el.getAttribute("data-lv-ref")!, {
        value: el.getAttribute("data-lv-value") ?? undefined,
        bar: Number(el.getAttribute("data-lv-bar")),
        beat: Number(el.getAttribute("data-lv-beat")),
        tiedOn: tie === "next" || tie === "both",
        x: Number(rect?.getAttribute("x") ?? 0),
        y: Number(rect?.getAttribute("y") ?? 0),
      });
    });
    result.svg?.setAttribute("aria-hidden", "true");
    setRender({ ...result, facts });
  }, [fontsReady, signature, width, voices, meterText, key, project.tempo, outOfReach]);

  const colorByVoice = props.colorByVoice === true;
  useEffect(() => {
    const container = scoreRef.current;
    if (!container) return;
    const tracks = project.tracks as unknown as ColorTrack[];
    const token = resolveTokens(container);
    container.querySelectorAll<SVGElement>("[data-lv-ref]").forEach((el) => {
      const track = colorByVoice ? tracks.find((t) => t.id === parseNoteRef(el.getAttribute("data-lv-ref")!)?.trackId) : undefined;
      el.classList.toggle("nv-voiced", !!track);
      if (track) el.style.setProperty("--nv-voice", token(trackColor(track, tracks)));
      else el.style.removeProperty("--nv-voice");
    });
  }, [colorByVoice, project.tracks, render]);

  // Selected notes take the selection colour.
  useEffect(() => {
    const container = scoreRef.current;
    if (!container) return;
    container.querySelectorAll("[data-lv-ref]").forEach((el) => {
      const on = selection.includes(el.getAttribute("data-lv-ref")!);
      el.classList.toggle("nv-selected", on);
    });
  }, [selection, render]);

  const ordered = useMemo(() => readingOrder(viewNotes.filter((n) => render?.facts.has(n.ref))), [viewNotes, render]);
  const byRef = useMemo(() => new Map(viewNotes.map((n) => [n.ref, n])), [viewNotes]);
  const textOf = (n: ViewNote) => {
    const fact = render?.facts.get(n.ref) ?? { bar: 0, beat: 0, tiedOn: false };
    return noteText(n, spellPitch(n.pitch, key ?? { tonicPc: 0, mode: "major", tonicName: "C" }), fact);
  };

  const changeSelection = (next: string[], say: boolean) => {
    setSelection(next);
    setNotice("");
    if (next.length) setFocus(next[next.length - 1]);
    props.onSelectionChange?.(next.map(parseNoteRef).filter((r): r is { trackId: string; index: number } => !!r));
    if (!say) return;
    if (!next.length) announce("Selection cleared");
    else if (next.length === 1) announce(`Selected ${textOf(byRef.get(next[0])!)}`);
    else announce(`Selected ${next.length} notes`);
  };

  // Pointer drags: a press on a note moves the selection, a press on empty paper draws a marquee.
  const pointer = useRef<
    | { kind: "drag"; refs: string[]; pressed: string; x0: number; y0: number; moved: boolean; steps: number; beats: number }
    | { kind: "marquee"; x0: number; y0: number; moved: boolean; additive: boolean }
    | null
  >(null);
  const suppressClick = useRef(false);
  const [marquee, setMarquee] = useState<{ left: number; top: number; width: number; height: number } | null>(null);
  const [dragging, setDragging] = useState(false);

  const svgPoint = (event: { clientX: number; clientY: number }) => {
    const svg = scoreRef.current?.querySelector("svg");
    if (!svg) return null;
    const box = svg.getBoundingClientRect();
    const matrix = svg.getScreenCTM?.();
    if (matrix && typeof DOMPoint !== "undefined") {
      const p = new DOMPoint(event.clientX, event.clientY).matrixTransform(matrix.inverse());
      return { x: p.x, y: p.y };
    }
    return { x: event.clientX - box.left, y: event.clientY - box.top };
  };

  const moveVisual = (refs: string[], dx: number, dy: number) => {
    scoreRef.current?.querySelectorAll<SVGElement>("[data-lv-ref]").forEach((el) => {
      if (refs.includes(el.getAttribute("data-lv-ref")!)) el.setAttribute("transform", dx || dy ? `translate(${dx} ${dy})` : "");
    });
  };

  const onPointerDown = (event: React.PointerEvent<HTMLDivElement>) => {
    if (!editable || event.button !== 0 || !render) return;
    const point = svgPoint(event);
    if (!point) return;
    const target = (event.target as Element).closest("[data-lv-ref]");
    if (target) {
      const ref = target.getAttribute("data-lv-ref")!;
      pointer.current = { kind: "drag", refs: selection.includes(ref) ? selection : [ref], pressed: ref, x0: point.x, y0: point.y, moved: false, steps: 0, beats: 0 };
    } else if (!inputMode) {
      pointer.current = { kind: "marquee", x0: point.x, y0: point.y, moved: false, additive: event.shiftKey || event.ctrlKey || event.metaKey };
    }
  };

  const onPointerMove = (event: React.PointerEvent<HTMLDivElement>) => {
    const state = pointer.current;
    if (!state || !render) return;
    const point = svgPoint(event);
    if (!point) return;
    const dx = point.x - state.x0;
    const dy = point.y - state.y0;
    if (!state.moved && Math.abs(dx) < 3 && Math.abs(dy) < 3) return;
    if (!state.moved) {
      // Captured only once it is a drag, so a plain click still reaches the note under it.
      try {
        event.currentTarget.setPointerCapture?.(event.pointerId);
      } catch {
        // The drag works without capture too.
      }
    }
    state.moved = true;
    if (state.kind === "marquee") {
      setMarquee({ left: Math.min(state.x0, point.x), top: Math.min(state.y0, point.y), width: Math.abs(dx), height: Math.abs(dy) });
      return;
    }
    setDragging(true);
    const steps = -Math.round(dy / 5);
    const fact = render.facts.get(state.pressed);
    const bar = render.layout.find((b) => b.bar === fact?.bar);
    let beats: number;
    if (bar) {
      const next = render.layout.find((b) => b.bar === bar.bar + 1);
      const points = barMapPoints(bar, render.beatsPerBar, !next || next.staffTop !== bar.staffTop);
      beats = roundToGrid(beatFromX(points, state.x0 + dx) - beatFromX(points, state.x0), grid);
    } else beats = roundToGrid(dx / (render.layout[0]?.unitsPerBeat ?? 75), grid);
    if (steps !== state.steps) {
      const pressed = byRef.get(state.pressed);
      if (pressed) props.onPreviewNote?.(movePitchBySteps(pressed.pitch, steps, key));
    }
    state.steps = steps;
    state.beats = beats;
    moveVisual(state.refs, dx, -steps * 5);
  };

  const onPointerUp = (event: React.PointerEvent<HTMLDivElement>) => {
    const state = pointer.current;
    pointer.current = null;
    setDragging(false);
    if (!state || !state.moved || !render) return;
    suppressClick.current = true;
    if (state.kind === "marquee") {
      const point = svgPoint(event) ?? { x: state.x0, y: state.y0 };
      const [x1, x2] = [Math.min(state.x0, point.x), Math.max(state.x0, point.x)];
      const [y1, y2] = [Math.min(state.y0, point.y), Math.max(state.y0, point.y)];
      setMarquee(null);
      const inside = [...render.facts.entries()].filter(([, f]) => f.x + 8 >= x1 && f.x + 8 <= x2 && f.y + 6 >= y1 && f.y + 6 <= y2).map(([ref]) => ref);
      changeSelection(state.additive ? [...new Set([...selection, ...inside])] : inside, true);
      return;
    }
    moveVisual(state.refs, 0, 0);
    const refs = state.refs;
    setSelection(refs);
    const byTrack = new Map<string, number[]>();
    for (const ref of refs) {
      const r = parseNoteRef(ref);
      if (r) byTrack.set(r.trackId, [...(byTrack.get(r.trackId) ?? []), r.index]);
    }
    props.onSetTrackNotes?.(
      [...byTrack].map(([trackId, indices]) => {
        const track = project.tracks.find((t) => t.id === trackId)!;
        return {
          trackId,
          notes: track.notes.map((n, i) =>
            indices.includes(i) ? { ...n, pitch: movePitchBySteps(n.pitch, state.steps, key), start: Math.max(0, roundToGrid(n.start + state.beats, grid)) } : n,
          ),
        };
      }),
    );
    const parts: string[] = [];
    if (refs.length === 1) {
      const n = byRef.get(refs[0]);
      if (n && state.steps) parts.push(`Changed to ${pitchName(movePitchBySteps(n.pitch, state.steps, key))}`);
      if (n && state.beats) {
        const start = Math.max(0, roundToGrid(n.start + state.beats, grid));
        parts.push(`Moved to ${positionText(Math.floor(start / render.beatsPerBar), start % render.beatsPerBar)}`);
      }
    } else {
      if (state.steps) parts.push(`Moved ${refs.length} notes ${state.steps > 0 ? "up" : "down"} ${Math.abs(state.steps) === 7 ? "an octave" : "a step"}`);
      if (state.beats) parts.push(`Moved ${refs.length} notes ${state.beats > 0 ? "later" : "earlier"}`);
    }
    if (parts.length) announce(parts.join(". "));
  };

  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    if (suppressClick.current) {
      suppressClick.current = false;
      return;
    }
    const target = (event.target as Element).closest("[data-lv-ref]");
    if (target) {
      const ref = target.getAttribute("data-lv-ref")!;
      if (event.shiftKey || event.ctrlKey || event.metaKey) {
        changeSelection(selection.includes(ref) ? selection.filter((r) => r !== ref) : [...selection, ref], true);
      } else changeSelection([ref], true);
      return;
    }
    const svg = scoreRef.current?.querySelector("svg");
    if (!svg || !render) return;
    const box = svg.getBoundingClientRect();
    const x = event.clientX - box.left;
    const y = event.clientY - box.top;
    if (editable && inputMode && render.layout.length) {
      writeNoteAt(x, y);
      return;
    }
    const bar = render.layout.find((b) => x >= b.x && x <= b.endX && y >= b.staffTop - 40 && y <= b.staffBottom + 40);
    if (bar) {
      const next = render.layout.find((b) => b.bar === bar.bar + 1);
      const lastOnSystem = !next || next.staffTop !== bar.staffTop;
      const beat = bar.bar * render.beatsPerBar + beatFromX(barMapPoints(bar, render.beatsPerBar, lastOnSystem), x);
      props.onSeek?.(Math.max(0, (roundToGrid(beat, grid) * 60) / project.tempo));
    }
    if (selection.length) changeSelection([], true);
  };

  const editSelected = (edit: (notes: ViewTrack["notes"], indices: number[], trackId: string) => ViewTrack["notes"]) => {
    const byTrack = new Map<string, number[]>();
    for (const ref of selection) {
      const r = parseNoteRef(ref);
      if (r) byTrack.set(r.trackId, [...(byTrack.get(r.trackId) ?? []), r.index]);
    }
    const changes = [...byTrack].map(([trackId, indices]) => {
      const track = project.tracks.find((t) => t.id === trackId)!;
      return { trackId, notes: edit(track.notes, indices, trackId) };
    });
    props.onSetTrackNotes?.(changes);
  };

  const spellingKey = key ?? { tonicPc: 0, mode: "major" as const, tonicName: "C" };
  const pitchName = (pitch: number) => pitchText(spellPitch(pitch, spellingKey));

  // Note input: the nearest bar gives the beat, the height the pitch.
  const writeNoteAt = (x: number, y: number) => {
    if (!render) return;
    const distance = (b: BarLayout) => Math.max(0, b.staffTop - 40 - y, y - (b.staffBottom + 40)) * 1000 + Math.max(0, b.x - x, x - b.endX);
    const bar = [...render.layout].sort((a, b) => distance(a) - distance(b))[0];
    const next = render.layout.find((b) => b.bar === bar.bar + 1);
    const points = barMapPoints(bar, render.beatsPerBar, !next || next.staffTop !== bar.staffTop);
    const start = Math.max(0, roundToGrid(bar.bar * render.beatsPerBar + beatFromX(points, x), grid));
    const pitch = pitchFromY(y, bar.staffTop, bar.staffBottom, key);
    const target = shown.find((t) => t.id === props.selectedTrackId) ?? shown.find((t) => t.type === "melody") ?? shown[0];
    if (!target) return;
    const notes = [...target.notes, { pitch, start, duration: inputLength, velocity: 0.9 }];
    props.onSetTrackNotes?.([{ trackId: target.id, notes }]);
    const ref = noteRef(target.id, notes.length - 1);
    setSelection([ref]);
    setFocus(ref);
    props.onPreviewNote?.(pitch, target.instrument);
    const beatInBar = start - Math.floor(start / render.beatsPerBar) * render.beatsPerBar;
    announce(`Placed ${pitchName(pitch)} at ${positionText(Math.floor(start / render.beatsPerBar), beatInBar)}`);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const mod = event.ctrlKey || event.metaKey;
    if (event.altKey && !mod && ordered.length) {
      const at = focus ? ordered.findIndex((n) => n.ref === focus) : -1;
      let next: ViewNote | undefined;
      if (event.key === "ArrowRight") next = ordered[Math.min(ordered.length - 1, at + 1)];
      else if (event.key === "ArrowLeft") next = ordered[Math.max(0, at - 1)];
      else if (event.key === "Home") next = ordered[0];
      else if (event.key === "End") next = ordered[ordered.length - 1];
      else if (event.key === "ArrowUp" || event.key === "ArrowDown") {
        const current = ordered[at];
        if (!current) return;
        const fact = render?.facts.get(current.ref);
        const chord = ordered.filter((n) => {
          const f = render?.facts.get(n.ref);
          return fact && f ? f.bar === fact.bar && f.beat === fact.beat : Math.abs(n.start - current.start) < 1e-6;
        });
        const k = chord.indexOf(current);
        next = event.key === "ArrowUp" ? chord[k - 1] : chord[k + 1];
        if (!next) {
          announce(event.key === "ArrowUp" ? "No note above" : "No note below");
          event.preventDefault();
          return;
        }
      } else return;
      event.preventDefault();
      if (!next) return;
      setFocus(next.ref);
      const sel = event.shiftKey ? [...new Set([...selection, next.ref])] : [next.ref];
      setSelection(sel);
      props.onSelectionChange?.(sel.map(parseNoteRef).filter((r): r is { trackId: string; index: number } => !!r));
      announce(textOf(next));
      return;
    }
    if (mod && event.key.toLowerCase() === "a") {
      event.preventDefault();
      const all = ordered.map((n) => n.ref);
      changeSelection(all, false);
      announce(`Selected all ${all.length} notes`);
      return;
    }
    if (editable && !mod && !event.altKey && event.key.toLowerCase() === "n" && !event.shiftKey) {
      event.preventDefault();
      setInputMode((on) => {
        if (on) announce("Note input off");
        return !on;
      });
      return;
    }
    if (editable && event.key === "Escape" && inputMode) {
      event.preventDefault();
      setInputMode(false);
      announce("Note input off");
      return;
    }
    const digit = /^Digit([1-7])$/.exec(event.code)?.[1] ?? (/^[1-7]$/.test(event.key) ? event.key : null);
    if (editable && digit && !mod && (inputMode || selection.length)) {
      event.preventDefault();
      const length = DIGIT_LENGTHS[Number(digit) - 1] * (event.shiftKey ? 1.5 : 1);
      if (inputMode) {
        setInputLength(length);
        return;
      }
      let limited = 0;
      editSelected((notes, indices) =>
        notes.map((n, i) => {
          if (!indices.includes(i)) return n;
          const result = limitLength(notes, i, length);
          if (result.limited) limited++;
          return { ...n, duration: result.duration };
        }),
      );
      if (limited) setNotice(`${limited === 1 ? "One note" : `${limited} notes`} could not be made that long. A note is written up to where the next one starts.`);
      else announce(selection.length === 1 ? `Changed to ${valueText(undefined, length, false)}` : `Changed ${selection.length} notes to ${valueText(undefined, length, false)}`);
      return;
    }
    if (mod && event.key.toLowerCase() === "v" && editable) {
      event.preventDefault();
      const target = shown.find((t) => t.id === props.selectedTrackId) ?? shown.find((t) => t.type === "melody") ?? shown[0];
      const seconds = props.playheadSeconds ?? 0;
      if (target) props.onPasteAt?.(target.id, (seconds * project.tempo) / 60);
      announce("Pasted at the playhead");
      return;
    }
    if (mod && event.key.toLowerCase() === "c" && selection.length) {
      event.preventDefault();
      props.onCopyNotes?.(selection.map(parseNoteRef).filter((r): r is { trackId: string; index: number } => !!r));
      const only = byRef.get(selection[0]);
      announce(selection.length === 1 && only ? `Copied ${pitchName(only.pitch)}` : `Copied ${selection.length} notes`);
      return;
    }
    if (!editable || !selection.length) return;
    const first = byRef.get(selection[0]);
    if (!first) return;
    if (event.shiftKey && ARTICULATION_KEYS[event.key.toUpperCase()] && !mod) {
      event.preventDefault();
      const kind = ARTICULATION_KEYS[event.key.toUpperCase()];
      const had = first.articulation === kind;
      editSelected((notes, indices) => notes.map((n, i) => (indices.includes(i) ? (had ? { ...n, articulation: undefined } : toggleArticulation({ ...n, articulation: undefined }, kind)) : n)));
      announce(`${kind[0].toUpperCase()}${kind.slice(1)} ${had ? "off" : "on"}`);
      return;
    }
    if (event.shiftKey && ["P", "M", "F"].includes(event.key.toUpperCase()) && !mod) {
      event.preventDefault();
      const letter = event.key.toLowerCase() as "p" | "m" | "f";
      const next = cycleDynamic(first, letter).dynamic;
      editSelected((notes, indices) => notes.map((n, i) => (indices.includes(i) ? { ...n, dynamic: next } : n)));
      announce(next ? `Dynamic ${({ pp: "pianissimo", p: "piano", mp: "mezzo piano", mf: "mezzo forte", f: "forte", ff: "fortissimo" } as const)[next]}` : "Dynamic off");
      return;
    }
    if (!event.shiftKey && !mod && event.key.toLowerCase() === "s") {
      event.preventDefault();
      if (selection.length < 2) {
        announce("Select two notes to slur");
        return;
      }
      const refs = selection.map(parseNoteRef).filter((r): r is { trackId: string; index: number } => !!r);
      const trackId = refs[0].trackId;
      const track = project.tracks.find((t) => t.id === trackId)!;
      const indices = refs.filter((r) => r.trackId === trackId).map((r) => r.index);
      const notes = toggleSlur(track.notes, indices);
      props.onSetTrackNotes?.([{ trackId, notes }]);
      const earliest = [...indices].sort((a, b) => track.notes[a].start - track.notes[b].start || a - b)[0];
      announce(notes[earliest].slur ? "Slur added" : "Slur removed");
      return;
    }
    if (event.key === "Delete" || event.key === "Backspace") {
      event.preventDefault();
      editSelected((notes, indices) => notes.filter((_n, i) => !indices.includes(i)));
      announce(selection.length === 1 ? `Deleted ${pitchText(spellPitch(first.pitch, key ?? { tonicPc: 0, mode: "major", tonicName: "C" }))}` : `Deleted ${selection.length} notes`);
      changeSelection([], false);
      return;
    }
    if (event.key === "ArrowUp" || event.key === "ArrowDown") {
      event.preventDefault();
      const steps = (event.key === "ArrowUp" ? 1 : -1) * (event.shiftKey ? 7 : 1);
      editSelected((notes, indices) => notes.map((n, i) => (indices.includes(i) ? { ...n, pitch: movePitchBySteps(n.pitch, steps, key) } : n)));
      if (selection.length === 1) announce(`Changed to ${pitchText(spellPitch(movePitchBySteps(first.pitch, steps, key), key ?? { tonicPc: 0, mode: "major", tonicName: "C" }))}`);
      else announce(`Moved ${selection.length} notes ${steps > 0 ? "up" : "down"} ${Math.abs(steps) === 7 ? "an octave" : "a step"}`);
      return;
    }
    if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
      event.preventDefault();
      const offset = (event.key === "ArrowRight" ? 1 : -1) * (event.shiftKey ? 1 : grid);
      editSelected((notes, indices) => notes.map((n, i) => (indices.includes(i) ? { ...n, start: Math.max(0, roundToGrid(n.start + offset, grid)) } : n)));
      if (selection.length === 1 && render) {
        const start = Math.max(0, roundToGrid(first.start + offset, grid));
        announce(`Moved to ${positionText(Math.floor(start / render.beatsPerBar), start % render.beatsPerBar)}`);
      } else announce(`Moved ${selection.length} notes ${offset > 0 ? "later" : "earlier"}`);
      return;
    }
    if (mod && event.key.toLowerCase() === "d") {
      event.preventDefault();
      const added: string[] = [];
      editSelected((notes, indices, trackId) => {
        const copies = indices.map((i) => ({ ...notes[i], start: notes[i].start + 1 }));
        copies.forEach((_c, k) => added.push(noteRef(trackId, notes.length + k)));
        return [...notes, ...copies];
      });
      setSelection(added);
      announce(selection.length === 1 ? `Duplicated ${pitchName(first.pitch)} a beat later` : `Duplicated ${selection.length} notes a beat later`);
    }
  };

  const playhead = useMemo(() => {
    if (!render || props.playheadSeconds === undefined) return null;
    const beat = (props.playheadSeconds * project.tempo) / 60;
    const barIndex = Math.floor(beat / render.beatsPerBar);
    const bar = render.layout.find((b) => b.bar === barIndex);
    if (!bar) return null;
    const next = render.layout.find((b) => b.bar === barIndex + 1);
    const x = xFromBeat(barMapPoints(bar, render.beatsPerBar, !next || next.staffTop !== bar.staffTop), beat - barIndex * render.beatsPerBar);
    return { x, top: bar.staffTop - 8, height: bar.staffBottom - bar.staffTop + 16 };
  }, [render, props.playheadSeconds, project.tempo]);

  // While playing, a playhead that moves to a system out of view brings that system to the top.
  const lastSystemTop = useRef<number | null>(null);
  useEffect(() => {
    if (!props.isPlaying || !playhead || !paperRef.current) return;
    const systemTop = playhead.top + 8;
    if (systemTop === lastSystemTop.current) return;
    lastSystemTop.current = systemTop;
    const paper = paperRef.current;
    const visibleTop = paper.scrollTop;
    const visibleBottom = visibleTop + paper.clientHeight;
    if (playhead.top >= visibleTop && playhead.top + playhead.height <= visibleBottom) return;
    const reduce = window.matchMedia?.("(prefers-reduced-motion: reduce)").matches;
    paper.scrollTo?.({ top: Math.max(0, systemTop - 24), behavior: reduce ? "auto" : "smooth" });
  }, [props.isPlaying, playhead]);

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
        onClick={onClick}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onKeyDown={onKeyDown}
        data-testid="notation-paper"
      >
        <div className="nv-overlay">
          {inputMode && (
            <span className="nv-chip nv-mode" role="status" data-testid="notation-input-chip">
              Note input: {inputLengthText(inputLength)}. Click the staff to write one, Esc to stop.
            </span>
          )}
          {notice && (
            <span className="nv-chip nv-notice" role="status" data-testid="notation-notice">
              {notice}
            </span>
          )}
        </div>
        {empty && (
          <div className="nv-empty" data-testid="notation-empty">
            <p>No music yet</p>
            <p>Add notes to the grid and they'll show up here</p>
          </div>
        )}
        {drawFailed !== null && !empty && (
          <div className="nv-empty" role="alert" data-testid="notation-failed">
            <p>This score could not be drawn</p>
            {drawFailed && <p>{drawFailed}</p>}
            <p>Your notes are safe. Switch to the grid to keep working, or export the project as MIDI.</p>
          </div>
        )}
        <div className="nv-score-wrap">
          <div ref={scoreRef} className="nv-score" data-testid="notation-score" />
          {marquee && <div className="nv-marquee" style={marquee} data-testid="notation-marquee" />}
          {playhead && <div className="nv-playhead" style={{ left: playhead.x, top: playhead.top, height: playhead.height }} />}
          <div className="nv-a11y" role="listbox" aria-label="Notes" aria-multiselectable="true">
            {ordered.map((n) => {
              const fact = render?.facts.get(n.ref);
              return (
                <div
                  key={n.ref}
                  role="option"
                  aria-selected={selection.includes(n.ref)}
                  tabIndex={n.ref === focus ? 0 : -1}
                  className="nv-sr"
                  style={{ left: fact?.x ?? 0, top: fact?.y ?? 0 }}
                >
                  {textOf(n)}
                </div>
              );
            })}
          </div>
        </div>
      </div>
      {render && render.warnings.length > 0 && (
        <p className="nv-warnings" data-testid="notation-warnings">
          {warningsText(render.warnings.length)}
        </p>
      )}
      <p id="nv-summary" className="nv-sr" data-testid="notation-summary">
        {summary}
      </p>
      <p id="nv-keyhelp" className="nv-sr">
        {editable ? `${KEY_HELP} ${KEY_HELP_EDITABLE}` : KEY_HELP}
      </p>
      <p className="nv-sr" aria-live="polite" key={announcement.n} data-testid="notation-announcer">
        {announcement.text}
      </p>
    </div>
  );
}
