// What the paper says over or instead of the score: the note-input chip, a notice, the empty
// state, a drawing under way and the drawing that failed.
import type { EngraveProgress } from "../engrave";
import { inputLengthText } from "./notation";

export interface ScoreNoticesProps {
  inputMode: boolean;
  inputLength: number;
  notice: string;
  empty: boolean;
  drawFailed: string | null;
  drawing?: EngraveProgress | null;
}

export function ScoreNotices({ inputMode, inputLength, notice, empty, drawFailed, drawing }: ScoreNoticesProps) {
  return (
    <>
      <div className="nv-overlay">
        {drawing && (
          <span className="nv-chip nv-working" role="status" data-testid="notation-working">
            {drawingText(drawing)}
          </span>
        )}
        {inputMode && (
          <span className="nv-chip nv-mode" role="status" data-testid="notation-input-chip">
            Note input: {inputLengthText(inputLength)}. Click the staff to write one, Esc to stop.
          </span>
        )}
        {notice && (
          <span className="nv-chip nv-notice" role="status" data-testid="notation-notice">
            {notice}
          </span>
        )}
      </div>
      {empty && (
        <div className="nv-empty" data-testid="notation-empty">
          <p>No music yet</p>
          <p>Add notes to the grid and they'll show up here</p>
        </div>
      )}
      {drawFailed !== null && !empty && (
        <div className="nv-empty" role="alert" data-testid="notation-failed">
          <p>This score could not be drawn</p>
          {drawFailed && <p>{drawFailed}</p>}
          <p>Your notes are safe. Switch to the grid to keep working, or export the project as MIDI.</p>
        </div>
      )}
    </>
  );
}

export function drawingText(p: EngraveProgress): string {
  return `Drawing the score: bar ${Math.min(p.bars, p.barCount).toLocaleString("en-US")} of ${p.barCount.toLocaleString("en-US")}…`;
}
