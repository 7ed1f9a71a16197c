// The count-in before a take: a layer over the whole window with the beat of the bar in large
// digits, so the player can look at the keyboard and still catch it from the corner of an eye.
import { createPortal } from "react-dom";
import type { CountInBeat } from "./takeBuilder";
import "./recording.css";

export function CountInOverlay({ beat }: { beat: CountInBeat }) {
  const number = beat.beatInBar + 1;
  return createPortal(
    // Clicks go through, so Record can still stop the take during the count.
    <div className="app-count-in" data-testid="count-in" data-strong={beat.strong ? "true" : undefined}>
      <div className="app-count-in-card" aria-hidden="true">
        <p className="app-count-in-ready">Get ready…</p>
        <p className="app-count-in-beat" data-testid="count-in-beat">
          {number}
        </p>
      </div>
      <p className="app-count-in-spoken" aria-live="assertive" aria-atomic="true">
        Count-in beat {number}
      </p>
    </div>,
    document.body,
  );
}
