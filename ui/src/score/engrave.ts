// Draws the prepared score as a grand staff with VexFlow and the Bravura font, and reports where
// each bar and notehead landed so the notation view can map pointer positions back to beats.
import {
  Accidental,
  Articulation,
  Barline,
  Beam,
  Curve,
  Dot,
  Formatter,
  GhostNote,
  Modifier,
  Renderer,
  Stave,
  StaveConnector,
  StaveNote,
  StaveTie,
  TextDynamics,
  Tuplet,
  Voice,
  type Tickable,
} from "vexflow/bravura";
import { notationKeyFifths, type NotationKey, type SpelledPitch } from "../music";
import { prepareScore } from "./prepare";
import { decompose, isHiddenRest, parseMeter, valueWords, WARN } from "./quantize";
import { chordTones, toneSpelling, toneTies } from "./staves";
import type { BarLayout, BarPart, EngraveResult, EngraveWarning, NotatedValue, ScoreEvent, ScoreNote } from "./types";
import { keyAlterations } from "./view/notation";
import { appendAll, maxOf, minOf } from "../music/lists";

export interface EngraveOptions {
  meter?: string;
  key?: NotationKey;
  grid?: number;
  tempo?: number;
  availableWidth?: number;
  barsPerSystem?: number;
  barWidth?: number;
  includeVoices?: number[];
  // Systems that start below this height are hidden until the whole score is drawn: a page lays
  // out its drawing again whole whenever it grows, so what is off screen waits.
  hideBelow?: number;
}

const SHARP_KEYS = ["C", "G", "D", "A", "E", "B", "F#", "C#"];
const FLAT_KEYS = ["C", "F", "Bb", "Eb", "Ab", "Db", "Gb", "Cb"];
const CODES: Record<string, string> = { whole: "w", half: "h", quarter: "q", eighth: "8", "16th": "16", "32nd": "32", "64th": "64" };
const STAFF_GAP = 95;
const SYSTEM_GAP = 223;
const LEFT = 20;

export function keySignatureName(fifths: number): string {
  return fifths >= 0 ? SHARP_KEYS[Math.min(7, fifths)] : FLAT_KEYS[Math.min(7, -fifths)];
}

const durationCode = (v: NotatedValue, rest: boolean) => CODES[v.value] + "d".repeat(v.dots) + (rest ? "r" : "");

interface DrawnEvent {
  event: ScoreEvent;
  note: StaveNote | GhostNote;
  tones: ScoreNote[];
  spellings: SpelledPitch[];
  stem: BarPart["stem"];
}

interface StaffBar {
  voices: Voice[];
  streams: { key: string; drawn: DrawnEvent[] }[];
  beams: Beam[];
  tuplets: Tuplet[];
}

interface BuiltBar {
  staves: [StaffBar, StaffBar];
  beats: number[];
  floor: number;
  natural: number;
}

function svgSize(svg: SVGSVGElement, width: number, height: number) {
  svg.setAttribute("width", String(width));
  svg.setAttribute("height", String(height));
  svg.setAttribute("viewBox", `0 0 ${width} ${height}`);
}

// How far an engraving has come: bars built out of the score's bars.
export interface EngraveProgress {
  bars: number;
  barCount: number;
}

export function engraveScore(container: HTMLElement, voices: ScoreNote[][], options: EngraveOptions = {}): EngraveResult {
  const steps = engraveSteps(container, voices, options);
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

// Engraves in slices of at least `sliceMs`, giving the page its turn between them, so a long score
// draws system by system, from the top, while the page stays responsive. Gives nothing when
// `cancelled` says so between slices (the drawing is then left as far as it came).
export async function engraveScoreInSlices(
  container: HTMLElement,
  voices: ScoreNote[][],
  options: EngraveOptions,
  run: { sliceMs?: number; onProgress?: (progress: EngraveProgress) => void; cancelled?: () => boolean } = {},
): Promise<EngraveResult | null> {
  const steps = engraveSteps(container, voices, options);
  let sliceMs = run.sliceMs ?? 50;
  for (;;) {
    const sliceEnd = performance.now() + sliceMs;
    let step = steps.next();
    while (!step.done && performance.now() < sliceEnd) step = steps.next();
    if (step.done) return step.value;
    run.onProgress?.(step.value);
    const paused = performance.now();
    await nextTurn();
    // The page's own work in between grows with the drawing; the slices grow with it, so that it
    // takes about a third of the time, up to slices that still let the page answer within half a second.
    sliceMs = Math.min(400, Math.max(sliceMs, 2 * (performance.now() - paused)));
    if (run.cancelled?.()) {
      steps.return(undefined as never);
      return null;
    }
  }
}

// A turn for the page between slices: after the next frame is painted (so what was drawn shows)
// and its input handled; a hidden page paints no frames, so it waits a tenth of a second at most.
function nextTurn(): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const go = () => {
      if (done) return;
      done = true;
      resolve();
    };
    const timer = setTimeout(go, 100);
    if (typeof requestAnimationFrame === "function") {
      requestAnimationFrame(() => {
        clearTimeout(timer);
        setTimeout(go, 0);
      });
    }
  });
}

