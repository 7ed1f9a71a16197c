// Questions the actions ask through the root's dialogs; each answers a promise.
import { useAppStore, type ReplaceRequest } from "./appStore";

export type SaveChangesAnswer = "save" | "discard" | "cancel";

let saveChangesResolve: ((a: SaveChangesAnswer) => void) | null = null;
let replaceResolve: ((a: { replace: boolean; dontAskAgain: boolean }) => void) | null = null;

export function askSaveChanges(documentName: string): Promise<SaveChangesAnswer> {
  saveChangesResolve?.("cancel");
  useAppStore.setState({ saveChangesName: documentName });
  return new Promise((resolve) => {
    saveChangesResolve = resolve;
  });
}

export function answerSaveChanges(answer: SaveChangesAnswer, close = true): void {
  const r = saveChangesResolve;
  saveChangesResolve = null;
  if (close) useAppStore.setState({ saveChangesName: null });
  r?.(answer);
}

export function closeSaveChanges(): void {
  useAppStore.setState({ saveChangesName: null });
}

export function askReplace(request: ReplaceRequest): Promise<{ replace: boolean; dontAskAgain: boolean }> {
  // A question still pending is answered no.
  replaceResolve?.({ replace: false, dontAskAgain: false });
  useAppStore.setState({ replaceRequest: request });
  return new Promise((resolve) => {
    replaceResolve = resolve;
  });
}

export function answerReplace(replace: boolean, dontAskAgain: boolean): void {
  const r = replaceResolve;
  replaceResolve = null;
  useAppStore.setState({ replaceRequest: null });
  r?.({ replace, dontAskAgain });
}
