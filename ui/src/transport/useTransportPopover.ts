// Which of the bar's popovers is open (meter, record options, overflow): one at a time, closed
// by Escape or a press outside (a select's list opened from one counts as inside), and the
// overflow one also when the bar changes its fold. The meter and the record options may also
// open inside the overflow, which then stays open.
import { useEffect, useState } from "react";
import { useEscapeDismiss } from "../dialogs/usePopoverDismiss";
import { PORTAL_CHILD_SELECTOR } from "../files/closeOnOutsidePress";

export type TransportPopover = "meter" | "record" | "overflow";
type Inner = Exclude<TransportPopover, "overflow">;

interface Open {
  overflow: boolean;
  inner: Inner | null;
}

const CLOSED: Open = { overflow: false, inner: null };

export function useTransportPopover(fitStep: number) {
  const [open, setOpen] = useState<Open>(CLOSED);
  const any = open.overflow || open.inner !== null;

  useEscapeDismiss(any, () => setOpen(CLOSED));
  useEffect(() => {
    if (!any) return;
    const down = (e: PointerEvent) => {
      const t = e.target as HTMLElement | null;
      if (!t?.closest(`.ts-meter, .ts-record-wrap, .ts-overflow-wrap, ${PORTAL_CHILD_SELECTOR}`)) setOpen(CLOSED);
    };
    window.addEventListener("pointerdown", down, true);
    return () => {
      window.removeEventListener("pointerdown", down, true);
    };
  }, [any]);
  useEffect(() => setOpen((o) => (o.overflow ? CLOSED : o)), [fitStep]);

  // `inOverflow`: the control that opens it lies in the overflow, which stays open.
  const togglePopover = (name: TransportPopover, inOverflow = false) =>
    setOpen((o) => (name === "overflow" ? { overflow: !o.overflow, inner: null } : { overflow: inOverflow && o.overflow, inner: o.inner === name ? null : name }));
  const isOpen = (name: TransportPopover) => (name === "overflow" ? open.overflow : open.inner === name);
  return { isOpen, closePopover: () => setOpen(CLOSED), togglePopover };
}