// The engraving as steps: each bar is built, and each system is drawn as soon as its bars are
// known, so the drawing grows from the top. Yields after every bar and every system.
export function* engraveSteps(container: HTMLElement, voices: ScoreNote[][], options: EngraveOptions = {}): Generator<EngraveProgress, EngraveResult> {
  container.innerHTML = "";
  const prepared = prepareScore(voices, { meter: options.meter, key: options.key, grid: options.grid, includeVoices: options.includeVoices });
  const renderer = new Renderer(container as HTMLDivElement, Renderer.Backends.SVG);
  const context = renderer.getContext();
  const svg = container.querySelector("svg");
  if (prepared.empty) {
    renderer.resize(200, 100);
    if (svg) svgSize(svg, 200, 100);
    return { svg, width: 200, height: 100, noteCount: 0, barCount: 0, warnings: [], overReachRate: 0, drawnRefs: [], layout: [], beatsPerBar: 4 };
  }
  const { beatsPerBar } = prepared;
  const meter = parseMeter(options.meter) ?? [4, 4];
  const keyName = keySignatureName(options.key ? notationKeyFifths(options.key) : 0);
  const alterations = keyAlterations(options.key);
  const clefs = ["treble", "bass"] as const;
  const progress = (bars: number): EngraveProgress => ({ bars, barCount: prepared.barCount });
  yield progress(0);

  // Room the clef, key and time signature take at the start of a system.
  const probe = new Stave(0, 0, 500).addClef("treble").addKeySignature(keyName).addTimeSignature(`${meter[0]}/${meter[1]}`);
  const modifierWidth = probe.getNoteStartX() - probe.getX();
  const room = usableWidth(options) - modifierWidth;
  const dense: number[] = [];

  const top = options.tempo !== undefined ? 50 : 20;
  // The drawing starts as wide as a full system and grows as systems are drawn, by doubling, as a
  // resized drawing is laid out again whole; its final size is set once every system is drawn.
  let widest = 0;
  let systemsDrawn = 0;
  let roomFor = 0;
  const grow = (systemCount: number) => {
    if (systemCount <= roomFor) return;
    roomFor = Math.max(systemCount, 2 * roomFor);
    renderer.resize(Math.ceil(40 + Math.max(widest, modifierWidth + room)), Math.ceil(20 + top + roomFor * SYSTEM_GAP));
  };

  // Each bar's notes are built once; a system is drawn when the next bar no longer fits on it.
  const built: BuiltBar[] = [];
  const buildBar = (bar: number): BuiltBar => {
    const staffBars = clefs.map((clef, s) => buildStaffBar(prepared.staves[s][bar]?.parts ?? [], clef, bar, beatsPerBar, meter, options.key)) as [StaffBar, StaffBar];
    const all = staffBars.flatMap((sb) => sb.voices);
    staffBars.forEach((sb) => applyStaffAccidentals(sb.streams, alterations));
    const formatter = new Formatter({ softmaxFactor: 50 });
    staffBars.forEach((sb) => formatter.joinVoices(sb.voices));
    const minWidth = formatter.preCalculateMinTotalWidth(all);
    const beats = [...new Set(staffBars.flatMap((sb) => sb.streams.flatMap((st) => st.drawn.map((d) => round4(d.event.startBeat - bar * beatsPerBar)))))].sort((a, b) => a - b);
    const floor = minWidth + 6 * beats.length;
    let ideal = 0;
    const points = beats.length ? [...beats, beatsPerBar] : [0, beatsPerBar];
    for (let i = 0; i + 1 < points.length; i++) ideal += 60 * Math.sqrt(Math.max(points[i + 1] - points[i], 1 / 64));
    return { staves: staffBars, beats, floor, natural: Math.max(floor, ideal) };
  };

  const layout: BarLayout[] = [];
  const drawnRefs: string[] = [];
  let noteCount = 0;
  const openTies = new Map<number, DrawnEvent[]>();
  const openSlurs = new Map<string, DrawnEvent>();

  const hidden: SVGElement[] = [];
  const drawSystem = (system: { bars: number[]; widths: number[] }, sIndex: number) => {
    const y = top + sIndex * SYSTEM_GAP;
    const group = context.openGroup("lv-system") as SVGElement;
    if (options.hideBelow !== undefined && y > options.hideBelow) {
      group.style.display = "none";
      hidden.push(group);
    }
    let x = LEFT;
    const staveRows: Stave[][] = [];
    const systemDrawn = new Map<string, DrawnEvent[]>();
    system.bars.forEach((barIndex, k) => {
      const first = k === 0;
      const barWidth = system.widths[k] + (first ? modifierWidth : 0);
      const staves = clefs.map((clef, s) => {
        const stave = new Stave(x, y + s * STAFF_GAP, barWidth);
        if (first) {
          stave.addClef(clef).addKeySignature(keyName);
          if (barIndex === 0) stave.addTimeSignature(`${meter[0]}/${meter[1]}`);
          if (barIndex === 0 && options.tempo !== undefined && s === 0) stave.setTempo({ duration: "q", bpm: Math.round(options.tempo) }, -30);
          if (barIndex > 0 && s === 0) stave.setMeasure(barIndex + 1);
          stave.setNoteStartX(x + modifierWidth);
        }
        if (barIndex === prepared.barCount - 1) stave.setEndBarType(Barline.type.END);
        stave.setContext(context).draw();
        return stave;
      });
      staveRows.push(staves);
      const b = built[barIndex];
      const allVoices: Voice[] = [];
      b.staves.forEach((sb, s) => {
        sb.voices.forEach((v) => v.setStave(staves[s]));
        appendAll(allVoices, sb.voices);
      });
      const formatter = new Formatter({ softmaxFactor: 50 });
      b.staves.forEach((sb) => formatter.joinVoices(sb.voices));
      const contentWidth = Math.max(10, staves[0].getNoteEndX() - staves[0].getNoteStartX() - 10);
      formatter.format(allVoices, contentWidth);
      b.staves.forEach((sb) => {
        sb.voices.forEach((v) => v.draw(context));
        sb.streams.forEach((st) => st.drawn.forEach((d) => drawRestLedgerLine(context, d)));
        sb.beams.forEach((beam) => beam.setContext(context).draw());
        sb.tuplets.forEach((t) => t.setContext(context).draw());
      });
      const connector = new StaveConnector(staves[0], staves[1]).setType(barIndex === prepared.barCount - 1 ? "boldDoubleRight" : "singleRight");
      connector.setContext(context).draw();
      if (first) {
        new StaveConnector(staves[0], staves[1]).setType("brace").setContext(context).draw();
        new StaveConnector(staves[0], staves[1]).setType("singleLeft").setContext(context).draw();
      }

      // Noteheads: data attributes, hit targets and anchors.
      const anchors = new Map<number, number>();
      b.staves.forEach((sb, s) =>
        sb.streams.forEach((stream) => {
          const key = `${s}:${stream.key}`;
          const list = systemDrawn.get(key) ?? [];
          appendAll(list, stream.drawn);
          systemDrawn.set(key, list);
          for (const d of stream.drawn) {
            const beat = round4(d.event.startBeat - barIndex * beatsPerBar);
            const heads = d.note instanceof StaveNote ? (d.note as unknown as { _noteHeads: { getAbsoluteX(): number; getAttribute(n: string): string }[] })._noteHeads : [];
            const cx = heads.length ? heads[0].getAbsoluteX() + 6 : d.note.getAbsoluteX();
            if (!anchors.has(beat) || cx < anchors.get(beat)!) anchors.set(beat, cx);
            if (d.event.kind !== "note" || !(d.note instanceof StaveNote)) continue;
            const ys = d.note.getYs();
            const ties = toneTies(d.event, d.tones);
            d.tones.forEach((tone, i) => {
              noteCount++;
              const head = heads[i];
              if (!head || !tone.ref) return;
              const el = document.getElementById(`vf-${head.getAttribute("id")}`);
              if (!el) return;
              el.setAttribute("data-lv-ref", tone.ref);
              el.setAttribute("data-lv-value", valueWords(d.event.notated));
              el.setAttribute("data-lv-bar", String(barIndex));
              el.setAttribute("data-lv-beat", String(beat));
              const { from, onward } = ties[i];
              const tie = from && onward ? "both" : onward ? "next" : from ? "prev" : null;
              if (tie) el.setAttribute("data-lv-tie", tie);
              const rect = document.createElementNS("http://www.w3.org/2000/svg", "rect");
              rect.setAttribute("x", String(head.getAbsoluteX() - 2));
              rect.setAttribute("y", String((ys[i] ?? 0) - 6));
              rect.setAttribute("width", "16");
              rect.setAttribute("height", "12");
              rect.setAttribute("fill", "transparent");
              rect.setAttribute("stroke", "none");
              rect.setAttribute("data-lv-hit", "");
              el.insertBefore(rect, el.firstChild);
              drawnRefs.push(tone.ref);
            });
          }
        }),
      );
      const noteStartX = staves[0].getNoteStartX();
      const endX = staves[0].getX() + staves[0].getWidth();
      layout.push({
        bar: barIndex,
        x,
        noteStartX,
        endX,
        staffTop: staves[0].getYForLine(0),
        staffBottom: staves[1].getYForLine(4),
        anchors: [...anchors.entries()].sort((a, c) => a[0] - c[0]).map(([beat, ax]) => ({ beat, x: ax })),
        beatZeroX: noteStartX,
        unitsPerBeat: (endX - noteStartX) / beatsPerBar,
        contentWidth: endX - noteStartX,
      });
      x += barWidth;
    });
    // A bar followed by another on the same system maps its end to the next bar's first anchor.
    for (let k = 0; k + 1 < system.bars.length; k++) {
      const here = layout[layout.length - system.bars.length + k];
      const next = layout[layout.length - system.bars.length + k + 1];
      const lastAnchor = here.anchors.length ? here.anchors[here.anchors.length - 1].x : here.noteStartX;
      here.mapEndX = Math.max(next.anchors.length ? next.anchors[0].x : next.noteStartX, lastAnchor);
    }

    // Ties join the held notes of a staff to where they go on, whichever part of the next bar
    // holds them; whatever is held at the system's end runs to its edge and on from the next.
    const systemEnd = (system.bars[system.bars.length - 1] + 1) * beatsPerBar;
    clefs.forEach((_clef, s) => {
      const staffNotes = [...systemDrawn.entries()]
        .filter(([key]) => key.startsWith(`${s}:`))
        .flatMap(([, drawn]) => drawn.filter((d) => d.event.kind === "note" && d.note instanceof StaveNote));
      const startingAt = (beat: number) => staffNotes.filter((d) => Math.abs(d.event.startBeat - beat) < 1e-6);
      for (const carried of openTies.get(s) ?? []) {
        for (const to of startingAt(carried.event.startBeat + carried.event.durationBeats)) {
          const [, lastIndexes] = tiedPairs(carried, to);
          if (lastIndexes.length) drawTies(context, null, to, lastIndexes, lastIndexes);
        }
      }
      const open: DrawnEvent[] = [];
      for (const d of staffNotes) {
        const held = continuing(d);
        if (!held.length) continue;
        const end = d.event.startBeat + d.event.durationBeats;
        if (Math.abs(end - systemEnd) < 1e-6) {
          drawTies(context, d, null, held, held);
          open.push(d);
          continue;
        }
        const used = new Set<number>();
        for (const to of startingAt(end)) {
          const [firstIndexes, lastIndexes] = tiedPairs(d, to, used);
          if (firstIndexes.length) drawTies(context, d, to, firstIndexes, lastIndexes);
        }
      }
      openTies.set(s, open);
    });

    // Slurs along each part stream. A voice written in two lines of a bar has two parts there,
    // so its notes are taken in time order.
    for (const [key, drawn] of systemDrawn) {
      const notes = drawn.filter((d) => d.event.kind === "note" && d.note instanceof StaveNote).sort((a, b) => a.event.startBeat - b.event.startBeat);
      let slurStart = openSlurs.get(key) ?? null;
      const carriedSlur = slurStart !== null;
      let between = false;
      for (const d of notes) {
        if (d.event.tiedFromPrevious) continue;
        const mark = d.tones.find((t) => t.slur)?.slur;
        if (mark === "start") {
          slurStart = d;
          between = !!d.tones.some((t) => t.articulation);
        } else if (mark === "stop" && slurStart) {
          drawSlur(context, carriedSlur && slurStart === openSlurs.get(key) ? null : (slurStart.note as StaveNote), d.note as StaveNote, between, d.stem);
          slurStart = null;
          openSlurs.delete(key);
        } else if (slurStart && d.tones.some((t) => t.articulation)) between = true;
      }
      if (slurStart && slurStart !== openSlurs.get(key)) {
        drawSlur(context, slurStart.note as StaveNote, null, between, slurStart.stem);
        openSlurs.set(key, slurStart);
      }
    }
    context.closeGroup();
  };

  const close = (bars: number[], last: boolean) => {
    const system = { bars, widths: systemWidths(built, bars, room, last, dense) };
    widest = Math.max(widest, modifierWidth + system.widths.reduce((a, b) => a + b, 0));
    grow(systemsDrawn + 1);
    drawSystem(system, systemsDrawn++);
    for (const b of bars) built[b] = undefined as never;
  };
  let current: number[] = [];
  let total = 0;
  for (let bar = 0; bar < prepared.barCount; bar++) {
    built[bar] = buildBar(bar);
    if (current.length && total + built[bar].natural > room) {
      close(current, false);
      current = [];
      total = 0;
      yield progress(bar);
    }
    current.push(bar);
    total += built[bar].natural;
    yield progress(bar + 1);
  }
  if (current.length) close(current, true);

  const density: EngraveWarning[] = dense.map((bar) => ({ bar, startBeat: bar * beatsPerBar, reason: WARN.tooDense(bar) }));
  const width = Math.ceil(40 + widest);
  const height = Math.ceil(20 + top + systemsDrawn * SYSTEM_GAP);
  renderer.resize(width, height);
  if (svg) svgSize(svg, width, height);
  for (const group of hidden) group.removeAttribute("style");
  return {
    svg,
    width,
    height,
    noteCount,
    barCount: prepared.barCount,
    warnings: [...prepared.warnings, ...density],
    overReachRate: prepared.overReachRate,
    drawnRefs,
    layout,
    beatsPerBar,
  };
}

