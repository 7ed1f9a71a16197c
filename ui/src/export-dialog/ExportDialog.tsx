import { useEffect, useId, useRef, useState, type FormEvent, type ReactNode } from "react";
import { Folder } from "lucide-react";
import type { ExportTarget } from "../actions/scoreExport";
import { Switch } from "../controls/Switch";
import { TitledDialog as Modal } from "../dialogs/TitledDialog";
import { ContextualHelpButton } from "../help/ContextualHelpButton";
import { nameFieldText } from "../text/characters";
import "./export-dialog.css";

export type ExportKind = "midi" | "score";
export type ScoreFormat = "pdf" | "musicxml";
export type ExportMode = "separate-tracks" | "combined" | "separate-files";

// The export choices the settings store remembers.
export interface ExportChoices {
  exportKind: ExportKind;
  exportScoreFormat: ScoreFormat;
}

export interface ExportDialogProps {
  isOpen: boolean;
  exportName: string;
  onExportNameChange: (name: string) => void;
  exportMode: ExportMode;
  onExportModeChange: (mode: ExportMode) => void;
  harmonyOnly: boolean;
  onHarmonyOnlyChange: (on: boolean) => void;
  choices: ExportChoices;
  onChoicesChange: (choices: Partial<ExportChoices>) => void;
  onClose: () => void;
  onExport?: (mode: ExportMode, name: string, target: ExportTarget) => Promise<void> | void;
  onExportScore?: (format: ScoreFormat, name: string, excludedTrackIds: string[], target: ExportTarget) => Promise<void> | void;
  scoreVoices: { id: string; name: string }[];
  helpModeEnabled?: boolean;
  onOpenHelpArticle?: (id: string) => void;
  contextualHelpEnabled?: boolean;
  defaultExportLocation?: string | null;
  desktop?: boolean;
  pickDesktopFolder?: (start: string | null) => Promise<string | null>;
  // The host asks where each file goes in a save dialog of its own (the plug-in): there is no
  // folder to show or pick here.
  savesThroughDialog?: boolean;
}

export const ASKED_EACH_FILE = "Asked when you export";

export const NO_VOICE_HINT = "Pick at least one voice to write down.";

// What the dialog shows for a state; kept apart from the component so it can be checked directly.
export function exportDialogView(input: {
  choices: ExportChoices;
  scoreVoices: { id: string }[];
  hasScoreAction: boolean;
  excluded: string[];
  name: string;
}) {
  const offerScore = input.scoreVoices.length > 0 && input.hasScoreAction;
  const isScore = input.choices.exportKind === "score";
  const allLeftOut = input.scoreVoices.every((v) => input.excluded.includes(v.id));
  const blank = !input.name.trim();
  const exportDisabled = blank || (isScore && allLeftOut);
  return {
    title: isScore ? "Export Sheet Music" : "Export MIDI",
    showKindChooser: offerScore,
    isScore,
    showVoiceHint: isScore && allLeftOut,
    showPrint: isScore && input.choices.exportScoreFormat === "pdf",
    exportDisabled,
    printDisabled: exportDisabled,
  };
}

function Segment(props: { label: string; subtitle: string; tooltip?: string; pressed: boolean; onClick: () => void; testId: string }) {
  return (
    <button
      type="button"
      className={`seg-well-item${props.pressed ? " seg-well-item--on" : ""}`}
      aria-pressed={props.pressed}
      data-tooltip={props.tooltip}
      onClick={props.onClick}
      data-testid={props.testId}
    >
      <span className="xd-seg-label">{props.label}</span>
      <span className="xd-seg-sub">{props.subtitle}</span>
    </button>
  );
}

function Row(props: { label: string; children: ReactNode }) {
  return (
    <div className="xd-row">
      <div className="xd-row-label">{props.label}</div>
      {props.children}
    </div>
  );
}

