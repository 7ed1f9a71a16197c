// The two-level instrument picker: categories, then the instruments of the open category. Hover
// opens a category after 150 ms; both menus stay 8 px inside the window.
import "./instruments.css";
import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { keepInside } from "../dialogs/popoverPlace";
import { useEscapeDismiss } from "../dialogs/usePopoverDismiss";
import { useCloseOnOutsidePress } from "../files/closeOnOutsidePress";
import { INSTRUMENT_CATEGORIES } from "../playback/instruments";
import { InstrumentIcon } from "./icons";

export interface InstrumentPickerProps {
  isOpen: boolean;
  selectedInstrument: string;
  position: { top: number; left: number };
  onSelect(id: string): void;
  onClose(): void;
  buttonRef?: React.RefObject<HTMLElement>;
}

function useInside(ref: React.RefObject<HTMLElement>, at: { left: number; top: number } | null) {
  const [pos, setPos] = useState(at);
  useLayoutEffect(() => {
    if (!at || !ref.current) return setPos(at);
    const r = ref.current.getBoundingClientRect();
    setPos(keepInside({ ...at, width: r.width, height: r.height }, window.innerWidth, window.innerHeight));
  }, [at?.left, at?.top]);
  return pos;
}

export function InstrumentPicker(props: InstrumentPickerProps) {
  const [open, setOpen] = useState<{ id: string; left: number; top: number } | null>(null);
  const hover = useRef<ReturnType<typeof setTimeout> | null>(null);
  const menu = useRef<HTMLDivElement>(null);
  const sub = useRef<HTMLDivElement>(null);
  const menuPos = useInside(menu, props.isOpen ? props.position : null);
  const subPos = useInside(sub, open);
  const { onClose, buttonRef } = props;

  // Escape closes the open category first, then the picker.
  useEscapeDismiss(props.isOpen, () => (open ? setOpen(null) : onClose()), onClose);
  const refs = useMemo(() => (buttonRef ? [menu, sub, buttonRef] : [menu, sub]), [buttonRef]);
  useCloseOnOutsidePress({ refs: refs as React.RefObject<HTMLElement>[], onClose, enabled: props.isOpen });

  if (!props.isOpen) return null;
  const openRow = (id: string, row: HTMLElement) => {
    const r = row.getBoundingClientRect();
    setOpen({ id, left: r.right + 4, top: r.top });
  };
  const category = INSTRUMENT_CATEGORIES.find((c) => c.id === open?.id);
  return (
    <>
      <div
        ref={menu}
        role="menu"
        aria-label="Select instrument category"
        className="instrument-picker-menu"
        style={{ position: "fixed", left: menuPos?.left, top: menuPos?.top, minWidth: 160 }}
      >
        {INSTRUMENT_CATEGORIES.map((c) => (
          <button
            key={c.id}
            type="button"
            role="menuitem"
            className={open?.id === c.id ? "is-open" : ""}
            onClick={(e) => openRow(c.id, e.currentTarget)}
            onPointerEnter={(e) => {
              const row = e.currentTarget;
              if (hover.current) clearTimeout(hover.current);
              hover.current = setTimeout(() => openRow(c.id, row), 150);
            }}
            onPointerLeave={() => hover.current && clearTimeout(hover.current)}
          >
            <span>{c.name}</span>
            <span aria-hidden="true">›</span>
          </button>
        ))}
      </div>
      {category && (
        <div
          ref={sub}
          role="menu"
          aria-label={`Select ${category.name} instrument`}
          className="instrument-picker-menu"
          style={{ position: "fixed", left: subPos?.left, top: subPos?.top, minWidth: 180 }}
        >
          {category.instruments.map((i) => (
            <button
              key={i.id}
              type="button"
              role="menuitemradio"
              aria-checked={i.id === props.selectedInstrument}
              className={i.id === props.selectedInstrument ? "is-current" : ""}
              onClick={() => {
                props.onSelect(i.id);
                onClose();
                setOpen(null);
              }}
            >
              <span aria-hidden="true">{i.id === props.selectedInstrument ? "✓" : ""}</span>
              <InstrumentIcon instrument={i.id} />
              <span>{i.name}</span>
            </button>
          ))}
        </div>
      )}
    </>
  );
}
