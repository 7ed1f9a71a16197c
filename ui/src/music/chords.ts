// Chord symbols, Roman numerals and interval names for what sounds at a beat.
import { modeOfScale, nameNote, pitchClassOf, SHARP_NAMES } from "./spelling";
import type { ChordLabelOptions, ChordMatch, IdentifiedChord, Mode, NamingNote, NamingTrack } from "./types";

interface Template {
  suffix: string;
  quality: string;
  intervals: number[];
  forbidden?: string[];
}

const FULL_TEMPLATES: Template[] = [
  { suffix: "9", quality: "dominant9", intervals: [0, 2, 4, 7, 10] },
  { suffix: "maj9", quality: "major9", intervals: [0, 2, 4, 7, 11] },
  { suffix: "m9", quality: "minor9", intervals: [0, 2, 3, 7, 10] },
  { suffix: "7", quality: "dominant7", intervals: [0, 4, 7, 10] },
  { suffix: "maj7", quality: "major7", intervals: [0, 4, 7, 11] },
  { suffix: "m7", quality: "minor7", intervals: [0, 3, 7, 10] },
  { suffix: "mMaj7", quality: "minorMajor7", intervals: [0, 3, 7, 11] },
  { suffix: "m7b5", quality: "halfDiminished", intervals: [0, 3, 6, 10] },
  { suffix: "dim7", quality: "diminished7", intervals: [0, 3, 6, 9] },
  { suffix: "6", quality: "major6", intervals: [0, 4, 7, 9] },
  { suffix: "m6", quality: "minor6", intervals: [0, 3, 7, 9] },
  { suffix: "7sus4", quality: "dominant7sus4", intervals: [0, 5, 7, 10] },
  { suffix: "", quality: "major", intervals: [0, 4, 7] },
  { suffix: "m", quality: "minor", intervals: [0, 3, 7] },
  { suffix: "dim", quality: "diminished", intervals: [0, 3, 6] },
  { suffix: "aug", quality: "augmented", intervals: [0, 4, 8], forbidden: ["add6"] },
  { suffix: "sus2", quality: "sus2", intervals: [0, 2, 7], forbidden: ["add11", "add6"] },
  { suffix: "sus4", quality: "sus4", intervals: [0, 5, 7], forbidden: ["add6"] },
  { suffix: "5", quality: "power", intervals: [0, 7], forbidden: ["add6"] },
];

const REDUCED_TEMPLATES: Template[] = [
  { suffix: "7(no5)", quality: "dominant7no5", intervals: [0, 4, 10] },
  { suffix: "maj7(no5)", quality: "major7no5", intervals: [0, 4, 11] },
  { suffix: "m7(no5)", quality: "minor7no5", intervals: [0, 3, 10] },
  { suffix: "mMaj7(no5)", quality: "minorMajor7no5", intervals: [0, 3, 11] },
  { suffix: "9(no5)", quality: "dominant9no5", intervals: [0, 2, 4, 10] },
  { suffix: "maj9(no5)", quality: "major9no5", intervals: [0, 2, 4, 11] },
  { suffix: "m9(no5)", quality: "minor9no5", intervals: [0, 2, 3, 10] },
  { suffix: "7(no3)", quality: "dominant7no3", intervals: [0, 7, 10] },
  { suffix: "maj7(no3)", quality: "major7no3", intervals: [0, 7, 11] },
  { suffix: "(no5)", quality: "majorNo5", intervals: [0, 4] },
  { suffix: "m(no5)", quality: "minorNo5", intervals: [0, 3] },
];

const SCORING_TEMPLATES: Template[] = [
  { suffix: "7", quality: "dominant7", intervals: [0, 4, 7, 10] },
  { suffix: "maj7", quality: "major7", intervals: [0, 4, 7, 11] },
  { suffix: "m7", quality: "minor7", intervals: [0, 3, 7, 10] },
  { suffix: "", quality: "major", intervals: [0, 4, 7] },
  { suffix: "m", quality: "minor", intervals: [0, 3, 7] },
  { suffix: "dim", quality: "diminished", intervals: [0, 3, 6] },
  { suffix: "aug", quality: "augmented", intervals: [0, 4, 8] },
  { suffix: "sus2", quality: "sus2", intervals: [0, 2, 7] },
  { suffix: "sus4", quality: "sus4", intervals: [0, 5, 7] },
  { suffix: "5", quality: "power", intervals: [0, 7] },
];

