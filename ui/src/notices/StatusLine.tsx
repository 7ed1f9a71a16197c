// The one-line status in the middle of the header, with the autosave indicator beside it.
import { useEffect } from "react";
import { useAppStore } from "../app/appStore";
import { readingTime } from "./readingTime";
import { getTimeAgo, useSavedFlash, useAutosaveStatus } from "../autosave/autosave";
import { useSettingsStore } from "../settings/settingsStore";

export function StatusLine() {
  const status = useAppStore((s) => s.status);
  const clear = useAppStore((s) => s.clearStatus);
  const lastSavedAt = useAutosaveStatus((s) => s.lastSavedAt);
  const autoSave = useSettingsStore((s) => s.autoSave);
  const flash = useSavedFlash(lastSavedAt);
  useEffect(() => {
    if (!status) return;
    const t = setTimeout(() => {
      if (useAppStore.getState().status?.id === status.id) clear();
    }, readingTime(status.message));
    return () => clearTimeout(t);
  }, [status, clear]);
  return (
    <>
      <div
        className={`app-ambient-status${status?.tone === "hint" ? " app-ambient-status--hint" : ""}`}
        role="status"
        aria-live="polite"
        data-testid="status"
        hidden={!status}
      >
        {status?.message ?? ""}
      </div>
      {!status && autoSave && flash && (
        <span className="app-autosave-indicator" data-testid="autosave-indicator">
          Saved {getTimeAgo()}
        </span>
      )}
    </>
  );
}
