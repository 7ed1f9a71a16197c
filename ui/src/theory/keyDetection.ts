// Finds the key of a melody from four estimates (a weighted key profile, the circle of fifths,
// a chain of note-to-note transitions, the first and last notes), settling relative major and
// minor with care; an older detector over all eight scale types takes melodies the main one
// cannot. Pure computation.
import { keyName, majorLikeScales, pc, scaleTypes, sharpName } from "./scales";
import { maxOf } from "../music/lists";
import { heardLine } from "./onsets";

export interface DetectionNote {
  pitch: number;
  start: number;
  duration: number;
}

export interface KeyCandidate {
  key: string;
  scale: "major" | "minor";
  fitWeight: number;
  fitNotes: { matched: number; total: number };
  isPrimary: boolean;
  isRelativeOfPrimary: boolean;
  anchors: { first: boolean; last: boolean; topDuration: boolean };
}

export interface KeyDetection {
  key: string;
  scale: string;
  confidence: number;
  source: "auto";
  candidates?: KeyCandidate[];
}

type Mode = "major" | "minor";
interface TickNote {
  pitch: number;
  startTicks: number;
  durationTicks: number;
}

const MAJOR_PROFILE = [0.238, 0.006, 0.111, 0.006, 0.137, 0.094, 0.016, 0.214, 0.009, 0.08, 0.008, 0.081];
const MINOR_PROFILE = [0.22, 0.006, 0.104, 0.123, 0.019, 0.103, 0.012, 0.214, 0.062, 0.022, 0.061, 0.052];
const MAJOR_SCALE = [0, 2, 4, 5, 7, 9, 11];
const MINOR_SCALE = [0, 2, 3, 5, 7, 8, 10];

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const sum = (xs: number[]) => xs.reduce((a, b) => a + b, 0);

export function standardise(xs: number[]): number[] {
  const mean = sum(xs) / xs.length;
  const sd = Math.sqrt(sum(xs.map((x) => (x - mean) ** 2)) / xs.length);
  return sd === 0 ? xs.map(() => 0) : xs.map((x) => (x - mean) / sd);
}

const Z_MAJOR = standardise(MAJOR_PROFILE);
const Z_MINOR = standardise(MINOR_PROFILE);

function cosine(a: number[], b: number[]): number {
  const na = Math.sqrt(sum(a.map((x) => x * x)));
  const nb = Math.sqrt(sum(b.map((x) => x * x)));
  if (na === 0 || nb === 0) return 0;
  return sum(a.map((x, i) => x * b[i])) / (na * nb);
}

const rotate = (xs: number[], t: number) => xs.map((_, i) => xs[(i + t) % 12]);

export function melodyFingerprint(notes: { pitch: unknown }[] | null | undefined): string {
  if (!notes || notes.length === 0) return "";
  const counts = new Array(12).fill(0);
  for (const n of notes) if (typeof n.pitch === "number" && Number.isFinite(n.pitch)) counts[pc(n.pitch)]++;
  const parts = counts.map((c, i) => (c ? `${i}:${c}` : "")).filter(Boolean);
  return `n=${notes.length};${parts.join(",")}`;
}

interface Measures {
  D: number[];
  K: number[];
  first: number;
  last: number;
  top: number;
}

function measures(notes: TickNote[]): Measures {
  const dur = new Array(12).fill(0);
  const K = new Array(12).fill(0);
  for (const n of notes) {
    dur[pc(n.pitch)] += n.durationTicks;
    K[pc(n.pitch)]++;
  }
  const total = sum(dur);
  const D = dur.map((d) => (total > 0 ? d / total : 0));
  const ordered = [...notes].sort((a, b) => a.startTicks - b.startTicks);
  const first = ordered.length ? pc(ordered[0].pitch) : 0;
  const last = ordered.length ? pc(ordered[ordered.length - 1].pitch) : 0;
  let top = 0;
  for (let i = 1; i < 12; i++) if (dur[i] > dur[top]) top = i;
  return { D, K, first, last, top };
}

const modeByThirds = (D: number[], t: number): Mode => (D[pc(t + 3)] > D[pc(t + 4)] ? "minor" : "major");

