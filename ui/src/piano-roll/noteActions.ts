// What the keys and the context menus do to the selection: the clipboard, deleting, duplicating,
// quantising and octave moves, and the grid's menus that offer them.
import type { NoteRef } from "../playback/projectTypes";
import { deleteRefs, duplicateKeyboard, duplicateMenu, hasRef, hitTest, quantizeRefs, selectAll, selectAllOfPitch, transposeRefs } from "./editing";
import { IS_MAC, type RollCore } from "./rollCore";
import { scopeTracks } from "./viewState";

export interface NoteActions {
  copy(): void;
  cut(): void;
  remove(): void;
  // Pastes at the playhead into the selected track and selects what came in.
  paste(): void;
  // Ctrl+D: a copy one span later; the menu's Duplicate: right after the selection, tracks sorted.
  duplicateKeys(): void;
  duplicateMenu(): void;
  quantize(): void;
  octave(direction: 1 | -1): void;
}

export function noteActions(core: RollCore): NoteActions {
  const { v } = core;
  const actions: NoteActions = {
    copy: () => core.state().copyNoteRefs(v.selection),
    cut: () => {
      core.state().copyNoteRefs(v.selection);
      actions.remove();
    },
    remove: () => {
      core.write(deleteRefs(core.notesByTrack(), v.selection));
      core.setSelection([]);
    },
    paste: () => {
      const st = core.state();
      const before = new Map(st.project.tracks.map((t) => [t.id, t.notes.length]));
      st.pasteNotes(st.selectedTrackId, core.playheadBeat());
      const after = core.state();
      const scopeIds = new Set(scopeTracks(after).scope.map((t) => t.id));
      const added: NoteRef[] = [];
      for (const t of after.project.tracks) {
        if (!scopeIds.has(t.id)) continue;
        for (let i = before.get(t.id) ?? 0; i < t.notes.length; i++) added.push({ trackId: t.id, index: i });
      }
      if (added.length) core.setSelection(added);
    },
    duplicateKeys: () => {
      const out = duplicateKeyboard(core.notesByTrack(), v.selection, core.live.snap);
      core.write(out.lists);
      core.setSelection(out.refs);
    },
    duplicateMenu: () => {
      const out = duplicateMenu(core.notesByTrack(), v.selection, core.state().selectedTrackId);
      core.write(out.lists);
      core.setSelection(out.refs);
    },
    quantize: () => core.write(quantizeRefs(core.notesByTrack(), v.selection, core.live.snap)),
    octave: (direction) => core.write(transposeRefs(core.notesByTrack(), v.selection, direction, true, null)),
  };
  return actions;
}

const shortcut = (letter: string) => (IS_MAC ? `⌘${letter}` : `Ctrl+${letter}`);

// The menu of a note (which it selects unless it is selected), or of the empty grid.
export function openGridMenu(core: RollCore, actions: NoteActions, e: Pick<MouseEvent, "clientX" | "clientY" | "preventDefault">): void {
  e.preventDefault();
  const { v } = core;
  const st = core.state();
  const p = core.toContent(e.clientX, e.clientY);
  const hit = hitTest(core.geometry(), core.scopeNotes(), p.x, p.y);
  const emptyClip = st.clipboard.length === 0;
  if (hit) {
    if (!hasRef(v.selection, hit.ref)) core.setSelection([hit.ref]);
    const pitch = st.project.tracks.find((t) => t.id === hit.ref.trackId)!.notes[hit.ref.index].pitch;
    core.setMenu({
      label: "Note actions",
      x: e.clientX,
      y: e.clientY,
      items: [
        { label: "Cut", shortcut: shortcut("X"), action: actions.cut },
        { label: "Copy", shortcut: shortcut("C"), action: actions.copy },
        { label: "Paste", shortcut: shortcut("V"), disabled: emptyClip, action: actions.paste },
        { label: "Duplicate", shortcut: shortcut("D"), separatorBefore: true, action: actions.duplicateMenu },
        { label: "Delete", shortcut: IS_MAC ? "⌫" : "Del", action: actions.remove },
        { label: "Quantize", shortcut: "Q", separatorBefore: true, action: actions.quantize },
        { label: "Octave up", shortcut: IS_MAC ? "⇧↑" : "Shift+↑", action: () => actions.octave(1) },
        { label: "Octave down", shortcut: IS_MAC ? "⇧↓" : "Shift+↓", action: () => actions.octave(-1) },
        {
          label: `Select all ${core.nameNote(pitch)}s`,
          separatorBefore: true,
          action: () => core.setSelection(selectAllOfPitch(core.scopeNotes(), pitch)),
        },
      ],
    });
  } else {
    core.setMenu({
      label: "Grid actions",
      x: e.clientX,
      y: e.clientY,
      items: [
        { label: "Paste", shortcut: shortcut("V"), disabled: emptyClip, action: actions.paste },
        { label: "Select all", shortcut: shortcut("A"), action: () => core.setSelection(selectAll(core.scopeNotes())) },
      ],
    });
  }
}
