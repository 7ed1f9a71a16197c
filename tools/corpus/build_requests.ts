// Builds, for every tune of the melody corpus, the generation request the UI sends when that tune is on a
// fresh project's grid and the user presses Generate: the key the UI detects, the phrases it finds, the
// panel's settings for the style, voice count and placement, and a fixed seed per tune.
// Run from ui/: npx vite-node ../tools/corpus/build_requests.ts -- CORPUS_DIR OUT_DIR [--bass-line | --five-string | --lowest=PITCH | --highest=PITCH | --line | --drone | --entering-drone | --rolled]
//          or: npx vite-node ../tools/corpus/build_requests.ts -- TUNE_FILE STYLE [--bass-line | --five-string | --lowest=PITCH | --highest=PITCH | --line | --drone | --entering-drone | --rolled] > REQUEST.json
// With --bass-line each tune is first moved down by octaves until its lowest note lies between E1 and D#2,
// as a cellist or a bass player would enter it; with --five-string, until it lies between C1 and D#1, as on a
// five-string bass's low strings (only the tunes that reach that window: the others would be the cellist's line).
// With --lowest=A2 (any pitch name) each tune is moved by semitones so that its lowest note is that pitch, the
// key moving with it, as a baritone or a bass player who reads it in another key enters it; with --highest=B5
// so that its highest note is that pitch, as a piccolo, a fife or a soprano in a high key plays it.
// With --line only the tunes whose melody sounds two notes at once (double stops, a drone) are built, each
// reduced to its line, the highest note at each onset as the engine reads it; with --drone the same lines with
// the key's tonic held as a drone under them over two stretches of four bars, as a fiddler holds an open string;
// with --entering-drone the same lines with the tonic held four bars from half-way through a held note, twice.
// With --rolled only the tunes with double stops are written, each double stop's lower note starting a few ticks
// after the upper one, and each request is the one the UI builds for the rolled tune.
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";
import { buildGenerationRequest } from "../../ui/src/generation/engineClient";
import { fourPartPlacementOptions, placementToStore } from "../../ui/src/generation/fourPart";
import { buildGenerationInput, normalizeGenerationInput, scaleForKey, type MelodyNote } from "../../ui/src/generation/normalize";
import type { HarmonySettings } from "../../ui/src/generation/shaping";
import {
  CATEGORY_ORDER, defaultPlacementFor, panelVoiceCounts, pickerStyles, placementChoices, styleInfo, type Placement,
} from "../../ui/src/generation/styles";
import { compareNotes } from "../../ui/src/project/sanitize";
import type { Note } from "../../ui/src/project/types";
import { defaultHarmonySettings } from "../../ui/src/styles/harmonySettings";
import { detectKey } from "../../ui/src/theory/keyDetection";
import { melodyLine } from "../../ui/src/theory/onsets";

const PPQ = 480;
const NOTE_NAMES: Record<string, number> = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 };

export interface Tune {
  id: string;
  header: Record<string, string>;
  meter: [number, number];
  tempo: number;
  notes: MelodyNote[];
}