const round4 = (x: number) => Math.round(x * 1e4) / 1e4;

const continuing = (d: DrawnEvent) => toneTies(d.event, d.tones).flatMap((t, i) => (t.onward ? [i] : []));

// Which heads of two chords a tie joins: each tone held past the first chord, to the same pitch
// held into the next chord when that chord starts where the first ends. The two chords may differ
// in size (a voice ends, or the next bar splits the staff into other parts).
function tiedPairs(from: DrawnEvent, to: DrawnEvent, used = new Set<number>()): [number[], number[]] {
  const first: number[] = [];
  const last: number[] = [];
  if (Math.abs(to.event.startBeat - (from.event.startBeat + from.event.durationBeats)) > 1e-6) return [first, last];
  const into = toneTies(to.event, to.tones);
  for (const i of continuing(from)) {
    if (used.has(i)) continue;
    const pitch = Math.round(from.tones[i].pitch);
    const j = to.tones.findIndex((t, k) => Math.round(t.pitch) === pitch && into[k].from);
    if (j >= 0 && !last.includes(j)) {
      used.add(i);
      first.push(i);
      last.push(j);
    }
  }
  return [first, last];
}

// Which way each tie of a chord curves: -1 above, 1 below. Where two parts share the staff the
// upper part's ties curve up and the lower part's down, so they never run into each other; in a
// chord the upper tones' ties curve up and the lower tones' down, and a lone tone's (or the middle
// one's) away from its stem. Tones are counted from the lowest.
function tieDirections(stem: BarPart["stem"], stemUp: boolean, tones: number[], toneCount: number): number[] {
  const middle = (toneCount - 1) / 2;
  return tones.map((i) => {
    if (stem !== "auto") return stem === "up" ? -1 : 1;
    if (i < middle) return 1;
    if (i > middle) return -1;
    return stemUp ? 1 : -1;
  });
}