// Drops single occurrences in a long, varied melody and the faintest 15 % of the weight.
function filtered(D: number[], K: number[], noteCount: number): number[] {
  if (sum(D) === 0) return [...D];
  const F = [...D];
  if (noteCount >= 12 && K.filter((k) => k > 0).length >= 7) for (let i = 0; i < 12; i++) if (K[i] === 1) F[i] = 0;
  const T = 0.15 * sum(F);
  const order = F.map((w, i) => [w, i] as const).sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  let removed = 0;
  for (const [w, i] of order) {
    if (!(w > 0 && removed + w <= T)) {
      if (w > 0) break;
      continue;
    }
    removed += w;
    F[i] = 0;
  }
  return F;
}

const scaleOf = (mode: Mode) => (mode === "major" ? MAJOR_SCALE : MINOR_SCALE);

function diatonicShare(D: number[], t: number, mode: Mode): number {
  const set = new Set(scaleOf(mode).map((i) => pc(t + i)));
  let inside = 0;
  let outside = 0;
  for (let i = 0; i < 12; i++) (set.has(i) ? (inside += D[i]) : (outside += D[i]));
  return inside / (inside + outside + 0.001);
}

interface Estimate {
  tonic: number;
  mode: Mode;
  confidence: number;
}

interface ProfileEstimate extends Estimate {
  coherence: number;
  relativeAlternates?: { tonic: number; mode: Mode }[];
}

interface Scored {
  tonic: number;
  mode: Mode;
  score: number;
}

const isRelativePair = (a: { tonic: number; mode: Mode }, b: { tonic: number; mode: Mode }) =>
  a.mode !== b.mode && (a.mode === "major" ? pc(a.tonic + 9) === b.tonic : pc(b.tonic + 9) === a.tonic);

function profileEstimate(m: Measures, F: number[]): ProfileEstimate {
  const Z = standardise(F);
  const sumF = sum(F);
  const occurs = (i: number) => m.K[pc(i)] > 0;
  const list: Scored[] = [];
  for (let t = 0; t < 12; t++) {
    for (const mode of ["major", "minor"] as Mode[]) {
      let score = cosine(rotate(Z, t), mode === "major" ? Z_MAJOR : Z_MINOR);
      if (sumF > 0) score += (0.25 * (F[t] + F[pc(t + (mode === "major" ? 4 : 3))] + F[pc(t + 7)])) / sumF;
      if (t === m.first) score += 0.06;
      if (t === m.last) score += 0.08;
      if (t === m.top) score += 0.07;
      if (mode === "minor") {
        const L = occurs(t + 11) || t === m.first || t === m.last || t === m.top;
        const f3 = F[pc(t + 3)];
        const f4 = F[pc(t + 4)];
        if (L && ((f3 > 0 && f4 === 0) || f3 > 1.5 * f4)) score += 0.08;
      }
      list.push({ tonic: t, mode, score });
    }
  }
  const sorted = list.map((s, i) => [s, i] as const).sort((a, b) => b[0].score - a[0].score || a[1] - b[1]).map(([s]) => s);
  let result = sorted[0];
  const runnerUp = sorted[1];
  let confidence = clamp((result.score - runnerUp.score) / 0.1, 0, 1);
  const alternates: { tonic: number; mode: Mode }[] = [];
  const E = sorted[0];
  const S = sorted.slice(1).find((c) => c.score >= E.score - 0.45 && isRelativePair(E, c));
  // Evidence for a key: its leading tone (when it counts) and where its tonic stands in the tune.
  const leadingEvidence = (mode: Mode, leadOccurs: boolean) => (mode === "minor" ? (leadOccurs ? 0.25 : -0.75) : leadOccurs ? 0 : 0.75);
  const anchorEvidence = (tonic: number) => (tonic === m.last ? 1 : 0) + (tonic === m.first ? 0.5 : 0) + (tonic === m.top ? 0.5 : 0);
  const evidence = (c: Scored, minorLeading: boolean) => leadingEvidence(c.mode, minorLeading) + anchorEvidence(c.tonic);
  if (S && !(m.first === m.last && m.first !== E.tonic && m.first !== S.tonic)) {
    const minorOne = E.mode === "minor" ? E : S;
    const leading = occurs(minorOne.tonic + 11);
    const x = evidence(S, leading) - evidence(E, leading);
    if (x >= 1 && m.last !== E.tonic) {
      result = S;
      confidence = clamp(0.5 + 0.15 * x, 0.7, 0.9);
      alternates.push({ tonic: E.tonic, mode: E.mode });
    } else if (x > -1) {
      confidence = Math.min(confidence, 0.75);
      alternates.push({ tonic: S.tonic, mode: S.mode });
    }
  }
  const classes = m.K.map((k, i) => (k > 0 ? i : -1)).filter((i) => i >= 0);
  if (classes.length === 7) {
    const majors = Array.from({ length: 12 }, (_, t) => t).filter((t) => classes.every((c) => MAJOR_SCALE.includes(pc(c - t))));
    if (majors.length === 1) {
      const M = majors[0];
      const isP = (c: { tonic: number; mode: Mode }) => (c.tonic === M && c.mode === "major") || (c.tonic === pc(M + 9) && c.mode === "minor");
      if (!isP(result)) {
        const P = sorted.filter(isP);
        const bestP = maxOf(P.map((p) => p.score));
        const farAhead = result.score >= bestP + 0.3;
        const evidence2 = (c: Scored) =>
          (isP(c) || farAhead ? leadingEvidence(c.mode, occurs(c.mode === "minor" ? c.tonic + 11 : c.tonic + 8)) : 0) + anchorEvidence(c.tonic);
        const pMajor = P.find((p) => p.mode === "major")!;
        const pMinor = P.find((p) => p.mode === "minor")!;
        const B = evidence2(pMinor) > evidence2(pMajor) ? pMinor : pMajor;
        const other = B === pMajor ? pMinor : pMajor;
        if (evidence2(B) >= evidence2(result) + 0.5 && m.last !== result.tonic) {
          result = B;
          confidence = Math.min(Math.max(confidence, 0.7), 0.8);
          alternates.push({ tonic: other.tonic, mode: other.mode });
        } else {
          confidence = Math.min(confidence, 0.85);
          alternates.push({ tonic: B.tonic, mode: B.mode });
        }
      }
    }
  }
  const unique: { tonic: number; mode: Mode }[] = [];
  for (const a of alternates) {
    if (a.tonic === result.tonic && a.mode === result.mode) continue;
    if (!unique.some((u) => u.tonic === a.tonic && u.mode === a.mode)) unique.push(a);
  }
  const out: ProfileEstimate = { tonic: result.tonic, mode: result.mode, confidence, coherence: diatonicShare(m.D, result.tonic, result.mode) };
  if (unique.length) out.relativeAlternates = unique;
  return out;
}

