// Where the generated voices actually lie against the melody, and the notice that explains a
// placement the engine had to change.
import { resolveFourPartPlacement, type RoleSetting } from "../generation/fourPart";
import { styleName, type Placement } from "../generation/styles";

interface TimedNote {
  pitch: number;
  start: number;
  duration: number;
}

export interface PlacementAnalysis {
  actualPlacement?: Placement;
  actualAboveVoiceCount?: number;
  voiceStats: { aboveCount: number; belowCount: number }[];
  totalAboveNotes: number;
  totalBelowNotes: number;
  fullyAboveVoices: number;
  fullyBelowVoices: number;
  mixedVoices: number;
}

export interface PlacementNotice {
  title: string;
  body: string;
  requestedSummary?: string;
  actualSummary?: string;
  requestedPlacement: Placement;
  requestedVoices: number;
  preset: string;
}

// The melody pitch sounding at t, else that of the nearest start (earliest on ties).
function referencePitch(melody: TimedNote[], t: number): number | undefined {
  if (melody.length === 0) return undefined;
  const sounding = melody.find((m) => m.start <= t && t < m.start + Math.max(m.duration, 0.0001));
  if (sounding) return sounding.pitch;
  let best = melody[0];
  for (const m of melody) if (Math.abs(m.start - t) < Math.abs(best.start - t)) best = m;
  return best.pitch;
}

export function analyzePlacement({ melodyNotes, harmonyVoices }: { melodyNotes: TimedNote[]; harmonyVoices: { notes: TimedNote[] }[] }): PlacementAnalysis {
  const a: PlacementAnalysis = { voiceStats: [], totalAboveNotes: 0, totalBelowNotes: 0, fullyAboveVoices: 0, fullyBelowVoices: 0, mixedVoices: 0 };
  for (const voice of harmonyVoices) {
    let above = 0;
    let below = 0;
    for (const n of voice.notes) {
      const ref = referencePitch(melodyNotes, n.start);
      if (ref === undefined) continue;
      if (n.pitch > ref) above++;
      else if (n.pitch < ref) below++;
    }
    if (above === 0 && below === 0) continue;
    a.voiceStats.push({ aboveCount: above, belowCount: below });
    a.totalAboveNotes += above;
    a.totalBelowNotes += below;
    if (above && !below) a.fullyAboveVoices++;
    else if (below && !above) a.fullyBelowVoices++;
    else a.mixedVoices++;
  }
  if (a.voiceStats.length === 0) return a;
  if (a.totalAboveNotes && !a.totalBelowNotes) {
    a.actualPlacement = "above";
    a.actualAboveVoiceCount = a.voiceStats.length;
  } else if (a.totalBelowNotes && !a.totalAboveNotes) {
    a.actualPlacement = "below";
    a.actualAboveVoiceCount = 0;
  } else {
    a.actualPlacement = "both";
    if (a.mixedVoices === 0) a.actualAboveVoiceCount = a.fullyAboveVoices;
  }
  return a;
}

const TITLES: Record<Placement, string> = {
  both: "Both placement was adjusted",
  above: "Above placement was adjusted",
  below: "Below placement was adjusted",
};

function actualSummary(a: PlacementAnalysis, requested: Placement): string {
  const counted = a.voiceStats.length;
  if (a.mixedVoices === 0) {
    const parts: string[] = [];
    if (a.fullyAboveVoices) parts.push(`${a.fullyAboveVoices} above`);
    if (a.fullyBelowVoices) parts.push(`${a.fullyBelowVoices} below`);
    return parts.join(", ");
  }
  if (requested === "both") return "split above/below";
  if (requested === "above") return a.totalAboveNotes === 0 ? `${counted} below` : "mixed above/below";
  return a.totalBelowNotes === 0 ? `${counted} above` : "mixed above/below";
}

function fourPartBody(requested: Placement, actual: Placement, role: string, voices: number): string {
  const r = `the melody is functioning as ${role}`;
  if (actual === requested) return `Four-Part (SATB) keeps placement relative to the detected role, so ${r}.`;
  const start = `Four-Part (SATB) treats placement relative to the detected role, so ${r}.`;
  if (actual === "both") return `${start} There is not room for all ${voices} parts ${requested} that role, so the texture was split above and below instead.`;
  if (requested === "both") return `${start} A truthful SATB texture could not keep parts on both sides of the melody, so they were placed ${actual} instead.`;
  return `${start} A truthful SATB texture could not keep those parts ${requested}, so they were placed ${actual} instead.`;
}

