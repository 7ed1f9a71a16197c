// The header's drag-out handle: the arrangement dragged into another program as a MIDI file.
import { useEffect, useRef, useState } from "react";
import { Upload } from "lucide-react";
import { inDesktopShell, invoke } from "../bridge/shell";
import { publishAppEvent } from "../app/appEvents";
import { ContextualHelpButton } from "../help/ContextualHelpButton";

export interface MidiDragOutProps {
  onGenerateMidi: () => Uint8Array | null;
  fileName?: string;
  disabled?: boolean;
  helpModeEnabled?: boolean;
  onOpenHelpArticle?: (id: string) => void;
  contextualHelpEnabled?: boolean;
}

export function MidiDragOut({ onGenerateMidi, fileName = "Lumivox", disabled = false, helpModeEnabled = true, onOpenHelpArticle, contextualHelpEnabled = false }: MidiDragOutProps) {
  const [dragging, setDragging] = useState(false);
  const url = useRef<string | null>(null);
  useEffect(() => () => {
    if (url.current) URL.revokeObjectURL(url.current);
  }, []);
  const desktop = inDesktopShell();
  const nativeDrag = async (e: React.PointerEvent) => {
    if (e.button !== 0 || disabled) return;
    setDragging(true);
    try {
      const bytes = onGenerateMidi();
      if (!bytes) return;
      publishAppEvent({ type: "midi.drag.started" });
      await invoke("start_midi_drag_export", { fileName, midiData: Array.from(bytes) });
    } catch (error) {
      console.error("Failed to start native MIDI drag:", error);
    } finally {
      setDragging(false);
    }
  };
  const webDrag = (e: React.DragEvent) => {
    if (disabled) return e.preventDefault();
    setDragging(true);
    try {
      e.dataTransfer.effectAllowed = "copy";
      const bytes = onGenerateMidi();
      if (!bytes) {
        e.preventDefault();
        setDragging(false);
        return;
      }
      publishAppEvent({ type: "midi.drag.started" });
      const file = new File([bytes as BlobPart], `${fileName}.mid`, { type: "audio/midi" });
      try {
        e.dataTransfer.items.add(file);
      } catch {
        // not every web view takes files in a drag
      }
      if (url.current) URL.revokeObjectURL(url.current);
      url.current = URL.createObjectURL(file);
      e.dataTransfer.setData("DownloadURL", `audio/midi:${file.name}:${url.current}`);
      e.dataTransfer.setData("text/uri-list", url.current);
      e.dataTransfer.setData("text/plain", file.name);
    } catch (error) {
      setDragging(false);
      console.error("Failed to generate MIDI for drag:", error);
    }
  };
  return (
    <div
      className="header-midi-drag-wrap"
      data-tooltip={helpModeEnabled ? "Click here to drag your MIDI and drop it directly into your DAW or onto your desktop. To drag one part on its own, drag its name from the track bar" : undefined}
    >
      <div
        className={`header-midi-drag${dragging ? " dragging" : ""}${disabled ? " disabled" : ""}`}
        role="button"
        aria-label="Drag MIDI to DAW"
        aria-disabled={disabled}
        data-tutorial="midi-drag"
        data-testid="midi-drag"
        draggable={!desktop && !disabled}
        onPointerDown={desktop ? nativeDrag : undefined}
        onDragStart={desktop ? undefined : webDrag}
        onDragEnd={() => setDragging(false)}
      >
        <Upload size={16} aria-hidden="true" />
      </div>
      {contextualHelpEnabled && <ContextualHelpButton articleId="drag-midi-to-daw" label="Learn about Drag MIDI To A DAW" onOpenHelpArticle={onOpenHelpArticle} className="header-midi-drag-help" />}
    </div>
  );
}
