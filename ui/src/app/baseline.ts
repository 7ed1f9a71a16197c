// The saved-work baseline: what the project looked like when it was last saved, opened or started.
import { projectState } from "../project/projectStore";
import { isUnsaved, readSavedSignature, savedWorkSignature, storeSavedSignature } from "../dialogs/unsavedWork";
import { appState, useAppStore } from "./appStore";

export function currentSignature(): string {
  const s = projectState();
  return savedWorkSignature({ project: s.project, harmonySettings: s.harmonySettings, keySource: s.keySource, scaleLockEnabled: s.scaleLockEnabled });
}

export function updateBaseline(mode: "clean" | "clean-and-remember" | "clean-if-saved"): void {
  const signature = currentSignature();
  if (mode === "clean-if-saved") {
    if (readSavedSignature() === signature) useAppStore.setState({ baseline: signature });
    return;
  }
  useAppStore.setState({ baseline: signature });
  if (mode === "clean-and-remember") storeSavedSignature(signature);
}

export function workIsUnsaved(): boolean {
  const s = projectState();
  return isUnsaved(
    { project: s.project, harmonySettings: s.harmonySettings, keySource: s.keySource, scaleLockEnabled: s.scaleLockEnabled },
    appState().baseline,
  );
}
