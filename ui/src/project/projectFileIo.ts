// Saving and opening project files through the file access layer.
import { openFile, readFileAtPath, saveFile, type SaveResult } from "../files/fileAccess";
import { lastPathPart } from "../files/paths";
import {
  buildProjectFile,
  parseProjectFile,
  projectFileBytes,
  projectFileName,
  PROJECT_DESCRIPTION,
  PROJECT_EXTENSION,
  PROJECT_EXTENSIONS,
  PROJECT_MIME,
  type ParseResult,
  type ProjectFileInput,
} from "./projectFile";

export type ProjectSaveResult =
  | { success: true; fileName: string; path?: string; createdAt: string }
  | { success: false; cancelled: true }
  | { success: false; error: string };

export async function saveProjectFile(
  input: ProjectFileInput & { currentPath: string | null; defaultDir: string | null },
): Promise<ProjectSaveResult> {
  const file = buildProjectFile(input);
  const suggestedName = projectFileName(input.name);
  const r: SaveResult = await saveFile({
    bytes: projectFileBytes(file),
    suggestedName,
    currentPath: input.currentPath,
    defaultDir: input.defaultDir,
    description: PROJECT_DESCRIPTION,
    extension: PROJECT_EXTENSION,
    mimeType: PROJECT_MIME,
    autoNumberIfExists: true,
  });
  if (!r.success) return r;
  return { success: true, fileName: r.path ? lastPathPart(r.path) : suggestedName, path: r.path, createdAt: file.createdAt };
}

export type OpenedProject = ParseResult & { path?: string };

export async function openProjectFromPath(path: string): Promise<OpenedProject> {
  const file = await readFileAtPath(path);
  return { ...parseProjectFile(file.bytes), path };
}

export async function openProjectWithDialog(defaultDir: string | null): Promise<OpenedProject | { success: false; cancelled: true }> {
  const file = await openFile({ description: PROJECT_DESCRIPTION, extensions: PROJECT_EXTENSIONS, mimeType: PROJECT_MIME, defaultDir });
  if (!file) return { success: false, cancelled: true };
  return { ...parseProjectFile(file.bytes), path: file.path };
}
