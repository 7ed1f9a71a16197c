// What the workspace does on the user's behalf with files: starting fresh, the unsaved-work
// check, opening and saving projects, exporting MIDI, the drag-out bytes and the import callbacks.
// Each action reports through the status line and the notices.
import { inDesktopShell, invoke } from "../bridge/shell";
import { projectState, melodyTrackId } from "../project/projectStore";
import { audibleTrackIds } from "../project/audible";
import { saveProjectFile, openProjectFromPath, openProjectWithDialog, type OpenedProject } from "../project/projectFileIo";
import { overlayHarmonySettings } from "../styles/harmonySettings";
import { settings } from "../settings/settingsStore";
import { documentName, shouldAskBeforeReplacing } from "../dialogs/unsavedWork";
import { addRecentProject } from "../autosave/recentProjects";
import { deleteSessionBackup } from "../autosave/records";
import { clearRecoveryData } from "../autosave/autosave";
import { FileReadError, browserSaveOrDownload, writeFilesToFolder, writeIntoDirectory } from "../files/fileAccess";
import { parentFolderName, withoutLastExtension } from "../files/paths";
import { fileBaseName, projectToMidi, projectToMidiFiles, projectToSingleTrackMidi } from "../midi/midiExport";
import { parseProjectFile, type LoadedProject, type ProjectFileInput } from "../project/projectFile";
import { isolated, nameInText } from "../text/characters";
import { setPlayheadSeconds } from "./playhead";
import { appState, useAppStore } from "./appStore";
import { resetHistory, withCaptureSuspended } from "./history";
import { updateBaseline, workIsUnsaved } from "./baseline";
import { askReplace, askSaveChanges, closeSaveChanges } from "./dialogRequests";
import { errorText } from "./errorText";
import type { Project } from "../project/types";

function moveToStart(): void {
  setPlayheadSeconds(0);
}

export async function confirmUnsavedWork(): Promise<boolean> {
  if (!workIsUnsaved()) return true;
  const s = projectState();
  const name = documentName({ path: s.currentProjectPath, projectName: s.projectName });
  for (;;) {
    const answer = await askSaveChanges(name);
    if (answer === "discard") return true;
    if (answer === "cancel") return false;
    // A failed save keeps the question open.
    if (await saveProject()) {
      closeSaveChanges();
      return true;
    }
  }
}

export async function startFresh(): Promise<void> {
  if (await confirmUnsavedWork()) startFreshNow();
}

// Start fresh once the unsaved-work question has been answered.
export function startFreshNow(): void {
  useAppStore.setState({ importReport: null, restoreToast: false, recoveryToast: null });
  deleteSessionBackup();
  resetHistory();
  withCaptureSuspended(() => projectState().resetSession());
  moveToStart();
  clearRecoveryData();
  updateBaseline("clean");
  appState().showStatus("Started fresh session");
}

// Makes a read project (a file's, or the one the host's session kept) the document.
export function putProjectInPlace(data: LoadedProject, path: string | null): void {
  const s = projectState();
  s.replaceProject(data.project);
  s.setProjectName(data.name);
  s.setProjectCreatedAt(data.createdAt);
  s.setCurrentProjectPath(path);
  s.replaceHarmonySettings(overlayHarmonySettings(data.harmonySettings));
  s.setGenerationConfig(data.generationConfig);
  s.setScaleLockEnabled(data.appState.scaleLockEnabled);
  s.setKeySource(data.appState.keySource);
  s.setLastDetectedFingerprint(data.appState.lastDetectedFingerprint);
  s.setKeyConfidence(data.appState.keyConfidence ?? null);
  if (data.appState.selectedInstrument) s.setSelectedInstrument(data.appState.selectedInstrument);
  s.setSelectedTrackId(melodyTrackId(data.project.tracks));
}

function applyOpened(result: Extract<OpenedProject, { success: true }>): void {
  const { data } = result;
  const s = projectState();
  withCaptureSuspended(() => putProjectInPlace(data, result.path ?? null));
  if (result.path) addRecentProject(result.path);
  moveToStart();
  s.requestViewportReset();
  updateBaseline("clean-and-remember");
  const warnings = result.warnings ?? [];
  const name = nameInText(data.name);
  appState().showStatus(warnings.length ? `Project loaded. ${warnings[0]}` : `Loaded "${name}"`);
  // The status line holds a line or two; the report says all that the load changed.
  const report = warnings.length ? { title: `Opened “${name}”`, body: warnings.join(" "), lostNotes: !!result.lost } : null;
  useAppStore.setState({ error: null, importReport: report });
}

