// A small sketch of a style's texture in rounded bars, shaded from the style's colour.
import type { StyleColour } from "./styles";

type Bar = [x: number, y: number, w: number, h: number, shade: "light" | "soft" | "base" | "deep"];

const SHORT_ROWS: Bar[] = [
  [2, 6, 4, 3, "base"], [7, 5, 4, 3, "base"], [12, 6, 4, 3, "base"], [17, 4, 4, 3, "base"],
  [2, 13, 4, 3, "soft"], [7, 12, 4, 3, "soft"], [12, 13, 4, 3, "soft"], [17, 11, 4, 3, "soft"],
];
const STACK3: Bar[] = [[3, 5, 18, 3, "light"], [3, 10.5, 18, 3, "base"], [3, 16, 18, 3, "deep"]];
const STACK4: Bar[] = [[3, 3, 18, 3, "light"], [3, 8, 18, 3, "soft"], [3, 13, 18, 3, "base"], [3, 18, 18, 3, "deep"]];

const SHAPES: Record<string, Bar[]> = {
  "simple-harmony-3rds": SHORT_ROWS,
  "simple-harmony-6ths": SHORT_ROWS.map(([x, y, w, h, s], i) => [x, i >= 4 ? y + 3 : y, w, h, s] as Bar),
  counterpoint: SHORT_ROWS.map(([x, y, w, h, s], i) => [x, i >= 4 ? y + ((i % 2) * 3) : y, w, h, s] as Bar),
  "open-harmony-3rds": [[3, 3, 18, 3, "light"], [3, 10.5, 18, 3, "base"], [3, 18, 18, 3, "deep"]],
  "simple-harmony-octaves-fifths": STACK3,
  "basic-triads": STACK3,
  "four-part-satb": STACK4,
  "smooth-pop-chords": STACK4,
  "close-harmony": [[3, 7, 18, 3, "light"], [3, 11, 18, 3, "base"], [3, 15, 18, 3, "deep"]],
  "gospel-voicings": STACK4,
  "add-richness": STACK4,
  "quartal-voicings": [[2, 4, 8, 3, "light"], [8, 9, 8, 3, "soft"], [14, 14, 8, 3, "base"], [5, 19, 8, 3, "deep"]],
  "pedal-bass": [[3, 5, 8, 3, "light"], [13, 9, 8, 3, "soft"], [2, 18, 20, 4, "deep"]],
};

export function StyleIcon({ id, colour, size }: { id: string; colour: StyleColour; size: number }) {
  const bars = SHAPES[id] ?? STACK3;
  return (
    <svg className={`gp-style-icon gp-viz-${colour}`} viewBox="0 0 24 24" width={size} height={size} aria-hidden="true">
      {bars.map(([x, y, w, h, shade], i) => (
        <rect key={i} x={x} y={y} width={w} height={h} rx={Math.min(h / 2, 1.5)} className={`gp-viz-${shade}`} />
      ))}
    </svg>
  );
}
