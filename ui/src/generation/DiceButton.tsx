// The dice: a click rolls a random harmony setup into the settings; a long press or the context
// menu opens the last five rolls.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { usePopoverDismiss } from "../dialogs/usePopoverDismiss";
import { createPortal } from "react-dom";
import { FLOATING_SURFACE } from "../dialogs/floatingSurface";
import { PORTAL_CHILD } from "../files/closeOnOutsidePress";
import { describeRoll, rollRandomHarmony, type RollRecord } from "./randomRoll";

const LONG_PRESS_MS = 500;
const ROLLED_MS = 520;

// `label`: a word shown beside the die, where the button is a row of a menu. `rolls`: where the
// recent rolls are kept when they must outlive the button (a menu that closes takes the button
// with it).
export function DiceButton({ includeAdvancedShaping, onApply, helpMode, label, rolls }: { includeAdvancedShaping: boolean; onApply: (roll: RollRecord) => void; helpMode: boolean; label?: string; rolls?: { current: RollRecord[] } }) {
  const [recent, setRecentState] = useState<RollRecord[]>(() => rolls?.current ?? []);
  const setRecent = (update: (r: RollRecord[]) => RollRecord[]) =>
    setRecentState((r) => {
      const next = update(r);
      if (rolls) rolls.current = next;
      return next;
    });
  const [open, setOpen] = useState(false);
  const [rolled, setRolled] = useState(0);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const pressTimer = useRef<ReturnType<typeof setTimeout>>();
  const swallowClick = useRef(false);
  const rolledTimer = useRef<ReturnType<typeof setTimeout>>();

  useEffect(
    () => () => {
      clearTimeout(pressTimer.current);
      clearTimeout(rolledTimer.current);
    },
    [],
  );

  const markRolled = () => {
    clearTimeout(rolledTimer.current);
    setRolled((n) => n + 1);
    rolledTimer.current = setTimeout(() => setRolled(0), ROLLED_MS);
  };

  const close = useCallback(() => setOpen(false), []);
  usePopoverDismiss(open, useMemo(() => [list], []), close);

  const cancelPress = () => clearTimeout(pressTimer.current);
  const rect = open ? button.current?.getBoundingClientRect() : undefined;
  let listStyle: React.CSSProperties | undefined;
  if (rect) {
    const left = Math.min(Math.max(8, rect.right - 240), window.innerWidth - 248);
    const above = rect.top > window.innerHeight - rect.bottom;
    listStyle = above ? { left, bottom: window.innerHeight - rect.top + 8 } : { left, top: rect.bottom + 8 };
  }

  return (
    <>
      <button
        type="button"
        ref={button}
        className={`gp-dice${rolled ? (rolled % 2 ? " gp-dice-rolled" : " gp-dice-rolled-again") : ""}`}
        aria-label="Randomize harmony"
        aria-haspopup="menu"
        aria-expanded={open}
        data-testid="dice"
        data-tooltip={helpMode ? "Randomize harmony. Long-press for recent rolls" : undefined}
        onPointerDown={() => {
          swallowClick.current = false;
          cancelPress();
          pressTimer.current = setTimeout(() => {
            swallowClick.current = true;
            setOpen(true);
          }, LONG_PRESS_MS);
        }}
        onPointerUp={cancelPress}
        onPointerLeave={cancelPress}
        onContextMenu={(e) => {
          e.preventDefault();
          cancelPress();
          setOpen(true);
        }}
        onClick={() => {
          if (swallowClick.current) {
            swallowClick.current = false;
            return;
          }
          const roll = rollRandomHarmony({ includeAdvancedShaping });
          onApply(roll);
          setRecent((r) => [roll, ...r].slice(0, 5));
          markRolled();
        }}
      >
        <svg viewBox="0 0 24 24" width={18} height={18} aria-hidden="true">
          <rect x={3} y={3} width={18} height={18} rx={4} fill="none" stroke="currentColor" strokeWidth={1.8} />
          {[
            [8, 8],
            [16, 8],
            [12, 12],
            [8, 16],
            [16, 16],
          ].map(([cx, cy]) => (
            <circle key={`${cx}${cy}`} cx={cx} cy={cy} r={1.5} fill="currentColor" />
          ))}
        </svg>
        {label && <span aria-hidden="true">{label}</span>}
      </button>
      {open &&
        listStyle &&
        createPortal(
          <div className="gp-rolls" role="menu" aria-label="Recent rolls" ref={list} style={listStyle} data-testid="recent-rolls" {...FLOATING_SURFACE} {...PORTAL_CHILD}>
            <div className="gp-rolls-title">Recent rolls</div>
            {recent.length === 0 ? (
              <div className="gp-note">No recent rolls yet</div>
            ) : (
              recent.map((roll, i) => (
                <button
                  type="button"
                  role="menuitem"
                  key={i}
                  className="gp-menu-item"
                  onClick={() => {
                    onApply(roll);
                    markRolled();
                    setOpen(false);
                  }}
                >
                  {describeRoll(roll)}
                </button>
              ))
            )}
          </div>,
          document.body,
        )}
    </>
  );
}