// Draws the ties between two drawn chords (or from or to the system's edge when one is missing),
// each curving the way its part and its place in the chord ask. The side with a forced stem
// decides, as a tie between parts belongs to the part that holds the note.
function drawTies(context: ReturnType<Renderer["getContext"]>, from: DrawnEvent | null, to: DrawnEvent | null, firstIndexes: number[], lastIndexes: number[]) {
  const owner = from && (from.stem !== "auto" || !to) ? from : to && to.stem !== "auto" ? to : (from ?? to)!;
  const indexes = owner === from ? firstIndexes : lastIndexes;
  const directions = tieDirections(owner.stem, (owner.note as StaveNote).getStemDirection() === 1, indexes, owner.tones.length);
  for (const direction of [-1, 1]) {
    const pick = (list: number[]) => list.filter((_i, k) => directions[k] === direction);
    if (!pick(firstIndexes).length) continue;
    const notes = { firstNote: (from?.note as StaveNote | undefined) ?? null, lastNote: (to?.note as StaveNote | undefined) ?? null, firstIndexes: pick(firstIndexes), lastIndexes: pick(lastIndexes) };
    new StaveTie(notes).setDirection(direction).setContext(context).draw();
  }
}

// The width systems may fill: the window's less the margins, or a fixed number of bars.
export function usableWidth(options: Pick<EngraveOptions, "availableWidth" | "barsPerSystem" | "barWidth">): number {
  if (options.availableWidth !== undefined && options.availableWidth > 260) return options.availableWidth - 40;
  return (options.barsPerSystem ?? 4) * (options.barWidth ?? 260);
}