const ADD_NAMES: Record<number, string> = { 2: "add9", 5: "add11", 9: "add6" };

const distinct = <T>(xs: T[]) => [...new Set(xs)];

export function identifyChord(pitches: number[]): IdentifiedChord | null {
  if (pitches.length < 2) return null;
  const pcs = distinct(pitches.map(pitchClassOf));
  if (pcs.length < 2) return null;
  const bass = pitchClassOf(pitches[0]);
  interface Candidate {
    root: number;
    template: Template;
    adds: string[];
    order: number;
  }
  let best: Candidate | null = null;
  let order = 0;
  const better = (a: Candidate, b: Candidate): boolean => {
    if (a.adds.length !== b.adds.length) return a.adds.length < b.adds.length;
    const aBass = a.root === bass;
    const bBass = b.root === bass;
    if (aBass !== bBass) return aBass;
    if (a.template.intervals.length !== b.template.intervals.length) return a.template.intervals.length > b.template.intervals.length;
    const ad = pitchClassOf(a.root - bass);
    const bd = pitchClassOf(b.root - bass);
    if (ad !== bd) return ad < bd;
    return false;
  };
  for (const root of pcs) {
    for (const template of FULL_TEMPLATES) {
      const tones = template.intervals.map((i) => pitchClassOf(root + i));
      if (!tones.every((t) => pcs.includes(t))) continue;
      const adds: string[] = [];
      let fits = true;
      for (const pc of pcs) {
        if (tones.includes(pc)) continue;
        const name = ADD_NAMES[pitchClassOf(pc - root)];
        if (!name || template.forbidden?.includes(name)) {
          fits = false;
          break;
        }
        adds.push(name);
      }
      if (!fits) continue;
      const candidate = { root, template, adds: adds.sort(), order: order++ };
      if (!best || better(candidate, best)) best = candidate;
    }
  }
  if (best) {
    const rootName = SHARP_NAMES[best.root];
    return {
      rootPitchClass: best.root,
      rootName,
      symbol: rootName + best.template.suffix + (best.adds.length ? `(${best.adds.join(",")})` : ""),
      quality: best.template.quality,
      pitchClasses: pcs,
      bassPitchClass: bass,
    };
  }
  for (const root of pcs) {
    for (const template of REDUCED_TEMPLATES) {
      if (template.intervals.length !== pcs.length) continue;
      if (!template.intervals.every((i) => pcs.includes(pitchClassOf(root + i)))) continue;
      const rootName = SHARP_NAMES[root];
      return { rootPitchClass: root, rootName, symbol: rootName + template.suffix, quality: template.quality, pitchClasses: pcs, bassPitchClass: bass };
    }
  }
  return null;
}

export function matchChordTemplates(pitchClasses: number[]): ChordMatch | null {
  const present = distinct(pitchClasses.map(pitchClassOf));
  if (!present.length) return null;
  const roots = [...present].sort((a, b) => a - b);
  let best: { match: ChordMatch; score: number } | null = null;
  for (const root of roots) {
    for (const template of SCORING_TEMPLATES) {
      const tones = template.intervals.map((i) => pitchClassOf(root + i));
      const matched = tones.filter((t) => present.includes(t));
      const missing = tones.filter((t) => !present.includes(t));
      const extra = present.filter((p) => !tones.includes(p));
      if (matched.length < Math.min(2, tones.length)) continue;
      const score = 12 * matched.length - 8 * missing.length - 4 * extra.length;
      const confidence = matched.length / (tones.length + extra.length);
      if (best && (score < best.score || (score === best.score && confidence <= best.match.confidence))) continue;
      const adds = distinct(
        [...extra]
          .sort((a, b) => a - b)
          .map((pc) => ADD_NAMES[pitchClassOf(pc - root)])
          .filter((n): n is string => !!n),
      );
      const rootName = SHARP_NAMES[root];
      best = {
        score,
        match: {
          rootPitchClass: root,
          rootName,
          quality: template.quality,
          symbol: rootName + template.suffix + (adds.length ? `(${adds.join(",")})` : ""),
          pitchClasses: tones,
          matchedPitchClasses: matched,
          missingPitchClasses: missing,
          extraPitchClasses: extra,
          confidence,
        },
      };
    }
  }
  return best?.match ?? null;
}

