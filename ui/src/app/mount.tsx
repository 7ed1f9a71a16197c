// Mounts the page: the theme first (from the stored setting), then the application root. In the
// plug-in's panel the project the host's session holds is put in place before the first render.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { ErrorBoundary } from "./ErrorBoundary";
import { settings } from "../settings/settingsStore";
import { applyAnimations, applyTheme, applyUiScale, resolveTheme, setNativeWindowTheme } from "../theme/theme";
import { keepProjectInHost, restoreFromHost } from "../plugin-panel/hostSession";
import { inPluginPanel } from "../bridge/shell";
import "./app.css";

export function mount(hostState: string | undefined, hostLive?: string): void {
  const s = settings();
  applyTheme(resolveTheme(s.theme));
  setNativeWindowTheme(s.theme);
  applyAnimations(s.animations);
  applyUiScale(s.uiScale);
  // In a host's plug-in window the page does not scroll: its root fills the window, holds a
  // workspace at least 1140 px wide and scrolls itself.
  if (inPluginPanel()) document.documentElement.classList.add("lv-plugin-window");

  document.addEventListener("contextmenu", (e) => {
    const el = e.target as Element | null;
    if (!el?.closest('input, textarea, [contenteditable="true"]')) e.preventDefault();
  });

  if (hostState !== undefined) restoreFromHost(hostState, hostLive);
  keepProjectInHost();

  const root = document.getElementById("root");
  if (!root) throw new Error("Root element #root not found");
  createRoot(root).render(
    <StrictMode>
      <ErrorBoundary>
        <App />
      </ErrorBoundary>
    </StrictMode>,
  );
}