// Breaks bars into systems while their natural widths fit and stretches each full system to the
// room; a short last system keeps natural widths, and a bar too dense for the room is reported.
export function layoutSystems(bars: { floor: number; natural: number }[], room: number) {
  const systems: { bars: number[]; widths: number[] }[] = [];
  const dense: number[] = [];
  let current: number[] = [];
  let total = 0;
  bars.forEach((b, i) => {
    if (current.length && total + b.natural > room) {
      systems.push({ bars: current, widths: [] });
      current = [];
      total = 0;
    }
    current.push(i);
    total += b.natural;
  });
  if (current.length) systems.push({ bars: current, widths: [] });
  systems.forEach((system, index) => (system.widths = systemWidths(bars, system.bars, room, index === systems.length - 1, dense)));
  return { systems, dense };
}

// The widths of one system's bars: stretched to the room, except a short last system; a lone bar
// wider than the room takes the room when it can, else its floor, and is reported as dense.
function systemWidths(bars: { floor: number; natural: number }[], members: number[], room: number, last: boolean, dense: number[]): number[] {
  const sum = members.reduce((acc, i) => acc + bars[i].natural, 0);
  if (members.length === 1 && sum > room) {
    const b = bars[members[0]];
    if (b.floor <= room) return [room];
    dense.push(members[0]);
    return [b.floor];
  }
  const factor = last && sum < 0.4 * room ? 1 : room / sum;
  return members.map((i) => bars[i].natural * factor);
}

