// A notice card: an icon by kind, title over body, an optional action, and a close button.
import { useRef, useState } from "react";
import { AlertTriangle, CircleAlert, Info } from "lucide-react";
import { useHoldableDismissTimer } from "./useHoldableDismissTimer";
import { prefersReducedMotion } from "../theme/theme";

export type NoticeKind = "info" | "loss" | "error";

export interface NoticeCardProps {
  kind: NoticeKind;
  title?: string;
  body: string;
  dwellMs?: number | null;
  onDismiss: () => void;
  dismissLabel?: string;
  action?: { label: string; onClick: () => void; testId?: string };
  testId?: string;
}

export function NoticeCard({ kind, title, body, dwellMs, onDismiss, dismissLabel = "Dismiss", action, testId }: NoticeCardProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [leaving, setLeaving] = useState(false);
  useHoldableDismissTimer(ref, leaving ? null : dwellMs, () => {
    if (prefersReducedMotion()) return onDismiss();
    setLeaving(true);
    setTimeout(onDismiss, 320);
  }, `${title}|${body}`);
  const Icon = kind === "error" ? AlertTriangle : kind === "loss" ? CircleAlert : Info;
  return (
    <div ref={ref} className={`nt-card nt-card--${kind}${leaving ? " nt-card--leaving" : ""}`} data-notice-kind={kind} data-testid={testId}>
      <Icon className="nt-icon" size={16} aria-hidden="true" />
      <div className="nt-message" role={kind === "error" ? "alert" : "status"}>
        {title ? (
          <>
            <div className="nt-title">{title}</div>
            {/* The title stands over the body; read aloud or copied, the two are one sentence. */}
            <span className="nt-separator">: </span>
            <div className="nt-body">{body}</div>
          </>
        ) : (
          <div className="nt-title nt-title--solo">{body}</div>
        )}
      </div>
      {action && (
        <button type="button" className="nt-action" onClick={action.onClick} data-testid={action.testId}>
          {action.label}
        </button>
      )}
      <button type="button" className="nt-close" aria-label={dismissLabel} onClick={onDismiss}>
        ✕
      </button>
    </div>
  );
}
