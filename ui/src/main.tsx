import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { ErrorBoundary } from "./app/ErrorBoundary";
import { settings } from "./settings/settingsStore";
import { applyAnimations, applyTheme, applyUiScale, resolveTheme, setNativeWindowTheme } from "./theme/theme";
import "./app/app.css";

// The theme applies before the first render, from the stored setting.
const s = settings();
applyTheme(resolveTheme(s.theme));
setNativeWindowTheme(s.theme);
applyAnimations(s.animations);
applyUiScale(s.uiScale);

document.addEventListener("contextmenu", (e) => {
  const el = e.target as Element | null;
  if (!el?.closest('input, textarea, [contenteditable="true"]')) e.preventDefault();
});

const root = document.getElementById("root");
if (!root) throw new Error("Root element #root not found");
createRoot(root).render(
  <StrictMode>
    <ErrorBoundary>
      <App />
    </ErrorBoundary>
  </StrictMode>,
);