function otherBody(requested: Placement, v: number, a: PlacementAnalysis, preset: string): string {
  const A = a.totalAboveNotes;
  const B = a.totalBelowNotes;
  if (requested === "both") {
    const side = A === 0 ? "below" : "above";
    return v === 2
      ? `Not enough room to keep one harmony above and one below, so both were placed ${side}.`
      : `Not enough room to keep a split above/below texture, so all harmonies were placed ${side}.`;
  }
  const other = requested === "above" ? "below" : "above";
  const onSide = requested === "above" ? A : B;
  const fullyOther = requested === "above" ? a.fullyBelowVoices : a.fullyAboveVoices;
  const fullySide = requested === "above" ? a.fullyAboveVoices : a.fullyBelowVoices;
  if (requested === "above" && preset === "simple-harmony-octaves-fifths" && v === 2) {
    const name = styleName(preset);
    if (A === 0) return `${name} keeps both voices on every note. When there is no room above, both voices move below instead of dropping notes.`;
    if (a.fullyBelowVoices === 1 && a.fullyAboveVoices >= 1)
      return `${name} keeps both voices on every note. When there is not room for both voices above, one stays above and one moves below.`;
    return `${name} keeps both voices on every note. When there is not room for both voices above, it keeps as many above as fit and moves the rest below.`;
  }
  if (v <= 1)
    return onSide === 0
      ? `Not enough room to keep the harmony ${requested}, so it was placed ${other}.`
      : `Not enough room to keep the harmony ${requested} throughout the melody, so some notes were placed ${other}.`;
  const which = v === 2 ? "both harmonies" : "all harmonies";
  if (fullyOther === 1 && fullySide >= 1) return `Not enough room to keep ${which} ${requested}, so one was placed ${other}.`;
  return `Not enough room to keep ${which} ${requested} throughout the melody, so some notes were placed ${other}.`;
}

export function buildPlacementNotice(args: {
  melodyNotes: TimedNote[];
  harmonyVoices: { notes: TimedNote[] }[];
  requestedPlacement: Placement;
  requestedVoices: number;
  preset: string;
  fourPartRole?: string;
}): PlacementNotice | undefined {
  const { melodyNotes, harmonyVoices, requestedPlacement: requested, requestedVoices: v, preset } = args;
  if (melodyNotes.length === 0 || harmonyVoices.length === 0) return undefined;
  const a = analyzePlacement({ melodyNotes, harmonyVoices });
  if (a.voiceStats.length === 0) return undefined;
  const total = a.totalAboveNotes + a.totalBelowNotes;
  const aboveShare = a.totalAboveNotes / total;
  const belowShare = a.totalBelowNotes / total;
  if (requested === "above" && (a.totalBelowNotes === 0 || (a.fullyBelowVoices === 0 && belowShare < 0.2))) return undefined;
  if (requested === "below" && (a.totalAboveNotes === 0 || (a.fullyAboveVoices === 0 && aboveShare < 0.2))) return undefined;
  if (requested === "both" && a.totalAboveNotes > 0 && a.totalBelowNotes > 0) return undefined;

  let body: string;
  if (preset === "four-part-satb") {
    const r = resolveFourPartPlacement({
      melodyNotes,
      requestedPlacement: requested,
      requestedVoices: v,
      roleSetting: (args.fourPartRole ?? "auto") as RoleSetting,
    });
    body = fourPartBody(requested, r.actualPlacement, r.resolvedRole.toLowerCase(), v);
  } else body = otherBody(requested, v, a, preset);

  const notice: PlacementNotice = { title: TITLES[requested], body, requestedPlacement: requested, requestedVoices: v, preset };
  if (v > 1) {
    notice.requestedSummary = requested === "both" ? "split above/below" : `${v} ${requested}`;
    notice.actualSummary = actualSummary(a, requested);
  }
  return notice;
}
