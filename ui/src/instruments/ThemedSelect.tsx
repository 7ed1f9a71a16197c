// A select drawn in the application's style: a button showing the chosen label and a list of
// options below it. Options are given as <option> children, as for a native select. The list is
// placed from the document body, or from the layer placed from there that the select is in (a
// dialog's, so that the list stays in that dialog's stack): inside a pop-over moved with a
// transform, or any other box that `position: fixed` would measure from, it still hangs from its
// own button.
import "./instruments.css";
import { Children, Fragment, isValidElement, useCallback, useMemo, useRef, useState, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { FLOATING_SURFACE, FLOATING_SURFACE_SELECTOR } from "../dialogs/floatingSurface";
import { useHangingList } from "../dialogs/popoverPlace";
import { useEscapeDismiss } from "../dialogs/usePopoverDismiss";
import { PORTAL_CHILD, useCloseOnOutsidePress } from "../files/closeOnOutsidePress";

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
  const current = options.find((o) => o.value === props.value);

  const refs = useMemo(() => [list, button], []);
  const dismiss = useCallback(() => setOpen(false), []);
  useCloseOnOutsidePress({ refs, onClose: dismiss, enabled: open });
  useEscapeDismiss(open, () => close(), dismiss);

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
      {open && button.current && (
        <OptionList
          list={list}
          anchor={button.current}
          options={options}
          value={props.value}
          onChoose={(value) => {
            props.onChange({ target: { value } });
            close();
          }}
        />
      )}
    </span>
  );
}

// The open list, 6 px below its button and above everything else, in the button's own text size.
function OptionList(props: { list: RefObject<HTMLDivElement>; anchor: HTMLElement; options: OptionData[]; value: string; onChoose(value: string): void }) {
  // The chosen entry is bold, so the choice changes the list's width too.
  const content = JSON.stringify([props.value, props.options]);
  const place = useHangingList(props.list, props.anchor, 6, content);
  const [fontSize] = useState(() => getComputedStyle(props.anchor).fontSize);
  const [layer] = useState(() => props.anchor.closest<HTMLElement>(FLOATING_SURFACE_SELECTOR) ?? document.body);
  return createPortal(
    <div ref={props.list} role="listbox" className="themed-select-list" style={{ position: "fixed", fontSize, ...place }} {...FLOATING_SURFACE} {...PORTAL_CHILD}>
      {props.options.map((o) => (
        <button
          key={o.value}
          type="button"
          role="option"
          aria-selected={o.value === props.value}
          disabled={o.disabled}
          className="themed-select-option"
          onClick={() => props.onChoose(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>,
    layer,
  );
}
