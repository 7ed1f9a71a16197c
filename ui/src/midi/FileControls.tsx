// The header's import button and its hidden file input.
import { forwardRef, useImperativeHandle, useRef } from "react";
import { Download } from "lucide-react";
import { backEndDialogs, inDesktopShell } from "../bridge/shell";
import { hostCapabilities } from "../app/platform";
import { openFile } from "../files/fileAccess";
import { ContextualHelpButton } from "../help/ContextualHelpButton";
import { projectState } from "../project/projectStore";
import { errorText } from "../app/errorText";
import { importFile, type ConfirmReplace, type ImportResult } from "./importFile";
import { importErrorText } from "./midiImport";

export interface ImportInfo {
  name: string;
  tempo: number;
  meter: [number, number];
  tracks: number;
}

export interface FileControlsProps {
  onLoaded: (info: ImportInfo) => void;
  onError: (text: string) => void;
  onWarning: (text: string, o: { lostNotes: boolean }) => void;
  confirmReplace: ConfirmReplace;
  helpModeEnabled?: boolean;
  contextualHelpEnabled?: boolean;
  onOpenHelpArticle?: (id: string) => void;
}

export interface FileControlsHandle {
  openImportPicker(): void;
}

export function reportImport(result: ImportResult, p: Pick<FileControlsProps, "onLoaded" | "onError" | "onWarning">): void {
  if (!result.success) {
    if ("cancelled" in result) return;
    p.onError(result.error || importErrorText(""));
    return;
  }
  const current = projectState().project;
  p.onLoaded({ name: result.name, tempo: result.tempo ?? current.tempo, meter: result.meter ?? current.timeSignature, tracks: result.tracks ?? current.tracks.length });
  if (result.warning) p.onWarning(result.warning, { lostNotes: result.warningLosesNotes ?? true });
}

export const FileControls = forwardRef<FileControlsHandle, FileControlsProps>(function FileControls(p, ref) {
  const input = useRef<HTMLInputElement>(null);
  const run = async (file: File) => {
    try {
      reportImport(await importFile(file, { confirmReplace: p.confirmReplace }), p);
    } catch (error) {
      console.error("Import failed", error);
      p.onError(errorText(error));
    }
  };
  const open = async () => {
    if (inDesktopShell() && backEndDialogs() && hostCapabilities.nativeImportPicker) {
      try {
        const chosen = await openFile({ description: "MIDI Files", extensions: [".mid", ".midi"], mimeType: "audio/midi", defaultDir: null });
        if (!chosen) return;
        let name = chosen.name || "Imported MIDI.mid";
        if (!/\.(mid|midi)$/i.test(name)) name += ".mid";
        await run(new File([chosen.bytes as BlobPart], name, { type: "audio/midi" }));
      } catch (error) {
        p.onError(errorText(error));
      }
      return;
    }
    input.current?.click();
  };
  useImperativeHandle(ref, () => ({ openImportPicker: open }));
  return (
    <div className="header-import">
      <button
        type="button"
        className="header-btn header-btn-import header-lit"
        aria-label="Import MIDI"
        data-tooltip={p.helpModeEnabled !== false ? "Import a MIDI file to use as melody (or drag and drop)" : undefined}
        onClick={open}
        data-testid="import-midi"
      >
        <Download size={16} aria-hidden="true" />
        <span>Import MIDI</span>
      </button>
      {p.contextualHelpEnabled && <ContextualHelpButton articleId="import-midi-basics" label="Learn about Import MIDI" onOpenHelpArticle={p.onOpenHelpArticle} />}
      <input
        ref={input}
        type="file"
        accept=".mid,.midi,.json"
        aria-label="file input"
        style={{ display: "none" }}
        data-testid="import-input"
        onChange={async (e) => {
          const file = e.target.files?.[0];
          if (file) await run(file);
          e.target.value = "";
        }}
      />
    </div>
  );
});
