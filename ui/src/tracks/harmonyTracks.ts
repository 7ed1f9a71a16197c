// Generated voices become harmony tracks: numbering, naming, building, and merging them with the
// existing tracks in replace or layer mode.
import type { ChordSegment } from "../music/types";
import type { Note, Track } from "../project/types";
import { fourPartPartNames, ROLES, type FourPartRole } from "../generation/fourPart";
import type { Placement } from "../generation/styles";
import { appendAll } from "../music/lists";

export interface NamingContext {
  preset?: string;
  placement?: Placement;
  aboveVoiceCount?: number;
  resolvedFourPartSatbRole?: string;
}

export interface GeneratedVoice {
  id?: string;
  notes: Note[];
}

export type ResultHandling = "replace" | "layer";

// The voices that hold notes, in their order.
export function writtenVoices<V extends GeneratedVoice>(voices: V[]): V[] {
  return voices.filter((v) => v.notes.length > 0);
}

// The first number for new tracks in layer mode: past every "Harmony N" name and past the count.
export function nextHarmonyNumber(harmonyTracks: Pick<Track, "name">[]): number {
  let largest = 0;
  for (const t of harmonyTracks) {
    const m = /harmony\s+(\d+)/i.exec(t.name ?? "");
    if (m) largest = Math.max(largest, Number(m[1]));
  }
  return Math.max(largest, harmonyTracks.length) + 1;
}

function partNames(n: number, context: NamingContext): string[] | undefined {
  const role = context.resolvedFourPartSatbRole;
  if (context.preset !== "four-part-satb" || !role || !ROLES.includes(role as FourPartRole)) return undefined;
  let above: number;
  if (typeof context.aboveVoiceCount === "number" && Number.isFinite(context.aboveVoiceCount))
    above = Math.min(n, Math.max(0, Math.trunc(context.aboveVoiceCount)));
  else if (context.placement === "above") above = n;
  else if (context.placement === "below") above = 0;
  else if (context.placement === "both") above = Math.min(n, 1);
  else return undefined;
  const names = fourPartPartNames(role as FourPartRole, n, above);
  return names.length === n ? names.map((r) => r[0].toUpperCase() + r.slice(1)) : undefined;
}

// Ids are unique in the project: a number already taken by another track moves on to the next free one.
export function buildHarmonyTracks(
  voices: GeneratedVoice[],
  baseNumber: number,
  context: NamingContext,
  chordTimeline?: ChordSegment[],
  takenIds: Iterable<string> = [],
): Track[] {
  const names = partNames(voices.length, context);
  const taken = new Set(takenIds);
  let number = baseNumber;
  return voices.map((voice, i) => {
    while (taken.has(`harmony-${number}`)) number++;
    const id = `harmony-${number}`;
    taken.add(id);
    number++;
    const track: Track = {
      id,
      type: "harmony",
      name: names ? names[i] : `Harmony ${baseNumber + i}`,
      notes: voice.notes.map((n) => ({ ...n })),
      muted: false,
      solo: false,
      visible: true,
      instrument: "piano",
    };
    if (chordTimeline && chordTimeline.length > 0) track.chordTimeline = chordTimeline.map((s) => ({ ...s, pitchClasses: [...s.pitchClasses] }));
    if (context.preset) track.generatedBy = context.preset;
    return track;
  });
}

export function mergeHarmonyTracks(tracks: Track[], newTracks: Track[], resultHandling: ResultHandling): Track[] {
  const kept = tracks.filter((t) => t.type !== "harmony");
  if (resultHandling === "layer") appendAll(kept, tracks.filter((t) => t.type === "harmony"));
  const unsoloed = kept.map((t) => {
    if (!t.solo) return t;
    const { preSoloMute, ...rest } = t;
    return { ...rest, solo: false, muted: preSoloMute ?? false };
  });
  return [...unsoloed, ...newTracks];
}

// A voice's notes as a text: pitch, start and duration per note, for the identical-layer check.
export function noteListText(notes: Pick<Note, "pitch" | "start" | "duration">[]): string {
  return notes.map((n) => `${n.pitch}:${n.start}:${n.duration}`).join("|");
}
