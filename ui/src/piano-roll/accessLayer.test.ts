// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import type { Note, NoteRef } from "../playback/projectTypes";
import { cellsInView, keyAccessibleName, noteAccessibleName, placeKeysLayer, placeNoteLayer, type CellScene } from "./accessLayer";

const note = (pitch: number, start: number, duration: number): Note => ({ pitch, start, duration, velocity: 0.9 });
const g = { rowHeight: 20, pixelsPerBeat: 40 };

describe("accessible names", () => {
  it.each([
    ["a plain note", noteAccessibleName("C4", note(60, 1, 0.5), false, false), "Note C4 at beat 1.00, duration 0.50 beats"],
    ["a selected note that plays", noteAccessibleName("F#3", note(54, 2.125, 1 / 3), true, true), "Note F#3 at beat 2.13, duration 0.33 beats, selected, playing"],
    ["a key", keyAccessibleName("C4", 60, false, false), "Piano key C4 (pitch 60)"],
    ["a key out of scale", keyAccessibleName("F4", 65, true, false), "Piano key F4 (pitch 65) (out of scale)"],
    ["the root", keyAccessibleName("D4", 62, false, true), "Piano key D4 (pitch 62) (root)"],
  ])("%s", (_name, got, want) => expect(got).toBe(want));
});

describe("the notes in view", () => {
  // A view 10 beats wide from beat 4, rows 60 (top at 960 px) down to 51.
  const scene = (notes: Note[], extra: Partial<CellScene> = {}): CellScene => ({
    g,
    contentWidth: 40 * 16,
    box: { x: 160, y: (108 - 60) * 20, w: 400, h: 200 },
    tracks: [{ id: "m", notes, audible: true }],
    selected: new Set(),
    playingBeat: null,
    playbackStartBeats: null,
    keep: null,
    nameNote: (p) => `P${p}`,
    ...extra,
  });

  it.each([
    ["a note inside", [note(60, 5, 1)], ["m#0"]],
    ["a long note that starts before the view and reaches into it", [note(55, 0, 4.5)], ["m#0"]],
    ["a note that ends where the view starts", [note(55, 3, 1)], []],
    ["a row above the view", [note(61, 5, 1)], []],
    ["a row below the view", [note(50, 5, 1)], []],
    ["a note past the content's edge", [note(55, 16, 1)], []],
    ["a note too short to see still counts at its drawn width", [note(55, 3.9, 0.01)], ["m#0"]],
  ])("%s", (_name, notes, keys) => {
    expect(cellsInView(scene(notes)).map((c) => c.key)).toEqual(keys);
  });

  it("names the notes of tracks outside the scope too, read-only and never selected", () => {
    const cells = cellsInView(
      scene([note(60, 5, 1)], {
        tracks: [
          { id: "m", notes: [note(60, 5, 1)], audible: true, type: "melody" },
          { id: "h", notes: [note(55, 5, 1), note(40, 5, 1)], audible: true, type: "harmony", passive: true },
        ],
        selected: new Set(["m#0", "h#0"]),
      }),
    );
    expect(cells.map((c) => [c.key, c.passive, c.selected, c.trackType, c.label])).toEqual([
      ["m#0", false, true, "melody", "Note P60 at beat 5.00, duration 1.00 beats, selected"],
      ["h#0", true, false, "harmony", "Note P55 at beat 5.00, duration 1.00 beats"],
    ]);
  });

  // The notes found through the index are those a look at every note finds, however the list is
  // ordered and however long its notes; and a frame reads only the notes whose time reaches into
  // view (the index is made once for a list).
  it.each([
    ["a long line in order", 0, false],
    ["a shuffled list", 1, false],
    ["a list with a note held from its first beat to past the view", 2, true],
  ])("%s: the same notes as a look at every note, reading only those near the view", (_name, seed, held) => {
    let x = seed * 7919 + 17;
    const random = () => ((x = (x * 48271) % 2147483647) / 2147483647);
    const notes = Array.from({ length: 10000 }, (_, i) => note(40 + Math.floor(random() * 40), i * 0.5 + (seed ? random() * 3 : 0), 0.25 + random() * 2));
    if (seed) notes.sort(() => random() - 0.5);
    if (held) notes[3] = note(55, 0, 4000);
    const box = { x: 40 * 2000, y: (108 - 70) * 20, w: 400, h: 400 };
    const everyNote = (ns: Note[]) =>
      ns.flatMap((n, i) => {
        const x0 = n.start * 40;
        const w = Math.max(0.125, n.duration) * 40;
        const y0 = (108 - n.pitch) * 20;
        return x0 < box.x + box.w && x0 + w > box.x && y0 < box.y + box.h && y0 + 18 > box.y ? [`m#${i}`] : [];
      });
    const look = (ns: Note[]) => cellsInView(scene(ns, { contentWidth: 40 * 6000, box, tracks: [{ id: "m", notes: ns, audible: true }] })).map((c) => c.key);
    expect(look(notes)).toEqual(everyNote(notes));
    let reads = 0;
    const counted = new Proxy(notes, { get: (t, k, r) => (typeof k === "string" && /^\d+$/.test(k) && reads++, Reflect.get(t, k, r)) });
    look(counted);
    reads = 0;
    const found = look(counted).length;
    expect(found).toBeGreaterThan(0);
    expect(reads).toBeLessThan(held ? 60 : 40);
  });

  it("keeps the note that has the focus though it left the view, and marks selected and playing notes", () => {
    const notes = [note(60, 5, 1), note(72, 0, 1), note(58, 6, 2)];
    const cells = cellsInView(scene(notes, { keep: "m#1", selected: new Set(["m#1", "m#2"]), playingBeat: 6.5 }));
    expect(cells.map((c) => [c.key, c.selected, c.playing])).toEqual([
      ["m#0", false, false],
      ["m#1", true, false],
      ["m#2", true, true],
    ]);
    expect(cells[2].label).toBe("Note P58 at beat 6.00, duration 2.00 beats, selected, playing");
  });
});