const MAJOR_DEGREES = ["I", "bII", "II", "bIII", "III", "IV", "bV", "V", "bVI", "VI", "bVII", "VII"];
const MINOR_DEGREES = ["I", "bII", "II", "III", "#III", "IV", "bV", "V", "VI", "#VI", "VII", "#VII"];
const DIMINISHED = new Set(["diminished", "diminished7", "halfDiminished"]);
const MINOR_LIKE = new Set([
  "minor", "minor7", "minor9", "minor6", "minorMajor7", "diminished", "diminished7", "halfDiminished",
  "minor7no5", "minorMajor7no5", "minor9no5", "minorNo5",
]);

interface Labelled {
  rootPitchClass: number;
  rootName: string;
  symbol: string;
  quality: string;
  bassPitchClass?: number;
}

function romanNumeral(chord: Labelled, mode: Mode, tonic: number, short: boolean): string {
  const degree = pitchClassOf(chord.rootPitchClass - tonic);
  const diminishedSeventh = short ? chord.quality === "diminished" : DIMINISHED.has(chord.quality);
  let numeral = mode === "minor" ? (degree === 11 && diminishedSeventh ? "VII" : MINOR_DEGREES[degree]) : MAJOR_DEGREES[degree];
  const lower = short ? ["minor", "minor7", "diminished"].includes(chord.quality) : MINOR_LIKE.has(chord.quality);
  if (lower) numeral = numeral.toLowerCase();
  const base = chord.symbol.slice(chord.rootName.length);
  let suffix: string;
  if (chord.quality === "diminished") suffix = "°";
  else if (!short && chord.quality === "diminished7") suffix = "°7";
  else if (!short && chord.quality === "halfDiminished") suffix = "ø7";
  else if (chord.quality === "augmented") suffix = "+";
  else suffix = lower && base.startsWith("m") && !base.startsWith("maj") ? base.slice(1) : base;
  return numeral + suffix;
}

function formatLabel(chord: Labelled, mode: Mode, options: ChordLabelOptions, short: boolean): string {
  const tonic = options.tonicPitchClass;
  const hasTonic = tonic !== null && tonic !== undefined;
  if (options.style === "numerals" && hasTonic) return romanNumeral(chord, mode, tonic, short);
  const naming = { spelling: options.spelling, tonicPitchClass: tonic };
  let name = nameNote(chord.rootPitchClass, mode, naming) + chord.symbol.slice(chord.rootName.length);
  if (!short && options.showBassNote && chord.bassPitchClass !== undefined && chord.bassPitchClass !== chord.rootPitchClass) {
    name += "/" + nameNote(chord.bassPitchClass, mode, naming);
  }
  if (options.style === "both" && hasTonic) return `${name} (${romanNumeral(chord, mode, tonic, short)})`;
  return name;
}

export function formatChordLabel(chord: IdentifiedChord | ChordMatch, mode: Mode, options: ChordLabelOptions): string {
  return formatLabel(chord, mode, options, false);
}

export function labelPitchClassSet(pitchClasses: number[], scale: string | null | undefined, options: ChordLabelOptions): string | null {
  const match = matchChordTemplates(pitchClasses);
  return match ? formatLabel(match, modeOfScale(scale), options, true) : null;
}

