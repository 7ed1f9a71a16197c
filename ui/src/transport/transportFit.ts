// How the transport bar folds on narrow windows: a width model predicts each layout, overflowing
// widths are remembered, and a hysteresis keeps the bar from flickering. Six steps tighten the
// bar, turn Clear into its icon, make the readouts a pill and move Clear, the volume and loop, and
// the dice into the "…" menu. Two more serve only an editor column narrower than all of that (a
// window under about 1000 px, or the window's 1024 px at 150% text): they move the tempo and
// meter, then return-to-start and record, into the menu too, and the last lets play, stop, the
// position, the chord, "…" and Generate take a second line where one is still too narrow.

export const FIT_STEPS = ["tighten", "clear-icon", "compact", "clear-fold", "util-fold", "dice-fold", "readouts-fold", "main-fold"] as const;
const LAST_STEP = FIT_STEPS.length;
export type FitStepName = (typeof FIT_STEPS)[number];

export interface FitState {
  step: number;
  steps: Record<FitStepName, boolean>;
  token: string;
  measured: boolean;
  floorPx: number;
}

export function fitState(step: number, measured: boolean, floorPx: number): FitState {
  const steps = Object.fromEntries(FIT_STEPS.map((n, i) => [n, step >= i + 1])) as Record<FitStepName, boolean>;
  return { step, steps, token: FIT_STEPS.slice(0, step).join(" "), measured, floorPx };
}

export const INITIAL_FIT = fitState(0, false, 0);

// Widths by segment and form. A segment measured while the bar is tightened is kept apart from its
// loose width ("…Tight"): the tightened bar's buttons are smaller, and a loose width taken from
// them would let the bar unfold before the loose layout fits.
export interface WidthCache {
  main?: number;
  mainTight?: number;
  mainFolded?: number;
  readoutsFull?: number;
  readoutsTight?: number;
  readoutsPill?: number;
  readoutsPosition?: number;
  divider?: number;
  dividerTight?: number;
  volumeFull?: number;
  volumeTight?: number;
  loopFull?: number;
  loopTight?: number;
  overflowBtn?: number;
  overflowBtnTight?: number;
  clearFull?: number;
  clearTight?: number;
  clearIcon?: number;
  dice?: number;
  diceTight?: number;
  generate?: number;
  generateTight?: number;
  gap?: number;
  padding?: number;
}

export interface FitOptions {
  showLoop: boolean;
  hasClear: boolean;
  hasDice: boolean;
  hasOverflowExtras: boolean;
}

// Predicted bar width at each step 0..LAST_STEP, never growing from one step to the next. A
// segment not yet measured at its step is guessed from its looser form.
export function widthModel(c: WidthCache, o: FitOptions): number[] {
  const out: number[] = [];
  for (let l = 0; l <= LAST_STEP; l++) {
    const tight = l >= 1;
    const gap = tight ? 4 : c.gap ?? 0;
    const padding = tight ? 16 : c.padding ?? 0;
    const segs: number[] = [];
    const mainTight = c.mainTight ?? (c.main ?? 0) - 32;
    // Folded, the group keeps two of its five buttons.
    let main = l >= 8 ? c.mainFolded ?? (mainTight * 2) / 5 : tight ? mainTight : c.main ?? 0;
    if (o.showLoop && l < 5) main += (tight ? c.loopTight ?? (c.loopFull ?? 0) - 6 : c.loopFull ?? 0) + (tight ? 6 : 8);
    segs.push(main);
    // A tightened segment measured so far only loose counts at its loose width.
    const either = (loose?: number, tightened?: number) => (tight ? tightened ?? loose : loose);
    const readouts = either(c.readoutsFull, c.readoutsTight) ?? 0;
    const pill = c.readoutsPill ?? readouts - 56;
    // Folded, the readouts keep the position and the chord, about two fifths of them.
    segs.push(l >= 7 ? c.readoutsPosition ?? (pill * 2) / 5 : l >= 3 ? pill : readouts);
    if (l < 5) {
      segs.push(either(c.divider, c.dividerTight) ?? 1);
      segs.push(tight ? c.volumeTight ?? (c.volumeFull ?? 0) - 24 : c.volumeFull ?? 0);
    }
    if ((l >= 4 && o.hasClear) || l >= 5 || (l >= 6 && (o.hasDice || o.hasOverflowExtras))) segs.push(either(c.overflowBtn, c.overflowBtnTight) ?? 40);
    const cta: number[] = [];
    if (o.hasClear && l < 4) cta.push(l >= 2 ? c.clearIcon ?? 36 : either(c.clearFull, c.clearTight) ?? 38);
    if (o.hasDice && l < 6) cta.push(either(c.dice, c.diceTight) ?? 0);
    cta.push(either(c.generate, c.generateTight) ?? 0);
    segs.push(cta.reduce((a, b) => a + b, 0) + 6 * (cta.length - 1));
    out.push(Math.ceil(padding + segs.reduce((a, b) => a + b, 0) + gap * (segs.length - 1)));
  }
  for (let i = 1; i < out.length; i++) out[i] = Math.min(out[i], out[i - 1]);
  return out;
}

// Chooses the step for bar width v: the loosest that fits, unfolding only with room to spare,
// and one further when the live layout still overflows. `memory` keeps overflowing extents.
export function chooseStep(
  widths: number[],
  v: number,
  current: number,
  overflowing: boolean,
  extent: number,
  memory: Map<number, number>,
  hysteresisPx = 24,
): number {
  if (overflowing) memory.set(current, Math.max(memory.get(current) ?? 0, extent));
  else for (const [s, e] of [...memory]) if (s >= current && e > v + 1) memory.delete(s);
  const raised = widths.map((w, i) => {
    let m = w;
    for (const [s, e] of memory) if (s >= i) m = Math.max(m, e);
    return m;
  });
  let r = raised.findIndex((w) => w <= v);
  if (r < 0) r = LAST_STEP;
  let choice: number;
  if (r >= current) choice = r;
  else {
    const loosen = raised.findIndex((w, i) => i < current && w + hysteresisPx <= v);
    choice = loosen >= 0 ? loosen : current;
  }
  if (overflowing && choice <= current) choice = Math.min(LAST_STEP, current + 1);
  return choice;
}
