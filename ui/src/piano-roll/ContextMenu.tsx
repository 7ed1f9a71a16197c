// The piano roll's menus: fixed at the pointer, kept 8 px inside the window, arrow keys move
// between enabled items, Escape, Tab, a press outside, a resize or a scroll close it.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useEscapeDismiss } from "../dialogs/usePopoverDismiss";

export interface MenuItem {
  label: string;
  shortcut?: string;
  disabled?: boolean;
  separatorBefore?: boolean;
  danger?: boolean;
  action: () => void;
}

export function ContextMenu(props: { label: string; x: number; y: number; items: MenuItem[]; onClose: () => void; minWidth?: number }) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ left: props.x, top: props.y });
  const { onClose } = props;

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    let left = props.x;
    let top = props.y;
    if (left + r.width > window.innerWidth - 8) left = Math.max(8, props.x - r.width);
    if (top + r.height > window.innerHeight - 8) top = Math.max(8, window.innerHeight - 8 - r.height);
    setPos({ left, top });
    el.querySelector<HTMLButtonElement>("button:not([disabled])")?.focus();
  }, [props.x, props.y]);

  useEffect(() => {
    const down = (e: PointerEvent) => {
      if (!ref.current?.contains(e.target as Node)) onClose();
    };
    const close = () => onClose();
    window.addEventListener("pointerdown", down, true);
    window.addEventListener("resize", close);
    window.addEventListener("blur", close);
    window.addEventListener("scroll", close, true);
    return () => {
      window.removeEventListener("pointerdown", down, true);
      window.removeEventListener("resize", close);
      window.removeEventListener("blur", close);
      window.removeEventListener("scroll", close, true);
    };
  }, [onClose]);

  // Wherever the focus is (a menu of disabled items takes none), and taken from the grid's own Escape.
  useEscapeDismiss(true, onClose);

  const onKeyDown = (e: React.KeyboardEvent) => {
    const buttons = [...(ref.current?.querySelectorAll<HTMLButtonElement>("button:not([disabled])") ?? [])];
    const i = buttons.indexOf(document.activeElement as HTMLButtonElement);
    let next: HTMLButtonElement | undefined;
    if (e.key === "ArrowDown") next = buttons[(i + 1) % buttons.length];
    else if (e.key === "ArrowUp") next = buttons[(i - 1 + buttons.length) % buttons.length];
    else if (e.key === "Home") next = buttons[0];
    else if (e.key === "End") next = buttons[buttons.length - 1];
    else if (e.key === "Tab") {
      e.preventDefault();
      e.stopPropagation();
      onClose();
      return;
    } else return;
    e.preventDefault();
    e.stopPropagation();
    next?.focus();
  };

  return (
    <div
      ref={ref}
      role="menu"
      aria-label={props.label}
      className="prv-context-menu"
      style={{ position: "fixed", left: pos.left, top: pos.top, minWidth: props.minWidth ?? 208 }}
      onKeyDown={onKeyDown}
      onContextMenu={(e) => e.preventDefault()}
    >
      {props.items.map((item) => (
        <div key={item.label}>
          {item.separatorBefore && <div className="prv-context-menu-divider" role="separator" />}
          <button
            type="button"
            role="menuitem"
            className={`prv-context-menu-item${item.danger ? " prv-context-menu-item--danger" : ""}`}
            disabled={item.disabled}
            onClick={() => {
              onClose();
              item.action();
            }}
          >
            <span>{item.label}</span>
            {item.shortcut && <span className="prv-context-menu-shortcut">{item.shortcut}</span>}
          </button>
        </div>
      ))}
    </div>
  );
}