export function labelPitches(pitches: number[], scale: string | null | undefined, options: ChordLabelOptions): string | null {
  if (!pitches.length) return null;
  const mode = modeOfScale(scale);
  const naming = { spelling: options.spelling, tonicPitchClass: options.tonicPitchClass };
  const sorted = [...pitches].sort((a, b) => a - b);
  if (sorted.length === 1) return nameNote(pitchClassOf(sorted[0]), mode, naming);
  const chord = identifyChord(sorted);
  if (chord) return formatChordLabel(chord, mode, options);
  return distinct(sorted.map((p) => nameNote(pitchClassOf(p), mode, naming))).join("·");
}

export function audibleTracks<T extends NamingTrack>(tracks: T[]): T[] {
  const anySolo = tracks.some((t) => t.solo);
  return tracks.filter((t) => (anySolo ? t.solo : !t.muted));
}

const sounds = (n: NamingNote, beat: number) => n.start <= beat && beat < n.start + n.duration;

export function isIntervalTexture(tracks: NamingTrack[]): boolean {
  const voiced = tracks.filter((t) => (t.type === "harmony" || t.type === "counter") && t.notes.length > 0);
  return voiced.length === 1 && (voiced[0].generatedBy === "counterpoint" || voiced[0].generatedBy === "pedal-bass");
}

export function intervalName(a: number, b: number): string {
  const d = Math.abs(a - b);
  if (d > 0 && d % 12 === 0) return "Octave";
  const names = ["Unison", "2nd", "2nd", "3rd", "3rd", "4th", "Tritone", "5th", "6th", "6th", "7th", "7th"];
  return names[d % 12];
}

export function intervalLabelAt(tracks: NamingTrack[], beat: number, scale: string | null | undefined, options: ChordLabelOptions): string | null {
  let melody: NamingNote | null = null;
  let other: NamingNote | null = null;
  for (const track of audibleTracks(tracks)) {
    for (const note of track.notes) {
      if (!sounds(note, beat)) continue;
      if (track.type === "melody") {
        if (!melody || note.start > melody.start) melody = note;
      } else if (!other || note.start > other.start) other = note;
    }
  }
  if (melody && other) return intervalName(melody.pitch, other.pitch);
  const one = melody ?? other;
  if (!one) return null;
  return nameNote(pitchClassOf(one.pitch), modeOfScale(scale), { spelling: options.spelling, tonicPitchClass: options.tonicPitchClass });
}

export function chordLabelAt(tracks: NamingTrack[], beat: number, scale: string | null | undefined, options: ChordLabelOptions): string | null {
  if (isIntervalTexture(tracks)) return intervalLabelAt(tracks, beat, scale, options);
  const pitches = new Set<number>();
  for (const track of audibleTracks(tracks)) for (const note of track.notes) if (sounds(note, beat)) pitches.add(note.pitch);
  return labelPitches([...pitches].sort((a, b) => a - b), scale, options);
}

export function chordLabelWhilePlaying(
  tracks: NamingTrack[],
  beat: number,
  scale: string | null | undefined,
  gapBeats: number,
  options: ChordLabelOptions,
): string | null {
  const now = chordLabelAt(tracks, beat, scale, options);
  if (now !== null) return now;
  let lastEnd = -Infinity;
  let nextStart = Infinity;
  for (const track of audibleTracks(tracks)) {
    for (const note of track.notes) {
      const end = note.start + note.duration;
      if (end <= beat && end > lastEnd) lastEnd = end;
      if (note.start > beat && note.start < nextStart) nextStart = note.start;
    }
  }
  if (Number.isFinite(lastEnd) && Number.isFinite(nextStart) && nextStart - lastEnd < gapBeats) {
    return chordLabelAt(tracks, lastEnd - 0.0001, scale, options);
  }
  return null;
}

export function chordLabelSize(label: string): "tiny" | "compact" | "normal" {
  if (label.length >= 12) return "tiny";
  if (label.length >= 8) return "compact";
  return "normal";
}
