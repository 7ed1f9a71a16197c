// Dragging a MIDI file out of the page into another program. The desktop window and the plug-in's
// panel run the system's own drag of a file they write. A browser page drags it itself: the file,
// its download address and its address in the page go into the drag, as browsers take them. Chromium
// on Linux hands other programs none of those, only the drag's text, so beside the browser bridge
// the page has the bridge write the file first and puts its place on this computer in the text, as a
// file URI, which a DAW's track list takes (Ardour opens it as a MIDI region).
import { inDesktopShell, invoke, shellKind } from "../bridge/shell";
import { showStatus } from "../app/appStore";
import { errorText } from "../app/errorText";

// True where the shell drags the file natively (the desktop window, the plug-in's panel).
export function shellDragsFiles(): boolean {
  return inDesktopShell() && shellKind() !== "http";
}

// The bridge writes a dragged file under the name it is asked for, always to the same place.
const written = new Map<string, string>();
let lastUrl: string | null = null;

export function fileUri(path: string): string {
  return `file://${path.split("/").map(encodeURIComponent).join("/")}`;
}

// Beside the browser bridge: writes `bytes` where a drop will read them, before the drag starts
// (when the pointer comes over the handle, and again as it is pressed, with the notes as they are
// then). Answers the written path, or null where there is no bridge; rejects with its error.
export async function writeDragFile(fileName: string, bytes: Uint8Array): Promise<string | null> {
  if (shellKind() !== "http") return null;
  const path = await invoke<string>("start_midi_drag_export", { fileName, midiData: Array.from(bytes) });
  written.set(fileName, path);
  return path;
}

// Fills the drag of `fileName` ("<fileName>.mid"): the file itself where the browser takes one, its
// download address, its address in the page, and as text the written file's URI once the bridge has
// written it (else the file name). Answers whether the text names a file on this computer.
export function fillFileDrag(data: DataTransfer, fileName: string, bytes: Uint8Array): boolean {
  data.effectAllowed = "copy";
  const file = new File([bytes as BlobPart], `${fileName}.mid`, { type: "audio/midi" });
  try {
    data.items.add(file);
  } catch {
    // not every browser takes files in a drag
  }
  releaseDragUrl();
  lastUrl = URL.createObjectURL(file);
  data.setData("DownloadURL", `audio/midi:${file.name}:${lastUrl}`);
  data.setData("text/uri-list", lastUrl);
  const path = written.get(fileName);
  data.setData("text/plain", path ? fileUri(path) : file.name);
  return !!path;
}

// The last drag's address in the page, released once the control that made it goes away.
export function releaseDragUrl(): void {
  if (lastUrl) URL.revokeObjectURL(lastUrl);
  lastUrl = null;
}

export const DROP_HINT = "Drop it on your DAW's tracks. Where it is not taken, Export saves the MIDI to Downloads.";
export const NOT_WRITTEN_YET = "The MIDI file is not ready to drag yet. Drag it again, or use Export to save it to Downloads.";

// A page drag about to start (the pointer over its source, or pressing it): the bridge writes the
// file; a failure is said in the status line.
export function preparePageDrag(fileName: string, bytes: Uint8Array | null): void {
  if (!bytes?.length) return;
  writeDragFile(fileName, bytes).catch((error) => {
    console.error("Failed to write the MIDI file to drag:", error);
    showStatus(`The MIDI file could not be written for the drag: ${errorText(error)}`);
  });
}

// A page drag starting: the drag filled, and beside the bridge the status says where it goes.
export function startPageDrag(data: DataTransfer, fileName: string, bytes: Uint8Array): void {
  const named = fillFileDrag(data, fileName, bytes);
  if (shellKind() === "http") showStatus(named ? DROP_HINT : NOT_WRITTEN_YET);
}

