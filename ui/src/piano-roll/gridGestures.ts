// Pointer gestures on the grid: a click adds a note, a drag from empty grid draws a marquee, a drag
// on a note moves or resizes the selection (Alt copies it), paint mode paints and erases, a middle
// or modified press pans, a double-click deletes; hovering shows where a click would add a note.
import type { Note, NoteRef } from "../playback/projectTypes";
import { stopAutoScroll } from "./autoScroll";
import { showScaleLockBadge } from "./drawing";
import {
  appendCopies,
  deleteRefs,
  hasRef,
  hitTest,
  marqueeHits,
  moveNotes,
  noteKey,
  paintInto,
  paintLength,
  resizeNotes,
  shiftRefsAfterDelete,
  toggleRefs,
} from "./editing";
import { allowedPitch, beatAtX, dragPitchAtY, noteRect, pitchAtY, placeStart, snapMoveOffset, xOfBeat } from "./geometry";
import { endLoopGesture, moveRulerGesture, pressRuler } from "./loopBrace";
import { IS_MAC, type RollCore } from "./rollCore";
import { seekBandHeight } from "./ruler";
import type { Modifiers } from "./viewState";

const DRAG_THRESHOLD = IS_MAC ? 3 : 4;

type Press = Pick<MouseEvent, "button" | "clientX" | "clientY" | "altKey" | "ctrlKey" | "metaKey" | "shiftKey" | "detail" | "preventDefault" | "stopPropagation">;

// The dashed note a click would add at a content point, and the hovered row's key.
export function updateGhost(core: RollCore, cx: number, cy: number, alt: boolean): void {
  const { v } = core;
  const st = core.state();
  const g = core.geometry();
  v.hoveredPitch = pitchAtY(g, cy);
  const track = st.project.tracks.find((t) => t.id === st.selectedTrackId);
  const over = hitTest(g, core.scopeNotes(), cx, cy);
  const c = core.content();
  const start = alt ? beatAtX(g, cx) : placeStart(beatAtX(g, cx), core.live.snap);
  const pitch = pitchAtY(g, cy);
  if (!track || over || (!core.live.paintMode && v.selection.length) || !allowedPitch(core.lockSet(), pitch) || xOfBeat(g, start) >= c.width) v.ghost = null;
  else v.ghost = noteRect(g, { pitch, start, duration: core.selectedNoteLength() }, c.width);
  core.requestDraw();
}

