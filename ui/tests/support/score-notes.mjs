// Reads back the notes a written score holds, so a test can hold them against the track's: each
// note with its pitch, its start and its whole length over its ties, from the MusicXML, from what
// MuseScore makes of it, and from the noteheads the engraver marks in its drawing. What does not
// add up (a tie that stops where none started, a tie left open, a measure that overflows) is
// answered as a problem.
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { JSDOM } from "jsdom";
import * as toneMidi from "@tonejs/midi";

// Node reads the package as CommonJS, a bundler as a module with named exports.
const Midi = toneMidi.Midi ?? toneMidi.default.Midi;
const EPS = 1e-6;
const STEPS = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 };
const round = (x) => Math.round(x * 1e6) / 1e6;
const toDivision = (beats) => round(Math.round(beats * 96) / 96);

// Ties join a note to the next one of its pitch on its staff that starts where it ends; `open`
// holds the notes still waiting for theirs.
function tieJoiner(problems) {
  const notes = [];
  const open = [];
  const at = (where) => (where ? ` (${where})` : "");
  return {
    notes,
    add(note, { stop, start }, where = "") {
      let into = null;
      if (stop) {
        const k = open.findIndex((o) => o.pitch === note.pitch && o.staff === note.staff && Math.abs(o.start + o.duration - note.start) < EPS);
        if (k < 0) problems.push(`a tie stops on ${note.pitch} at beat ${round(note.start)} where none started${at(where)}`);
        else into = open.splice(k, 1)[0];
      }
      if (into) into.duration += note.duration;
      else notes.push((into = { ...note }));
      if (start) open.push(into);
    },
    finish() {
      for (const o of open) problems.push(`a tie starts on ${o.pitch} at beat ${round(o.start)} and never stops`);
      return notes.map((n) => ({ pitch: n.pitch, start: round(n.start), duration: round(n.duration), staff: n.staff })).sort(byTime);
    },
  };
}

export const byTime = (a, b) => a.start - b.start || a.pitch - b.pitch || a.duration - b.duration;

// The notes of a MusicXML partwise file: {notes: [{pitch, start, duration, staff}], problems}.
// Beats are quarter notes. Each `tie` must be matched by its `tied` notation.
export function musicXmlNotes(xml) {
  const doc = new JSDOM(xml, { contentType: "text/xml" }).window.document;
  const problems = [];
  const ties = tieJoiner(problems);
  const child = (el, name) => [...el.children].find((c) => c.tagName === name);
  const text = (el, name) => child(el, name)?.textContent ?? null;
  let divisions = 1;
  let barStart = 0;
  let barLength = 4;
  [...doc.querySelectorAll("part > measure")].forEach((measure) => {
    const number = measure.getAttribute("number");
    let t = 0;
    let longest = 0;
    let lastStart = 0;
    for (const el of measure.children) {
      if (el.tagName === "attributes") {
        const d = text(el, "divisions");
        if (d) divisions = Number(d);
        const time = child(el, "time");
        if (time) barLength = (Number(text(time, "beats")) * 4) / Number(text(time, "beat-type"));
      } else if (el.tagName === "backup") t -= Number(text(el, "duration")) / divisions;
      else if (el.tagName === "forward") t += Number(text(el, "duration")) / divisions;
      else if (el.tagName === "note") {
        const length = Number(text(el, "duration")) / divisions;
        const chord = !!child(el, "chord");
        const start = chord ? lastStart : t;
        if (!chord) {
          lastStart = t;
          t += length;
        }
        longest = Math.max(longest, t);
        const tieTypes = [...el.children].filter((c) => c.tagName === "tie").map((c) => c.getAttribute("type"));
        const tiedTypes = [...el.querySelectorAll("notations > tied")].map((c) => c.getAttribute("type"));
        if (tieTypes.join() !== tiedTypes.join()) problems.push(`measure ${number}: ties ${tieTypes.join() || "none"} drawn as ${tiedTypes.join() || "none"}`);
        const pitch = child(el, "pitch");
        if (!pitch) continue;
        const midi = 12 * (Number(text(pitch, "octave")) + 1) + STEPS[text(pitch, "step")] + Number(text(pitch, "alter") ?? 0);
        const staff = Number(text(el, "staff") ?? 1);
        ties.add({ pitch: midi, start: barStart + start, duration: length, staff }, { stop: tieTypes.includes("stop"), start: tieTypes.includes("start") }, `measure ${number}`);
      }
      if (t < -EPS) problems.push(`measure ${number} backs up before its start`);
    }
    if (longest > barLength + EPS) problems.push(`measure ${number} holds ${round(longest)} beats in a bar of ${barLength}`);
    barStart += barLength;
  });
  return { notes: ties.finish(), problems };
}