// source: nothing (the open dialog), a path, or the file's bytes.
export async function openProject(source?: string | { bytes: Uint8Array }): Promise<void> {
  let result: OpenedProject | { success: false; cancelled: true };
  try {
    if (source === undefined) result = await openProjectWithDialog(settings().projectFilesLocation);
    else if (typeof source === "string") result = await openProjectFromPath(source);
    else result = parseProjectFile(source.bytes);
  } catch (error) {
    if (typeof source === "string" && error instanceof FileReadError && error.missing) {
      useAppStore.setState({ missingRecent: { path: source, text: error.message } });
    } else {
      appState().showError(errorText(error, "Failed to load project."));
    }
    return;
  }
  if (!result.success) {
    if ("cancelled" in result) return;
    appState().showError(result.error || "Failed to load project.");
    return;
  }
  if (!(await confirmUnsavedWork())) return;
  applyOpened(result);
}

// A project dropped on the desktop window comes as its path and opens as its file, as one named
// on the command line does; a page is handed only the file's bytes.
export async function openDroppedProject(dropped: File | string): Promise<void> {
  if (typeof dropped === "string") return openProject(dropped);
  await openProject({ bytes: new Uint8Array(await dropped.arrayBuffer()) });
}

export async function openFilesFromShell(): Promise<void> {
  if (!inDesktopShell()) return;
  let paths: string[] = [];
  try {
    paths = (await invoke<string[]>("take_opened_files")) ?? [];
  } catch {
    paths = [];
  }
  const project = paths.find((p) => /\.(lvx|cwz)$/i.test(p));
  if (project) await openProject(project);
}

// What a project file holds of the open project.
export function projectFileInput(): ProjectFileInput {
  const s = projectState();
  return {
    name: s.projectName,
    project: s.project,
    harmonySettings: s.harmonySettings,
    generationConfig: s.generationConfig,
    appState: {
      scaleLockEnabled: s.scaleLockEnabled,
      keySource: s.keySource,
      lastDetectedFingerprint: s.lastDetectedFingerprint,
      keyConfidence: s.keyConfidence,
      selectedInstrument: s.selectedInstrument,
    },
    existingCreatedAt: s.projectCreatedAt,
  };
}

async function save(asNew: boolean): Promise<boolean> {
  const s = projectState();
  const hadPath = !asNew && !!s.currentProjectPath;
  try {
    const result = await saveProjectFile({
      ...projectFileInput(),
      currentPath: asNew ? null : s.currentProjectPath,
      defaultDir: settings().projectFilesLocation,
    });
    if (!result.success) {
      if ("cancelled" in result) return false;
      appState().showError(result.error || "Failed to save project.");
      return false;
    }
    const after = projectState();
    // The time the file itself holds, so later saves keep exactly it.
    if (!after.projectCreatedAt) after.setProjectCreatedAt(result.createdAt);
    if (result.path) {
      after.setCurrentProjectPath(result.path);
      addRecentProject(result.path);
    }
    appState().showStatus(hadPath ? "Project saved" : `Project saved as ${isolated(result.fileName)}`);
    useAppStore.setState({ error: null });
    clearRecoveryData();
    updateBaseline("clean-and-remember");
    return true;
  } catch (error) {
    appState().showError(errorText(error, "Failed to save project."));
    return false;
  }
}

export const saveProject = () => save(false);
export const saveProjectAs = () => save(true);

async function askYesNo(message: string, title: string, okLabel: string, cancelLabel: string): Promise<boolean> {
  try {
    if (inDesktopShell()) return (await invoke<boolean>("dialog_ask", { message, title, kind: "warning", okLabel, cancelLabel })) === true;
    return window.confirm(message);
  } catch {
    return false;
  }
}

function leftOutQuestion(project: Project, audible: Set<string>): string | undefined {
  const left = project.tracks.filter((t) => !audible.has(t.id) && t.notes.length > 0);
  if (left.length === 0) return undefined;
  const names = left.map((t) => nameInText(t.name)).join(", ");
  const several = left.length > 1;
  const soloing = project.tracks.some((t) => t.solo === true);
  const first = soloing
    ? `Soloing is on, so only the soloed voice will be exported. These will be left out: ${names}.`
    : `${several ? "These voices are" : "This voice is"} muted and will be left out: ${names}.`;
  return `${first} The file will match what you hear. To include ${several ? "them" : "it"}, cancel and turn ${soloing ? "solo off" : "the mute off"} first.`;
}

export type ExportMode = "separate-tracks" | "combined" | "separate-files";