// MIDI number of a name such as "C4", "F#3" or "Bb4"; C4 is 60.
export function pitchOf(name: string): number {
  const m = /^([A-G])(#|b)?(-?\d)$/.exec(name);
  if (!m) throw new Error(`"${name}" is not a pitch name`);
  return NOTE_NAMES[m[1]] + (m[2] === "#" ? 1 : m[2] === "b" ? -1 : 0) + 12 * (Number(m[3]) + 1);
}

// Reads a tune file; times go to the nearest tick, as the UI's grid and MIDI import hold them.
export function parseTune(path: string): Tune {
  const header: Record<string, string> = {};
  const notes: MelodyNote[] = [];
  let inNotes = false;
  readFileSync(path, "utf8").split("\n").forEach((raw, i) => {
    // A comment starts at a "#" that begins a word, so "F#4" stays a pitch.
    const line = raw.replace(/(^|\s)#.*$/, "").trim();
    if (!line) return;
    if (!inNotes) {
      if (line === "notes:") inNotes = true;
      else {
        const at = line.indexOf(":");
        if (at < 0) throw new Error(`${path}:${i + 1}: expected "field: value"`);
        header[line.slice(0, at).trim()] = line.slice(at + 1).trim();
      }
      return;
    }
    const [name, start, duration] = line.split(/\s+/);
    const tick = (v: string) => Math.round(Number(v) * PPQ) / PPQ;
    notes.push({ pitch: pitchOf(name), start: tick(start), duration: tick(duration), velocity: 0.8 });
  });
  const meter = (header.meter ?? "4/4").split("/").map(Number) as [number, number];
  return { id: basename(path).replace(/\.tune$/, ""), header, meter, tempo: Number(header.tempo ?? 120), notes: notes.sort((a, b) => compareNotes(a as Note, b as Note)) };
}

const BASS_LINE_LOWEST = 28;  // E1: a moved-down tune's lowest note lies from here up to D#2
const FIVE_STRING_LOWEST = 24;  // C1, the engine's lowest pitch: the window runs up to D#1
const FIVE_STRING_HIGHEST = 27;

// The tune moved down by whole octaves until its lowest note lies at or over `floor`, less than an octave
// over it; a tune already that low stays where it is.
function movedDownTo(tune: Tune, floor: number): Tune {
  if (tune.notes.length === 0) return tune;
  const lowest = Math.min(...tune.notes.map((n) => n.pitch));
  const octaves = Math.max(0, Math.floor((lowest - floor) / 12));
  return { ...tune, notes: tune.notes.map((n) => ({ ...n, pitch: n.pitch - 12 * octaves })) };
}

// The tune moved down by whole octaves until its lowest note lies between E1 and D#2.
export function asBassLine(tune: Tune): Tune {
  return movedDownTo(tune, BASS_LINE_LOWEST);
}

// The tune moved down by whole octaves until its lowest note lies between C1 and D#1; none where whole
// octaves cannot put it there (its lowest note E to B: as low as they go over C1, that is the cellist's line).
export function asFiveStringLine(tune: Tune): Tune | undefined {
  const moved = movedDownTo(tune, FIVE_STRING_LOWEST);
  if (moved.notes.length === 0) return undefined;
  const lowest = Math.min(...moved.notes.map((n) => n.pitch));
  return lowest <= FIVE_STRING_HIGHEST ? moved : undefined;
}

// The tune moved by semitones so that its highest note is `highest`; the key the UI detects moves with it.
export function movedToHighest(tune: Tune, highest: number): Tune {
  if (tune.notes.length === 0) return tune;
  const by = highest - Math.max(...tune.notes.map((n) => n.pitch));
  return { ...tune, notes: tune.notes.map((n) => ({ ...n, pitch: n.pitch + by })) };
}

// Whether two notes of the melody sound together somewhere: one starts before another, started at or before
// it, has ended.
export function soundsTwoAtOnce(tune: Tune): boolean {
  return tune.notes.some((a, i) => tune.notes.slice(i + 1).some((b) => b.start < a.start + a.duration - 1e-6));
}

// The melody's line, as the engine reads it (the UI's melodyLine), each length to the nearest tick.
export function lineOf(tune: Tune): Tune {
  const notes = melodyLine(tune.notes).notes.map((n) => ({ ...n, duration: Math.round(n.duration * PPQ) / PPQ }));
  return { ...tune, notes };
}

// The tune's line, the tonic of the key the UI detects for it, a bar's length in beats and where the line ends:
// what a drone under it is reckoned from.
function droneGround(tune: Tune) {
  const line = lineOf(tune);
  const detected = detectKey({ notes: line.notes, tempo: line.tempo, meter: line.meter, ppq: PPQ });
  const tonic = (scaleForKey(detected.key, detected.scale) ?? [0])[0];
  const bar = (line.meter[0] * 4) / line.meter[1];
  const end = Math.max(...line.notes.map((n) => n.start + n.duration));
  return { line, tonic, bar, end };
}

// The tune's line with the key the UI detects for it held as a drone on its tonic: under bars 4 to 7 one note
// from the line's first onset there, and under bars 12 to 15, an octave lower, struck again with the line's
// first note of each bar; each at least a fourth under the line's lowest note over it. A tune too short for
// a stretch holds none there.
export function withDrone(tune: Tune): Tune {
  const { line, tonic, bar, end } = droneGround(tune);
  const drone: MelodyNote[] = [];
  for (const [first, restruck] of [[4, false], [12, true]] as const) {
    const from = first * bar, to = Math.min((first + 4) * bar, end);
    const over = line.notes.filter((n) => n.start < to - 1e-6 && n.start + n.duration > from + 1e-6);
    const starts = over.map((n) => n.start).filter((t) => t >= from - 1e-6);
    if (starts.length === 0) continue;
    let pitch = Math.min(...over.map((n) => n.pitch)) - 5;
    pitch -= (((pitch - tonic) % 12) + 12) % 12;
    if (restruck) pitch -= 12;
    const struck = restruck
      ? [...new Set(starts.map((t) => Math.floor((t + 1e-6) / bar)))].map((b) => starts.find((t) => Math.floor((t + 1e-6) / bar) === b) as number)
      : [starts[0]];
    struck.forEach((t, k) => {
      const until = k + 1 < struck.length ? struck[k + 1] : to;
      drone.push({ pitch, start: t, duration: Math.round((until - t) * PPQ) / PPQ, velocity: 0.8 });
    });
  }
  return { ...line, notes: [...line.notes, ...drone].sort((a, b) => compareNotes(a as Note, b as Note)) };
}

// The tune's line with the key's tonic entering as a drone half-way through a held note, as a left hand or a
// drone drawn in comes in: from the first line note of a beat or more from bar 4 on, and again from bar 12 on
// (an octave lower, after the first has ended), each held four bars, at least a fourth under the line's lowest
// note over it. A tune with no such note there holds no drone there.
export function withEnteringDrone(tune: Tune): Tune {
  const { line, tonic, bar, end } = droneGround(tune);
  const drone: MelodyNote[] = [];
  let after = 0;
  for (const [first, lower] of [[4, 0], [12, 12]] as const) {
    const held = line.notes.find((n) => n.start >= Math.max(first * bar, after) - 1e-6 && n.duration >= 1 - 1e-6);
    if (!held) continue;
    const start = Math.round((held.start + held.duration / 2) * PPQ) / PPQ;
    const until = Math.min(start + 4 * bar, end);
    const over = line.notes.filter((n) => n.start < until - 1e-6 && n.start + n.duration > start + 1e-6);
    let pitch = Math.min(...over.map((n) => n.pitch)) - 5;
    pitch -= (((pitch - tonic) % 12) + 12) % 12;
    drone.push({ pitch: pitch - lower, start, duration: Math.round((until - start) * PPQ) / PPQ, velocity: 0.8 });
    after = until;
  }
  return { ...line, notes: [...line.notes, ...drone].sort((a, b) => compareNotes(a as Note, b as Note)) };
}

// The tune moved by semitones so that its lowest note is `lowest`; the key the UI detects moves with it.
export function movedToLowest(tune: Tune, lowest: number): Tune {
  if (tune.notes.length === 0) return tune;
  const by = lowest - Math.min(...tune.notes.map((n) => n.pitch));
  return { ...tune, notes: tune.notes.map((n) => ({ ...n, pitch: n.pitch + by })) };
}

// The ticks each double stop's lower notes start late by, taken in turn: 1/480 to 1/120 beat.
const ROLLED_TICKS = [1, 2, 4];

// The notes with each double stop rolled, as a fiddler's tune comes in when it was dragged in with snap off or
// played on a keyboard: the notes starting with a higher one start a few ticks after it (ROLLED_TICKS in turn),
// every other double stop moved whole, the others ending where they did; in the UI's order. None where no two
// notes start together.
export function rolledNotes(notes: readonly MelodyNote[]): MelodyNote[] | undefined {
  const byStart = new Map<number, number[]>();
  notes.forEach((n, i) => byStart.set(n.start, [...(byStart.get(n.start) ?? []), i]));
  const rolled = notes.map((n) => ({ ...n }));
  let stops = 0;
  for (const [start, group] of [...byStart.entries()].sort((a, b) => a[0] - b[0])) {
    if (group.length < 2) continue;
    const top = group.reduce((a, b) => (notes[b].pitch > notes[a].pitch ? b : a));
    const late = ROLLED_TICKS[stops % ROLLED_TICKS.length] / PPQ;
    const moved = stops % 2 === 0;
    stops++;
    for (const i of group) {
      if (i === top) continue;
      rolled[i].start = start + late;
      if (!moved) rolled[i].duration -= late;
    }
  }
  if (stops === 0) return undefined;
  return rolled.sort((a, b) => compareNotes(a as Note, b as Note));
}

// The tune with its double stops rolled (rolledNotes), as a user who dragged or played it in has it on the grid.
export function asRolled(tune: Tune): Tune | undefined {
  const notes = rolledNotes(tune.notes);
  return notes && { ...tune, notes };
}

// A fixed seed per tune (FNV-1a over its id), so every request is reproducible.
export function seedFor(id: string): number {
  let h = 0x811c9dc5;
  for (const c of id) h = Math.imul(h ^ c.charCodeAt(0), 0x01000193) >>> 0;
  return h;
}

export interface Configuration {
  style: string;
  voices: number;
  placement: Placement;
}

// The placements the panel offers for a style at a voice count and melody: the four-part style offers
// what the melody's role (detected, as by default) allows, Open Thirds its two orientations.
function panelPlacements(style: string, voices: number, notes: MelodyNote[]): Placement[] {
  if (style === "four-part-satb") return fourPartPlacementOptions({ melodyNotes: notes, requestedVoices: voices, roleSetting: "auto" }).options.map((o) => o.placement);
  if (style === "open-harmony-3rds") return ["below", "above"];
  if (!styleInfo(style)?.placementControl) return [defaultPlacementFor(voices, style)];
  return placementChoices(voices);
}

// The style held back from the picker, measured at the one configuration the engine's tests replay.
const HELD_BACK: readonly Configuration[] = [{ style: "add-richness", voices: 1, placement: "below" }];

// Every style the picker lists at every voice count and placement the panel offers for this melody, in
// the picker's order, then the held-back style.
export function configurationsFor(tune: Tune): Configuration[] {
  const picker = CATEGORY_ORDER.flatMap(({ category }) => pickerStyles(category));
  return [
    ...picker.flatMap((s) =>
      panelVoiceCounts(s.id).flatMap((voices) => panelPlacements(s.id, voices, tune.notes).map((placement) => ({ style: s.id, voices, placement }))),
    ),
    ...HELD_BACK,
  ];
}

// The request Generate sends: a fresh project detects the key, and the panel writes the style, the voice
// count and the placement over the default harmony settings.
export async function requestFor(tune: Tune, c: Configuration) {
  const meterText = `${tune.meter[0]}/${tune.meter[1]}`;
  const notes = tune.notes.map((n) => ({ ...n }));
  const detected = detectKey({ notes, tempo: tune.tempo, meter: tune.meter, ppq: PPQ });
  const settings = { ...defaultHarmonySettings(), preset: c.style, voices: c.voices, placement: c.placement } as unknown as HarmonySettings;
  const input = normalizeGenerationInput(
    buildGenerationInput({
      melody: { notes, tempo: tune.tempo, meter: meterText, ppq: PPQ },
      harmonySettings: settings,
      scalePitchClasses: scaleForKey(detected.key, detected.scale),
      tempo: tune.tempo,
    }),
  );
  return { request: { ...(await buildGenerationRequest(input)), seed: seedFor(tune.id) }, detected };
}

async function main(args: string[]) {
  const [corpus, out] = args.filter((a) => !a.startsWith("--"));
  const lowestArg = args.find((a) => a.startsWith("--lowest="));
  const lowest = lowestArg === undefined ? undefined : pitchOf(lowestArg.slice("--lowest=".length));
  const highestArg = args.find((a) => a.startsWith("--highest="));
  const highest = highestArg === undefined ? undefined : pitchOf(highestArg.slice("--highest=".length));
  const twoAtOnce = (tune: Tune) => (soundsTwoAtOnce(tune) ? tune : undefined);
  const rolled = args.includes("--rolled");
  const copy: (path: string) => Tune | undefined = rolled
    ? (path) => asRolled(parseTune(path))
    : args.includes("--five-string")
      ? (path) => asFiveStringLine(parseTune(path))
      : args.includes("--line")
        ? (path) => { const t = twoAtOnce(parseTune(path)); return t && lineOf(t); }
        : args.includes("--drone")
          ? (path) => { const t = twoAtOnce(parseTune(path)); return t && withDrone(t); }
          : args.includes("--bass-line")
            ? (path) => asBassLine(parseTune(path))
            : lowest !== undefined
              ? (path) => movedToLowest(parseTune(path), lowest)
              : highest !== undefined
                ? (path) => movedToHighest(parseTune(path), highest)
                : parseTune;
  const read = args.includes("--entering-drone") ? (path: string) => { const t = twoAtOnce(parseTune(path)); return t && withEnteringDrone(t); } : copy;
  if (corpus?.endsWith(".tune") && out) {
    // One tune and a style: the request after picking the style in the panel and pressing Generate.
    const tune = read(corpus);
    if (!tune)
      throw new Error(
        rolled
          ? `${corpus}: the tune has no double stop`
          : `${corpus}: whole octaves do not put its lowest note between C1 and D#1, or its melody sounds one note at a time`,
      );
    const voices = styleInfo(out)?.defaultVoices ?? 1;
    const picked = defaultPlacementFor(voices, out);
    // The four-part style's panel then stores the placement it shows for the melody's role.
    const shown =
      out === "four-part-satb" ? placementToStore({ melodyNotes: tune.notes, storedPlacement: picked, requestedVoices: voices, roleSetting: "auto" }) : null;
    const { request } = await requestFor(tune, { style: out, voices, placement: shown ?? picked });
    console.log(JSON.stringify(request, null, 2));
    return;
  }
  if (!corpus || !out)
    throw new Error(
      "usage: build_requests.ts CORPUS_DIR OUT_DIR [--bass-line | --five-string | --lowest=PITCH | --highest=PITCH | --line | --drone | --entering-drone | --rolled] | build_requests.ts TUNE_FILE STYLE [--bass-line | --five-string | --lowest=PITCH | --highest=PITCH | --line | --drone | --entering-drone | --rolled]",
    );
  const files = readdirSync(corpus).filter((f) => f.endsWith(".tune")).sort();
  for (const file of files) {
    const tune = read(join(corpus, file));
    if (!tune) continue;
    let key = "";
    for (const c of configurationsFor(tune)) {
      const { request, detected } = await requestFor(tune, c);
      key = `${detected.key} ${detected.scale}`;
      const dir = join(out, c.style, `${c.voices}v_${c.placement}`);
      mkdirSync(dir, { recursive: true });
      writeFileSync(join(dir, `${tune.id}.json`), JSON.stringify(request) + "\n");
    }
    console.log(`${tune.id.padEnd(32)} written ${(tune.header.key ?? "?").padEnd(40)} detected ${key}`);
  }
}

const nodeProcess = (globalThis as unknown as { process: { argv: string[]; exitCode?: number } }).process;
main(nodeProcess.argv.slice(2).filter((a) => a !== "--")).catch((error) => {
  console.error(error instanceof Error ? error.message : error);
  nodeProcess.exitCode = 1;
});