describe("the layer's elements and the focus", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  function setup() {
    const surface = document.createElement("div");
    surface.tabIndex = 0;
    const layer = document.createElement("div");
    surface.appendChild(layer);
    document.body.appendChild(surface);
    const notes = [note(60, 1, 1), note(62, 2, 1), note(60, 0, 1)];
    const place = (selection: NoteRef[], lastStepped: NoteRef | null = null) => {
      const selected = new Set(selection.map((r) => `${r.trackId}#${r.index}`));
      const cells = cellsInView({
        g,
        contentWidth: 1000,
        box: { x: 0, y: 0, w: 1000, h: 85 * 20 },
        tracks: [{ id: "m", notes, audible: true }],
        selected,
        playingBeat: null,
        playbackStartBeats: null,
        keep: null,
        nameNote: String,
      });
      placeNoteLayer(layer, surface, cells, { left: 10, top: 20 }, selection, lastStepped);
    };
    const focused = () => (document.activeElement as HTMLElement | null)?.getAttribute("aria-label") ?? document.activeElement?.tagName;
    return { surface, layer, place, focused };
  }

  it("shows a passive track's notes read-only, and editable once the track joins the scope", () => {
    const { surface, layer } = setup();
    const harmony = [note(57, 1, 1)];
    const place = (passive: boolean) =>
      placeNoteLayer(
        layer,
        surface,
        cellsInView({
          g,
          contentWidth: 1000,
          box: { x: 0, y: 0, w: 1000, h: 85 * 20 },
          tracks: [{ id: "h", notes: harmony, audible: true, type: "harmony", passive }],
          selected: new Set(["h#0"]),
          playingBeat: null,
          playbackStartBeats: null,
          keep: null,
          nameNote: String,
        }),
        { left: 0, top: 0 },
        [{ trackId: "h", index: 0 }],
        null,
      );
    const cell = () => {
      const el = layer.querySelector<HTMLElement>("[role=gridcell]")!;
      return [el.className, el.getAttribute("aria-label"), el.getAttribute("aria-readonly"), el.getAttribute("aria-selected"), el.getAttribute("tabindex"), el.dataset.trackId, el.dataset.trackType ?? null];
    };
    place(true);
    expect(cell()).toEqual(["prv-note-passive", "Note 57 at beat 1.00, duration 1.00 beats", "true", null, null, "h", "harmony"]);
    place(false);
    expect(cell()).toEqual(["prv-note", "Note 57 at beat 1.00, duration 1.00 beats, selected", null, "true", "0", "h", null]);
    place(true);
    expect(cell()).toEqual(["prv-note-passive", "Note 57 at beat 1.00, duration 1.00 beats", "true", null, null, "h", "harmony"]);
  });

  it("puts each pitch's notes in a row, in time order, rows from the highest pitch down", () => {
    const { layer, place } = setup();
    place([]);
    const rows = [...layer.children].map((row) => [row.getAttribute("aria-rowindex"), [...row.children].map((c) => (c as HTMLElement).dataset.noteIndex)]);
    expect(rows).toEqual([
      ["47", ["1"]],
      ["49", ["2", "0"]],
    ]);
    expect(layer.style.transform).toBe("translate(-10px, -20px)");
  });

  it("takes the focus to a new selection's lead note only while the focus is in the grid, and back to the grid when it clears", () => {
    const { surface, place, focused } = setup();
    const m = (index: number) => ({ trackId: "m", index });
    place([m(0)]);
    expect(focused()).toBe("BODY");
    surface.focus();
    const two = [m(0), m(1)];
    place(two);
    expect(focused()).toBe("Note 62 at beat 2.00, duration 1.00 beats, selected");
    // A frame drawn with the same selection moves nothing; a new one leads with the stepped note.
    place(two, m(0));
    expect(focused()).toBe("Note 62 at beat 2.00, duration 1.00 beats, selected");
    place([m(1), m(0)], m(0));
    expect(focused()).toBe("Note 60 at beat 1.00, duration 1.00 beats, selected");
    const focusable = () => [...document.querySelectorAll<HTMLElement>("[role=gridcell][tabindex='0']")].map((c) => c.dataset.noteIndex).sort();
    expect(focusable()).toEqual(["0", "1"]);
    place([]);
    expect([focused(), focusable()]).toEqual(["DIV", []]);
    expect(document.activeElement).toBe(surface);
  });
});