export async function exportMidi(
  mode: ExportMode,
  name: string,
  options: { desktopFolderPath?: string | null; directoryHandle?: FileSystemDirectoryHandle | null } = {},
): Promise<void> {
  const base = fileBaseName(name, "Lumivox");
  const project = projectState().project;
  const audible = audibleTrackIds(project.tracks);
  const question = leftOutQuestion(project, audible);
  if (question && !(await askYesNo(question, "Some voices will not be exported", "Export anyway", "Cancel"))) return;
  const harmonyOnly = settings().exportHarmonyOnly;
  const tracks = project.tracks.filter((t) => audible.has(t.id) && (!harmonyOnly || t.type === "harmony"));
  const exported: Project = { ...project, tracks };
  let files: { name: string; bytes: Uint8Array }[];
  try {
    const title = songTitle();
    if (mode === "separate-tracks") files = [{ name: `${base}.mid`, bytes: projectToMidi(exported, title) }];
    else if (mode === "combined") files = [{ name: `${base}.mid`, bytes: projectToSingleTrackMidi(exported, title).data }];
    else files = projectToMidiFiles(exported, title).map((f) => ({ name: `${base}-${f.fileName}`, bytes: f.data }));
  } catch (error) {
    appState().showError(errorText(error));
    return;
  }
  const description = `${harmonyOnly ? "harmony only, " : ""}${mode === "separate-tracks" ? "separate tracks" : mode === "combined" ? "one track" : "separate files"}`;
  const count = `${files.length} ${files.length === 1 ? "file" : "files"}`;
  if (inDesktopShell()) {
    let results;
    try {
      results = await writeFilesToFolder(files, options.desktopFolderPath || settings().defaultExportLocation);
    } catch (error) {
      appState().showError(errorText(error, `Failed to export ${files.length} file(s).`));
      return;
    }
    const failed = results.filter((r) => !r.success && !r.cancelled);
    if (failed.length > 0) {
      // Several failures say why the first failed; they most often share the reason.
      const why = failed[0].error;
      appState().showError(failed.length === 1 ? why ?? "Failed to export 1 file(s)." : `Failed to export ${failed.length} file(s).${why ? ` ${why}` : ""}`);
      return;
    }
    if (results.some((r) => r.cancelled)) return;
    const folder = results[0]?.path ? parentFolderName(results[0].path) : undefined;
    // A name that was taken is numbered ("Lumivox 2.mid"): one file is named as it was written.
    const written = results.length === 1 ? withoutLastExtension(results[0].name) : base;
    appState().showStatus(`Exported ${description}: ${isolated(written)} · ${count}${folder ? ` · in ${isolated(folder)}` : ""}`);
    return;
  }
  // Into the folder chosen in the export dialog, each file new beside what is there; a file that
  // cannot be written there is offered as a download instead.
  const written: string[] = [];
  for (const f of files) {
    const folder = options.directoryHandle;
    const into = folder ? await writeIntoDirectory(folder, f.name, f.bytes).catch(() => null) : null;
    if (into === null) await browserSaveOrDownload({ fileName: f.name, data: f.bytes });
    written.push(into ?? f.name);
  }
  appState().showStatus(`Exported ${description}: ${isolated(written.length === 1 ? withoutLastExtension(written[0]) : base)} · ${count}`);
}

export function dragOutBytes(): Uint8Array | null {
  const project = projectState().project;
  if (project.tracks.every((t) => t.notes.length === 0)) return null;
  return settings().dragDropSeparateTracks ? projectToMidi(project, songTitle()) : projectToSingleTrackMidi(project, songTitle()).data;
}

// The project's name as the song's title in exported files; none while it has no name of its own.
export function songTitle(): string | undefined {
  const name = projectState().projectName?.trim();
  return name && name !== "Untitled Project" ? name : undefined;
}

export function dragOutFileName(): string {
  const name = songTitle();
  return name ? fileBaseName(name, "Lumivox") : "Lumivox-Arrangement";
}

// Import callbacks of the import button and the drop zone.
export function onImportSuccess(info: { name: string; tempo: number; meter: [number, number] }): void {
  moveToStart();
  const text = `Imported: ${nameInText(info.name)} (${info.tempo} BPM, ${info.meter[0]}/${info.meter[1]})`;
  appState().showStatus(text);
  useAppStore.setState({ importTitle: text, importReport: null, error: null });
}

export function onImportWarning(text: string, { lostNotes = true }: { lostNotes?: boolean } = {}): void {
  const a = appState();
  const title = a.importTitle ?? "Imported";
  useAppStore.setState({ importReport: { title, body: text, lostNotes } });
  if (a.status?.message === a.importTitle) a.clearStatus();
}

export function onImportError(text: string): void {
  useAppStore.setState({ importReport: null });
  appState().showError(text);
}

export async function confirmReplace(request: { fileName: string; fromLumivox: boolean }): Promise<boolean> {
  if (!shouldAskBeforeReplacing({ fromLumivox: request.fromLumivox, askBeforeReplacingNotes: settings().askBeforeReplacingNotes })) return true;
  const { replace, dontAskAgain } = await askReplace(request);
  if (replace && dontAskAgain) settings().setAskBeforeReplacingNotes(false);
  return replace;
}

export function removeMissingRecent(path: string, remove: (p: string) => void): void {
  remove(path);
  useAppStore.setState({ missingRecent: null });
}


// The piano roll asks when Scale Lock is pressed while the project has no key: a key is what it
// needs, and a melody's notes give one.
export function scaleLockNeedsKey(): void {
  const { project } = projectState();
  const melody = project.tracks.find((t) => t.id === melodyTrackId(project.tracks));
  appState().showStatus(
    melody?.notes.length
      ? "Select a key first to enable Scale Lock. Set one in the Key panel."
      : "Select a key first to enable Scale Lock. Import or record a melody and it will be detected for you.",
    "hint",
  );
}