// What MuseScore 3 reads in the file, as it plays it: its MIDI export's notes in beats (tied notes
// sound as one). MuseScore lets a note go a tick early, so times are taken to the file's 96th of a
// beat.
export function museScoreNotes(xml) {
  const dir = mkdtempSync(join(tmpdir(), "lumivox-score-notes-"));
  try {
    const path = join(dir, "score.musicxml");
    const out = join(dir, "score.mid");
    writeFileSync(path, xml);
    const run = spawnSync("mscore3", ["-o", out, path], {
      env: { ...process.env, QT_QPA_PLATFORM: "offscreen", XDG_RUNTIME_DIR: dir, HOME: dir },
      encoding: "utf8",
      timeout: 120000,
    });
    if (run.error) throw run.error;
    if (!existsSync(out)) throw new Error(`MuseScore wrote nothing: ${`${run.stdout}\n${run.stderr}`.trim()}`);
    const midi = new Midi(readFileSync(out));
    const ppq = midi.header.ppq;
    return midi.tracks
      .flatMap((track) => track.notes.map((n) => ({ pitch: n.midi, start: toDivision(n.ticks / ppq), duration: toDivision(n.durationTicks / ppq) })))
      .sort(byTime);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const VALUE_BEATS = { whole: 4, half: 2, quarter: 1, eighth: 0.5, "16th": 0.25, "32nd": 0.125, "64th": 0.0625 };

// The beats of a written value as the drawing names it ("triplet dotted quarter").
export function valueBeats(words) {
  const parts = words.split(" ");
  const base = VALUE_BEATS[parts.at(-1)];
  const dots = parts.filter((p) => p === "dotted").length;
  const dotted = base * (dots === 0 ? 1 : dots === 1 ? 1.5 : 1.75);
  return parts[0] === "triplet" ? (dotted * 2) / 3 : dotted;
}

// The notes of the engraver's drawing, from the facts on its noteheads ({ref, value, bar, beat,
// tie}, in drawing order) and the track's notes by reference: every head of a note follows the one
// before it, tied from it, and the first and the last head of the note start and end its ties.
export function drawnNotes(heads, notesByRef, beatsPerBar) {
  const problems = [];
  const byRef = new Map();
  for (const h of heads) {
    const list = byRef.get(h.ref) ?? [];
    list.push(h);
    byRef.set(h.ref, list);
  }
  const notes = [];
  for (const [ref, list] of byRef) {
    const note = notesByRef[ref];
    if (!note) {
      problems.push(`a notehead names ${ref}, which no track holds`);
      continue;
    }
    const pieces = list.map((h) => ({ start: h.bar * beatsPerBar + h.beat, length: valueBeats(h.value), tie: h.tie ?? null })).sort((a, b) => a.start - b.start);
    pieces.forEach((p, k) => {
      const want = pieces.length === 1 ? null : k === 0 ? "next" : k === pieces.length - 1 ? "prev" : "both";
      if (p.tie !== want) problems.push(`${ref}: head ${k + 1} of ${pieces.length} is tied "${p.tie}", not "${want}"`);
      if (k > 0 && Math.abs(pieces[k - 1].start + pieces[k - 1].length - p.start) > EPS) problems.push(`${ref}: head ${k + 1} does not start where head ${k} ends`);
    });
    notes.push({ pitch: note.pitch, start: round(pieces[0].start), duration: round(pieces.reduce((s, p) => s + p.length, 0)) });
  }
  return { notes: notes.sort(byTime), problems };
}

// Where two lists of notes ({pitch, start, duration}) part: the notes only one of them holds.
export function noteDifferences(want, got) {
  const key = (n) => `${n.pitch}@${round(n.start)}+${round(n.duration)}`;
  const left = new Map();
  for (const n of want) left.set(key(n), (left.get(key(n)) ?? 0) + 1);
  const extra = [];
  for (const n of got) {
    const k = key(n);
    if (left.get(k)) left.set(k, left.get(k) - 1);
    else extra.push(k);
  }
  const missing = [...left].flatMap(([k, count]) => Array(count).fill(k));
  return [...missing.map((k) => `missing ${k}`), ...extra.map((k) => `extra ${k}`)];
}