function drawSlur(context: ReturnType<Renderer["getContext"]>, from: StaveNote | null, to: StaveNote | null, lifted: boolean, stem: BarPart["stem"]) {
  const rise = lifted ? 22 : 12;
  const up = (from ?? to)?.getStemDirection() === 1 || stem === "up";
  new Curve(from ?? undefined, to ?? undefined, { cps: [{ x: 0, y: rise }, { x: 0, y: rise }], invert: up })
    .setContext(context)
    .draw();
}

// Diatonic steps (octave x 7 + letter, C4 = 28) place noteheads and rests on the staff.
const LETTERS = "CDEFGAB";
const TREBLE_MIDDLE = 34;
const BASS_MIDDLE = 22;
const staffStep = (sp: { letter: string; octave: number }) => sp.octave * 7 + LETTERS.indexOf(sp.letter);
const stepKey = (step: number) => `${LETTERS[((step % 7) + 7) % 7].toLowerCase()}/${Math.floor(step / 7)}`;

interface Extent {
  start: number;
  end: number;
  low: number;
  high: number;
}

// How far each rest glyph reaches below and above the line it is placed on, in steps (the font's
// outlines: a whole rest hangs from its line, a half rest sits on it).
const REST_REACH: Record<string, [number, number]> = {
  whole: [-1.1, 0.1],
  half: [0, 1.2],
  quarter: [-3, 3],
  eighth: [-2, 1.4],
  "16th": [-4, 1.5],
  "32nd": [-4, 3.4],
  "64th": [-6, 3.5],
};
const restExtent = (v: NotatedValue): [number, number] => REST_REACH[v.value];

// The step a rest of a part sharing its staff sits on: the upper part's rests above whatever the
// parts below hold at that time, the lower parts' below what the parts above hold, each at least
// as far out as its usual place and always on a staff line or a ledger line, half a step clear.
function restStep(rest: Pick<ScoreEvent, "startBeat" | "durationBeats" | "notated">, stem: "up" | "down", middle: number, others: Extent[]): number {
  const end = rest.startBeat + rest.durationBeats;
  const during = others.filter((o) => o.start < end - 1e-6 && o.end > rest.startBeat + 1e-6);
  const [low, high] = restExtent(rest.notated);
  let step = middle + (rest.notated.value === "whole" ? 2 : 0);
  if (!during.length) return step;
  if (stem === "up") {
    const top = maxOf(during.map((o) => o.high));
    while (step + low < top + 0.5) step += 2;
  } else {
    const bottom = minOf(during.map((o) => o.low));
    while (step + high > bottom - 0.5) step -= 2;
  }
  return step;
}

// A half or whole rest moved off the staff sits on (or hangs from) a ledger line of its own.
function drawRestLedgerLine(context: ReturnType<Renderer["getContext"]>, d: DrawnEvent) {
  if (d.event.kind !== "rest" || !(d.note instanceof StaveNote) || !["half", "whole"].includes(d.event.notated.value)) return;
  const line = d.note.getKeyLine(0);
  if (line >= 1 && line <= 5) return;
  const y = d.note.getYs()[0];
  context.beginPath();
  context.moveTo(d.note.getNoteHeadBeginX() - 3, y);
  context.lineTo(d.note.getNoteHeadEndX() + 3, y);
  context.stroke();
}

