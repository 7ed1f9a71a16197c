// The one-line status in the middle of the header: a message, else that the sounds load, else
// the autosave indicator beside it.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useAppStore } from "../app/appStore";
import { readingTime } from "./readingTime";
import { useLoadingShown } from "./useLoadingShown";
import { getTimeAgo, useSavedFlash, useAutosaveStatus } from "../autosave/autosave";
import { useSettingsStore } from "../settings/settingsStore";

export function StatusLine() {
  const status = useAppStore((s) => s.status);
  const loading = useLoadingShown(useAppStore((s) => s.soundsLoading));
  const clear = useAppStore((s) => s.clearStatus);
  const lastSavedAt = useAutosaveStatus((s) => s.lastSavedAt);
  const autoSave = useSettingsStore((s) => s.autoSave);
  const flash = useSavedFlash(lastSavedAt);
  const box = useRef<HTMLDivElement>(null);
  const clipped = useClipped(box, status?.message ?? "");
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
        ref={box}
        className={`app-ambient-status${status?.tone === "hint" ? " app-ambient-status--hint" : ""}`}
        role="status"
        aria-live="polite"
        data-testid="status"
        // Two lines hold what fits; the rest of a longer text (the folder of an export) is read in
        // the tooltip bubble, which shows it whatever the tooltips setting: it is the message itself.
        data-tooltip={clipped ? status?.message : undefined}
        hidden={!status && !loading}
      >
        {status?.message ?? (loading ? "Loading sounds…" : "")}
      </div>
      {!status && !loading && autoSave && flash && (
        <span className="app-autosave-indicator" data-testid="autosave-indicator">
          Saved {getTimeAgo()}
        </span>
      )}
    </>
  );
}

// Whether the box cuts its text off, measured again when the text or the box's size changes.
function useClipped(box: React.RefObject<HTMLElement>, text: string): boolean {
  const [clipped, setClipped] = useState(false);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el || !text) return setClipped(false);
    const measure = () => setClipped(el.scrollHeight > el.clientHeight + 1 || el.scrollWidth > el.clientWidth + 1);
    measure();
    void document.fonts?.ready.then(measure);
    if (typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(measure);
    watch.observe(el);
    return () => watch.disconnect();
  }, [box, text]);
  return clipped;
}
