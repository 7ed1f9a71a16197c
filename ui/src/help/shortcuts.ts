// The one table of keyboard and pointer shortcuts, shown by the shortcuts dialog and the help centre.
export interface Shortcut {
  action: string;
  keys: string[];
}

export interface ShortcutSection {
  title: string;
  icon: "play" | "pencil" | "notes" | "staff" | "folder";
  shortcuts: Shortcut[];
}

const M = "Cmd/Ctrl";
const row = (action: string, ...keys: string[]): Shortcut => ({ action, keys });

export const SHORTCUT_SECTIONS: ShortcutSection[] = [
  {
    title: "Playback",
    icon: "play",
    shortcuts: [
      row("Play / Pause", "Space"),
      row("Stop & return to start", "Home"),
      row("Restart from beginning", "Enter"),
      row("Jump forward 1 bar", "]"),
      row("Jump to the beginning", "["),
      row("Tap tempo", "T"),
    ],
  },
  {
    title: "Editing",
    icon: "pencil",
    shortcuts: [
      row("Generate harmony", "G"),
      row("Undo", M, "Z"),
      row("Redo", M, "Shift", "Z"),
      row("Redo (alternative)", M, "Y"),
      row("Delete selected notes", "Delete", "⌫"),
      row("Select all notes", M, "A"),
      row("Add to the selection or remove from it", M, "Click"),
      row("Edit every voice between, in the track bar", "Shift", "Click"),
      row("Copy selected notes", M, "C"),
      row("Cut selected notes", M, "X"),
      row("Paste at playhead", M, "V"),
      row("Duplicate right after the selection", M, "D"),
    ],
  },
  {
    title: "Grid View",
    icon: "notes",
    shortcuts: [
      row("Paint mode on / off", "B"),
      row("Transpose a semitone (a key step with Scale Lock)", "Up/Down"),
      row("Transpose octave", "Shift", "Up/Down"),
      row("Move notes earlier/later", "Left/Right"),
      row("Adjust note duration", "Shift", "Left/Right"),
      row("Step to the previous / next note", "Alt", "Left/Right"),
      row("Step to the note below / above in a chord", "Alt", "Up/Down"),
      row("Step to the first / last note", "Alt", "Home/End"),
      row("Snap grid finer / coarser", ",", "."),
      row("Zoom in / out in time", "=", "-"),
      row("Zoom in / out in pitch", "Alt", "= / -"),
      row("Zoom around the pointer", M, "Scroll"),
      row("Move around the grid", "Middle-drag"),
      row("Move around the grid, without a middle button", M, "Alt", "Drag"),
      row("Scroll sideways", "Shift", "Scroll"),
      row("Snap selected notes to the grid", "Q"),
      row("Delete the selected loop range", "Delete", "⌫"),
      row("Clear loop, then selection", "Escape"),
    ],
  },
  {
    title: "Sheet Music",
    icon: "staff",
    shortcuts: [
      row("Note length, sixty-fourth to whole", "1 to 7"),
      row("Dotted length", "Shift", "1 to 7"),
      row("Write notes by clicking the staff", "N"),
      row("Leave note input", "Escape"),
      row("Slur the selection", "S"),
      row("Staccato / tenuto / accent", "Shift", "S / N / V"),
      row("Dynamic: soft / medium / loud", "Shift", "P / M / F"),
      row("Move notes up / down a staff step", "Up/Down"),
      row("Move notes up / down an octave", "Shift", "Up/Down"),
      row("Move notes by a grid step", "Left/Right"),
      row("Move notes by a beat", "Shift", "Left/Right"),
      row("Previous / next note (screen reader)", "Alt", "Left/Right"),
      row("Note below / above in a chord", "Alt", "Up/Down"),
      row("First / last note", "Alt", "Home/End"),
      row("Extend the selection while moving", "Alt", "Shift", "Arrows"),
    ],
  },
  {
    title: "File & Navigation",
    icon: "folder",
    shortcuts: [
      row("Open project", M, "O"),
      row("Save project", M, "S"),
      row("Save As", M, "Shift", "S"),
      row("Start fresh", M, "Shift", "N"),
      row("Grid view", M, "1"),
      row("Sheet Music view", M, "2"),
      row("Settings", M, ","),
      row("Show shortcuts", "?"),
      row("Show shortcuts (alternative)", M, "/"),
      row("Open Help Center", M, "Shift", "/"),
      row("Search the Help Center (while it is open)", M, "K"),
    ],
  },
];
