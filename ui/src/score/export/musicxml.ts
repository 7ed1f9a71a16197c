// MusicXML 4.0 partwise writer: one piano part on two staves, from the engraver's decisions.
import { notationKeyFifths, type NotationKey } from "../../music";
import { prepareScore } from "../prepare";
import { isHiddenRest, parseMeter } from "../quantize";
import { chordTones, toneSpelling, toneTies } from "../staves";
import type { BarPart, EngraveWarning, ScoreEvent, ScoreNote } from "../types";
import { appendAll, maxOf } from "../../music/lists";

export const DIVISIONS = 96;
export const MUSICXML_MIME = "application/vnd.recordare.musicxml+xml";
const BELOW_RANGE = "note below MusicXML's range; written an octave up";

export interface MusicXmlOptions {
  meter?: string;
  grid?: number;
  key?: NotationKey;
  title?: string;
  // Quarter notes per minute, written as a metronome mark and a playback tempo.
  tempo?: number;
  report?: { warnings: EngraveWarning[]; noteCount: number };
  includeVoices?: number[];
}

export function escapeXml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&apos;");
}

// XML cannot carry control characters; a title pasted from elsewhere may hold some.
export function stripControlCharacters(text: string): string {
  // eslint-disable-next-line no-control-regex
  return text.replace(/[\u0000-\u001f\u007f-\u009f\ufffe\uffff]/g, "").replace(/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g, "");
}

const divisions = (beats: number) => Math.round(beats * DIVISIONS);