const FIFTHS = [0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5];

function fifthsEstimate(notes: TickNote[], D: number[]): Estimate {
  const total = sum(notes.map((n) => n.durationTicks));
  if (total <= 0) return { tonic: 0, mode: "major", confidence: 0 };
  let s = 0;
  let c = 0;
  for (const n of notes) {
    const position = FIFTHS.indexOf(pc(n.pitch));
    s += Math.sin((2 * Math.PI * position) / 12) * n.durationTicks;
    c += Math.cos((2 * Math.PI * position) / 12) * n.durationTicks;
  }
  s /= total;
  c /= total;
  let angle = Math.atan2(s, c);
  if (angle < 0) angle += 2 * Math.PI;
  const position = Math.round((angle / (2 * Math.PI)) * 12) % 12;
  const tonic = FIFTHS[position];
  return { tonic, mode: modeByThirds(D, tonic), confidence: Math.sqrt(s * s + c * c) };
}

function transitionEstimate(notes: TickNote[], D: number[]): Estimate {
  const ordered = [...notes].sort((a, b) => a.startTicks - b.startTicks);
  const M = Array.from({ length: 12 }, () => new Array(12).fill(0));
  for (let i = 1; i < ordered.length; i++) M[pc(ordered[i - 1].pitch)][pc(ordered[i].pitch)]++;
  const rows = M.map((r) => {
    const t = sum(r);
    return t > 0 ? r.map((x) => x / t) : r.map(() => 1 / 12);
  });
  let v = new Array(12).fill(1 / 12);
  for (let step = 0; step < 50; step++) {
    const next = new Array(12).fill(0);
    for (let i = 0; i < 12; i++) for (let j = 0; j < 12; j++) next[j] += v[i] * rows[i][j];
    const t = sum(next);
    v = t > 0 ? next.map((x) => x / t) : next;
  }
  let tonic = 0;
  for (let i = 1; i < 12; i++) if (v[i] > v[tonic]) tonic = i;
  return { tonic, mode: modeByThirds(D, tonic), confidence: clamp((v[tonic] - 1 / 12) / (0.25 - 1 / 12), 0, 1) };
}