// The pointer moved while a gesture runs.
export function moveGesture(core: RollCore, clientX: number, clientY: number, mods: Modifiers): void {
  const { v } = core;
  const ge = v.gesture;
  if (!ge) return;
  const st = core.state();
  const g = core.geometry();
  const p = core.toContent(clientX, clientY);
  if (ge.kind === "pending-click") {
    if (!ge.marquee && Math.hypot(clientX - ge.sx, clientY - ge.sy) >= DRAG_THRESHOLD) {
      ge.marquee = true;
      ge.note = null;
      ge.refusal = null;
      ge.marqueeBase ??= null;
    }
    if (ge.marquee) {
      const c = core.content();
      const x = Math.min(c.width, Math.max(0, p.x));
      const y = Math.min(c.height, Math.max(0, p.y));
      v.marquee = { x: Math.min(ge.cx, x), y: Math.min(ge.cy, y), w: Math.abs(x - ge.cx), h: Math.abs(y - ge.cy) };
      const hits = marqueeHits(g, core.scopeNotes(), v.marquee);
      const base = ge.marqueeBase ?? [];
      v.selection = [...base, ...hits.filter((h) => !hasRef(base, h))];
      core.requestDraw();
    }
    return;
  }
  if (ge.kind === "note") {
    if (!ge.dragging) {
      if (Math.hypot(clientX - ge.sx, clientY - ge.sy) < DRAG_THRESHOLD) return;
      ge.dragging = true;
      // Hovering is not followed while the drag runs: the note in hand shows it here.
      setGridPointer(core, ge.type === "move" ? "grabbing" : "ew-resize", null);
      if (ge.type === "move" && ge.duplicate) {
        const copies = appendCopies(ge.start, ge.refs);
        core.write(copies);
        for (const c of copies) ge.start[c.trackId] = c.notes;
      }
      core.live.props.gestures.beginEditGesture();
    }
    const dBeats = beatAtX(g, p.x) - ge.pointerBeat;
    if (ge.type === "move") {
      const dPitch = dragPitchAtY(g, p.y) - ge.pointerPitch;
      const bypass = mods.meta || (mods.alt && !ge.duplicate);
      const snapped = bypass ? dBeats : snapMoveOffset(dBeats, core.live.snap);
      if (mods.shift) {
        if (!ge.axis) {
          const hx = Math.abs(dBeats) * g.pixelsPerBeat;
          const vy = Math.abs(dPitch) * g.rowHeight;
          if (Math.max(hx, vy) >= 3) ge.axis = hx >= vy ? "time" : "pitch";
        }
      } else ge.axis = null;
      const lists = moveNotes(ge.start, ge.refs, snapped, dPitch, ge.axis, core.lockSet());
      core.write(lists);
      const src = lists.find((l) => l.trackId === ge.sourceRef.trackId)?.notes[ge.sourceRef.index];
      if (src && src.pitch !== ge.lastPitch) {
        ge.lastPitch = src.pitch;
        core.hear(src.pitch, ge.sourceRef.trackId, true);
      }
    } else {
      const bypass = mods.alt || mods.meta;
      const lists = resizeNotes(ge.start, ge.refs, dBeats, ge.edge, bypass ? null : core.live.snap);
      core.write(lists);
      ge.lastLength = lists.find((l) => l.trackId === ge.sourceRef.trackId)?.notes[ge.sourceRef.index]?.duration ?? ge.lastLength;
    }
    return;
  }
  if (ge.kind === "paint") {
    if (!ge.dragged && Math.hypot(clientX - ge.sx, clientY - ge.sy) < DRAG_THRESHOLD) return;
    ge.dragged = true;
    const length = paintLength(beatAtX(g, p.x), ge.anchor, core.live.snap, mods.alt || mods.meta);
    ge.note = { ...ge.note, duration: length };
    st.setNotes(ge.trackId, paintInto(ge.base, ge.note));
    v.hoveredPitch = ge.pitch;
    return;
  }
  if (ge.kind === "pan") {
    const c = core.content();
    v.scrollLeft = Math.min(Math.max(0, c.width - v.width), Math.max(0, ge.left - (clientX - ge.sx)));
    if (!ge.timeOnly) v.scrollTop = Math.min(Math.max(0, c.height - v.height), Math.max(0, ge.top - (clientY - ge.sy)));
    core.requestDraw();
    return;
  }
  moveRulerGesture(core, ge, clientX, p.x);
}

// The press ended: a click adds its note (or shows the scale-lock refusal), a drag closes its
// edit gesture.
export function endGesture(core: RollCore): void {
  const { v } = core;
  const ge = v.gesture;
  v.gesture = null;
  stopAutoScroll(core);
  if (!ge) return;
  const st = core.state();
  const props = core.live.props;
  if (ge.kind === "pending-click") {
    v.marquee = null;
    if (!ge.marquee) {
      if (ge.note) {
        const track = st.project.tracks.find((t) => t.id === st.selectedTrackId);
        if (track) {
          st.setNotes(track.id, [...track.notes, ge.note]);
          v.lastAdded = { pitch: ge.note.pitch, start: ge.note.start, at: performance.now(), marked: false };
          core.setSelection([]);
          if (props.isTransportPlaying) props.onScheduleNoteLive?.(ge.note);
          else core.hear(ge.note.pitch, track.id);
        }
      } else if (ge.refusal) showScaleLockBadge(core, ge.refusal.x, ge.refusal.y);
    }
    core.rerender();
  } else if (ge.kind === "note") {
    if (ge.dragging) {
      props.gestures.endEditGesture();
      if (ge.type === "move") setGridPointer(core, "grab", null);
      if (ge.type === "resize" && ge.lastLength !== null) v.lastResized = ge.lastLength;
    } else if (ge.deselectOnClick) core.setSelection(v.selection.filter((r) => !(r.trackId === ge.sourceRef.trackId && r.index === ge.sourceRef.index)));
  } else if (ge.kind === "paint") {
    props.gestures.endEditGesture();
    if (props.isTransportPlaying) props.onScheduleNoteLive?.(ge.note);
  } else if (ge.kind === "pan") {
    document.documentElement.classList.remove("prv-panning");
  } else if (ge.kind === "loop") {
    endLoopGesture(core, ge);
  }
  core.requestDraw();
}

