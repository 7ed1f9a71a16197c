// The score's keys: Alt with the arrows, Home and End walks the notes; and where the view is
// editable, N and the digits drive note input, the arrows move the selection, Shift with a
// letter marks it, S slurs it, Delete removes it, and Ctrl with A, C, V or D selects, copies,
// pastes and duplicates. Every step is said to the screen reader.
import type { KeyboardEvent } from "react";
import { playheadSeconds } from "../../app/playhead";
import type { Articulation } from "../types";
import { cycleDynamic, toggleArticulation, toggleSlur } from "../edits";
import { roundToGrid } from "../quantize";
import { DIGIT_LENGTHS, dynamicWord, limitLength, movePitchBySteps, noteRef, positionText, valueText, type ViewNote } from "./notation";
import { editedTracks, inputTrack, noteRefsOf, pitchName } from "./scoreModel";
import type { ViewTrack } from "./NotationView";
import type { ScoreView } from "./scoreView";

const ARTICULATION_KEYS: Record<string, Articulation> = { S: "staccato", N: "tenuto", V: "accent" };

export function useScoreKeyboard(view: ScoreView) {
  const { props, project, editable, grid, key, render, byRef, ordered, sel, input } = view;
  const { selection, setSelection, focus, setFocus, setNotice, announce, changeSelection, textOf } = sel;

  const editSelected = (edit: (notes: ViewTrack["notes"], indices: number[], trackId: string) => ViewTrack["notes"]) => {
    props.onSetTrackNotes?.(editedTracks(project.tracks, selection, edit));
  };

  // Alt with an arrow, Home or End: the next note in reading order, or within the chord.
  const walk = (event: KeyboardEvent<HTMLDivElement>) => {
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
    const chosen = event.shiftKey ? [...new Set([...selection, next.ref])] : [next.ref];
    setSelection(chosen);
    props.onSelectionChange?.(noteRefsOf(chosen));
    announce(textOf(next));
  };

  // A digit sets the input length, or the written length of the selected notes.
  const setLength = (digit: string, dotted: boolean) => {
    const length = DIGIT_LENGTHS[Number(digit) - 1] * (dotted ? 1.5 : 1);
    if (input.on) {
      input.setLength(length);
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
  };

  // Keys that change the selected notes; a key that is one of them is not passed on.
  const editSelection = (event: KeyboardEvent<HTMLDivElement>, first: ViewNote, mod: boolean) => {
    if (event.shiftKey && ARTICULATION_KEYS[event.key.toUpperCase()] && !mod) {
      event.preventDefault();
      const kind = ARTICULATION_KEYS[event.key.toUpperCase()];
      const had = first.articulation === kind;
      editSelected((notes, indices) => notes.map((n, i) => (indices.includes(i) ? (had ? { ...n, articulation: undefined } : toggleArticulation({ ...n, articulation: undefined }, kind)) : n)));
      announce(`${kind[0].toUpperCase()}${kind.slice(1)} ${had ? "off" : "on"}`);
    } else if (event.shiftKey && ["P", "M", "F"].includes(event.key.toUpperCase()) && !mod) {
      event.preventDefault();
      const letter = event.key.toLowerCase() as "p" | "m" | "f";
      const next = cycleDynamic(first, letter).dynamic;
      editSelected((notes, indices) => notes.map((n, i) => (indices.includes(i) ? { ...n, dynamic: next } : n)));
      announce(next ? `Dynamic ${dynamicWord(next)}` : "Dynamic off");
    } else if (!event.shiftKey && !mod && event.key.toLowerCase() === "s") {
      event.preventDefault();
      if (selection.length < 2) {
        announce("Select two notes to slur");
        return;
      }
      const refs = noteRefsOf(selection);
      const trackId = refs[0].trackId;
      const track = project.tracks.find((t) => t.id === trackId)!;
      const indices = refs.filter((r) => r.trackId === trackId).map((r) => r.index);
      const notes = toggleSlur(track.notes, indices);
      props.onSetTrackNotes?.([{ trackId, notes }]);
      const earliest = [...indices].sort((a, b) => track.notes[a].start - track.notes[b].start || a - b)[0];
      announce(notes[earliest].slur ? "Slur added" : "Slur removed");
    } else if (event.key === "Delete" || event.key === "Backspace") {
      event.preventDefault();
      editSelected((notes, indices) => notes.filter((_n, i) => !indices.includes(i)));
      announce(selection.length === 1 ? `Deleted ${pitchName(first.pitch, key)}` : `Deleted ${selection.length} notes`);
      changeSelection([], false);
    } else if (event.key === "ArrowUp" || event.key === "ArrowDown") {
      event.preventDefault();
      const steps = (event.key === "ArrowUp" ? 1 : -1) * (event.shiftKey ? 7 : 1);
      editSelected((notes, indices) => notes.map((n, i) => (indices.includes(i) ? { ...n, pitch: movePitchBySteps(n.pitch, steps, key) } : n)));
      if (selection.length === 1) announce(`Changed to ${pitchName(movePitchBySteps(first.pitch, steps, key), key)}`);
      else announce(`Moved ${selection.length} notes ${steps > 0 ? "up" : "down"} ${Math.abs(steps) === 7 ? "an octave" : "a step"}`);
    } else if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
      event.preventDefault();
      const offset = (event.key === "ArrowRight" ? 1 : -1) * (event.shiftKey ? 1 : grid);
      editSelected((notes, indices) => notes.map((n, i) => (indices.includes(i) ? { ...n, start: Math.max(0, roundToGrid(n.start + offset, grid)) } : n)));
      if (selection.length === 1 && render) {
        const start = Math.max(0, roundToGrid(first.start + offset, grid));
        announce(`Moved to ${positionText(Math.floor(start / render.beatsPerBar), start % render.beatsPerBar)}`);
      } else announce(`Moved ${selection.length} notes ${offset > 0 ? "later" : "earlier"}`);
    } else if (mod && event.key.toLowerCase() === "d") {
      event.preventDefault();
      const added: string[] = [];
      editSelected((notes, indices, trackId) => {
        const copies = indices.map((i) => ({ ...notes[i], start: notes[i].start + 1 }));
        copies.forEach((_c, k) => added.push(noteRef(trackId, notes.length + k)));
        return [...notes, ...copies];
      });
      setSelection(added);
      announce(selection.length === 1 ? `Duplicated ${pitchName(first.pitch, key)} a beat later` : `Duplicated ${selection.length} notes a beat later`);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const mod = event.ctrlKey || event.metaKey;
    if (event.altKey && !mod && ordered.length) {
      walk(event);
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
      input.setOn((on) => {
        if (on) announce("Note input off");
        return !on;
      });
      return;
    }
    if (editable && event.key === "Escape" && input.on) {
      event.preventDefault();
      input.setOn(false);
      announce("Note input off");
      return;
    }
    const digit = /^Digit([1-7])$/.exec(event.code)?.[1] ?? (/^[1-7]$/.test(event.key) ? event.key : null);
    if (editable && digit && !mod && (input.on || selection.length)) {
      event.preventDefault();
      setLength(digit, event.shiftKey);
      return;
    }
    if (mod && event.key.toLowerCase() === "v" && editable) {
      event.preventDefault();
      const target = inputTrack(view.shown, props.selectedTrackId);
      const seconds = props.playheadSeconds ?? playheadSeconds();
      if (target) props.onPasteAt?.(target.id, (seconds * project.tempo) / 60);
      announce("Pasted at the playhead");
      return;
    }
    if (mod && event.key.toLowerCase() === "c" && selection.length) {
      event.preventDefault();
      props.onCopyNotes?.(noteRefsOf(selection));
      const only = byRef.get(selection[0]);
      announce(selection.length === 1 && only ? `Copied ${pitchName(only.pitch, key)}` : `Copied ${selection.length} notes`);
      return;
    }
    if (!editable || !selection.length) return;
    const first = byRef.get(selection[0]);
    if (!first) return;
    editSelection(event, first, mod);
  };

  return onKeyDown;
}
