// The transport bar's arithmetic: where a run ends and wraps, the position readout, tap tempo,
// the tempo drag and the title reported to the media controls.
import { songLengthBeats } from "../playback/arrangement";
import { shortName } from "../text/characters";
import { isValidLoopRange, tempoOf, type Project } from "../playback/projectTypes";

export const TEMPO_MIN = 20;
export const TEMPO_MAX = 300;
export const SEEK_TOLERANCE = 0.05;
// How long a chord previewed from the chord readout sounds.
export const CHORD_PREVIEW_BEATS = 1.25;

export interface RunLimits {
  songEnd: number;
  loopStart: number;
  loopEnd: number;
}

export function runLimits(project: Pick<Project, "tempo" | "timeSignature" | "tracks" | "loopRangeBeats">): RunLimits {
  const spb = 60 / tempoOf(project);
  const songEnd = songLengthBeats(project) * spb;
  const range = isValidLoopRange(project.loopRangeBeats) ? project.loopRangeBeats : undefined;
  return { songEnd, loopStart: range ? range.start * spb : 0, loopEnd: range ? range.end * spb : songEnd };
}

// A run loops when loop playback is on, unless it starts at or after the loop range's end.
export function loopActive(loopPlayback: boolean, project: Pick<Project, "tempo" | "loopRangeBeats">, startSeconds: number): boolean {
  if (!loopPlayback) return false;
  const range = project.loopRangeBeats;
  if (!isValidLoopRange(range)) return true;
  return startSeconds < (range.end * 60) / tempoOf(project) - 1e-9;
}

export type FrameDecision = { kind: "continue" } | { kind: "wrap"; to: number } | { kind: "end" };

// What a frame does with the engine's position: carry on, wrap to the loop start, or end.
export function frameDecision(position: number, limits: RunLimits, looping: boolean): FrameDecision {
  const end = looping ? limits.loopEnd : limits.songEnd;
  if (position < end) return { kind: "continue" };
  return looping ? { kind: "wrap", to: limits.loopStart } : { kind: "end" };
}

export function clampTempo(bpm: number): number {
  return Math.min(TEMPO_MAX, Math.max(TEMPO_MIN, Math.round(bpm)));
}

// Tap tempo: a pause of more than 2.5 s starts over, the last eight taps count, three are needed.
export function tapTempo(taps: number[], now: number): { taps: number[]; bpm: number | null; status: string } {
  const list = taps.length && now - taps[taps.length - 1] > 2500 ? [now] : [...taps, now].slice(-8);
  if (list.length < 3) return { taps: list, bpm: null, status: list.length === 1 ? "Tap tempo: again…" : "Tap tempo: once more…" };
  const mean = (list[list.length - 1] - list[0]) / (list.length - 1);
  const bpm = Math.min(240, Math.max(40, Math.round(60000 / mean)));
  return { taps: list, bpm, status: `Tempo ${bpm} BPM` };
}

export function dragTempo(startTempo: number, startY: number, y: number): number {
  return clampTempo(startTempo + (startY - y) * 0.5);
}

// Bar.beat(.sixteenth) counted from 1, or minutes:seconds.tenths.
export function positionReadout(
  seconds: number,
  tempo: number,
  timeSignature: [number, number],
  mode: "bars" | "time",
  showSixteenths: boolean,
): string {
  const beats = Math.max(0, (seconds * tempo) / 60);
  const sixteenth = Math.max(0, Math.floor(beats * 4 + 0.001));
  const q = sixteenth / 4;
  if (mode === "time") {
    const secs = (q * 60) / tempo;
    const m = Math.floor(secs / 60);
    const s = secs - m * 60;
    const whole = Math.floor(s);
    const tenths = Math.floor((s - whole) * 10 + 1e-9);
    return `${m}:${String(whole).padStart(2, "0")}.${tenths}`;
  }
  const [n, d] = timeSignature;
  const valid = n > 0 && d > 0;
  const barLen = valid ? (n * 4) / d : 4;
  const unit = valid ? 4 / d : 1;
  const num = valid ? n : 4;
  const bar = Math.floor(q / barLen + 1e-9);
  const inBar = q - bar * barLen;
  const beat = Math.min(num - 1, Math.floor(inBar / unit + 1e-9));
  const text = `${bar + 1}.${beat + 1}`;
  if (!showSixteenths) return text;
  const subs = unit < 1 ? Math.round(unit * 4) : 4;
  const inBeat = inBar - beat * unit;
  const six = Math.min(subs - 1, Math.floor((inBeat / unit) * subs + 1e-9));
  return `${text}.${six + 1}`;
}

// The delay to the next sixteenth boundary while playing.
export function readoutDelayMs(beats: number, tempo: number): number {
  const sixteenth = Math.floor(beats * 4 + 0.001);
  return Math.max(8, (Math.max(0.001, (sixteenth + 1) / 4 - beats) * 60000) / tempo);
}

export function mediaTitle(projectName: string, tracks: { name: string }[]): string {
  const name = projectName.trim();
  if (name && name !== "Untitled Project") return shortName(name);
  const first = tracks[0]?.name.trim();
  return first ? shortName(first) : "Untitled";
}

export function playbackStartMessage(error: unknown): string {
  const base = "Playback couldn't start. Check your computer's sound output, then press play again.";
  const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return message ? `${base} (${message})` : base;
}

export function rebuiltMessage(reason: string): string {
  return reason === "default_device_changed"
    ? "Playback stopped because the sound output changed. Press play to carry on."
    : "Playback stopped because the sound output was interrupted. Press play to carry on.";
}

// Identity of what playback sounds: a change while playing restarts the run.
export function tracksSignature(tracks: Project["tracks"]): string {
  return JSON.stringify(
    tracks.map((t) => [t.id, t.muted, t.solo, t.visible !== false, t.notes.map((n) => [n.pitch, n.start, n.duration, n.velocity ?? null])]),
  );
}
