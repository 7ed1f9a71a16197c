// Four-part writing: the melody is one of soprano, alto, tenor and bass, so which added parts lie
// above or below it follows from its role. Decides the role from the melody's range (or takes
// the locked one), resolves a requested placement into what the texture allows, lists the
// distinct placements for the panel and names the harmony parts. The panel and the request read
// the same role, so what the panel says is what is generated.
import type { Placement } from "./styles";

export type FourPartRole = "soprano" | "alto" | "tenor" | "bass";
export type RoleSetting = FourPartRole | "auto";

export const ROLES: readonly FourPartRole[] = ["soprano", "alto", "tenor", "bass"];

const RANGES: Record<FourPartRole, { preferredMin: number; preferredMax: number; absoluteMin: number; absoluteMax: number; center: number }> = {
  soprano: { preferredMin: 60, preferredMax: 81, absoluteMin: 55, absoluteMax: 86, center: 71 },
  alto: { preferredMin: 55, preferredMax: 74, absoluteMin: 50, absoluteMax: 79, center: 64 },
  tenor: { preferredMin: 48, preferredMax: 67, absoluteMin: 43, absoluteMax: 72, center: 57 },
  bass: { preferredMin: 40, preferredMax: 60, absoluteMin: 36, absoluteMax: 67, center: 50 },
};

export interface PlacementResolution {
  requestedPlacement: Placement;
  resolvedRole: FourPartRole;
  actualPlacement: Placement;
  aboveVoiceCount?: number;
}

export interface PlacementOption {
  placement: Placement;
  aboveVoiceCount: number;
  requestedPlacements: Placement[];
}

interface PitchNote {
  pitch: number;
}

function quantile(sorted: number[], q: number): number {
  if (sorted.length === 0) return 60;
  if (sorted.length === 1) return sorted[0];
  const position = (sorted.length - 1) * q;
  const lo = sorted[Math.floor(position)];
  const hi = sorted[Math.ceil(position)];
  return lo + (hi - lo) * (position - Math.floor(position));
}

const sortedPitches = (notes: PitchNote[]) => notes.map((n) => n.pitch).sort((a, b) => a - b);

function rangeCost(role: FourPartRole, sorted: number[]): number {
  const r = RANGES[role];
  const low = sorted[0];
  const high = sorted[sorted.length - 1];
  const median = quantile(sorted, 0.5);
  return (
    12 * Math.max(0, r.absoluteMin - low) +
    12 * Math.max(0, high - r.absoluteMax) +
    4 * Math.max(0, r.preferredMin - quantile(sorted, 0.2)) +
    4 * Math.max(0, quantile(sorted, 0.8) - r.preferredMax) +
    1.25 * Math.abs(median - r.center) +
    0.2 * Math.max(0, high - low - 24)
  );
}

// The role with the least total; the earlier role wins ties.
function leastRole(total: (role: FourPartRole, index: number) => number): FourPartRole {
  let best: FourPartRole = ROLES[0];
  let bestScore = Infinity;
  ROLES.forEach((role, i) => {
    const score = total(role, i);
    if (score < bestScore) {
      best = role;
      bestScore = score;
    }
  });
  return best;
}

export function detectMelodyRole(melodyNotes: PitchNote[], roleSetting: RoleSetting): FourPartRole {
  if (roleSetting !== "auto") return roleSetting;
  if (melodyNotes.length === 0) return "alto";
  const sorted = sortedPitches(melodyNotes);
  return leastRole((role, i) => rangeCost(role, sorted) + 0.05 * i);
}

const clampVoices = (n: number) => Math.min(3, Math.max(1, Math.trunc(Number.isFinite(n) ? n : 1)));

function splitBoth(n: number, above: number, below: number): number {
  let best = -1;
  let bestScore = Infinity;
  for (let h = Math.max(0, n - below); h <= Math.min(n, above); h++) {
    const lower = n - h;
    const score = 2 * Math.abs(h - lower) + Math.abs(h - n / 2) + (h > lower ? 0.25 : 0);
    if (score < bestScore) {
      best = h;
      bestScore = score;
    }
  }
  return best < 0 ? 0 : best;
}