export function writeMusicXml(voices: ScoreNote[][], options: MusicXmlOptions = {}): string {
  const report = options.report;
  if (report) {
    report.warnings.length = 0;
    report.noteCount = 0;
  }
  const title = stripControlCharacters(options.title ?? "").trim() || "Lumivox arrangement";
  const meter = parseMeter(options.meter) ?? [4, 4];
  const fifths = options.key ? notationKeyFifths(options.key) : 0;
  const out: string[] = [];
  let depth = 0;
  const line = (text: string) => out.push("  ".repeat(depth) + text);
  const open = (text: string) => {
    line(text);
    depth++;
  };
  const close = (text: string) => {
    depth--;
    line(text);
  };

  out.push('<?xml version="1.0" encoding="UTF-8"?>');
  out.push('<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 4.0 Partwise//EN" "http://www.musicxml.org/dtds/partwise.dtd">');
  open('<score-partwise version="4.0">');
  open("<work>");
  line(`<work-title>${escapeXml(title)}</work-title>`);
  close("</work>");
  open("<identification>");
  open("<encoding>");
  line("<software>Lumivox</software>");
  close("</encoding>");
  close("</identification>");
  open("<part-list>");
  // The grand staff is a piano part; readers that play it look for its instrument here.
  open('<score-part id="P1">');
  line("<part-name>Piano</part-name>");
  open('<score-instrument id="P1-I1">');
  line("<instrument-name>Piano</instrument-name>");
  close("</score-instrument>");
  open('<midi-instrument id="P1-I1">');
  line("<midi-channel>1</midi-channel>");
  line("<midi-program>1</midi-program>");
  close("</midi-instrument>");
  close("</score-part>");
  close("</part-list>");
  open('<part id="P1">');

  const tempo = options.tempo !== undefined && Number.isFinite(options.tempo) && options.tempo > 0 ? Math.round(options.tempo * 100) / 100 : undefined;
  const writeTempo = () => {
    open('<direction placement="above">');
    open("<direction-type>");
    line(`<metronome><beat-unit>quarter</beat-unit><per-minute>${Math.round(tempo!)}</per-minute></metronome>`);
    close("</direction-type>");
    line("<staff>1</staff>");
    line(`<sound tempo="${tempo}"/>`);
    close("</direction>");
  };

  const prepared = prepareScore(voices, { meter: options.meter, key: options.key, grid: options.grid, includeVoices: options.includeVoices });
  if (prepared.empty) {
    open('<measure number="1">');
    line(
      `<attributes><divisions>${DIVISIONS}</divisions><key><fifths>${fifths}</fifths></key><time><beats>${meter[0]}</beats><beat-type>${meter[1]}</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>`,
    );
    if (tempo) writeTempo();
    close("</measure>");
    close("</part>");
    close("</score-partwise>");
    return out.join("\n") + "\n";
  }
  const warnings: EngraveWarning[] = [...prepared.warnings];
  let noteCount = 0;
  const barDuration = divisions(prepared.beatsPerBar);
  const staff1Parts = Math.max(2, maxOf(prepared.staves[0].map((b) => b.parts.length)));
  const voiceNumber = (staff: number, index: number) => (staff === 1 ? index + 1 : staff1Parts + 1 + index);

  const writeEvent = (event: ScoreEvent, part: BarPart, staff: number, voice: number, events: ScoreEvent[], wholeBarRest: boolean) => {
    const tones = event.kind === "note" ? chordTones(event) : [];
    const attack = event.kind === "note" && !event.tiedFromPrevious;
    const marked = (pick: (n: ScoreNote) => unknown) => (attack ? tones.find((n) => pick(n)) : undefined);
    const dynamic = marked((n) => n.dynamic)?.dynamic;
    const articulation = marked((n) => n.articulation)?.articulation;
    const slur = marked((n) => n.slur)?.slur;
    const group = event.tupletGroup;
    const inGroup = group === undefined ? [] : events.filter((e) => e.tupletGroup === group);
    const tupletStart = group !== undefined && inGroup[0] === event;
    const tupletStop = group !== undefined && inGroup[inGroup.length - 1] === event;
    if (dynamic) {
      open('<direction placement="below">');
      open("<direction-type>");
      line(`<dynamics><${dynamic}/></dynamics>`);
      close("</direction-type>");
      line(`<voice>${voice}</voice>`);
      line(`<staff>${staff}</staff>`);
      close("</direction>");
    }
    const pitches: (ScoreNote | null)[] = event.kind === "note" ? (tones.length ? tones : [null]) : [null];
    const ties = toneTies(event, tones);
    pitches.forEach((tone, k) => {
      const tie = ties[k] ?? { from: !!event.tiedFromPrevious, onward: !!event.tiedToNext };
      const hidden = event.kind === "rest" && isHiddenRest(event, part.hideRestsMatching);
      open(hidden ? '<note print-object="no">' : "<note>");
      if (event.kind === "rest") {
        line(wholeBarRest ? '<rest measure="yes"/>' : "<rest/>");
      } else {
        if (k > 0) line("<chord/>");
        const spelled = toneSpelling(tone, event, options.key);
        let octave = spelled.octave;
        if (octave < 0) {
          octave = 0;
          warnings.push({ bar: event.bar, startBeat: event.startBeat, reason: BELOW_RANGE });
        }
        open("<pitch>");
        line(`<step>${spelled.letter}</step>`);
        if (spelled.alter !== 0) line(`<alter>${spelled.alter}</alter>`);
        line(`<octave>${octave}</octave>`);
        close("</pitch>");
        noteCount++;
      }
      line(`<duration>${wholeBarRest ? barDuration : divisions(event.durationBeats)}</duration>`);
      if (tie.from) line('<tie type="stop"/>');
      if (tie.onward) line('<tie type="start"/>');
      line(`<voice>${voice}</voice>`);
      if (!wholeBarRest) {
        line(`<type>${event.notated.value}</type>`);
        for (let d = 0; d < event.notated.dots; d++) line("<dot/>");
      }
      if (event.notated.tuplet && !wholeBarRest) {
        open("<time-modification>");
        line("<actual-notes>3</actual-notes>");
        line("<normal-notes>2</normal-notes>");
        close("</time-modification>");
      }
      if (event.kind === "note" && part.stem !== "auto") line(`<stem>${part.stem}</stem>`);
      line(`<staff>${staff}</staff>`);
      const first = k === 0;
      const notations: string[] = [];
      if (tie.from) notations.push('<tied type="stop"/>');
      if (tie.onward) notations.push('<tied type="start"/>');
      if (first && articulation) notations.push(`<articulations><${articulation}/></articulations>`);
      if (first && slur) notations.push(`<slur type="${slur}" number="1"/>`);
      if (first && tupletStart) notations.push('<tuplet type="start" number="1"/>');
      if (first && tupletStop) notations.push('<tuplet type="stop" number="1"/>');
      if (notations.length) {
        open("<notations>");
        notations.forEach(line);
        close("</notations>");
      }
      close("</note>");
    });
  };

  for (let bar = 0; bar < prepared.barCount; bar++) {
    open(`<measure number="${bar + 1}">`);
    if (bar === 0) {
      open("<attributes>");
      line(`<divisions>${DIVISIONS}</divisions>`);
      line(`<key><fifths>${fifths}</fifths></key>`);
      line(`<time><beats>${meter[0]}</beats><beat-type>${meter[1]}</beat-type></time>`);
      line("<staves>2</staves>");
      line('<clef number="1"><sign>G</sign><line>2</line></clef>');
      line('<clef number="2"><sign>F</sign><line>4</line></clef>');
      close("</attributes>");
      if (tempo) writeTempo();
    }
    let previous: number | null = null;
    for (const staff of [1, 2]) {
      const parts = prepared.staves[staff - 1][bar]?.parts ?? [];
      const written = parts.length ? parts : [null];
      written.forEach((part, index) => {
        if (previous !== null) {
          open("<backup>");
          line(`<duration>${previous}</duration>`);
          close("</backup>");
        }
        const voice = voiceNumber(staff, index);
        if (!part) {
          const rest: ScoreEvent = { kind: "rest", startBeat: bar * prepared.beatsPerBar, durationBeats: prepared.beatsPerBar, notated: { value: "whole", dots: 0, beats: 4 }, bar };
          writeEvent(rest, { voices: [], events: [], notes: [], stem: "auto" }, staff, voice, [], true);
          previous = barDuration;
          return;
        }
        let total = 0;
        for (const event of part.events) {
          const whole = event.kind === "rest" && part.events.length === 1 && Math.abs(event.durationBeats - prepared.beatsPerBar) < 1e-6;
          writeEvent(event, part, staff, voice, part.events, whole);
          total += whole ? barDuration : divisions(event.durationBeats);
        }
        previous = total;
      });
    }
    close("</measure>");
  }
  close("</part>");
  close("</score-partwise>");
  if (report) {
    appendAll(report.warnings, warnings);
    report.noteCount = noteCount;
  }
  return out.join("\n") + "\n";
}

