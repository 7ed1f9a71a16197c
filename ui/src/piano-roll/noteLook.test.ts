import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { contrast, over, parseColour, type Rgba } from "../theme/colour";
import { noteStyle, parseShadows, type NoteState, type Tokens, type VelocityBand } from "./noteLook";
import { trackColorSet } from "./trackColors";
import type { Track } from "../playback/projectTypes";

// The stylesheet's tokens as the page computes them in each look: the root's declarations, the
// light look's over them, var() resolved.
const css = readFileSync(join(__dirname, "../app/app.css"), "utf8");
function lookTokens(look: "dark" | "light"): Tokens {
  const values = new Map<string, string>();
  for (const [, selector, body] of css.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    const sel = selector.replace(/\/\*[\s\S]*?\*\//g, "").split(";").pop()!.trim();
    if (sel !== ":root" && !(look === "light" && sel.includes(':root[data-theme="light"]'))) continue;
    for (const [, name, value] of body.matchAll(/(--[a-z0-9-]+)\s*:\s*([^;]+);/g)) values.set(name, value.trim());
  }
  const resolve = (v: string, depth = 0): string =>
    depth > 20 ? v : v.replace(/var\((--[a-z0-9-]+)(?:,\s*([^()]*))?\)/g, (_m, name: string, fallback?: string) => resolve(values.get(name) ?? fallback ?? "", depth + 1));
  return (name) => resolve(values.get(name) ?? "");
}
const LOOKS = { dark: lookTokens("dark"), light: lookTokens("light") };
const colour = (t: Tokens, name: string): Rgba => {
  const c = parseColour(t(name));
  if (!c) throw new Error(`${name} is not a colour the canvas reads: "${t(name)}"`);
  return c;
};

const track = (id: string, type: Track["type"]): Track => ({ id, type, name: id, notes: [], muted: false, solo: false, visible: true, instrument: "piano" }) as Track;
const tracks = [track("m", "melody"), track("h1", "harmony"), track("h2", "harmony"), track("h3", "harmony"), track("h4", "harmony"), track("c", "counter")];
const BANDS: VelocityBand[] = ["low", "mid", "high"];
const STATES: [string, Partial<NoteState>][] = [
  ["at rest", {}],
  ["hovered", { hovered: true }],
  ["selected", { selected: true }],
  ["playing", { playing: true }],
];
// The rows a note lies on: each row's main colour and its edges, laid over the grid.
const rows = (t: Tokens): Rgba[] => {
  const grid = colour(t, "--pianoroll-grid-content-bg");
  return ["white", "black"].flatMap((k) => ["main", "highlight", "shadow"].map((p) => over(colour(t, `--pianoroll-${k}-row-${p}`), grid)));
};
const worst = (fg: Rgba, bgs: Rgba[]) => Math.min(...bgs.map((bg) => contrast(over(fg, bg), bg)));

describe.each(Object.entries(LOOKS))("the piano roll in the %s look", (_look, t) => {
  it("gives every name the canvas reads a colour or a value", () => {
    const names = [
      ...["beat-line", "grid-subline", "row-separator-line", "key-stroke-dark", "key-stroke-light", "container-border", "note-text", "ruler-bg", "ruler-number", "ruler-separator", "ruler-tick-minor", "ruler-tick-beat", "ruler-tick-measure", "ruler-text", "ruler-border", "keys-bg", "scrollbar-track", "scrollbar-track-hover", "scrollbar-thumb", "scrollbar-thumb-hover"].map((n) => `--pianoroll-${n}`),
      ...["white", "black"].flatMap((k) => ["highlight", "main", "shadow"].map((p) => `--pianoroll-${k}-row-${p}`)),
      ...["white-start", "white-end", "black-start", "black-end", "border", "label-white", "label-black", "label-c", "hover-white", "hover-black", "active-start", "active-glow", "selection-dot", "in-scale", "out-of-scale"].map((n) => `--theme-key-${n}`),
      ...["label-ink-dark", "label-ink-light", "selected-ink", "selected-mix-base", "border-hover", "border-playing", "shadow-overlay", "inset-highlight", "resize-handle"].map((n) => `--theme-note-${n}`),
      "--theme-selection-bg", "--theme-selection-border", "--theme-scale-lock-row", "--theme-scale-lock-lit", "--theme-surface-secondary", "--overlay-surface", "--overlay-border",
    ];
    for (const n of names) colour(t, n);
    expect(t("--pianoroll-grid-content-bg")).toBe(_look === "dark" ? "#2a323f" : "#eef3f8");
    expect(t("--pianoroll-note-text")).toBe(_look === "dark" ? "#ffffffe6" : "#1e293be6");
    for (const n of ["label-etch", "label-shadow", "selected-shadow", "shadow-default"]) expect(t(`--theme-note-${n}`) === "none" || parseShadows(t(`--theme-note-${n}`)).length > 0, n).toBe(true);
  });

  // A label reads at 4.5:1 against its note, by its letters or by the dark edge drawn round them.
  it.each(STATES)("labels every note %s at 4.5:1 or more", (_name, state) => {
    const short: string[] = [];
    for (const set of tracks.map((tr) => trackColorSet(tr, tracks)))
      for (const band of BANDS) {
        const s = noteStyle(t, set, { passive: false, selected: false, playing: false, hovered: false, band, ...state });
        const ink = parseColour(s.ink!.colour)!;
        const byInk = worst(ink, [s.fillRgba]);
        const halo = s.ink!.halo && parseColour(s.ink!.halo.colour)!;
        const byHalo = halo ? Math.min(worst(halo, [s.fillRgba]), contrast(ink, halo)) : 0;
        if (Math.max(byInk, byHalo) < 4.5) short.push(`${set.color} ${band}: ${byInk.toFixed(2)}${halo ? `, edge ${byHalo.toFixed(2)}` : ""}`);
      }
    expect(short).toEqual([]);
  });

  // A note that can be edited stands out from every row by some part of its outline: its fill,
  // the ring round it, its border or its left edge; a selected note by its ring, which also tells
  // it from a note at rest. (The notes of the other tracks are drawn fainter, as they cannot be
  // touched.)
  it.each(STATES.filter(([n]) => n !== "hovered"))("sets every note %s off the rows at 3:1 or more", (name, state) => {
    const short: string[] = [];
    for (const set of tracks.map((tr) => trackColorSet(tr, tracks)))
      for (const band of BANDS) {
        const s = noteStyle(t, set, { passive: false, selected: false, playing: false, hovered: false, band, ...state });
        const bgs = rows(t);
        const byFill = worst(s.fillRgba, bgs);
        const byRing = s.ringRgba ? worst(s.ringRgba, bgs) : 0;
        const byBorder = worst(parseColour(s.border)!, bgs);
        const byEdge = worst(parseColour(s.edge)!, bgs);
        const need = name === "selected" ? byRing : Math.max(byFill, byRing, byBorder, byEdge);
        if (need < 3) short.push(`${set.color} ${band}: fill ${byFill.toFixed(2)}, ring ${byRing.toFixed(2)}, border ${byBorder.toFixed(2)}, edge ${byEdge.toFixed(2)}`);
      }
    expect(short).toEqual([]);
  });

  it("names the keys, the bars and the lane at 4.5:1 or more", () => {
    const white = [colour(t, "--theme-key-white-start"), colour(t, "--theme-key-white-end")];
    const black = [colour(t, "--theme-key-black-start"), colour(t, "--theme-key-black-end")];
    const ruler = over(colour(t, "--theme-surface-secondary"), colour(t, "--pianoroll-ruler-bg"));
    const found = {
      "white keys": worst(colour(t, "--theme-key-label-white"), white),
      "C keys": worst(colour(t, "--theme-key-label-c"), white),
      "black keys": worst(colour(t, "--theme-key-label-black"), black),
      "bar numbers": worst(colour(t, "--pianoroll-ruler-number"), [ruler]),
      "the lane's label": worst(colour(t, "--pianoroll-ruler-text"), [colour(t, "--pianoroll-keys-bg")]),
      "the hover name": worst(colour(t, "--theme-text-primary"), [colour(t, "--overlay-surface")]),
    };
    expect(Object.entries(found).filter(([, r]) => r < 4.5)).toEqual([]);
  });
});
