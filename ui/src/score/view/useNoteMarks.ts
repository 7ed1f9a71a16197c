// The classes drawn notes take after each drawing: their voice's track colour when the view
// colours by voice, as the piano roll draws them, and the selection colour.
import { useEffect, type RefObject } from "react";
import { trackColorVar } from "../../piano-roll/trackColors";
import type { Track as ColorTrack } from "../../playback/projectTypes";
import { parseNoteRef } from "./notation";
import type { ViewTrack } from "./NotationView";
import type { ScoreRender } from "./scoreModel";

export function useNoteMarks(
  scoreRef: RefObject<HTMLDivElement>,
  render: ScoreRender | null,
  projectTracks: ViewTrack[],
  colorByVoice: boolean,
  selection: string[],
): void {
  useEffect(() => {
    const container = scoreRef.current;
    if (!container) return;
    const tracks = projectTracks as unknown as ColorTrack[];
    container.querySelectorAll<SVGElement>("[data-lv-ref]").forEach((el) => {
      const track = colorByVoice ? tracks.find((t) => t.id === parseNoteRef(el.getAttribute("data-lv-ref")!)?.trackId) : undefined;
      el.classList.toggle("nv-voiced", !!track);
      // The theme's token itself, so the colour follows the look.
      if (track) el.style.setProperty("--nv-voice", trackColorVar(track, tracks));
      else el.style.removeProperty("--nv-voice");
    });
  }, [colorByVoice, projectTracks, render, scoreRef]);

  useEffect(() => {
    const container = scoreRef.current;
    if (!container) return;
    container.querySelectorAll("[data-lv-ref]").forEach((el) => {
      const on = selection.includes(el.getAttribute("data-lv-ref")!);
      el.classList.toggle("nv-selected", on);
    });
  }, [selection, render, scoreRef]);
}
