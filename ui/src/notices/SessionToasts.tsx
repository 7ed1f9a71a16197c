// The toasts in the bottom-left corner that tell of a restored session.
import { useRef } from "react";
import { CheckSquare } from "lucide-react";
import { useAppStore } from "../app/appStore";
import { useHoldableDismissTimer } from "./useHoldableDismissTimer";

export function SessionToasts({ onStartFresh, onRecoveryStartFresh }: { onStartFresh: () => void; onRecoveryStartFresh: () => void }) {
  const restore = useAppStore((s) => s.restoreToast);
  const recovery = useAppStore((s) => s.recoveryToast);
  const restoreRef = useRef<HTMLDivElement>(null);
  const recoveryRef = useRef<HTMLDivElement>(null);
  useHoldableDismissTimer(restoreRef, restore ? 5900 : null, () => useAppStore.setState({ restoreToast: false }));
  useHoldableDismissTimer(recoveryRef, recovery && recovery.skipped === 0 ? 6800 : null, () => useAppStore.setState({ recoveryToast: null }));
  if (!restore && !recovery) return null;
  const subtitle = recovery
    ? recovery.skipped > 0
      ? `${recovery.timeAgo ? `from ${recovery.timeAgo} · ` : ""}${recovery.skipped} damaged ${recovery.skipped === 1 ? "note" : "notes"} skipped`
      : recovery.timeAgo
        ? `from ${recovery.timeAgo}`
        : ""
    : "";
  return (
    <div className="toast-container" role="status" aria-live="polite">
      {restore && (
        <div className="toast" ref={restoreRef} data-testid="session-restore-toast">
          <span aria-hidden="true">✅</span>
          <span>Restored previous session.</span>
          <button type="button" className="toast-btn" onClick={onStartFresh} data-testid="session-start-fresh">Start fresh</button>
          <button type="button" className="toast-close" aria-label="Dismiss restore notice" onClick={() => useAppStore.setState({ restoreToast: false })}>✕</button>
        </div>
      )}
      {recovery && (
        <div className="toast" ref={recoveryRef} data-testid="auto-restore-toast">
          <CheckSquare size={18} aria-hidden="true" />
          <div className="toast-text">
            <div className="toast-title">Session restored</div>
            {subtitle && <div className="toast-subtitle">{subtitle}</div>}
          </div>
          <button type="button" className="toast-btn" onClick={onRecoveryStartFresh} data-testid="auto-restore-start-fresh">Start fresh</button>
          <button type="button" className="toast-close" aria-label="Dismiss" onClick={() => useAppStore.setState({ recoveryToast: null })}>✕</button>
        </div>
      )}
    </div>
  );
}
