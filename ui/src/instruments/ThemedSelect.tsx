// A select drawn in the application's style: a button showing the chosen label and a list of
// options below it. Options are given as <option> children, as for a native select.
import "./instruments.css";
import { Children, Fragment, isValidElement, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useEscapeDismiss } from "../dialogs/usePopoverDismiss";
import { useCloseOnOutsidePress } from "../files/closeOnOutsidePress";

interface OptionData {
  value: string;
  label: string;
  disabled: boolean;
}

function collect(children: ReactNode, out: OptionData[] = []): OptionData[] {
  Children.forEach(children, (child) => {
    if (!isValidElement(child)) return;
    const props = child.props as { value?: unknown; children?: ReactNode; disabled?: boolean };
    if (child.type === Fragment) collect(props.children, out);
    else if (child.type === "option") {
      const label = Children.toArray(props.children).join("");
      out.push({ value: String(props.value ?? label), label, disabled: !!props.disabled });
    }
  });
  return out;
}

export interface ThemedSelectProps {
  value: string;
  onChange(event: { target: { value: string } }): void;
  children: ReactNode;
  disabled?: boolean;
  className?: string;
  style?: React.CSSProperties;
  "aria-label"?: string;
  "data-testid"?: string;
}

export function ThemedSelect(props: ThemedSelectProps) {
  const options = collect(props.children);
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ left: 0, top: 0, minWidth: 0 });
  const current = options.find((o) => o.value === props.value);

  const place = () => {
    const r = button.current?.getBoundingClientRect();
    if (r) setPos({ left: r.left, top: r.bottom + 6, minWidth: r.width });
  };
  useLayoutEffect(() => {
    if (open) place();
  }, [open]);
  const refs = useMemo(() => [list, button], []);
  const dismiss = useCallback(() => setOpen(false), []);
  useCloseOnOutsidePress({ refs, onClose: dismiss, enabled: open });
  useEscapeDismiss(open, () => close(), dismiss);
  useEffect(() => {
    if (!open) return;
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    return () => {
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
    };
  }, [open]);

  const close = () => {
    setOpen(false);
    button.current?.focus();
  };

  return (
    <span className={`themed-select ${props.className ?? ""}`} style={props.style}>
      <button
        ref={button}
        type="button"
        role="combobox"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={props["aria-label"]}
        data-testid={props["data-testid"]}
        disabled={props.disabled}
        className="themed-select-button"
        onClick={() => !props.disabled && setOpen((o) => !o)}
      >
        <span className="themed-select-label">{current?.label ?? ""}</span>
        <span aria-hidden="true">▾</span>
      </button>
      {open && (
        <div
          ref={list}
          role="listbox"
          className="themed-select-list"
          style={{ position: "fixed", left: pos.left, top: pos.top, minWidth: pos.minWidth }}
        >
          {options.map((o) => (
            <button
              key={o.value}
              type="button"
              role="option"
              aria-selected={o.value === props.value}
              disabled={o.disabled}
              className="themed-select-option"
              onClick={() => {
                props.onChange({ target: { value: o.value } });
                close();
              }}
            >
              {o.label}
            </button>
          ))}
        </div>
      )}
    </span>
  );
}