// Accidentals as a staff reads them: a sign holds to the end of the bar for its letter and octave,
// in every part of the staff. A tone tied in from before shows none, as the tie carries it, and a
// tie from the bar before leaves the bar's letters as the key signature has them, so the same
// pitch struck again later in the bar shows its sign.
function applyStaffAccidentals(streams: StaffBar["streams"], alterations: number[]) {
  const heads = streams
    .flatMap((st) => st.drawn)
    .filter((d) => d.event.kind === "note" && d.note instanceof StaveNote)
    .flatMap((d) => {
      const ties = toneTies(d.event, d.tones);
      return d.spellings.map((sp, i) => ({ d, i, sp, tied: !!ties[i]?.from }));
    })
    .sort((a, b) => a.d.event.startBeat - b.d.event.startBeat);
  const held = new Map<string, number>();
  const signs: Record<number, string> = { [-2]: "bb", [-1]: "b", 0: "n", 1: "#", 2: "##" };
  for (let k = 0; k < heads.length; ) {
    let end = k;
    while (end < heads.length && Math.abs(heads[end].d.event.startBeat - heads[k].d.event.startBeat) < 1e-6) end++;
    const group = heads.slice(k, end);
    for (const { d, i, sp, tied } of group) {
      const line = `${sp.letter}${sp.octave}`;
      const current = held.get(line) ?? alterations[LETTERS.indexOf(sp.letter)];
      if (!tied && sp.alter !== current && signs[sp.alter]) (d.note as StaveNote).addModifier(new Accidental(signs[sp.alter]), i);
    }
    for (const { sp, tied } of group) if (!tied) held.set(`${sp.letter}${sp.octave}`, sp.alter);
    k = end;
  }
}

// Parts of a beat that every place a mark can stand at is a whole number of: a sixty-fourth note
// (three parts) and a triplet eighth (sixteen).
const BEAT_PARTS = 48;

// A tickable that lasts exactly `beats`: a stretch from or to a note inside a triplet, which no
// plain values write, keeps the marks after it at their beats.
function lasting<T extends Tickable>(beats: number, make: (duration: string) => T): T {
  const tickable = make("q");
  tickable.applyTickMultiplier(Math.max(1, Math.round(beats * BEAT_PARTS)), BEAT_PARTS);
  return tickable;
}