export function startPan(core: RollCore, e: Pick<MouseEvent, "clientX" | "clientY" | "preventDefault" | "stopPropagation">, timeOnly: boolean): void {
  const { v } = core;
  e.preventDefault();
  e.stopPropagation();
  endGesture(core);
  v.gesture = { kind: "pan", sx: e.clientX, sy: e.clientY, left: v.scrollLeft, top: v.scrollTop, timeOnly };
  v.ghost = null;
  core.suspendFollow();
  document.documentElement.classList.add("prv-panning");
}

// The middle button, or Alt with Ctrl (Command on a Mac) and the left button.
export const isPanPress = (e: Pick<MouseEvent, "button" | "altKey" | "ctrlKey" | "metaKey">) =>
  e.button === 1 || (e.button === 0 && e.altKey && (IS_MAC ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey));

export function pressGrid(core: RollCore, e: Press): void {
  const { v } = core;
  if (e.button !== 0 || v.gesture) return;
  if (IS_MAC && e.ctrlKey) return;
  const st = core.state();
  const g = core.geometry();
  const p = core.toContent(e.clientX, e.clientY);
  core.suspendFollow();
  core.setMenu(null);
  const ctrl = IS_MAC ? e.metaKey : e.ctrlKey;
  // The band just under the ruler seeks like the ruler.
  if (p.vy < seekBandHeight(g.rowHeight, v.scrollTop)) {
    pressRuler(core, e, p.x, false);
    return;
  }
  const hit = hitTest(g, core.scopeNotes(), p.x, p.y);
  const paint = core.live.paintMode;
  if (hit) {
    const note = st.project.tracks.find((t) => t.id === hit.ref.trackId)!.notes[hit.ref.index];
    if (paint) {
      if (e.detail >= 2) return;
      if (hit.ref.trackId !== st.selectedTrackId) {
        v.ownArm = true;
        st.armTrack(hit.ref.trackId);
      }
      deleteOne(core, hit.ref);
      return;
    }
    if (ctrl) {
      core.setSelection(toggleRefs(v.selection, [hit.ref]));
      return;
    }
    const la = v.lastAdded;
    if (e.detail === 2 && la && performance.now() - la.at <= 600 && la.pitch === note.pitch && la.start === note.start) {
      la.marked = true;
      return;
    }
    if (hit.ref.trackId !== st.selectedTrackId) {
      v.ownArm = true;
      st.armTrack(hit.ref.trackId);
    }
    const already = hasRef(v.selection, hit.ref);
    if (e.shiftKey) {
      if (!already) core.setSelection([...v.selection, hit.ref]);
    } else if (!already) core.setSelection([hit.ref]);
    const type = hit.part === "move" ? "move" : "resize";
    v.gesture = {
      kind: "note",
      type,
      sourceRef: hit.ref,
      refs: v.selection,
      start: core.notesByTrack(),
      pointerBeat: beatAtX(g, p.x),
      pointerPitch: dragPitchAtY(g, p.y),
      edge: hit.part === "left" ? "left" : "right",
      sx: e.clientX,
      sy: e.clientY,
      duplicate: type === "move" && e.altKey,
      deselectOnClick: e.shiftKey && already,
      dragging: false,
      axis: null,
      lastPitch: note.pitch,
      lastLength: null,
    };
    v.ghost = null;
    core.requestDraw();
    return;
  }
  // Empty grid.
  if (ctrl) {
    const beat = beatAtX(g, p.x);
    const pitch = pitchAtY(g, p.y);
    const other = st.project.tracks.find(
      (t) => t.visible !== false && t.id !== st.selectedTrackId && t.notes.some((n) => n.pitch === pitch && n.start <= beat && beat < n.start + n.duration),
    );
    if (other) st.setSelectedTrackId(other.id);
    else if (!paint) v.gesture = { kind: "pending-click", sx: e.clientX, sy: e.clientY, cx: p.x, cy: p.y, note: null, refusal: null, marqueeBase: [...v.selection], marquee: false };
    return;
  }
  const pitch = pitchAtY(g, p.y);
  const refused = !allowedPitch(core.lockSet(), pitch);
  if (paint) {
    if (e.detail >= 2) return;
    if (refused) {
      showScaleLockBadge(core, p.x, p.y);
      return;
    }
    const track = st.project.tracks.find((t) => t.id === st.selectedTrackId);
    if (!track) return;
    const start = e.altKey ? beatAtX(g, p.x) : placeStart(beatAtX(g, p.x), core.live.snap);
    const note: Note = { pitch, start, duration: core.selectedNoteLength(), velocity: 0.9 };
    core.live.props.gestures.beginEditGesture();
    st.setNotes(track.id, paintInto(track.notes, note));
    core.setSelection([]);
    if (!core.live.props.isTransportPlaying) core.hear(pitch, track.id);
    v.gesture = { kind: "paint", trackId: track.id, anchor: start, pitch, base: track.notes, sx: e.clientX, sy: e.clientY, dragged: false, note };
    return;
  }
  if (v.selection.length) {
    const base = e.shiftKey ? [...v.selection] : [];
    if (!e.shiftKey) core.setSelection([]);
    v.gesture = { kind: "pending-click", sx: e.clientX, sy: e.clientY, cx: p.x, cy: p.y, note: null, refusal: null, marqueeBase: base, marquee: false };
    return;
  }
  const start = e.altKey ? beatAtX(g, p.x) : placeStart(beatAtX(g, p.x), core.live.snap);
  v.gesture = {
    kind: "pending-click",
    sx: e.clientX,
    sy: e.clientY,
    cx: p.x,
    cy: p.y,
    note: refused ? null : { pitch, start, duration: core.selectedNoteLength(), velocity: 0.9 },
    refusal: refused ? { x: p.x, y: p.y } : null,
    marqueeBase: null,
    marquee: false,
  };
}

