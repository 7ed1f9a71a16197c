// The drop zone over the whole window: MIDI and JSON melodies go to the importer, project files
// to the opener. In the desktop window the shell reports dropped paths and reads them itself.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { Download, Info } from "lucide-react";
import { inDesktopShell, invoke, listen } from "../bridge/shell";
import { importFile, type ConfirmReplace } from "./importFile";
import { reportImport, type ImportInfo } from "./FileControls";
import { errorText } from "../app/errorText";

export interface MidiDropZoneProps {
  onImportSuccess: (info: ImportInfo) => void;
  onImportError: (text: string) => void;
  onImportWarning: (text: string, o: { lostNotes: boolean }) => void;
  confirmReplace: ConfirmReplace;
  onProjectDrop?: (file: File) => void;
  children: ReactNode;
}

const NO_MIDI = "No valid MIDI file found. Please drop a .mid or .midi file.";
const isImportName = (n: string) => /\.(mid|midi|json)$/i.test(n);

function carriesFiles(e: DragEvent): boolean {
  const dt = e.dataTransfer;
  if (!dt) return false;
  return [...dt.items].some((i) => i.kind === "file") || dt.files.length > 0 || [...dt.types].includes("Files");
}

export function MidiDropZone(p: MidiDropZoneProps) {
  const [over, setOver] = useState(false);
  const counter = useRef(0);
  const props = useRef(p);
  props.current = p;

  useEffect(() => {
    const run = async (file: File) => {
      const q = props.current;
      reportImport(await importFile(file, { confirmReplace: q.confirmReplace }), {
        onLoaded: q.onImportSuccess,
        onError: q.onImportError,
        onWarning: q.onImportWarning,
      });
    };
    const enter = (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      counter.current++;
      setOver(true);
    };
    const leave = (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      counter.current = Math.max(0, counter.current - 1);
      if (counter.current === 0) setOver(false);
    };
    const dragOver = (e: DragEvent) => {
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = carriesFiles(e) ? "copy" : "none";
    };
    const drop = async (e: DragEvent) => {
      e.preventDefault();
      counter.current = 0;
      setOver(false);
      const files = [...(e.dataTransfer?.files ?? [])];
      if (files.length === 0) return; // the desktop shell reports its own drops
      const q = props.current;
      const project = files.find((f) => /\.(lvx|cwz)$/i.test(f.name));
      if (q.onProjectDrop && project) return q.onProjectDrop(project);
      const file = files.find((f) => isImportName(f.name));
      if (!file) return q.onImportError(q.onProjectDrop ? "That isn't a MIDI file or a Lumivox project. Drop a .mid, .midi or .lvx file." : NO_MIDI);
      await run(file);
    };
    const escape = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        counter.current = 0;
        setOver(false);
      }
    };
    window.addEventListener("dragenter", enter);
    window.addEventListener("dragleave", leave);
    window.addEventListener("dragover", dragOver);
    window.addEventListener("drop", drop);
    window.addEventListener("keydown", escape);
    let unlisten: (() => void) | undefined;
    if (inDesktopShell()) {
      try {
        unlisten = listen("lvx:file-drop", async (payload) => {
          const paths = ((payload as { paths?: string[] } | null)?.paths ?? []).filter((x) => typeof x === "string");
          const q = props.current;
          const project = paths.find((x) => /\.(lvx|cwz)$/i.test(x));
          const path = paths.find(isImportName);
          if (!path && project && q.onProjectDrop) {
            try {
              const r = await invoke<{ fileName: string; data: number[] }>("read_dropped_import_file", { path: project });
              return q.onProjectDrop(new File([Uint8Array.from(r.data)], r.fileName, { type: "application/json" }));
            } catch (error) {
              return q.onImportError(errorText(error));
            }
          }
          if (!path) return q.onImportError(NO_MIDI);
          try {
            const r = await invoke<{ fileName: string; data: number[] }>("read_dropped_import_file", { path });
            const type = /\.json$/i.test(r.fileName) ? "application/json" : "audio/midi";
            await run(new File([Uint8Array.from(r.data)], r.fileName, { type }));
          } catch (error) {
            q.onImportError(errorText(error));
          }
        });
      } catch (error) {
        props.current.onImportError(`Failed to start native file-drop listener: ${errorText(error)}`);
      }
    }
    return () => {
      window.removeEventListener("dragenter", enter);
      window.removeEventListener("dragleave", leave);
      window.removeEventListener("dragover", dragOver);
      window.removeEventListener("drop", drop);
      window.removeEventListener("keydown", escape);
      unlisten?.();
    };
  }, []);

  return (
    <>
      {p.children}
      {over && (
        <div className="dropzone-overlay" data-testid="drop-overlay">
          <div className="dropzone-card">
            <Download size={28} aria-hidden="true" />
            <h2>Drop MIDI to Import</h2>
            <p>Release to import your melody (.mid, .midi)</p>
            <span className="dropzone-chip">
              <Info size={12} aria-hidden="true" /> Single-track melodies only
            </span>
          </div>
        </div>
      )}
    </>
  );
}