describe("the keys", () => {
  it("names all 85 keys and marks the scale's keys and the root", () => {
    const layer = document.createElement("div");
    const scene = {
      g,
      scrollTop: 100,
      lock: new Set([2, 4, 6, 7, 9, 11, 1]),
      tonic: 2,
      hovered: null,
      pressed: null,
      withSelection: new Set([62]),
      sounding: new Map(),
      nameNote: (p: number) => `P${p}`,
    };
    placeKeysLayer(layer, scene, null);
    const key = (p: number) => layer.querySelector<HTMLElement>(`[data-pitch="${p}"]`)!;
    expect(layer.childElementCount).toBe(85);
    expect([key(62).getAttribute("aria-label"), key(62).className]).toEqual(["Piano key P62 (pitch 62) (root)", "cs-key-white cs-key-has-selection cs-key-in-scale cs-key-root"]);
    expect([key(65).getAttribute("aria-label"), key(65).getAttribute("aria-disabled")]).toEqual(["Piano key P65 (pitch 65) (out of scale)", "true"]);
    expect([key(108).style.top, key(24).style.top, layer.style.transform]).toEqual(["0px", `${84 * 20}px`, "translateY(-100px)"]);
    // Without scale lock nothing is out of scale and no key is the root.
    placeKeysLayer(layer, { ...scene, lock: null }, null);
    expect([key(62).getAttribute("aria-label"), key(65).hasAttribute("aria-disabled")]).toEqual(["Piano key P62 (pitch 62)", false]);
  });
});
