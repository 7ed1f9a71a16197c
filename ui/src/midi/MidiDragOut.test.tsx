// The drag-out handle drags natively where the shell does (the desktop window) and as the page's
// own drag elsewhere, where beside the browser bridge its text names the file the bridge wrote.
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { resetBridgeForTests, type ShellTransport } from "../bridge/shell";
import { appState } from "../app/appStore";
import { MidiDragOut } from "./MidiDragOut";
import { DROP_HINT, NOT_WRITTEN_YET } from "./dragOut";

const bytes = new Uint8Array([77, 84, 104, 100]);
const PATH = "/run/user/1000/lumivox-drag-export/My Tune.mid";

function shell(kind: ShellTransport["kind"]) {
  const sent: string[] = [];
  window.__LUMIVOX_SHELL__ = {
    kind,
    invoke: (command) => {
      sent.push(command);
      return Promise.resolve(JSON.stringify(PATH));
    },
    connect: () => {},
  };
  window.__LUMIVOX_DESKTOP__ = true;
  return sent;
}

// A drag's data as a page drag fills it.
function dragData() {
  const data: Record<string, string> = {};
  const files: File[] = [];
  return {
    data,
    files,
    transfer: { effectAllowed: "none", setData: (t: string, v: string) => (data[t] = v), items: { add: (f: File) => files.push(f) } },
  };
}

// What jsdom lacks: pointer events with their button, and addresses for files.
beforeAll(() => {
  if (!window.PointerEvent) window.PointerEvent = class extends MouseEvent {} as typeof PointerEvent;
  URL.createObjectURL ??= () => "blob:http://127.0.0.1/a-file";
  URL.revokeObjectURL ??= () => {};
});

afterEach(() => {
  cleanup();
  delete window.__LUMIVOX_SHELL__;
  delete window.__LUMIVOX_DESKTOP__;
  resetBridgeForTests();
  appState().clearStatus();
});

describe("Drag MIDI to DAW", () => {
  it("in the desktop window the press starts the shell's own drag", async () => {
    const sent = shell("webkit");
    render(<MidiDragOut onGenerateMidi={() => bytes} fileName="My Tune" />);
    const handle = screen.getByRole("button", { name: "Drag MIDI to DAW" });
    expect(handle.getAttribute("draggable")).toBe("false");
    await act(async () => void fireEvent.pointerDown(handle, { button: 0 }));
    expect(sent).toEqual(["start_midi_drag_export"]);
  });

  it.each([
    ["over it and pressed first", true, `file://${PATH.replace(" ", "%20")}`, DROP_HINT],
    ["dragged before the bridge has written it", false, "Other Tune.mid", NOT_WRITTEN_YET],
  ])("beside the browser bridge, the page drags the file: %s", async (_name, prepared, text, status) => {
    const sent = shell("http");
    render(<MidiDragOut onGenerateMidi={() => bytes} fileName={prepared ? "My Tune" : "Other Tune"} />);
    const handle = screen.getByRole("button", { name: "Drag MIDI to DAW" });
    expect(handle.getAttribute("draggable")).toBe("true");
    if (prepared) {
      await act(async () => void fireEvent.pointerEnter(handle));
      expect(sent).toEqual(["start_midi_drag_export"]);
    }
    const drag = dragData();
    fireEvent.dragStart(handle, { dataTransfer: drag.transfer });
    expect(drag.data["text/plain"]).toBe(text);
    expect(drag.files.map((f) => [f.name, f.type])).toEqual([[`${prepared ? "My Tune" : "Other Tune"}.mid`, "audio/midi"]]);
    expect(drag.data.DownloadURL).toMatch(/^audio\/midi:.*\.mid:blob:/);
    expect(appState().status?.message).toBe(status);
  });
});
