// The score beside the generated arrangement: the notation view and the score exports.
import { lazy, Suspense, useState } from "react";
import { deriveNotationKey } from "../music";
import type { ViewProject } from "./view/NotationView";

const NotationView = lazy(() => import("./view/NotationView"));

export interface ScorePanelProps {
  project: ViewProject;
  title: string;
  onStatus: (text: string) => void;
  onProjectChange?: (project: ViewProject) => void;
}

// Hands a finished export to the user as a download.
function offerDownload(bytes: Uint8Array, name: string, mimeType: string) {
  const url = URL.createObjectURL(new Blob([bytes], { type: mimeType }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

export function exportMessage(kind: "MusicXML" | "PDF", name: string, warnings: number): string {
  const base = `Exported ${kind} as ${name}.`;
  if (!warnings) return base;
  return `${base} ${warnings} ${warnings === 1 ? "note was" : "notes were"} rounded to values the score can print.`;
}

export function ScorePanel({ project, title, onStatus, onProjectChange }: ScorePanelProps) {
  const [busy, setBusy] = useState(false);
  const exportAs = async (format: "musicxml" | "pdf") => {
    setBusy(true);
    onStatus(format === "pdf" ? "Preparing the PDF…" : "Writing MusicXML…");
    try {
      const { exportScore } = await import("./export");
      const voices = project.tracks.filter((t) => t.visible !== false && t.notes.length).map((t) => t.notes);
      const result = await exportScore(format, {
        voices,
        meter: `${project.timeSignature[0]}/${project.timeSignature[1]}`,
        key: deriveNotationKey(project.key ?? undefined, project.scale ?? undefined),
        title,
        tempo: project.tempo,
      });
      const name = `${title.replace(/[\\/:*?"<>|\u0000-\u001f]/g, "").trim() || "Lumivox arrangement"}.${result.extension}`;
      offerDownload(result.bytes, name, result.mimeType);
      onStatus(exportMessage(format === "pdf" ? "PDF" : "MusicXML", name, result.warnings.length));
    } catch (error) {
      onStatus(`The ${format === "pdf" ? "PDF" : "MusicXML"} export failed: ${error instanceof Error ? error.message : String(error)}`);
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="app-score" data-testid="score-panel" data-tutorial="score">
      <div className="app-score-actions">
        <button data-testid="export-musicxml" disabled={busy} onClick={() => exportAs("musicxml")}>
          Export MusicXML
        </button>
        <button data-testid="export-pdf" disabled={busy} onClick={() => exportAs("pdf")}>
          Export PDF
        </button>
      </div>
      <Suspense fallback={<p>Loading the score…</p>}>
        <NotationView
          project={project}
          editable={!!onProjectChange}
          onSetTrackNotes={(changes) =>
            onProjectChange?.({
              ...project,
              tracks: project.tracks.map((t) => {
                const change = changes.find((c) => c.trackId === t.id);
                return change ? { ...t, notes: change.notes } : t;
              }),
            })
          }
        />
      </Suspense>
    </section>
  );
}
