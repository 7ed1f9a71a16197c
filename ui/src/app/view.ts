// Switching the workspace between the piano roll and the score; each switch remounts the view.
import { appState, useAppStore } from "./appStore";

export function setView(score: boolean): void {
  const s = appState();
  if (s.scoreShown === score) return;
  useAppStore.setState({ scoreShown: score, viewSwitches: s.viewSwitches + 1 });
}