export function deleteOne(core: RollCore, ref: NoteRef): void {
  core.write(deleteRefs(core.notesByTrack(), [ref]));
  core.setSelection(shiftRefsAfterDelete(core.v.selection, ref));
}

// A double-click deletes the note under it, except the note its first click has just added.
export function doubleClickGrid(core: RollCore, e: Pick<MouseEvent, "clientX" | "clientY">): void {
  const { v } = core;
  if (core.live.paintMode) return;
  const p = core.toContent(e.clientX, e.clientY);
  const hit = hitTest(core.geometry(), core.scopeNotes(), p.x, p.y);
  if (!hit) return;
  if (v.lastAdded?.marked) {
    v.lastAdded = null;
    return;
  }
  v.gesture = null;
  deleteOne(core, hit.ref);
}

export function hoverGrid(core: RollCore, e: Pick<MouseEvent, "clientX" | "clientY" | "altKey">): void {
  const { v } = core;
  if (v.gesture) return;
  const p = core.toContent(e.clientX, e.clientY);
  updateGhost(core, p.x, p.y, e.altKey);
  const hit = hitTest(core.geometry(), core.scopeNotes(), p.x, p.y);
  const key = hit ? noteKey(hit.ref) : null;
  if (key !== (v.hoverNote ? noteKey(v.hoverNote) : null)) {
    v.hoverNote = hit?.ref ?? null;
    core.requestDraw();
  }
  // In paint mode a press on a note erases it and a press elsewhere paints (the cursor stays
  // while the gesture runs, as hovering is not followed then). Outside it a note's ends are its
  // resize grips.
  const paint = core.live.paintMode;
  const paintCursor = hit ? "var(--theme-cursor-erase)" : "var(--theme-cursor-paint)";
  const grip = !paint && !!hit && hit.part !== "move";
  setGridPointer(core, paint ? paintCursor : hit ? (grip ? "ew-resize" : "grab") : "default", grip ? "Drag to resize" : null);
}

// The grid's cursor, and its tooltip (help mode only), which the tooltip bubble shows while the
// pointer stays over what it names.
function setGridPointer(core: RollCore, cursor: string, tooltip: string | null): void {
  const canvas = core.els.grid.current;
  if (!canvas) return;
  canvas.style.cursor = cursor;
  const text = tooltip !== null && core.live.props.helpModeEnabled !== false ? tooltip : null;
  if (text === null) canvas.removeAttribute("data-tooltip");
  else if (canvas.dataset.tooltip !== text) canvas.dataset.tooltip = text;
}

export function leaveGrid(core: RollCore): void {
  const { v } = core;
  v.ghost = null;
  v.hoverNote = null;
  v.hoveredPitch = null;
  // A note in hand keeps its cursor when the pointer comes back.
  if (!v.gesture) setGridPointer(core, "default", null);
  core.requestDraw();
}
