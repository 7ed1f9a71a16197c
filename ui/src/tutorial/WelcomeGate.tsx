import { useEffect, useId, useRef, useState } from "react";
import { trapTab } from "../dialogs/focusTrap";
import { useDialogDismiss } from "../dialogs/usePopoverDismiss";
import { barCountWords, TUTORIAL_MELODY } from "./steps";

export interface WelcomeGateProps {
  open: boolean;
  onStart: () => void;
  onSkip: (optOut: boolean) => void;
  hasNotes: boolean;
  reducedMotion: boolean;
}

export function WelcomeGate({ open, onStart, onSkip, hasNotes, reducedMotion }: WelcomeGateProps) {
  const [optOut, setOptOut] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const wasOpen = useRef(false);
  const dialog = useRef<HTMLDivElement>(null);
  const before = useRef<HTMLElement | null>(null);
  const titleId = useId();
  const textId = useId();
  useDialogDismiss(open, () => onSkip(optOut));
  useEffect(() => {
    if (open) {
      wasOpen.current = true;
      setLeaving(false);
      before.current = document.activeElement as HTMLElement | null;
      dialog.current?.focus();
      return;
    }
    if (!wasOpen.current) return;
    wasOpen.current = false;
    before.current?.focus?.();
    setLeaving(true);
    const t = window.setTimeout(() => setLeaving(false), 1000);
    return () => window.clearTimeout(t);
  }, [open]);
  if (!open && !leaving) return null;
  const bars = barCountWords(TUTORIAL_MELODY.notes);
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (dialog.current) trapTab(e, dialog.current);
  };
  return (
    <div
      className={`cw-welcome-gate${leaving ? " cw-welcome-gate--leaving" : ""}${reducedMotion ? " cw-welcome-gate--reduced-motion" : ""}`}
      // Fading out it holds the page no longer, as a closing dialog of the frame does not.
      data-closing={leaving ? "true" : undefined}
      aria-hidden={leaving ? true : undefined}
      onAnimationEnd={() => leaving && setLeaving(false)}
    >
      <div ref={dialog} role="dialog" aria-modal="true" aria-labelledby={titleId} aria-describedby={textId} tabIndex={-1} className="cw-welcome-card" onKeyDown={onKeyDown} data-testid="welcome-gate">
        <p className="cw-welcome-eyebrow">
          <span className="cw-brand-mark" aria-hidden="true">
            <span className="cw-brand-mark__melody" />
            <span className="cw-brand-mark__voice-top" />
            <span className="cw-brand-mark__voice-middle" />
            <span className="cw-brand-mark__voice-bottom" />
          </span>
          Guided tour
        </p>
        <h2 id={titleId}>Let's build your first harmony.</h2>
        <p id={textId}>
          There's a {bars}-bar melody ready for you, so you can start with the interesting part. You'll pick a harmony style, generate, and hear what comes back.
        </p>
        <p>You can stop any time.</p>
        {hasNotes && <p>Starting the tour replaces what's in your project right now. Undo brings it back.</p>}
        <div className="cw-welcome-preview" aria-label="Sample melody preview">
          <p>Built-in sample</p>
          <p>Signal Spark 6-bar hook</p>
          <p>We've set you up with a ready-made melody so you can hear Lumivox in action.</p>
        </div>
        <div className="cw-welcome-actions">
          <button type="button" className="lc-btn-primary" onClick={onStart} data-testid="welcome-start">
            Start Tour
          </button>
          <button type="button" className="lc-btn-secondary" onClick={() => onSkip(optOut)} data-testid="welcome-skip">
            Skip for now
          </button>
          <label>
            <input type="checkbox" checked={optOut} onChange={(e) => setOptOut(e.target.checked)} /> Don't show this again
          </label>
        </div>
      </div>
    </div>
  );
}
