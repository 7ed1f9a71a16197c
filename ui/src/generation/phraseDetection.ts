// Phrase boundaries of a melody by melodic grouping rules: a local boundary-detection measure over
// pitch intervals, inter-onset intervals and rests, plus "a note longer than both neighbours closes
// a group". No learned model: the model state always reads as not loaded.
import { maxOf } from "../music/lists";

export interface PhraseNote {
  pitch: number;
  start: number;
  duration: number;
  velocity?: number;
}

export interface PhraseOptions {
  threshold?: number;
  minPhraseLength?: number;
  maxPhraseLength?: number;
  meter?: string;
  strongThreshold?: number;
}

export interface PhraseBoundary {
  noteIndex: number;
  position: number;
  probability: number;
  type: "strong" | "weak";
  features: { ioiScore: number; contourScore: number; durationScore: number; metricScore: number };
}

export interface PhraseDetection {
  boundaries: PhraseBoundary[];
  boundaryProbabilities: number[];
  confidence: number;
  method: "fallback" | "hybrid";
}

const DEFAULTS: Required<PhraseOptions> = { threshold: 0.5, minPhraseLength: 4, maxPhraseLength: 32, meter: "4/4", strongThreshold: 0.75 };

const degree = (a: number, b: number) => (a + b < 0.001 ? 0 : Math.abs(a - b) / (a + b));

// Boundary strength of interval sequence s at the interval arriving at note t.
function strength(s: number[], t: number): number {
  const m = s.length;
  if (m === 0) return 0;
  const k = Math.min(m - 1, Math.max(0, t - 1));
  if (k <= 0) return 0;
  const x = Math.abs(s[k]);
  const p = Math.abs(s[k - 1]);
  const q = k === m - 1 ? x : Math.abs(s[k + 1]);
  return x * (degree(p, x) + degree(x, q));
}

function beatsPerBar(meter: string): number {
  const parts = meter.split("/");
  if (parts.length === 2 && /^\s*-?\d+\s*$/.test(parts[0]) && /^\s*-?\d+\s*$/.test(parts[1])) return parseInt(parts[0], 10);
  return 4;
}

function metric(start: number, bar: number) {
  const inBar = ((start % bar) + bar) % bar;
  const downbeat = inBar < 0.1 ? 1 : 0;
  const near = (beat: number) => Math.abs(inBar - beat) <= 0.1;
  const strong = downbeat || ((bar === 4 || bar === 3) && near(2)) || (bar === 6 && near(3)) ? 1 : 0;
  return downbeat + 0.5 * strong;
}

function detectSync(notes: PhraseNote[], options: PhraseOptions = {}): PhraseDetection {
  const o = { ...DEFAULTS, ...options };
  const n = notes.length;
  if (n < o.minPhraseLength) return { boundaries: [], boundaryProbabilities: new Array(n).fill(0), confidence: 1, method: "hybrid" };

  const pitchIntervals: number[] = [];
  const iois: number[] = [];
  const rests: number[] = [];
  for (let i = 1; i < n; i++) {
    pitchIntervals.push(notes[i].pitch - notes[i - 1].pitch);
    iois.push(notes[i].start - notes[i - 1].start);
    rests.push(Math.max(0, notes[i].start - (notes[i - 1].start + notes[i - 1].duration)));
  }
  const features = notes.map((note, t) => {
    const inner = t > 0 && t < n - 1;
    const longer = (other: PhraseNote) => note.duration > other.duration;
    const gpr3d = inner && longer(notes[t - 1]) && longer(notes[t + 1]) ? 1 : 0;
    const into = inner ? note.pitch - notes[t - 1].pitch : 0;
    const out = inner ? notes[t + 1].pitch - note.pitch : 0;
    const contour = inner && into !== 0 && out !== 0 && Math.sign(into) !== Math.sign(out) ? 1 : 0;
    return { pitch: strength(pitchIntervals, t), ioi: strength(iois, t), rest: strength(rests, t), gpr3d, contour, metric: metric(note.start, beatsPerBar(o.meter)) };
  });
  const probs = features.map((f) => Math.min(1, (0.5 * f.ioi + 0.25 * f.rest + 0.25 * f.pitch + 0.3 * f.gpr3d) / 2));

  const kept: number[] = [];
  for (let i = 0; i < n; i++) {
    if (probs[i] < o.threshold) continue;
    if (kept.length === 0 || i - kept[kept.length - 1] >= o.minPhraseLength) kept.push(i);
  }

  const L = o.maxPhraseLength;
  const indices: number[] = [];
  if (kept.length === 0) {
    if (n > L) for (let b = L - 1; b < n; b += L) indices.push(b);
  } else {
    let last = -1;
    for (const c of kept) {
      while (c - last > L) {
        const first = last + 1;
        const end = Math.min(last + L, c);
        const count = end - first;
        let best = first + Math.floor(count / 2);
        for (let i = first; i < end; i++) if (probs[i] > probs[best]) best = i;
        indices.push(best);
        last = best;
      }
      indices.push(c);
      last = c;
    }
    while (n - 1 - last > L) {
      last += L;
      indices.push(last);
    }
  }

  const boundaries = indices.map((i): PhraseBoundary => ({
    noteIndex: i,
    position: notes[i].start,
    probability: probs[i],
    type: probs[i] >= o.strongThreshold ? "strong" : "weak",
    features: { ioiScore: features[i].ioi, contourScore: features[i].contour, durationScore: features[i].gpr3d, metricScore: features[i].metric },
  }));

  let confidence: number;
  if (boundaries.length === 0) confidence = 1 - maxOf(probs);
  else {
    const at = new Set(indices);
    const mean = (xs: number[]) => (xs.length ? xs.reduce((a, b) => a + b, 0) / xs.length : 0);
    const inside = mean(indices.map((i) => probs[i]));
    const others = mean(probs.filter((_, i) => !at.has(i)));
    confidence = Math.min(1, Math.max(0, 0.5 + (inside - others)));
  }
  return { boundaries, boundaryProbabilities: probs, confidence, method: "fallback" };
}

// One detector serves the page; it keeps nothing between calls.
export const PhraseDetector = {
  async detect(notes: PhraseNote[], options?: PhraseOptions): Promise<PhraseDetection> {
    return detectSync(notes, options);
  },
  isModelLoaded(): boolean {
    return false;
  },
};
