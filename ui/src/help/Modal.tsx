// A small modal for the dialogs of this folder and its neighbours: Escape and the backdrop close
// it, focus stays inside while it is open and goes back to where it was afterwards.
import { useEffect, useId, useRef, type ReactNode } from "react";
import "./modal.css";

export interface ModalProps {
  title: string;
  onClose: () => void;
  children: ReactNode;
  testId?: string;
  className?: string;
  showClose?: boolean;
}

// Keeps Tab and Shift+Tab cycling inside a dialog.
export function trapTab(event: { key: string; shiftKey: boolean; preventDefault(): void }, container: HTMLElement): void {
  if (event.key !== "Tab") return;
  const focusable = [...container.querySelectorAll<HTMLElement>("button, input, select, textarea, a[href], [tabindex]:not([tabindex='-1'])")].filter(
    (e) => !e.hasAttribute("disabled"),
  );
  if (!focusable.length) return;
  const first = focusable[0];
  const last = focusable[focusable.length - 1];
  if (event.shiftKey && document.activeElement === first) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && document.activeElement === last) {
    event.preventDefault();
    first.focus();
  }
}

// Open modals, topmost last: Escape and Tab belong to the topmost only.
const stack: object[] = [];

export function Modal({ title, onClose, children, testId, className, showClose }: ModalProps) {
  const titleId = useId();
  const panel = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const me = {};
    stack.push(me);
    const onKey = (event: KeyboardEvent) => {
      if (stack[stack.length - 1] !== me) return;
      if (event.key === "Escape") {
        event.stopPropagation();
        close.current();
        return;
      }
      if (panel.current) trapTab(event, panel.current);
    };
    window.addEventListener("keydown", onKey, true);
    if (panel.current && !panel.current.contains(document.activeElement)) panel.current.focus();
    return () => {
      window.removeEventListener("keydown", onKey, true);
      stack.splice(stack.indexOf(me), 1);
      before?.focus?.();
    };
  }, []);
  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()} data-testid={testId ? `${testId}-overlay` : undefined}>
      <div ref={panel} role="dialog" aria-modal="true" aria-labelledby={titleId} tabIndex={-1} className={`modal-panel ${className ?? ""}`} data-testid={testId}>
        <header className="modal-header">
          <h2 id={titleId}>{title}</h2>
          {showClose && (
            <button type="button" aria-label="Close" onClick={onClose} data-testid={testId ? `${testId}-close` : undefined}>
              ×
            </button>
          )}
        </header>
        <div className="modal-body">{children}</div>
      </div>
    </div>
  );
}
