// What the Generate action remembers between presses: the marker of the last refused Generate and
// the placement notice of the last generation (with the settings it was made for).
import { create } from "zustand";
import type { PlacementNotice } from "../tracks/placement";

export interface GenerateState {
  marker: "empty" | "short" | null;
  placementNotice: PlacementNotice | null;
}

export const useGenerateStore = create<GenerateState>()(() => ({ marker: null, placementNotice: null }));

export function generateState(): GenerateState {
  return useGenerateStore.getState();
}
