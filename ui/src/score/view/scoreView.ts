// What the score view's handlers share: the props, the shown notes, the drawing, the selection
// and note input, gathered once per render.
import type { Dispatch, RefObject, SetStateAction } from "react";
import type { NotationKey } from "../../music";
import type { ViewNote } from "./notation";
import type { NotationViewProps, ViewProject, ViewTrack } from "./NotationView";
import type { ScoreRender } from "./scoreModel";
import type { ScoreSelection } from "./useScoreSelection";

// Note input: while on, a click on the staff writes a note of the chosen length (in beats).
export interface NoteInput {
  on: boolean;
  setOn: Dispatch<SetStateAction<boolean>>;
  length: number;
  setLength(beats: number): void;
}

export interface ScoreView {
  props: NotationViewProps;
  project: ViewProject;
  editable: boolean;
  grid: number;
  key: NotationKey | undefined;
  shown: ViewTrack[];
  render: ScoreRender | null;
  byRef: Map<string, ViewNote>;
  // The drawn notes in reading order.
  ordered: ViewNote[];
  scoreRef: RefObject<HTMLDivElement>;
  sel: ScoreSelection;
  input: NoteInput;
}
