// A dialog with a title line and a body, in the one modal frame.
import { useId, type ReactNode, type RefObject } from "react";
import { Modal } from "./Modal";
import "./titled-dialog.css";

export interface TitledDialogProps {
  title: string;
  onClose: () => void;
  children: ReactNode;
  testId?: string;
  // Automation hooks on the backdrop, the close button and the title.
  hookIds?: { overlay?: string; close?: string; title?: string };
  className?: string;
  showClose?: boolean;
  maxWidth?: number | string;
  maxHeight?: string;
  // The dialog's actions: they stay in view below the body, which scrolls when it must.
  footer?: ReactNode;
  // What takes the focus as it opens (else the dialog itself).
  initialFocusRef?: RefObject<HTMLElement>;
}

// Mounted while open; its owner decides when.
export function TitledDialog({ title, onClose, children, testId, hookIds, className, showClose = false, maxWidth = 720, maxHeight, footer, initialFocusRef }: TitledDialogProps) {
  const titleId = useId();
  return (
    <Modal isOpen onClose={onClose} ariaLabelledBy={titleId} testId={testId} overlayTestId={hookIds?.overlay} closeTestId={hookIds?.close} className={className} showClose={showClose} maxWidth={maxWidth} maxHeight={maxHeight} initialFocusRef={initialFocusRef}>
      <header className="modal-header">
        <h2 id={titleId} data-testid={hookIds?.title}>
          {title}
        </h2>
      </header>
      <div className="modal-body">{children}</div>
      {footer && <footer className="modal-footer">{footer}</footer>}
    </Modal>
  );
}
