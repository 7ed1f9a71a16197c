// The dice: a random harmony setup dealt from a bag of styles (each style once per cycle, never
// the same twice in a row), with a weighted voice count, a placement and, when allowed, shaping.
import { ROLL_OPTIONS, setActivity, setArticulation, setCloseness, setHumanize, setRoleDetection, setSpread, type Articulation, type FourPartRoleSetting, type HarmonySettings, type Humanize } from "./shaping";
import { liveControls, panelMaxVoices, styleInfo, styleName, type Placement } from "./styles";

export interface RollRecord {
  preset: string;
  resultHandling: "replace";
  voices?: number;
  placement?: Placement;
  advancedShaping?: HarmonySettings["advancedShaping"];
  durationMode?: string;
  fourPartRole?: string;
}

export const ROLL_POOL: readonly string[] = [
  "simple-harmony-3rds", "simple-harmony-6ths", "simple-harmony-octaves-fifths", "open-harmony-3rds", "basic-triads",
  "four-part-satb", "smooth-pop-chords", "counterpoint", "quartal-voicings", "close-harmony", "gospel-voicings",
];

type Random = () => number;

// The bag lives as long as the page and is shared by every dice button.
const bag: { styles: string[]; last: string | null } = { styles: [], last: null };

export function resetRollBagForTests(): void {
  bag.styles = [];
  bag.last = null;
}

function dealStyle(random: Random): string {
  if (bag.styles.length === 0) {
    const fresh = [...ROLL_POOL];
    for (let i = fresh.length - 1; i >= 1; i--) {
      const j = Math.floor(random() * (i + 1));
      [fresh[i], fresh[j]] = [fresh[j], fresh[i]];
    }
    if (fresh.length >= 2 && fresh[fresh.length - 1] === bag.last) [fresh[0], fresh[fresh.length - 1]] = [fresh[fresh.length - 1], fresh[0]];
    bag.styles = fresh;
  }
  const style = bag.styles.pop()!;
  bag.last = style;
  return style;
}

function weightedVoices(max: number, random: Random): number {
  const options = [
    { n: 1, w: 2 },
    { n: 2, w: 4 },
    { n: 3, w: 5 },
  ].filter((o) => o.n <= max);
  let r = random() * options.reduce((a, o) => a + o.w, 0);
  for (const o of options) {
    r -= o.w;
    if (r < 0) return o.n;
  }
  return options[options.length - 1].n;
}

const pick = <T,>(list: readonly T[], random: Random): T => list[Math.min(list.length - 1, Math.floor(random() * list.length))];

export function rollRandomHarmony({ includeAdvancedShaping = false }: { includeAdvancedShaping?: boolean } = {}, random: Random = Math.random): RollRecord {
  const preset = dealStyle(random);
  const info = styleInfo(preset)!;
  const roll: RollRecord = { preset, resultHandling: "replace" };
  if (info.voicesControl) roll.voices = weightedVoices(panelMaxVoices(preset), random);
  if (info.placementControl) roll.placement = pick<Placement>(roll.voices === undefined || roll.voices === 1 ? ["above", "below"] : ["above", "below", "both"], random);
  if (includeAdvancedShaping) {
    // Built from nothing, so applying the roll replaces the stored shaping as a whole.
    let s: Partial<HarmonySettings> = { preset };
    for (const control of liveControls(preset)) {
      const options = ROLL_OPTIONS[control];
      if (!options) continue;
      const option = pick(options, random);
      const change =
        control === "articulation" ? setArticulation(s, option as Articulation)
        : control === "activity" ? setActivity(s, option)
        : control === "spread" ? setSpread(s, option)
        : control === "closeness" ? setCloseness(s, option)
        : control === "humanize" ? setHumanize(s, option as Humanize)
        : setRoleDetection(s, option as FourPartRoleSetting);
      s = { ...s, ...change };
    }
    roll.advancedShaping = s.advancedShaping;
    if (s.durationMode !== undefined) roll.durationMode = s.durationMode;
    if (s.fourPartRole !== undefined) roll.fourPartRole = s.fourPartRole;
  }
  return roll;
}

// "Full Chords · 2 voices · Both"
export function describeRoll(roll: RollRecord): string {
  const parts = [styleName(roll.preset)];
  if (roll.voices !== undefined) parts.push(roll.voices === 1 ? "1 voice" : `${roll.voices} voices`);
  if (roll.placement) parts.push(roll.placement[0].toUpperCase() + roll.placement.slice(1));
  return parts.join(" · ");
}
