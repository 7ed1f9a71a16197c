// The piano roll's keys, heard over the whole window unless a field has the focus or a dialog is
// open: the clipboard and Delete, arrows that nudge, transpose and lengthen (one undo step per run
// of presses), Alt+arrows that step the selection, zoom, snap, paint mode and Escape.
import { useEffect } from "react";
import type { NoteRef } from "../playback/projectTypes";
import { modalDialogOpen } from "../dialogs/modalStack";
import { hasRef, lengthenRefs, nudgeRefs, selectAll, stepSelection, transposeRefs, type StepKey } from "./editing";
import { rowTop, snapCoarser, snapFiner, xOfBeat, type SnapDivision } from "./geometry";
import type { NoteActions } from "./noteActions";
import { paintModeStore } from "./paintMode";
import { commandOrCtrl, type RollCore } from "./rollCore";
import { setZoom } from "./viewportActions";
import { maxOf } from "../music/lists";

const ARROWS = ["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown"];
const ZOOM_STEP = 1.15;
// A run of arrow presses is one edit until the keys rest this long.
const NUDGE_REST_MS = 2000;

function editableTarget(t: EventTarget | null): boolean {
  const el = t as HTMLElement | null;
  if (!el || !el.tagName) return false;
  return el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT" || el.isContentEditable;
}

// Closes a run of arrow presses.
export function endNudge(core: RollCore): void {
  const { v } = core;
  if (v.nudgeTimer === null) return;
  clearTimeout(v.nudgeTimer);
  v.nudgeTimer = null;
  core.live.props.gestures.endEditGesture();
}

function scrollNoteIntoView(core: RollCore, ref: NoteRef): void {
  const { v } = core;
  const n = core.state().project.tracks.find((t) => t.id === ref.trackId)?.notes[ref.index];
  if (!n) return;
  const g = core.geometry();
  const x = xOfBeat(g, n.start) - v.scrollLeft;
  const y = rowTop(g, n.pitch) - v.scrollTop;
  let moved = false;
  if (x < 24 || x > v.width - 48) {
    v.scrollLeft = Math.max(0, xOfBeat(g, n.start) - v.width / 3);
    moved = true;
  }
  if (y < 32 || y > v.height - 2 * g.rowHeight) {
    v.scrollTop = Math.max(0, rowTop(g, n.pitch) - v.height / 2);
    moved = true;
  }
  if (moved) core.suspendFollow();
  core.requestDraw();
}