interface Consensus extends Estimate {
  method: "profile" | "consensus" | "boundary_override" | "ensemble";
  agreement: number;
  profile: ProfileEstimate;
}

function consensus(notes: TickNote[]): { result: Consensus; m: Measures } {
  const m = measures(notes);
  const F = filtered(m.D, m.K, notes.length);
  const profile = profileEstimate(m, F);
  const fifths = fifthsEstimate(notes, m.D);
  const transition = transitionEstimate(notes, m.D);
  const votes = new Array(12).fill(0);
  for (const t of [profile.tonic, fifths.tonic, transition.tonic, m.last]) votes[t]++;
  const agreement = maxOf(votes);
  if (agreement >= 3) {
    const tonic = votes.indexOf(agreement);
    const naming = [profile, fifths, transition].filter((e) => e.tonic === tonic);
    const majors = naming.filter((e) => e.mode === "major").length;
    const mode: Mode = majors >= naming.length - majors ? "major" : "minor";
    return { m, result: { tonic, mode, confidence: Math.min(1, profile.confidence + 0.2), method: "consensus", agreement, profile } };
  }
  const diff = Math.abs(profile.tonic - m.last);
  const distance = Math.min(diff, 12 - diff);
  if (profile.tonic !== m.last && [3, 5, 7].includes(distance)) {
    const b = Number(fifths.tonic === m.last) + Number(transition.tonic === m.last) + Number(m.first === m.last);
    if (b >= 2 || (b >= 1 && profile.coherence < 0.9)) {
      return {
        m,
        result: { tonic: m.last, mode: modeByThirds(m.D, m.last), confidence: profile.confidence * 0.9, method: "boundary_override", agreement: b + 1, profile },
      };
    }
  }
  if (profile.coherence >= 0.92 && profile.confidence >= 0.7) {
    return { m, result: { tonic: profile.tonic, mode: profile.mode, confidence: profile.confidence, method: "profile", agreement, profile } };
  }
  const w = new Array(12).fill(0);
  w[profile.tonic] += 3 * profile.confidence * Math.max(0.5, profile.coherence);
  w[fifths.tonic] += 2.5 * fifths.confidence;
  w[transition.tonic] += 2 * transition.confidence;
  w[m.first] += 2;
  w[m.last] += 2.5 + (m.last === m.first ? 1.5 : 0);
  let tonic = 0;
  for (let i = 1; i < 12; i++) if (w[i] > w[tonic]) tonic = i;
  const mode = modeByThirds(m.D, tonic);
  if ((tonic !== profile.tonic || mode !== profile.mode) && profile.coherence - diatonicShare(m.D, tonic, mode) >= 0.25) {
    return { m, result: { tonic: profile.tonic, mode: profile.mode, confidence: Math.min(profile.confidence, 0.75), method: "profile", agreement, profile } };
  }
  const total = sum(w);
  // The vote may move a melody to the relative key of its profile (the same notes) on the strength
  // of its first note and its note-to-note pull; a melody that ends on the profile's tonic keeps
  // the profile's key, since where a tune comes to rest says more than where it starts (a jig in G
  // that opens on E).
  if (isRelativePair({ tonic, mode }, profile) && m.last === profile.tonic && m.first !== profile.tonic) {
    return { m, result: { tonic: profile.tonic, mode: profile.mode, confidence: total > 0 ? w[profile.tonic] / total : 0, method: "ensemble", agreement, profile } };
  }
  return { m, result: { tonic, mode, confidence: total > 0 ? w[tonic] / total : 0, method: "ensemble", agreement, profile } };
}

