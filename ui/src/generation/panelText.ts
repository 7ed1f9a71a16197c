// Texts the generation panel builds from the four-part placement options.
import type { PlacementOption } from "./fourPart";
import type { Placement } from "./styles";

const cap = (p: string) => p[0].toUpperCase() + p.slice(1);

function joinNames(names: string[]): string {
  if (names.length <= 1) return names.join("");
  if (names.length === 2) return `${names[0]} and ${names[1]}`;
  return `${names.slice(0, -1).join(", ")}, and ${names[names.length - 1]}`;
}

// The hint under (or inside) the four-part placement row; undefined when there is nothing to say.
export function fourPartHint(options: PlacementOption[], voices: number): string | undefined {
  if (options.length === 1)
    return `For ${voices} ${voices === 1 ? "voice" : "voices"}, only ${cap(options[0].placement)} creates a distinct SATB completion.`;
  const sentences: string[] = [];
  for (const o of options) {
    if (o.requestedPlacements.length < 2) continue;
    const others = o.requestedPlacements.filter((p) => p !== o.placement && !(voices === 1 && p === "both"));
    if (others.length === 0) continue;
    sentences.push(`${joinNames(others.map(cap))} ${others.length === 1 ? "matches" : "match"} ${cap(o.placement)} here.`);
  }
  return sentences.length ? `${sentences.join(" ")} Only distinct choices are shown.` : undefined;
}

export const PLACEMENT_TEXT: Record<Placement, { label: string; aria: string; tooltip: string }> = {
  above: { label: "Above", aria: "Place harmony above", tooltip: "Place harmony above the melody. Usually brighter" },
  below: { label: "Below", aria: "Place harmony below", tooltip: "Place harmony below the melody. Usually warmer" },
  both: { label: "Both", aria: "Place harmony both", tooltip: "Place harmony above and below for a wider arrangement" },
};
