// The count-in over the whole window: "Get ready…" and the beat of the bar counted from 1, each
// beat told to a screen reader at once. The pointer passes through it, so Record still stops
// the take while it counts.
import type { CountInBeat } from "./takeBuilder";

function countInAnnouncement(beat: CountInBeat): string {
  return `Count-in beat ${beat.beatInBar + 1}`;
}

export function CountInOverlay({ beat }: { beat: CountInBeat | null }) {
  return (
    <>
      {/* Always there, so that a reader hears the first beat as well as the later ones. */}
      <p className="app-count-in-announcement" aria-live="assertive" aria-atomic="true" data-testid="count-in-announcement">
        {beat ? countInAnnouncement(beat) : ""}
      </p>
      {beat && (
        <div className="app-count-in" data-testid="count-in">
          <div className="app-count-in-card">
            <p className="app-count-in-title">Get ready…</p>
            <p className="app-count-in-beat" aria-hidden="true" data-testid="count-in-beat">
              {beat.beatInBar + 1}
            </p>
          </div>
        </div>
      )}
    </>
  );
}
