// What the plug-in holds of a take as the panel opens (cwTakeHeld): a take armed goes on in the
// plug-in while its panel is closed, and the panel that opens next goes on with it, ends it or
// lands what it captured.
export interface HeldTake {
  // Capture is on.
  armed: boolean;
  // The host has rolled since capture was armed.
  rolled: boolean;
  // The host rolls now.
  playing: boolean;
  // Notes were captured that no panel has fetched.
  pending: boolean;
}

// The plug-in's answer, or null for none (a plug-in that does not tell, or a text that is not its).
export function readHeldTake(text: unknown): HeldTake | null {
  let value: unknown;
  try {
    value = JSON.parse(String(text));
  } catch {
    return null;
  }
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  return { armed: v.armed === true, rolled: v.rolled === true, playing: v.playing === true, pending: v.pending === true };
}

// Read before the first render, so that Record shows at once what the plug-in holds.
let atOpen: HeldTake | null = null;

export function noteTakeHeldAtOpen(text: unknown): void {
  atOpen = text === undefined ? null : readHeldTake(text);
}

export function takeHeldAtOpen(): HeldTake | null {
  return atOpen;
}

// Once the panel has asked the plug-in itself: a panel mounted later starts from its own question.
export function forgetTakeHeldAtOpen(): void {
  atOpen = null;
}