function candidateList(notes: TickNote[], m: Measures, c: Consensus): { list: KeyCandidate[]; confidence: number } {
  const fit = (tonic: number, mode: Mode) => {
    const set = new Set(scaleOf(mode).map((i) => pc(tonic + i)));
    let weight = 0;
    for (let i = 0; i < 12; i++) if (set.has(i)) weight += m.D[i];
    const matched = notes.filter((n) => set.has(pc(n.pitch))).length;
    const anchors = { first: tonic === m.first, last: tonic === m.last, topDuration: tonic === m.top };
    return { weight, matched, anchors };
  };
  const make = (tonic: number, mode: Mode, primary: boolean): KeyCandidate & { anchorCount: number } => {
    const f = fit(tonic, mode);
    return {
      key: keyName(tonic, mode),
      scale: mode,
      fitWeight: f.weight,
      fitNotes: { matched: f.matched, total: notes.length },
      isPrimary: primary,
      isRelativeOfPrimary: false,
      anchors: f.anchors,
      anchorCount: Number(f.anchors.first) + Number(f.anchors.last) + Number(f.anchors.topDuration),
    };
  };
  const primary = make(c.tonic, c.mode, true);
  const useAlternates = c.tonic === c.profile.tonic && c.mode === c.profile.mode;
  const relatives: ReturnType<typeof make>[] = [];
  const anchored: ReturnType<typeof make>[] = [];
  for (let t = 0; t < 12; t++) {
    for (const mode of ["major", "minor"] as Mode[]) {
      if (t === c.tonic && mode === c.mode) continue;
      const cand = make(t, mode, false);
      if (cand.fitWeight < 0.8) continue;
      const isAlt = useAlternates && (c.profile.relativeAlternates ?? []).some((a) => a.tonic === t && a.mode === mode);
      if (isAlt) relatives.push(cand);
      else if (cand.anchorCount > 0) anchored.push(cand);
    }
  }
  const order = (a: ReturnType<typeof make>, b: ReturnType<typeof make>) => b.fitWeight - a.fitWeight || b.anchorCount - a.anchorCount;
  relatives.sort(order);
  anchored.sort(order);
  const others = [...relatives, ...anchored].slice(0, 2);
  const list: KeyCandidate[] = [primary, ...others].map(({ anchorCount: _a, ...k }) => k);
  const pcOfCandidate = (k: KeyCandidate) => {
    for (let t = 0; t < 12; t++) if (keyName(t, k.scale) === k.key) return t;
    return 0;
  };
  for (const k of list.slice(1)) {
    k.isRelativeOfPrimary = isRelativePair({ tonic: c.tonic, mode: c.mode }, { tonic: pcOfCandidate(k), mode: k.scale });
  }
  let confidence = c.confidence;
  const wMax = maxOf(list.map((k) => k.fitWeight));
  const wp = primary.fitWeight;
  if (wMax - wp >= 0.15) confidence = Math.min(confidence, wp / (wp + wMax));
  return { list, confidence };
}