export function ExportDialog(props: ExportDialogProps) {
  const help = props.helpModeEnabled ?? true;
  const tip = (text: string) => (help ? text : undefined);
  const nameRef = useRef<HTMLInputElement>(null);
  const formId = useId();
  const [folder, setFolder] = useState<string | null>(props.defaultExportLocation ?? null);
  const [directory, setDirectory] = useState<FileSystemDirectoryHandle | null>(null);
  const [excluded, setExcluded] = useState<string[]>([]);
  const view = exportDialogView({
    choices: props.choices,
    scoreVoices: props.scoreVoices,
    hasScoreAction: !!props.onExportScore,
    excluded,
    name: props.exportName,
  });

  useEffect(() => {
    if (!props.isOpen) {
      setFolder(props.defaultExportLocation ?? null);
      setDirectory(null);
      setExcluded([]);
      return;
    }
    nameRef.current?.focus();
    nameRef.current?.select();
  }, [props.isOpen, props.defaultExportLocation]);

  useEffect(() => {
    setExcluded((old) => old.filter((id) => props.scoreVoices.some((v) => v.id === id)));
  }, [props.scoreVoices]);

  if (!props.isOpen) return null;
  const submit = async (print: boolean) => {
    if (!props.exportName.trim() || (print ? view.printDisabled : view.exportDisabled)) return;
    const target: ExportTarget = props.desktop ? { desktopFolderPath: folder } : { directoryHandle: directory };
    if (view.isScore && props.onExportScore) await props.onExportScore(props.choices.exportScoreFormat, props.exportName, excluded, { ...target, print });
    else await props.onExport?.(props.exportMode, props.exportName, target);
    props.onClose();
  };
  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    void submit(false);
  };
  const pickers = window as unknown as { showSaveFilePicker?: unknown; showDirectoryPicker?: () => Promise<FileSystemDirectoryHandle> };
  const browserCanBrowse = !props.desktop && typeof pickers.showSaveFilePicker === "function" && typeof pickers.showDirectoryPicker === "function";
  const browse = async () => {
    if (props.desktop) {
      const picked = await props.pickDesktopFolder?.(folder);
      if (picked) setFolder(picked);
      return;
    }
    try {
      const handle = await pickers.showDirectoryPicker!();
      setDirectory(handle);
      setFolder(handle.name);
    } catch {
      // A cancelled picker changes nothing.
    }
  };
  const chosen = !!folder && !props.savesThroughDialog;
  const canBrowse = !props.savesThroughDialog && ((!!props.desktop && !!props.pickDesktopFolder) || browserCanBrowse);
  const footer = (
    <>
      <button type="button" className="lc-btn-secondary" onClick={props.onClose} data-testid="export-cancel">
        Cancel
      </button>
      {view.showPrint && (
        <button type="button" className="lc-btn-secondary" disabled={view.printDisabled} data-tooltip={tip("Save the PDF, then open it ready to print")} onClick={() => void submit(true)} data-testid="export-print">
          Print
        </button>
      )}
      <button type="submit" form={formId} className="lc-btn-primary" disabled={view.exportDisabled} data-testid="export-submit">
        Export
      </button>
    </>
  );
  return (
    <Modal title={view.title} onClose={props.onClose} testId="export-dialog" className="xd-dialog" footer={footer}>
      <form id={formId} onSubmit={onSubmit} className="xd-form">
        <Row label="Export Name">
          <input
            ref={nameRef}
            className="xd-name lv-input"
            value={props.exportName}
            placeholder="Lumivox"
            onChange={(e) => props.onExportNameChange(nameFieldText(e.target.value))}
            data-testid="export-name"
            aria-label="Export Name"
          />
        </Row>
        <Row label="Location">
          <div className="xd-location">
            <Folder size={15} aria-hidden="true" className={`xd-folder-icon${chosen ? " xd-folder-icon--chosen" : ""}`} data-testid="export-location-icon" />
            <span className={chosen ? "xd-folder xd-folder--chosen" : "xd-folder"} data-testid="export-location">
              {props.savesThroughDialog ? ASKED_EACH_FILE : (folder ?? "Downloads folder")}
            </span>
            {props.savesThroughDialog ? null : canBrowse ? (
              <button type="button" className="lc-btn-secondary" onClick={browse} data-testid="export-browse">
                Browse...
              </button>
            ) : (
              <span data-tooltip={tip("Your browser will prompt you to choose a location when you export")}>Auto</span>
            )}
          </div>
          {!canBrowse && !props.savesThroughDialog && typeof pickers.showSaveFilePicker !== "function" && <p className="xd-hint">Files will be saved to your default downloads folder</p>}
        </Row>
        {view.showKindChooser && (
          <Row label="Export As">
            <div className="seg-well" role="group" aria-label="Export As">
              <Segment label="MIDI" subtitle="For a DAW" tooltip={tip("A MIDI file you can open in a DAW")} pressed={!view.isScore} onClick={() => props.onChoicesChange({ exportKind: "midi" })} testId="export-kind-midi" />
              <Segment
                label="Sheet music"
                subtitle="To read or print"
                tooltip={tip("The arrangement written out as notation, on a grand staff")}
                pressed={view.isScore}
                onClick={() => props.onChoicesChange({ exportKind: "score" })}
                testId="export-kind-score"
              />
            </div>
          </Row>
        )}
        {view.isScore ? (
          <>
            <Row label="File Type">
              <div className="seg-well" role="group" aria-label="File Type">
                <Segment label="PDF" subtitle="Ready to print" tooltip={tip("A page sized for 8.5 by 11 paper, ready to print")} pressed={props.choices.exportScoreFormat === "pdf"} onClick={() => props.onChoicesChange({ exportScoreFormat: "pdf" })} testId="export-format-pdf" />
                <Segment
                  label="MusicXML"
                  subtitle="To edit elsewhere"
                  tooltip={tip("Opens in MuseScore, Sibelius, Finale and Dorico, where you can edit it")}
                  pressed={props.choices.exportScoreFormat === "musicxml"}
                  onClick={() => props.onChoicesChange({ exportScoreFormat: "musicxml" })}
                  testId="export-format-musicxml"
                />
              </div>
            </Row>
            <Row label="Voices">
              <div className="xd-voices">
                {props.scoreVoices.map((v) => (
                  <label key={v.id} className="xd-switch">
                    <Switch
                      checked={!excluded.includes(v.id)}
                      onChange={(on) => setExcluded((old) => (on ? old.filter((id) => id !== v.id) : [...old, v.id]))}
                      data-testid={`export-voice-${v.id}`}
                    />
                    {v.name}
                  </label>
                ))}
              </div>
              {view.showVoiceHint && <p className="xd-hint" data-testid="export-voice-hint">{NO_VOICE_HINT}</p>}
            </Row>
          </>
        ) : (
          <>
            <Row label="Export Format">
              {props.contextualHelpEnabled && props.onOpenHelpArticle && (
                <ContextualHelpButton
                  articleId="export-midi-basics"
                  label="Learn about Export MIDI"
                  variant="link"
                  className="xd-help-link"
                  onOpenHelpArticle={(id) => {
                    props.onOpenHelpArticle?.(id);
                    props.onClose();
                  }}
                />
              )}
              <div className="seg-well" role="group" aria-label="Export Format">
                <Segment label="Separate tracks" subtitle="1 file, a track each" tooltip={tip("One file. Each voice on its own named track, ready to arrange. The same thing dragging gives you.")} pressed={props.exportMode === "separate-tracks"} onClick={() => props.onExportModeChange("separate-tracks")} testId="export-mode-separate-tracks" />
                <Segment label="One track" subtitle="1 file, merged" tooltip={tip("One file with everything merged into a single track")} pressed={props.exportMode === "combined"} onClick={() => props.onExportModeChange("combined")} testId="export-mode-combined" />
                <Segment label="Separate files" subtitle="One per voice" tooltip={tip("One file per voice, saved side by side")} pressed={props.exportMode === "separate-files"} onClick={() => props.onExportModeChange("separate-files")} testId="export-mode-separate-files" />
              </div>
            </Row>
            <label className="xd-switch">
              <Switch checked={props.harmonyOnly} onChange={props.onHarmonyOnlyChange} data-testid="export-harmony-only" />
              Harmony only, leave the melody out
            </label>
          </>
        )}
      </form>
    </Modal>
  );
}
