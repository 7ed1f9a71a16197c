// Which of the bar's popovers is open (meter, record options, overflow): one at a time, closed
// by Escape or a press outside, and the overflow one also when the bar changes its fold.
import { useEffect, useState } from "react";

export type TransportPopover = "meter" | "record" | "overflow";

export function useTransportPopover(fitStep: number) {
  const [popover, setPopover] = useState<TransportPopover | null>(null);

  useEffect(() => {
    if (!popover) return;
    const key = (e: KeyboardEvent) => e.key === "Escape" && setPopover(null);
    const down = (e: PointerEvent) => {
      const t = e.target as HTMLElement | null;
      if (!t?.closest(".ts-meter, .ts-record-wrap, .ts-overflow-wrap")) setPopover(null);
    };
    window.addEventListener("keydown", key);
    window.addEventListener("pointerdown", down, true);
    return () => {
      window.removeEventListener("keydown", key);
      window.removeEventListener("pointerdown", down, true);
    };
  }, [popover]);
  useEffect(() => setPopover((p) => (p === "overflow" ? null : p)), [fitStep]);

  const togglePopover = (name: TransportPopover) => setPopover((p) => (p === name ? null : name));
  return { popover, closePopover: () => setPopover(null), togglePopover };
}
