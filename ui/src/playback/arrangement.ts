// Turns the project into the arrangement payload the desktop audio engine plays: every audible
// note as channel, key, velocity, start and length in seconds, the program and controllers of
// each channel, and the click notes. A pure function of the project and the playback options.
import { harmonyVelocity, melodyLeadFlags, melodyLeadLevel, midiVelocity, type MelodyLeadFlags } from "../midi/midiExport";
import { instrumentProgram } from "./instruments";
import { audibleTrackIds, meterOf, tempoOf, type LoopRange, type Project, type Track } from "./projectTypes";

export interface ArrangementNote {
  channel: number;
  key: number;
  velocity: number;
  start_seconds: number;
  duration_seconds: number;
  click?: boolean;
}

export interface ArrangementPayload {
  notes: ArrangementNote[];
  program_changes: { channel: number; program: number }[];
  control_changes: { channel: number; controller: number; value: number }[];
  click_muted?: boolean;
}

export interface ArrangementOptions {
  playheadBeats?: number;
  metronome?: boolean;
  metronomeVolume?: number;
  clickSwitchable?: boolean;
  loopRangeBeats?: LoopRange;
  melodyLead?: MelodyLeadFlags;
  // Doubled instruments' copies on channels of their own; off where every channel is one.
  doubling?: boolean;
}


const EPS = 1e-6;
const HARMONY_PANS = [44, 84, 30, 98, 50, 78];
const DOUBLED = new Set(["overdriven-guitar", "distorted-guitar"]);
const REVERB: Record<string, number> = { "overdriven-guitar": 30, "distorted-guitar": 24, "electric-guitar": 55 };

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

// Song length in beats, rounded up to whole bars; four bars when there are no notes.
export function songLengthBeats(project: Pick<Project, "timeSignature" | "tracks">): number {
  const { barBeats } = meterOf(project.timeSignature);
  let end = -Infinity;
  for (const t of project.tracks) for (const n of t.notes) end = Math.max(end, n.start + n.duration);
  if (end === -Infinity) return 4 * barBeats;
  return Math.ceil(end / barBeats - 1e-9) * barBeats;
}

interface MelodyInterval {
  start: number;
  end: number;
  pitch: number;
  level: number;
}

function melodyAt(list: MelodyInterval[], beat: number): MelodyInterval | undefined {
  let found: MelodyInterval | undefined;
  for (const m of list) {
    if (m.start > beat + EPS) break;
    if (m.end > beat + EPS) found = m;
  }
  return found;
}

