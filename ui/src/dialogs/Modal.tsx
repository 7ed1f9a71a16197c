// The one frame of every dialog: focus trapped and given back, Escape closing only the topmost.
import { useEffect, useRef, type CSSProperties, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { FLOATING_SURFACE } from "./floatingSurface";
import { focusReturnTarget, isTopModal, pushModal, rememberedFocus, removeModal } from "./modalStack";
import { usePresence } from "./usePresence";
import { trapTab } from "./focusTrap";
import { useDialogDismiss } from "./usePopoverDismiss";

export interface ModalProps {
  isOpen: boolean;
  onClose: () => void;
  ariaLabel?: string;
  ariaLabelledBy?: string;
  maxWidth?: number | string;
  maxHeight?: string;
  showClose?: boolean;
  closeOnEscape?: boolean;
  className?: string;
  initialFocusRef?: RefObject<HTMLElement>;
  frameless?: boolean;
  containerClassName?: string;
  overlayClassName?: string;
  zIndex?: string | number;
  testId?: string;
  // Automation hooks on the backdrop and the close button.
  overlayTestId?: string;
  closeTestId?: string;
  children: ReactNode;
}

export function Modal(props: ModalProps) {
  const { isOpen, onClose, maxWidth = 460, maxHeight = "min(640px, calc(100dvh - 48px))", showClose = true, closeOnEscape = true, frameless = false } = props;
  const { shouldRender, isClosing } = usePresence(isOpen, 120);
  const dialogRef = useRef<HTMLDivElement>(null);
  const idRef = useRef(Symbol("modal"));
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  const downOnOverlay = useRef(false);
  const closeOnEscapeRef = useRef(closeOnEscape);
  closeOnEscapeRef.current = closeOnEscape;
  // Taken even where Escape does not close it: nothing under a dialog answers the key.
  useDialogDismiss(isOpen, () => {
    if (closeOnEscapeRef.current) onCloseRef.current();
  });

  useEffect(() => {
    if (!isOpen) return;
    const id = idRef.current;
    pushModal(id);
    const active = document.activeElement;
    const returnTo = focusReturnTarget(active && active !== document.body ? active : null) ?? rememberedFocus();
    const focusTarget = props.initialFocusRef?.current ?? dialogRef.current;
    focusTarget?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (isTopModal(id) && dialogRef.current) trapTab(e, dialogRef.current);
    };
    window.addEventListener("keydown", onKey);
    const dialog = dialogRef.current;
    return () => {
      removeModal(id);
      window.removeEventListener("keydown", onKey);
      const focused = document.activeElement;
      if (returnTo && document.contains(returnTo) && (!focused || focused === document.body || (dialog && dialog.contains(focused)))) {
        (returnTo as HTMLElement).focus?.();
      }
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isOpen]);

  if (!shouldRender) return null;
  const width = typeof maxWidth === "number" ? `${maxWidth}px` : maxWidth;
  return createPortal(
    <div
      className={["modal-shell flex items-center justify-center", frameless ? "" : "p-4", props.containerClassName ?? ""].filter(Boolean).join(" ")}
      // The stacking level goes through a custom property so a page-wide layer's own rule can lift the frame above it.
      style={{ position: "fixed", inset: 0, overflowY: "auto", "--modal-z": props.zIndex ?? "var(--z-modal)" } as CSSProperties}
      {...FLOATING_SURFACE}
      data-closing={isClosing ? "true" : undefined}
      aria-hidden={isClosing ? true : undefined}
    >
      <div
        className={frameless ? props.overlayClassName ?? "" : ["modal-shell-overlay backdrop-blur-sm", props.overlayClassName ?? ""].filter(Boolean).join(" ")}
        data-testid={props.overlayTestId}
        style={{ position: "absolute", inset: 0, background: frameless ? undefined : "var(--theme-overlay)", pointerEvents: isClosing ? "none" : undefined }}
        onPointerDown={(e) => (downOnOverlay.current = e.target === e.currentTarget)}
        onPointerUp={(e) => {
          if (downOnOverlay.current && e.target === e.currentTarget) onClose();
          downOnOverlay.current = false;
        }}
      />
      <div
        ref={dialogRef}
        role="dialog"
        aria-modal="true"
        tabIndex={-1}
        aria-labelledby={props.ariaLabelledBy}
        aria-label={props.ariaLabelledBy ? undefined : props.ariaLabel}
        data-overlay-surface=""
        data-testid={props.testId}
        className={[frameless ? "animate-fadeIn" : "modal-shell-dialog relative overflow-hidden animate-fadeIn", props.className ?? ""].filter(Boolean).join(" ")}
        style={
          frameless
            ? { pointerEvents: isClosing ? "none" : undefined }
            : {
                background: "var(--modal-bg)",
                boxShadow: "var(--modal-shadow)",
                borderRadius: "var(--modal-radius)",
                display: "flex",
                flexDirection: "column",
                maxHeight,
                maxWidth: width,
                width: "100%",
                pointerEvents: isClosing ? "none" : undefined,
              }
        }
      >
        {showClose && (
          <button type="button" className="modal-close" aria-label="Close" onClick={onClose} data-testid={props.closeTestId}>
            <span aria-hidden="true">✕</span>
          </button>
        )}
        {props.children}
      </div>
    </div>,
    document.body,
  );
}