function placementFromRole(role: FourPartRole, requested: Placement, voices: number): { actualPlacement: Placement; aboveVoiceCount?: number } {
  const n = clampVoices(voices);
  const index = ROLES.indexOf(role);
  const above = index;
  const below = 3 - index;
  let h = requested === "above" ? Math.min(n, above) : requested === "below" ? Math.max(0, n - below) : splitBoth(n, above, below);
  h = Math.min(n, Math.max(0, h));
  if (h === n) return { actualPlacement: "above" };
  if (h === 0) return { actualPlacement: "below" };
  return { actualPlacement: "both", aboveVoiceCount: h };
}

// The melody's role, the one answer the panel shows and the request sends: a locked role when the
// melody's median lies in its range (or there are no notes), else the role of the melody's range.
export function melodyRole(melodyNotes: PitchNote[], roleSetting: RoleSetting): FourPartRole {
  if (roleSetting === "auto") return detectMelodyRole(melodyNotes, "auto");
  const median = quantile(sortedPitches(melodyNotes), 0.5);
  const r = RANGES[roleSetting];
  const fits = melodyNotes.length === 0 || (median >= r.absoluteMin && median <= r.absoluteMax);
  return fits ? roleSetting : detectMelodyRole(melodyNotes, "auto");
}

export function resolveFourPartPlacement(args: {
  melodyNotes: PitchNote[];
  requestedPlacement: Placement;
  requestedVoices: number;
  roleSetting: RoleSetting;
}): PlacementResolution {
  const { melodyNotes, requestedPlacement, requestedVoices, roleSetting } = args;
  const role = melodyRole(melodyNotes, roleSetting);
  return { requestedPlacement, resolvedRole: role, ...placementFromRole(role, requestedPlacement, requestedVoices) };
}

// The placement the settings should hold so that they say what the panel shows and the request
// sends: the resolved one when the stored one resolves to another, else nothing. A resolved
// placement resolves to itself, so writing it back settles at once; one that did not would be left
// alone rather than written over and over.
export function placementToStore(args: {
  melodyNotes: PitchNote[];
  storedPlacement: Placement;
  requestedVoices: number;
  roleSetting: RoleSetting;
}): Placement | null {
  const { storedPlacement, ...rest } = args;
  const resolved = resolveFourPartPlacement({ ...rest, requestedPlacement: storedPlacement }).actualPlacement;
  if (resolved === storedPlacement) return null;
  const again = resolveFourPartPlacement({ ...rest, requestedPlacement: resolved }).actualPlacement;
  return again === resolved ? resolved : null;
}

const ORDER: Placement[] = ["above", "below", "both"];

export function fourPartPlacementOptions(args: {
  melodyNotes: PitchNote[];
  requestedVoices: number;
  roleSetting: RoleSetting;
}): { resolvedRole: FourPartRole; options: PlacementOption[] } {
  const role = melodyRole(args.melodyNotes, args.roleSetting);
  const options: PlacementOption[] = [];
  for (const requested of ORDER) {
    const { actualPlacement, aboveVoiceCount } = placementFromRole(role, requested, args.requestedVoices);
    const above = aboveVoiceCount ?? (actualPlacement === "above" ? clampVoices(args.requestedVoices) : 0);
    const same = options.find((o) => o.placement === actualPlacement && o.aboveVoiceCount === above);
    if (same) same.requestedPlacements.push(requested);
    else options.push({ placement: actualPlacement, aboveVoiceCount: above, requestedPlacements: [requested] });
  }
  options.sort((a, b) => ORDER.indexOf(a.placement) - ORDER.indexOf(b.placement));
  return { resolvedRole: role, options };
}

// Names of the harmony parts: the nearest parts above, then the nearest below; shorter than the voice count when a side lacks parts.
export function fourPartPartNames(role: FourPartRole, voiceCount: number, aboveCount: number): FourPartRole[] {
  const index = ROLES.indexOf(role);
  const above = ROLES.slice(0, index).reverse();
  const below = ROLES.slice(index + 1);
  const c = Math.min(3, Math.max(0, Math.trunc(voiceCount)));
  const h = Math.min(c, Math.max(0, Math.trunc(aboveCount)));
  return [...above.slice(0, h), ...below.slice(0, c - h)];
}