export function buildArrangementPayload(project: Project, options: ArrangementOptions = {}): ArrangementPayload {
  const flags = options.melodyLead ?? melodyLeadFlags();
  const s = 60 / tempoOf(project);
  const p = options.playheadBeats ?? 0;
  const offset = p * s;
  const audible = audibleTrackIds(project.tracks);
  const tracks = project.tracks.filter((t) => audible.has(t.id));

  const melodyList: MelodyInterval[] = tracks
    .filter((t) => t.type === "melody")
    .flatMap((t) =>
      t.notes.map((n) => ({ start: n.start, end: n.start + n.duration, pitch: n.pitch, level: melodyLeadLevel(n.velocity, flags) })),
    )
    .sort((a, b) => a.start - b.start);

  type Emitted = ArrangementNote & { order: number };
  const notes: Emitted[] = [];
  let order = 0;
  const assignments: { track: Track; channel: number }[] = [];
  let harmonyCounter = 2;
  for (const track of tracks) {
    if (!track.notes.length) continue;
    let channel: number;
    if (track.type === "melody") channel = 0;
    else if (track.type === "counter") channel = 1;
    else {
      if (harmonyCounter === 9) harmonyCounter = 10;
      channel = Math.min(15, harmonyCounter);
      harmonyCounter = channel + 1;
    }
    assignments.push({ track, channel });
    for (const n of track.notes) {
      const end = n.start + n.duration;
      let startSeconds: number;
      let durationSeconds: number;
      if (n.start < p - EPS) {
        // Already sounding where playback starts: heard from the playhead for what remains.
        if (end <= p + EPS) continue;
        startSeconds = 0;
        durationSeconds = Math.max(0.01, (end - p) * s);
      } else {
        startSeconds = Math.max(0, n.start * s - offset);
        durationSeconds = Math.max(0.01, n.duration * s);
      }
      const v =
        track.type === "melody"
          ? melodyLeadLevel(n.velocity, flags)
          : harmonyVelocity(n.velocity, n.pitch, melodyAt(melodyList, n.start), flags);
      notes.push({
        channel,
        key: Math.round(n.pitch),
        velocity: midiVelocity(v),
        start_seconds: startSeconds,
        duration_seconds: durationSeconds,
        order: order++,
      });
    }
  }

  // Doubled instruments get a copy channel, found from one search counter for the whole pass.
  const used = new Set(assignments.map((a) => a.channel));
  const copyOf = new Map<Track, number>();
  const doubledFirst = new Map<number, Track>();
  for (const a of assignments) {
    if (options.doubling === false) break;
    if (DOUBLED.has(a.track.instrument) && !doubledFirst.has(a.channel)) doubledFirst.set(a.channel, a.track);
  }
  let search = 2;
  for (const [source, track] of doubledFirst) {
    while (search < 16 && (used.has(search) || search === 9)) search++;
    if (search >= 16) break;
    const copy = search++;
    used.add(copy);
    copyOf.set(track, copy);
    for (const n of notes.filter((x) => x.channel === source && !x.click)) {
      notes.push({
        ...n,
        channel: copy,
        velocity: Math.min(127, n.velocity + 6),
        start_seconds: n.start_seconds + 0.018,
        order: order++,
      });
    }
  }

  const includeClicks = options.metronome === true || options.clickSwitchable === true;
  if (includeClicks) {
    const velocity = midiVelocity(clamp(options.metronomeVolume ?? 0.6, 0, 1));
    const [num, den] = project.timeSignature ?? [4, 4];
    const u = den > 0 ? 4 / den : 1;
    const barCount = num > 0 ? num : 4;
    let endBeat = songLengthBeats(project);
    if (options.loopRangeBeats) endBeat = Math.max(endBeat, options.loopRangeBeats.end);
    for (let k = Math.max(0, Math.ceil(p / u - EPS)); k * u < endBeat - EPS; k++) {
      notes.push({
        channel: 9,
        key: k % barCount === 0 ? 76 : 77,
        velocity,
        start_seconds: Math.max(0, k * u * s - offset),
        duration_seconds: 0.06,
        click: true,
        order: order++,
      });
    }
  }

  const program_changes: ArrangementPayload["program_changes"] = [];
  const control_changes: ArrangementPayload["control_changes"] = [];
  const seen = new Set<number>();
  let panIndex = 0;
  for (const { track, channel } of assignments) {
    if (seen.has(channel)) continue;
    seen.add(channel);
    let pan = 64;
    if (track.type !== "melody" && track.type !== "counter") pan = HARMONY_PANS[panIndex++ % HARMONY_PANS.length];
    const copy = doubledFirst.get(channel) === track ? copyOf.get(track) : undefined;
    const program = instrumentProgram(track.instrument);
    const reverb = REVERB[track.instrument] ?? 88;
    const emit = (ch: number, panValue: number) => {
      program_changes.push({ channel: ch, program });
      control_changes.push(
        { channel: ch, controller: 7, value: 127 },
        { channel: ch, controller: 10, value: panValue },
        { channel: ch, controller: 91, value: reverb },
        { channel: ch, controller: 93, value: 22 },
      );
    };
    if (copy !== undefined) {
      emit(channel, clamp(Math.round(pan - 34), 0, 127));
      emit(copy, clamp(Math.round(pan + 34), 0, 127));
    } else emit(channel, pan);
  }

  notes.sort((a, b) => a.start_seconds - b.start_seconds || a.order - b.order);
  const payload: ArrangementPayload = {
    notes: notes.map(({ order: _o, ...n }) => n),
    program_changes,
    control_changes,
  };
  if (includeClicks) payload.click_muted = options.metronome !== true;
  return payload;
}
