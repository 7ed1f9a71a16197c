// The workspace's keys over the whole window: the transport keys in the capture phase (so that no
// part of the page takes Space from them), the application keys in the bubble phase. While a modal
// dialog is open none of them acts: the keys are the dialog's (Space presses its button). Answers
// the function that removes the listeners.
import { modalDialogOpen } from "../dialogs/modalStack";
import { generate } from "../generation/generateActions";
import { projectState } from "../project/projectStore";
import { settings } from "../settings/settingsStore";
import { currentlyLight } from "../theme/theme";
import * as actions from "./actions";
import { appState, useAppStore } from "./appStore";
import { redo, undo } from "./history";
import { appKeyAction, isEditableTarget, isInteractiveTarget, isTypingTarget, oneBarForward } from "./keyboard";
import { playback } from "./playbackControls";
import { hostCapabilities } from "./platform";
import { playheadSeconds, setPlayheadSeconds } from "./playhead";
import { setView } from "./view";

export function installKeyboardLayers(): () => void {
  const capture = (e: KeyboardEvent) => {
    if (e.repeat || modalDialogOpen()) return;
    const target = document.activeElement;
    const typing = isTypingTarget(target) || isTypingTarget(e.target as Element);
    if (typing) return;
    if (e.key === " " || e.code === "Space") {
      if ((e.target as Element)?.closest?.("[data-owns-space]")) return;
      e.preventDefault();
      e.stopPropagation();
      if (playback.recording?.active) playback.recording.stop();
      else playback.controls?.toggle();
      return;
    }
    if ((e.ctrlKey || e.metaKey) && (e.key === "?" || (e.shiftKey && e.code === "Slash"))) {
      e.preventDefault();
      useAppStore.setState({ helpArticle: "what-lumivox-is" });
      return;
    }
    if (e.key === "?" || (e.shiftKey && e.code === "Slash")) {
      if (!isEditableTarget(target)) useAppStore.setState({ shortcutsOpen: true });
      return;
    }
    if (!hostCapabilities.claimsTransportKeys) return;
    if ((e.key === "Home" && !e.altKey) || e.key === "[") {
      playback.controls?.stop();
      setPlayheadSeconds(0);
    } else if (e.key === "Enter" && !isInteractiveTarget(target)) {
      playback.controls?.restart();
    } else if (e.key === "]") {
      const p = projectState().project;
      const next = oneBarForward(playheadSeconds(), p.tempo, p.timeSignature);
      setPlayheadSeconds(next);
    }
  };
  // The key-up goes where the key-down went: an element that owns Space (a switch turns on it) gets it.
  const swallowSpaceUp = (e: KeyboardEvent) => {
    if (modalDialogOpen()) return;
    if ((e.key === " " || e.code === "Space") && !isTypingTarget(document.activeElement) && !(e.target as Element)?.closest?.("[data-owns-space]")) {
      e.preventDefault();
      e.stopPropagation();
    }
  };
  const bubble = (e: KeyboardEvent) => {
    if (modalDialogOpen()) return;
    const action = appKeyAction(e, isEditableTarget(document.activeElement));
    if (!action) return;
    e.preventDefault();
    switch (action) {
      case "toggle-theme": {
        const light = currentlyLight();
        settings().setTheme(light ? "dark" : "light");
        appState().showStatus(light ? "Dark theme" : "Light theme");
        break;
      }
      case "undo":
        return undo();
      case "redo":
        return redo();
      case "grid":
        return setView(false);
      case "score":
        return setView(true);
      case "shortcuts":
        return useAppStore.setState({ shortcutsOpen: true });
      case "settings":
        return useAppStore.setState({ settingsOpen: true });
      case "save-as":
        return void actions.saveProjectAs();
      case "save":
        return void actions.saveProject();
      case "open":
        return void actions.openProject();
      case "start-fresh":
        return void actions.startFresh();
      case "generate":
        return void generate();
    }
  };
  window.addEventListener("keydown", capture, true);
  window.addEventListener("keyup", swallowSpaceUp, true);
  window.addEventListener("keydown", bubble);
  return () => {
    window.removeEventListener("keydown", capture, true);
    window.removeEventListener("keyup", swallowSpaceUp, true);
    window.removeEventListener("keydown", bubble);
  };
}
