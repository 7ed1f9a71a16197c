// The drawn notes as a list for screen readers, each option laid over its note on the paper;
// the focused note is the list's one tab stop.
import type { ViewNote } from "./notation";
import type { ScoreRender } from "./scoreModel";

export interface NoteListProps {
  ordered: ViewNote[];
  render: ScoreRender | null;
  selection: string[];
  focus: string | null;
  textOf(n: ViewNote): string;
}

export function NoteList({ ordered, render, selection, focus, textOf }: NoteListProps) {
  return (
    <div className="nv-a11y" role="listbox" aria-label="Notes" aria-multiselectable="true">
      {ordered.map((n) => {
        const fact = render?.facts.get(n.ref);
        return (
          <div
            key={n.ref}
            role="option"
            aria-selected={selection.includes(n.ref)}
            tabIndex={n.ref === focus ? 0 : -1}
            className="nv-sr"
            style={{ left: fact?.x ?? 0, top: fact?.y ?? 0 }}
          >
            {textOf(n)}
          </div>
        );
      })}
    </div>
  );
}