export function usePianoRollKeyboard(
  core: RollCore,
  actions: NoteActions,
  setSnap: (change: (s: SnapDivision) => SnapDivision) => void,
): void {
  // Bound again after every render, so that it stays after window listeners added meanwhile.
  useEffect(() => {
    const { v } = core;
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || editableTarget(e.target) || modalDialogOpen()) return;
      const st = core.state();
      const ctrl = commandOrCtrl(e);
      const sel = v.selection;
      const key = e.key;
      const lower = key.length === 1 ? key.toLowerCase() : key;
      const editWhilePlaying = () => core.suspendFollow();
      const handled = () => e.preventDefault();
      if (key === "Escape") {
        if (st.project.loopRangeBeats) st.setLoopRangeBeats(undefined);
        else {
          core.setSelection([]);
          v.loopSelected = false;
          core.setMenu(null);
        }
        return;
      }
      if (key === "," && !ctrl && !e.altKey && !e.shiftKey) return setSnap((s) => snapFiner(s));
      if (key === "." && !ctrl && !e.altKey && !e.shiftKey) return setSnap((s) => snapCoarser(s));
      if ((key === "=" && !e.shiftKey) || key === "+") {
        handled();
        return e.altKey ? setZoom(core, "v", v.vZoom * ZOOM_STEP) : setZoom(core, "h", v.hZoom * ZOOM_STEP);
      }
      if ((key === "-" || key === "_") && !e.shiftKey) {
        handled();
        return e.altKey ? setZoom(core, "v", v.vZoom / ZOOM_STEP) : setZoom(core, "h", v.hZoom / ZOOM_STEP);
      }
      if (lower === "b" && !ctrl && !e.altKey && !e.shiftKey && !e.metaKey && !e.ctrlKey) {
        if (!e.repeat) paintModeStore.togglePaintMode();
        return;
      }
      if (lower === "q" && !ctrl && !e.altKey && !e.shiftKey) {
        if (sel.length) {
          editWhilePlaying();
          actions.quantize();
        }
        return;
      }
      if (ctrl && lower === "a") {
        handled();
        return core.setSelection(selectAll(core.scopeNotes()));
      }
      if (ctrl && lower === "c") {
        if (sel.length) {
          handled();
          actions.copy();
        }
        return;
      }
      if (ctrl && lower === "x") {
        if (sel.length) {
          handled();
          editWhilePlaying();
          actions.cut();
        }
        return;
      }
      if (ctrl && lower === "v") {
        handled();
        editWhilePlaying();
        return actions.paste();
      }
      if (ctrl && lower === "d") {
        if (sel.length) {
          handled();
          editWhilePlaying();
          actions.duplicateKeys();
        }
        return;
      }
      if (key === "Delete" || key === "Backspace") {
        if (v.loopSelected && st.project.loopRangeBeats) {
          handled();
          st.setLoopRangeBeats(undefined);
          v.loopSelected = false;
          return;
        }
        if (sel.length) {
          handled();
          editWhilePlaying();
          actions.remove();
        }
        return;
      }
      if (e.altKey && !ctrl && (ARROWS.includes(key) || key === "Home" || key === "End")) {
        handled();
        const found = stepSelection(core.scopeNotes(), sel, v.lastStepped, key as StepKey, core.playheadBeat());
        if (!found) return;
        v.lastStepped = found;
        core.setSelection(e.shiftKey ? [...sel.filter((r) => !(r.trackId === found.trackId && r.index === found.index)), found] : [found]);
        scrollNoteIntoView(core, found);
        return;
      }
      if (ARROWS.includes(key) && sel.length && !e.altKey) {
        handled();
        editWhilePlaying();
        if (v.nudgeTimer === null) core.live.props.gestures.beginEditGesture();
        else clearTimeout(v.nudgeTimer);
        v.nudgeTimer = setTimeout(() => endNudge(core), NUDGE_REST_MS);
        const notes = core.notesByTrack();
        const s = core.live.snap;
        if (key === "ArrowUp" || key === "ArrowDown") core.write(transposeRefs(notes, sel, key === "ArrowUp" ? 1 : -1, e.shiftKey, e.shiftKey ? null : core.lockSet()));
        else if (e.shiftKey) {
          const lists = lengthenRefs(notes, sel, key === "ArrowRight" ? 1 : -1, s);
          core.write(lists);
          // Lengthening past the right edge brings the ends into view.
          if (key === "ArrowRight") {
            const g = core.geometry();
            const ends = lists.flatMap((l) => l.notes.filter((_, i) => hasRef(sel, { trackId: l.trackId, index: i })).map((n) => n.start + n.duration));
            const x = xOfBeat(g, maxOf(ends));
            if (x > v.scrollLeft + v.width - 50) {
              v.scrollLeft = x - v.width + 100;
              core.requestDraw();
            }
          }
        } else core.write(nudgeRefs(notes, sel, key === "ArrowRight" ? 1 : -1, s));
      }
    };
    const onKeyUp = (e: KeyboardEvent) => {
      if (e.key.startsWith("Arrow")) endNudge(core);
    };
    const onBlur = () => endNudge(core);
    window.addEventListener("keydown", onKey);
    window.addEventListener("keyup", onKeyUp);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("keyup", onKeyUp);
      window.removeEventListener("blur", onBlur);
    };
  });
}
