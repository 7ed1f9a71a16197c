// The ruler and its loop brace: a press seeks and scrubs (hearing the notes under the pointer), a
// drag along the top draws, moves or resizes the loop, and the brace's menu clears it. The brace's
// elements stand over the canvas so that it and its handles have names.
import { audibleTrackIds, meterOf } from "../playback/projectTypes";
import { beatAtX, xOfBeat, type Geometry } from "./geometry";
import type { RollCore } from "./rollCore";
import { gridSnap, loopRangeFrom, magneticSnap, notesUnderBeat } from "./ruler";
import type { LoopGesture, ScrubGesture } from "./viewState";

type Press = Pick<MouseEvent, "clientX" | "altKey">;

// The top of the ruler, where the loop is drawn and its handles are taken.
const LOOP_BAND = 16;
const HANDLE_REACH = 5;

export function placeLoopBrace(core: RollCore, loop: { start: number; end: number } | null, g: Geometry): void {
  const el = core.els.loop.current;
  if (!el) return;
  el.hidden = !loop || !(loop.end > loop.start);
  if (el.hidden || !loop) return;
  el.style.left = `${loop.start * g.pixelsPerBeat - core.v.scrollLeft}px`;
  el.style.width = `${Math.max(2, (loop.end - loop.start) * g.pixelsPerBeat)}px`;
  el.setAttribute("aria-label", `Loop range from beat ${loop.start.toFixed(2)} to ${loop.end.toFixed(2)}`);
}

// A press at content x: in the ruler's top band it takes the loop (a handle, the brace, or a new
// loop), elsewhere it seeks, snapping to bars and beats unless Alt is held, and starts a scrub.
export function pressRuler(core: RollCore, e: Press, x: number, inRuler: boolean, y = 99): void {
  const { v } = core;
  const st = core.state();
  const g = core.geometry();
  const beat = beatAtX(g, x);
  const loop = st.project.loopRangeBeats;
  if (inRuler && y <= LOOP_BAND) {
    const take = (mode: LoopGesture["mode"], anchor: number) => {
      v.loopSelected = true;
      v.gesture = { kind: "loop", mode, anchor, pointerBeat: beat, sx: e.clientX, original: loop!, dragged: false };
    };
    if (loop && loop.end > loop.start) {
      const ls = xOfBeat(g, loop.start);
      const le = xOfBeat(g, loop.end);
      if (Math.abs(x - ls) <= HANDLE_REACH) return take("resize-start", loop.end);
      if (Math.abs(x - le) <= HANDLE_REACH) return take("resize-end", loop.start);
      if (x > ls && x < le) {
        take("move", loop.start);
        core.requestDraw();
        return;
      }
    }
    v.loopSelected = false;
    v.gesture = { kind: "loop", mode: "create", anchor: gridSnap(beat, core.live.snap), pointerBeat: beat, sx: e.clientX, original: null, dragged: false };
    return;
  }
  const { barBeats } = meterOf(st.project.timeSignature);
  core.seekTo(e.altKey ? beat : magneticSnap(beat, g.pixelsPerBeat, barBeats));
  const ge: ScrubGesture = { kind: "scrub", lastBeat: beat, auditioned: "" };
  if (!core.live.props.isTransportPlaying) {
    audition(core, beat, ge);
    v.gesture = ge;
  }
}

// A press on the ruler or on the brace and its handles, which stand over it.
export function pressRulerCanvas(core: RollCore, e: Press & Pick<MouseEvent, "button" | "clientY">): void {
  const ruler = core.els.ruler.current;
  if (e.button !== 0 || !ruler) return;
  const r = ruler.getBoundingClientRect();
  pressRuler(core, e, e.clientX - r.left + core.v.scrollLeft, true, e.clientY - r.top);
}

// The pointer moved during a scrub or a loop drag; x is in content pixels.
export function moveRulerGesture(core: RollCore, ge: ScrubGesture | LoopGesture, clientX: number, x: number): void {
  const g = core.geometry();
  if (ge.kind === "scrub") {
    if (core.live.props.isTransportPlaying) return;
    const beat = beatAtX(g, x);
    core.seekTo(beat);
    audition(core, beat, ge);
    return;
  }
  if (!ge.dragged && Math.abs(clientX - ge.sx) < 3) return;
  ge.dragged = true;
  const st = core.state();
  const beat = gridSnap(beatAtX(g, x), core.live.snap);
  if (ge.mode === "move" && ge.original) {
    const len = ge.original.end - ge.original.start;
    const start = Math.max(0, gridSnap(ge.original.start + (beatAtX(g, x) - ge.pointerBeat), core.live.snap));
    st.setLoopRangeBeats({ start, end: start + len });
  } else st.setLoopRangeBeats(loopRangeFrom(ge.anchor, beat));
}

// A click along the top without a drag seeks; a drag leaves the loop selected.
export function endLoopGesture(core: RollCore, ge: LoopGesture): void {
  if (!ge.dragged && ge.mode === "create") {
    const st = core.state();
    core.seekTo(magneticSnap(ge.anchor, core.geometry().pixelsPerBeat, meterOf(st.project.timeSignature).barBeats));
  } else core.v.loopSelected = true;
}

// Sounds the pitches under the beat once per change of what sounds there.
function audition(core: RollCore, beat: number, ge: ScrubGesture) {
  const st = core.state();
  const audible = audibleTrackIds(st.project.tracks);
  const under = notesUnderBeat(
    st.project.tracks.filter((t) => audible.has(t.id)),
    beat,
  );
  const text = under.map((u) => `${u.pitch}:${u.instrument}`).join(",");
  if (!under.length) {
    ge.auditioned = "";
    return;
  }
  if (text === ge.auditioned) return;
  ge.auditioned = text;
  for (const u of under) core.live.props.onPreviewNote?.(u.pitch, u.instrument);
}

// The brace's menu, opened over the brace or near its ends.
export function openLoopMenu(core: RollCore, e: Pick<MouseEvent, "clientX" | "clientY" | "preventDefault">): void {
  e.preventDefault();
  const { v } = core;
  const loop = core.state().project.loopRangeBeats;
  const ruler = core.els.ruler.current;
  if (!loop || !ruler) return;
  const r = ruler.getBoundingClientRect();
  const g = core.geometry();
  const x = e.clientX - r.left + v.scrollLeft;
  if (x < xOfBeat(g, loop.start) - HANDLE_REACH || x > xOfBeat(g, loop.end) + HANDLE_REACH || e.clientY - r.top > LOOP_BAND) return;
  v.loopSelected = true;
  core.requestDraw();
  core.setMenu({
    label: "Loop range actions",
    x: e.clientX,
    y: e.clientY,
    minWidth: 176,
    items: [
      {
        label: "Clear loop selection",
        danger: true,
        action: () => {
          core.state().setLoopRangeBeats(undefined);
          v.loopSelected = false;
          core.requestDraw();
        },
      },
    ],
  });
}
