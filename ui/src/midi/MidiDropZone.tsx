// The drop zone over the whole window: MIDI and JSON melodies go to the importer, project files
// to the opener. In the desktop window the shell reports dropped paths: a melody is read through
// the shell, a project is handed on by its path, so that it opens as its file.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { Download, Info } from "lucide-react";
import { callPluginFunction, inPluginPanel, invoke, listen, listenPlugin, shellKind } from "../bridge/shell";
import { importFile, type ConfirmReplace } from "./importFile";
import { reportImport, type ImportInfo } from "./FileControls";
import { errorText } from "../app/errorText";

export interface MidiDropZoneProps {
  onImportSuccess: (info: ImportInfo) => void;
  onImportError: (text: string) => void;
  onImportWarning: (text: string, o: { lostNotes: boolean }) => void;
  confirmReplace: ConfirmReplace;
  // A project file: dropped in a page, the file's bytes; dropped on the desktop window, its path.
  onProjectDrop?: (file: File | string) => void;
  children: ReactNode;
}

const NO_MIDI = "No valid MIDI file found. Please drop a .mid or .midi file.";
const NOTHING_USABLE = "That isn't a MIDI file or a Lumivox project. Drop a .mid, .midi or .lvx file.";
const isImportName = (n: string) => /\.(mid|midi|json)$/i.test(n);
const isProjectName = (n: string) => /\.(lvx|cwz)$/i.test(n);

function carriesFiles(e: DragEvent): boolean {
  const dt = e.dataTransfer;
  if (!dt) return false;
  return [...dt.items].some((i) => i.kind === "file") || dt.files.length > 0 || [...dt.types].includes("Files");
}

// The bytes of a MIDI file sent as Base64 text, as a file "<name>.mid"; nothing when they do not decode.
export function base64MidiFile(data: string, name: string): File | null {
  try {
    const text = atob(data);
    const bytes = Uint8Array.from(text, (c) => c.charCodeAt(0));
    return new File([bytes], `${name}.mid`, { type: "audio/midi" });
  } catch {
    return null;
  }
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
      if (inPluginPanel()) callPluginFunction("cwDragPasteboardMidi", false).catch(() => {});
    };
    const drop = async (e: DragEvent) => {
      e.preventDefault();
      counter.current = 0;
      setOver(false);
      const files = [...(e.dataTransfer?.files ?? [])];
      const items = [...(e.dataTransfer?.items ?? [])].map((i) => (i.kind === "file" ? i.getAsFile() : null)).filter((f): f is File => !!f);
      // The desktop window's shell reports its drops itself (as paths it allows reading).
      if (shellKind() === "webkit") return;
      if (files.length === 0 && items.length === 0 && !inPluginPanel()) return;
      const q = props.current;
      const project = files.find((f) => isProjectName(f.name));
      if (q.onProjectDrop && project) return q.onProjectDrop(project);
      let file = files.find((f) => isImportName(f.name)) ?? items.find((f) => isImportName(f.name));
      if (!file && inPluginPanel()) {
        const r = (await callPluginFunction("cwDragPasteboardMidi", true).catch(() => undefined)) as { data?: unknown } | undefined;
        if (r && typeof r.data === "string" && r.data) file = base64MidiFile(r.data, "Dropped melody") ?? undefined;
      }
      if (!file) return q.onImportError(q.onProjectDrop ? NOTHING_USABLE : NO_MIDI);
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
    if (shellKind() === "webkit") {
      try {
        unlisten = listen("lvx:file-drop", async (payload) => {
          const paths = ((payload as { paths?: string[] } | null)?.paths ?? []).filter((x) => typeof x === "string");
          const q = props.current;
          // As in the page: a project among the dropped files goes to the opener.
          const project = paths.find(isProjectName);
          if (project && q.onProjectDrop) return q.onProjectDrop(project);
          const path = paths.find(isImportName);
          if (!path) return q.onImportError(q.onProjectDrop ? NOTHING_USABLE : NO_MIDI);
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
    const unlistenPlugin: (() => void)[] = [];
    if (inPluginPanel()) {
      unlistenPlugin.push(listenPlugin("cwMidiDragOver", (on) => setOver(on === true)));
      unlistenPlugin.push(
        listenPlugin("cwMidiDropped", async (payload) => {
          const p = (payload ?? {}) as { data?: unknown; name?: unknown; error?: unknown };
          if (typeof p.data !== "string" && typeof p.error !== "string") return;
          setOver(false);
          if (typeof p.error === "string") return props.current.onImportError(p.error);
          const name = typeof p.name === "string" && p.name.trim() ? p.name.trim() : "Dropped melody";
          const file = base64MidiFile(p.data as string, name);
          if (!file) return props.current.onImportError("That file could not be read. Try exporting it from your DAW first.");
          await run(file);
        }),
      );
    }
    return () => {
      unlistenPlugin.forEach((u) => u());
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
