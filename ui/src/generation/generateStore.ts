// What the Generate action remembers between presses: the marker of the last refused Generate and
// the notices of the last generation, the placement notice and the engine's own, each with the
// settings it was made for.
import { create } from "zustand";
import type { PlacementNotice } from "../tracks/placement";
import type { Placement } from "./styles";

// The settings a notice of the last generation speaks of.
export interface NoticeMadeFor {
  requestedPlacement: Placement;
  requestedVoices: number;
  preset: string;
}

export interface EngineNotice extends NoticeMadeFor {
  text: string;
}

export interface GenerateState {
  marker: "empty" | "short" | null;
  placementNotice: PlacementNotice | null;
  engineNotice: EngineNotice | null;
}

export const useGenerateStore = create<GenerateState>()(() => ({ marker: null, placementNotice: null, engineNotice: null }));

// A notice holds while harmony is there and the placement, voice count and style are those it was made for.
export function noticeHolds(
  notice: NoticeMadeFor,
  settings: { placement?: Placement; voices?: number; preset: string },
  hasHarmonyNotes: boolean,
): boolean {
  return (
    hasHarmonyNotes &&
    (settings.placement ?? "below") === notice.requestedPlacement &&
    (settings.voices ?? 1) === notice.requestedVoices &&
    settings.preset === notice.preset
  );
}

export function generateState(): GenerateState {
  return useGenerateStore.getState();
}