// The older detector over the eight scale types, for melodies the main one cannot take.
export function fallbackDetect(notes: { pitch: unknown; start?: unknown; duration?: unknown }[]): KeyDetection {
  const usable = notes.filter((n) => typeof n.pitch === "number" && Number.isFinite(n.pitch)) as { pitch: number; start?: unknown; duration?: unknown }[];
  const weightOf = (n: { duration?: unknown }) => (typeof n.duration === "number" && Number.isFinite(n.duration) && n.duration > 0 ? n.duration : 1);
  const H = new Array(12).fill(0);
  const K = new Array(12).fill(0);
  for (const n of usable) {
    H[pc(n.pitch)] += weightOf(n);
    K[pc(n.pitch)]++;
  }
  if (sum(H) === 0 || usable.length < 3) return { key: "C", scale: "major", confidence: 0, source: "auto" };
  const total = sum(H);
  const Dh = H.map((h) => h / total);
  const G = filtered(Dh, K, usable.length);
  const Zg = standardise(G);
  const sumG = sum(G);
  const shares = sumG > 0 ? G.map((g) => g / sumG) : G;
  const e = sumG > 0 ? -sum(shares.filter((p) => p > 0).map((p) => p * Math.log2(p))) / Math.log2(12) : 1;
  const startOf = (n: { start?: unknown }) => (typeof n.start === "number" ? n.start : 0);
  const ordered = [...usable].sort((a, b) => startOf(a) - startOf(b));
  const first = pc(ordered[0].pitch);
  const last = pc(ordered[ordered.length - 1].pitch);
  let longest = ordered[0];
  for (const n of ordered) if (weightOf(n) > weightOf(longest)) longest = n;
  const byDuration = H.map((h, i) => [h, i] as const).sort((a, b) => b[0] - a[0] || a[1] - b[1]);
  const anchor = (t: number) =>
    (t === first ? 0.06 : 0) + (t === last ? 0.08 : 0) + (t === pc(longest.pitch) ? 0.05 : 0) + (t === byDuration[0][1] ? 0.07 : t === byDuration[1][1] ? 0.03 : 0);
  const observed = H.map((h, i) => (h > 0 ? i : -1)).filter((i) => i >= 0);
  const scored: { tonic: number; scale: string; final: number; gate: string; coherence: number }[] = [];
  for (let t = 0; t < 12; t++) {
    for (const st of scaleTypes) {
      const majorLike = majorLikeScales.has(st.id);
      let score = cosine(rotate(Zg, t), majorLike ? Z_MAJOR : Z_MINOR);
      const third = majorLike ? 4 : 3;
      if (sumG > 0) score += (0.25 * (G[t] + G[pc(t + third)] + G[pc(t + 7)])) / sumG;
      score += anchor(t);
      if (!majorLike) {
        const g3 = G[pc(t + 3)];
        const g4 = G[pc(t + 4)];
        if ((g3 > 0 && g4 === 0) || g3 > 1.5 * g4 || G[t] + g3 + G[pc(t + 7)] > 1.2 * (G[t] + g4 + G[pc(t + 7)])) score += 0.08;
      }
      score -= 0.02 * st.detectionPriority;
      const set = new Set(st.intervals.map((i) => pc(t + i)));
      const inShare = sum(H.filter((_, i) => set.has(i))) / total;
      const outShare = 1 - inShare;
      const m = observed.length;
      const k = observed.filter((i) => !set.has(i)).length;
      const q = m > 0 ? (m - k) / m : 0;
      const a = m <= 5 ? 1 : 0;
      const gate = k > a ? "HARD_FAIL" : k === a && a > 0 ? "SOFT_FAIL" : "PASS";
      const coherence = clamp(0.6 * inShare + 0.4 * q - 0.8 * outShare, 0, 1);
      scored.push({ tonic: t, scale: st.id, final: gate === "HARD_FAIL" ? 0 : score * coherence, gate, coherence });
    }
  }
  const sorted = scored.map((s, i) => [s, i] as const).sort((a, b) => b[0].final - a[0].final || a[1] - b[1]).map(([s]) => s);
  const best = sorted[0];
  const g = best.final;
  const n = sorted[1].final;
  const base = clamp(0.5 * clamp(Math.max(0, g - n) / 0.1, 0, 1) + 0.5 * clamp((g - 0.2) / 0.8, 0, 1), 0, 1);
  const penalty = e > 0.7 ? (e - 0.7) * 0.5 : 0;
  let confidence = 0;
  if (best.gate === "PASS") confidence = clamp(base * best.coherence - penalty, 0, 1);
  else if (best.gate === "SOFT_FAIL") confidence = Math.min(0.55, clamp(base * best.coherence - penalty, 0, 1));
  return { key: sharpName(best.tonic), scale: best.scale, confidence, source: "auto" };
}

export interface DetectionInput {
  notes?: DetectionNote[] | null;
  tempo?: number;
  meter?: [number, number];
  ppq?: number;
}

export function detectKey(input: DetectionInput): KeyDetection {
  // The key of the line the engine harmonises: a note rolled into an onset struck with it, a double stop's
  // lower note and a drone beside the line left out.
  const given = input.notes ?? [];
  const notes = heardLine(given, input.tempo ?? 120).notes;
  if (notes.length < 3) return fallbackDetect(notes);
  const ppq = input.ppq ?? 480;
  const usable = notes.filter((n) => [n.pitch, n.start, n.duration].every((v) => typeof v === "number" && Number.isFinite(v)));
  if (usable.length < 3) return fallbackDetect(notes);
  const ticks: TickNote[] = usable.map((n) => ({ pitch: n.pitch, startTicks: Math.round(n.start * ppq), durationTicks: Math.round(n.duration * ppq) }));
  try {
    const { result, m } = consensus(ticks);
    const { list, confidence } = candidateList(ticks, m, result);
    return { key: keyName(result.tonic, result.mode), scale: result.mode, confidence, source: "auto", candidates: list };
  } catch {
    return fallbackDetect(notes);
  }
}
