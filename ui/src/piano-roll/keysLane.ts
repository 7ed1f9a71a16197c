// The keys down the left: a press sounds the key (held while the press lasts when the player can
// release it) and selects the scope's notes of that pitch; sliding plays the keys passed over.
import { hasRef, selectAllOfPitch, toggleRefs } from "./editing";
import { allowedPitch, pitchAtY } from "./geometry";
import { commandOrCtrl, type RollCore } from "./rollCore";

type KeysEvent = Pick<PointerEvent, "button" | "buttons" | "clientY" | "currentTarget" | "ctrlKey" | "metaKey" | "shiftKey">;

export function releaseHeldKey(core: RollCore): void {
  const { v } = core;
  if (v.heldPreview !== null) core.live.props.onReleasePreviewNote?.(v.heldPreview);
  v.heldPreview = null;
  v.pressedKey = null;
  core.requestDraw();
}

function keyPitchAt(core: RollCore, e: KeysEvent): number {
  const r = (e.currentTarget as Element).getBoundingClientRect();
  return pitchAtY(core.geometry(), e.clientY - r.top + core.v.scrollTop);
}

function soundKey(core: RollCore, pitch: number): void {
  const { v } = core;
  const instrument = core.instrumentOf(core.state().selectedTrackId);
  const p = core.live.props;
  if (p.onReleasePreviewNote) {
    p.onPreviewNote?.(pitch, instrument, 6);
    v.heldPreview = pitch;
  } else p.onPreviewNote?.(pitch, instrument);
  v.pressedKey = pitch;
  core.requestDraw();
}

// Selects the scope's notes of the pitch: in place of the selection, added with Shift, toggled
// with Ctrl (Command).
function selectPitch(core: RollCore, pitch: number, e: Pick<MouseEvent, "ctrlKey" | "metaKey" | "shiftKey">): void {
  const { v } = core;
  const refs = selectAllOfPitch(core.scopeNotes(), pitch);
  if (!refs.length) return;
  if (commandOrCtrl(e)) core.setSelection(toggleRefs(v.selection, refs));
  else if (e.shiftKey) core.setSelection([...v.selection, ...refs.filter((r) => !hasRef(v.selection, r))]);
  else core.setSelection(refs);
}

export function pressKeys(core: RollCore, e: KeysEvent): void {
  if (e.button !== 0) return;
  const pitch = keyPitchAt(core, e);
  if (!allowedPitch(core.lockSet(), pitch)) return;
  soundKey(core, pitch);
  selectPitch(core, pitch, e);
  const up = () => {
    releaseHeldKey(core);
    window.removeEventListener("pointerup", up);
    window.removeEventListener("blur", up);
  };
  window.addEventListener("pointerup", up);
  window.addEventListener("blur", up);
}

export function slideOverKeys(core: RollCore, e: KeysEvent): void {
  const held = core.v.heldPreview;
  if (held === null) return;
  if (!(e.buttons & 1)) return releaseHeldKey(core);
  const pitch = keyPitchAt(core, e);
  if (pitch !== held && allowedPitch(core.lockSet(), pitch)) {
    releaseHeldKey(core);
    soundKey(core, pitch);
  }
}

// A key pressed through its element in the keys' layer (a screen reader's click): it sounds once
// and selects as a press does.
export function clickKeyElement(core: RollCore, e: Pick<MouseEvent, "target" | "ctrlKey" | "metaKey" | "shiftKey">): void {
  const pitch = Number((e.target as HTMLElement | null)?.dataset?.pitch);
  if (!Number.isInteger(pitch) || !allowedPitch(core.lockSet(), pitch)) return;
  core.live.props.onPreviewNote?.(pitch, core.instrumentOf(core.state().selectedTrackId));
  selectPitch(core, pitch, e);
}