function buildStaffBar(
  parts: BarPart[],
  clef: "treble" | "bass",
  bar: number,
  beatsPerBar: number,
  meter: [number, number],
  key: NotationKey | undefined,
): StaffBar {
  const makeVoice = () => new Voice({ numBeats: meter[0], beatValue: meter[1] }).setStrict(false);
  const result: StaffBar = { voices: [], streams: [], beams: [], tuplets: [] };
  if (!parts.length) {
    const voice = makeVoice();
    voice.addTickables([new StaveNote({ keys: [clef === "treble" ? "d/5" : "f/3"], duration: "wr", clef, alignCenter: true } as never)]);
    result.voices.push(voice);
    return result;
  }
  const dynamics: { beat: number; text: string }[] = [];
  // What each part holds on the staff over time, so a rest of one part keeps clear of the others.
  const held: Extent[][] = parts.map((part) =>
    part.events.flatMap((e) => {
      if (e.kind !== "note") return [];
      const tones = chordTones(e);
      const steps = tones.length ? tones.map((t) => staffStep(toneSpelling(t, e, key))) : [staffStep(e.spelling!)];
      return [{ start: e.startBeat, end: e.startBeat + e.durationBeats, low: minOf(steps) - 1, high: maxOf(steps) + 1 }];
    }),
  );
  const middle = clef === "treble" ? TREBLE_MIDDLE : BASS_MIDDLE;
  for (const [index, part] of parts.entries()) {
    const voice = makeVoice();
    const drawn: DrawnEvent[] = [];
    const tickables: Tickable[] = [];
    for (const event of part.events) {
      let note: StaveNote | GhostNote;
      let tones: ScoreNote[] = [];
      let spellings: SpelledPitch[] = [];
      if (event.kind === "rest") {
        if (isHiddenRest(event, part.hideRestsMatching)) note = new GhostNote({ duration: durationCode(event.notated, false) });
        else {
          let step = middle;
          if (part.stem !== "auto") {
            const others = held.filter((_h, k) => (part.stem === "up" ? k > index : k < index)).flat();
            step = restStep(event, part.stem, middle, others);
            const [low, high] = restExtent(event.notated);
            held[index].push({ start: event.startBeat, end: event.startBeat + event.durationBeats, low: step + low, high: step + high });
          }
          note = new StaveNote({ keys: [stepKey(step)], duration: durationCode(event.notated, true), clef });
        }
      } else {
        tones = chordTones(event);
        spellings = tones.length ? tones.map((t) => toneSpelling(t, event, key)) : [event.spelling!];
        const keys = spellings.map((sp) => `${sp.letter.toLowerCase()}${sp.accidental}/${sp.octave}`);
        const stem = part.stem === "up" ? 1 : part.stem === "down" ? -1 : undefined;
        note = new StaveNote({ keys, duration: durationCode(event.notated, false), clef, autoStem: stem === undefined, ...(stem !== undefined ? { stemDirection: stem } : {}) });
        if (!tones.length) tones = [{ pitch: event.pitch ?? 60, start: event.onsetBeat ?? event.startBeat, duration: event.durationBeats }];
        if (!event.tiedFromPrevious) {
          const marked = tones.find((t) => t.articulation);
          if (marked?.articulation) {
            const code = marked.articulation === "staccato" ? "a." : marked.articulation === "accent" ? "a>" : "a-";
            const stemUp = (note as StaveNote).getStemDirection() === 1;
            note.addModifier(new Articulation(code).setPosition(stemUp ? Modifier.Position.BELOW : Modifier.Position.ABOVE), 0);
          }
          const dyn = tones.find((t) => t.dynamic)?.dynamic;
          if (dyn) dynamics.push({ beat: event.startBeat - bar * beatsPerBar, text: dyn });
        }
      }
      if (event.notated.dots && note instanceof StaveNote) Dot.buildAndAttach([note], { all: true });
      tickables.push(note);
      drawn.push({ event, note, tones, spellings, stem: part.stem });
    }
    const groups = new Map<number, (StaveNote | GhostNote)[]>();
    drawn.forEach((d) => {
      if (d.event.tupletGroup === undefined || !d.event.notated.tuplet) return;
      const list = groups.get(d.event.tupletGroup) ?? [];
      list.push(d.note);
      groups.set(d.event.tupletGroup, list);
    });
    // Tuplets first, so the beams group the notes by their scaled lengths. A group holding a hidden
    // rest keeps its timing but draws no bracket: VexFlow places a bracket by every note's stem,
    // and a hidden rest has none.
    for (const notes of groups.values()) {
      const tuplet = new Tuplet(notes as StaveNote[], { numNotes: 3, notesOccupied: 2 });
      if (notes.every((n) => n instanceof StaveNote)) result.tuplets.push(tuplet);
    }
    // A voice counts its notes' ticks as they are added: added after their tuplets, the triplets
    // count as triplets, and the formatter places every line's notes on the same time grid.
    voice.addTickables(tickables);
    // Beams group by the meter's beats (three eighths in 6/8); hidden rests go along so every note
    // keeps its place in the bar, and break a beam as a rest does.
    const beamConfig = { groups: Beam.getDefaultBeamGroups(`${meter[0]}/${meter[1]}`), ...(part.stem === "auto" ? {} : { stemDirection: part.stem === "up" ? 1 : -1 }) };
    appendAll(result.beams, Beam.generateBeams(drawn.map((d) => d.note as StaveNote), beamConfig));
    result.voices.push(voice);
    result.streams.push({ key: String(part.voices[0]), drawn });
  }
  if (dynamics.length) {
    const voice = makeVoice();
    const tickables: Tickable[] = [];
    let at = 0;
    const ghost = (duration: string) => new GhostNote({ duration });
    const pad = (to: number) => {
      const values = decompose(to - at);
      if (values) for (const v of values) tickables.push(ghost(durationCode(v, false)));
      else tickables.push(lasting(to - at, ghost));
      at = to;
    };
    dynamics.sort((a, b) => a.beat - b.beat).forEach((d, i) => {
      pad(d.beat);
      const end = i + 1 < dynamics.length ? dynamics[i + 1].beat : beatsPerBar;
      if (end - d.beat <= 1e-6) return;
      const mark = (duration: string) => new TextDynamics({ text: d.text, duration }).setLine(10);
      const values = decompose(end - d.beat);
      if (values) {
        tickables.push(mark(durationCode(values[0], false)));
        at = d.beat + values[0].beats;
        pad(end);
      } else {
        tickables.push(lasting(end - d.beat, mark));
        at = end;
      }
    });
    voice.addTickables(tickables);
    result.voices.push(voice);
  }
  return result;
}

