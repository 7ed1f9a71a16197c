import { describe, expect, it } from "vitest";
import { fourPartHint } from "./panelText";

describe("fourPartHint", () => {
  it.each([
    { options: [{ placement: "below" as const, aboveVoiceCount: 0, requestedPlacements: ["above", "below", "both"] as const }], voices: 3, hint: "For 3 voices, only Below creates a distinct SATB completion." },
    {
      options: [
        { placement: "below" as const, aboveVoiceCount: 0, requestedPlacements: ["below"] as const },
        { placement: "both" as const, aboveVoiceCount: 1, requestedPlacements: ["above", "both"] as const },
      ],
      voices: 2,
      hint: "Above matches Both here. Only distinct choices are shown.",
    },
    {
      options: [
        { placement: "above" as const, aboveVoiceCount: 1, requestedPlacements: ["above", "both"] as const },
        { placement: "below" as const, aboveVoiceCount: 0, requestedPlacements: ["below"] as const },
      ],
      voices: 1,
      hint: undefined,
    },
    {
      options: [
        { placement: "above" as const, aboveVoiceCount: 2, requestedPlacements: ["above"] as const },
        { placement: "below" as const, aboveVoiceCount: 0, requestedPlacements: ["below"] as const },
      ],
      voices: 2,
      hint: undefined,
    },
  ])("$hint", ({ options, voices, hint }) => {
    expect(fourPartHint(options.map((o) => ({ ...o, requestedPlacements: [...o.requestedPlacements] })), voices)).toBe(hint);
  });
});
