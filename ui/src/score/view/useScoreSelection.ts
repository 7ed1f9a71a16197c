// The selected notes, the focused one (the note list's tab stop), the notice chip and what the
// screen reader is told. A change of selection is reported to the caller and, when asked, said.
import { useState } from "react";
import { spellPitch, type NotationKey } from "../../music";
import { noteText, type ViewNote } from "./notation";
import { noteRefsOf, type ScoreRender } from "./scoreModel";

export interface ScoreSelection {
  selection: string[];
  setSelection(refs: string[]): void;
  focus: string | null;
  setFocus(ref: string | null): void;
  notice: string;
  setNotice(text: string): void;
  announcement: { text: string; n: number };
  announce(text: string): void;
  changeSelection(next: string[], say: boolean): void;
  // The note as the note list and the announcements read it.
  textOf(n: ViewNote): string;
}

export function useScoreSelection(
  render: ScoreRender | null,
  byRef: Map<string, ViewNote>,
  key: NotationKey | undefined,
  onSelectionChange: ((notes: { trackId: string; index: number }[]) => void) | undefined,
): ScoreSelection {
  const [selection, setSelection] = useState<string[]>([]);
  const [focus, setFocus] = useState<string | null>(null);
  const [announcement, setAnnouncement] = useState({ text: "", n: 0 });
  const [notice, setNotice] = useState("");
  const announce = (text: string) => setAnnouncement((a) => ({ text, n: a.n + 1 }));

  const textOf = (n: ViewNote) => {
    const fact = render?.facts.get(n.ref) ?? { bar: 0, beat: 0, tiedOn: false };
    return noteText(n, spellPitch(n.pitch, key ?? { tonicPc: 0, mode: "major", tonicName: "C" }), fact);
  };

  const changeSelection = (next: string[], say: boolean) => {
    setSelection(next);
    setNotice("");
    if (next.length) setFocus(next[next.length - 1]);
    onSelectionChange?.(noteRefsOf(next));
    if (!say) return;
    if (!next.length) announce("Selection cleared");
    else if (next.length === 1) announce(`Selected ${textOf(byRef.get(next[0])!)}`);
    else announce(`Selected ${next.length} notes`);
  };

  return { selection, setSelection, focus, setFocus, notice, setNotice, announcement, announce, changeSelection, textOf };
}
