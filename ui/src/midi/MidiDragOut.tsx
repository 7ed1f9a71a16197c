// The header's drag-out handle: the arrangement dragged into another program as a MIDI file.
import { useEffect, useState } from "react";
import { Upload } from "lucide-react";
import { invoke } from "../bridge/shell";
import { publishAppEvent } from "../app/appEvents";
import { ContextualHelpButton } from "../help/ContextualHelpButton";
import { preparePageDrag, releaseDragUrl, shellDragsFiles, startPageDrag } from "./dragOut";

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
  useEffect(() => releaseDragUrl, []);
  const native = shellDragsFiles();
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
  const prepare = (e: React.PointerEvent) => {
    if ((e.type === "pointerdown" && e.button !== 0) || disabled) return;
    try {
      preparePageDrag(fileName, onGenerateMidi());
    } catch {
      // the drag itself says why
    }
  };
  const webDrag = (e: React.DragEvent) => {
    if (disabled) return e.preventDefault();
    setDragging(true);
    try {
      const bytes = onGenerateMidi();
      if (!bytes) {
        e.preventDefault();
        setDragging(false);
        return;
      }
      publishAppEvent({ type: "midi.drag.started" });
      startPageDrag(e.dataTransfer, fileName, bytes);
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
        draggable={!native && !disabled}
        onPointerEnter={native ? undefined : prepare}
        onPointerDown={native ? nativeDrag : prepare}
        onDragStart={native ? undefined : webDrag}
        onDragEnd={() => setDragging(false)}
      >
        <Upload size={16} aria-hidden="true" />
      </div>
      {contextualHelpEnabled && <ContextualHelpButton articleId="drag-midi-to-daw" label="Learn about Drag MIDI To A DAW" onOpenHelpArticle={onOpenHelpArticle} className="header-midi-drag-help" />}
    </div>
  );
}
