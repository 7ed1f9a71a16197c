import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { pdfFonts, pdfInfo, pdfInk, pdfText, pdfWords } from "../../../tests/support/score-tools.mjs";
import { fitTitle, MAX_PAGES, paginate, renderScorePdf, textSizesInPixels, type PdfReport, type SystemInk } from "./pdf";
import type { TitleFontFace } from "./titleFonts";

const work = mkdtempSync(join(tmpdir(), "lumivox-pdf-test-"));
afterAll(() => rmSync(work, { recursive: true, force: true }));

const SVG_NS = "http://www.w3.org/2000/svg";

// A drawing of `count` systems, 223 units apart as the engraver places them: each a group of a
// grey band and a stem hanging 60 units below it.
function drawing(count: number): { svg: SVGSVGElement; height: number; systems: SystemInk[] } {
  const height = 70 + count * 223;
  const svg = document.createElementNS(SVG_NS, "svg");
  svg.setAttribute("width", "1080");
  svg.setAttribute("height", String(height));
  const systems: SystemInk[] = [];
  const add = (parent: Element, name: string, attributes: Record<string, string>) => {
    const element = document.createElementNS(SVG_NS, name);
    Object.entries(attributes).forEach(([k, v]) => element.setAttribute(k, v));
    parent.appendChild(element);
  };
  for (let i = 0; i < count; i++) {
    const y = 60 + i * 223;
    const group = document.createElementNS(SVG_NS, "g");
    add(group, "rect", { x: "20", y: String(y), width: "1040", height: "135", fill: "#888888" });
    add(group, "rect", { x: "500", y: String(y + 135), width: "4", height: "60", fill: "#000000" });
    svg.appendChild(group);
    systems.push({ element: group, top: y - 3, bottom: y + 198 });
  }
  document.body.appendChild(svg);
  return { svg, height, systems };
}

async function writePdf(name: string, blob: Blob): Promise<string> {
  const path = join(work, name);
  // jsdom's Blob has no arrayBuffer(); read it the old way.
  const bytes = await new Promise<ArrayBuffer>((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.readAsArrayBuffer(blob);
  });
  writeFileSync(path, new Uint8Array(bytes));
  return path;
}

describe("PDF pages", () => {
  const ink = (...extents: [number, number][]) => extents.map(([top, bottom]) => ({ top, bottom }));
  it.each([
    ["whole systems, the next page from the next one's ink", ink([10, 90], [110, 190], [210, 290]), 300, 200, 250, [[0, 190, 0, 2], [210, 80, 2, 3]]],
    ["a first page shorter than the others", ink([10, 90], [110, 190], [210, 290]), 300, 100, 190, [[0, 90, 0, 1], [110, 180, 1, 3]]],
    // Ink that hangs into the next system's room: each page still takes whole systems.
    ["systems whose ink overlaps", ink([10, 130], [100, 230], [200, 330]), 340, 200, 200, [[0, 130, 0, 1], [100, 130, 1, 2], [200, 130, 2, 3]]],
    ["a system taller than a page, a page's height at a time", ink([10, 90], [100, 400], [410, 450]), 460, 150, 150, [[0, 90, 0, 1], [100, 150, 1, 2], [250, 150, 1, 2], [410, 40, 2, 3]]],
    ["a drawing without systems, at the pages' height", [], 500, 200, 200, [[0, 200, 0, 1], [200, 200, 0, 1], [400, 100, 0, 1]]],
  ] as const)("lays out pages: %s", (_name, systems, total, first, later, pages) => {
    expect(paginate(systems, total, first, later).map((p) => [p.offset, p.height, p.first, p.end])).toEqual(pages);
  });

  it("fits a title by size, or shortens it at 11 points", () => {
    const width = (text: string, size: number) => text.length * size * 0.5;
    expect(fitTitle("Short", 532, width)).toEqual({ text: "Short", size: 16 });
    const long = fitTitle("x".repeat(200), 532, width);
    expect(long.size).toBe(11);
    expect(long.text.endsWith("…")).toBe(true);
    expect(width(long.text, 11)).toBeLessThanOrEqual(532);
  });

  it("writes a one-page score without page numbers and letter-sized pages with its title", async () => {
    const { svg, height, systems } = drawing(2);
    const path = await writePdf("one.pdf", await renderScorePdf(svg, 1080, height, { title: "One page", systems }));
    const info = pdfInfo(path);
    expect(info.pages).toBe(1);
    expect(info.pageSize).toMatch(/^612 x 792 pts/);
    expect(info.title).toBe("One page");
    expect(info.creator).toBe("Lumivox");
    expect(pdfText(path)).not.toMatch(/\d of \d/);
  });

  // The title fonts as the build takes them, from Debian's packages.
  const fontFiles: Record<string, string> = {
    "DejaVuSans-Bold.ttf": "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "DroidSansFallback.ttf": "/usr/share/fonts-droid-fallback/truetype/DroidSansFallback.ttf",
    "Symbola_hint.ttf": "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf",
  };
  const loadTitleFont = async (face: TitleFontFace) => {
    const bytes = readFileSync(fontFiles[face.file]);
    return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
  };
  const titled = async (name: string, title: string, asked: string[] = []) => {
    const { svg, height, systems } = drawing(1);
    const report: PdfReport = { pages: 0, neededPages: 0 };
    const path = await writePdf(name, await renderScorePdf(svg, 1080, height, {
      title, systems, report, loadTitleFont: (face) => (asked.push(face.family), loadTitleFont(face)),
    }));
    const embedded = pdfFonts(path).split("\n").filter((l) => / yes /.test(l)).map((l) => l.split(/\s{2,}/)[0]);
    return { path, report, embedded };
  };
  const [dejaVu, droid, symbola] = ["DejaVu Sans", "Droid Sans Fallback", "Symbola"];
  it.each([
    ["Калинка 雪", "Калинка 雪", [dejaVu, droid], [dejaVu, droid]],
    ["Reel lång ♪", "Reel lång ♪", [dejaVu], [dejaVu]],
    ["Ωμέγα 한글 ひらがな", "Ωμέγα 한글 ひらがな", [dejaVu, droid], [dejaVu, droid]],
    ["Nocturne in E♭ major, " + "雪".repeat(60), "Nocturne in E♭ major, " + "雪".repeat(34) + "…", [dejaVu, droid], [dejaVu, droid]],
    ["Reel lång", "Reel lång", [], []],
    // Emoji and musical symbols past U+FFFF, in Symbola; a font that holds none of them is not embedded.
    ["Reel 🎻🎶 for two", "Reel 🎻🎶 for two", [dejaVu, symbola], [dejaVu, droid, symbola]],
    ["𝄞 Air", "𝄞 Air", [dejaVu, symbola], [dejaVu, droid, symbola]],
    ["a".repeat(63) + "😀", "a".repeat(63) + "😀", [dejaVu], [dejaVu]],
    ["雪", "雪", [droid], [dejaVu, droid]],
    // Droid Sans Fallback holds no ellipsis: a CJK title cut short ends in DejaVu Sans's.
    ["雪".repeat(50), "雪".repeat(47) + "…", [droid, dejaVu], [dejaVu, droid]],
    ["Reel ".repeat(39) + "Reel", "Reel ".repeat(19) + "Reel…", [], []],
  ])("prints the title %j as written, in the fonts that hold it", async (title, printed, embedded, asked) => {
    const loaded: string[] = [];
    const pdf = await titled("title.pdf", title, loaded);
    expect(pdfText(pdf.path).trim()).toBe(printed);
    expect(pdfInfo(pdf.path).title).toBe(title);
    expect([pdf.embedded, loaded, pdf.report.titleStandIns ?? 0]).toEqual([embedded, asked, 0]);
  });

  it("draws the emoji where they stand, and prints a character no font holds as a box", async () => {
    const reel = await titled("reel.pdf", "Reel 🎻🎶 for two");
    const emoji = pdfWords(reel.path).find((w) => w.text === "🎻🎶");
    expect(emoji!.box.xMax - emoji!.box.xMin).toBeGreaterThan(16);
    expect(pdfInk(reel.path, emoji!.box)).toBeGreaterThan(0.05);
    // 🫠 came after Symbola was made; the box stands in, and the text still reads 🫠.
    const melt = await titled("melt.pdf", "Melt 🫠 down");
    expect([pdfText(melt.path).trim(), melt.report.titleStandIns, melt.embedded]).toEqual(["Melt 🫠 down", 1, [dejaVu]]);
    const box = pdfWords(melt.path).find((w) => w.text === "🫠")!.box;
    expect(pdfInk(melt.path, box)).toBeGreaterThan(0.05);
    // A variation selector that no font holds shows nothing and stands in for nothing.
    const selected = await titled("selected.pdf", "雪\u{e0100}");
    expect([selected.report.titleStandIns, selected.embedded]).toEqual([0, [droid]]);
  });

  it("embeds only the glyphs a title uses", async () => {
    const plain = statSync((await titled("plain.pdf", "Z")).path).size;
    for (const title of ["Ж", "雪", "🎻"]) {
      const added = statSync((await titled("one.pdf", title)).path).size - plain;
      expect([title, added < 16000]).toEqual([title, true]);
    }
  });

  it("numbers the pages of a longer score", async () => {
    const { svg, height, systems } = drawing(14);
    const report = { pages: 0, neededPages: 0 };
    const path = await writePdf("three.pdf", await renderScorePdf(svg, 1080, height, { title: "Three pages", systems, report }));
    const text = pdfText(path);
    expect(report).toEqual({ pages: 3, neededPages: 3 });
    expect(pdfInfo(path).pages).toBe(3);
    for (const n of [1, 2, 3]) expect(text).toContain(`${n} of 3`);
  });

  it("says how many pages a score needs when it is longer than the PDF can hold", async () => {
    const systems = Array.from({ length: 300 }, (_x, i) => ({ top: i * 600 + 10, bottom: (i + 1) * 600 }));
    expect(paginate(systems, 300 * 600, 650, 700).length).toBe(300);
    expect(MAX_PAGES).toBe(201);
  });

  it("writes the engraver's text, sized in points, at its size", async () => {
    const { svg, height, systems } = drawing(1);
    (SVGElement.prototype as unknown as { getBBox(): DOMRect }).getBBox ??= () => ({ x: 0, y: 0, width: 0, height: 0 }) as DOMRect;
    HTMLCanvasElement.prototype.getContext = (() => null) as never;
    for (const [x, content] of [[40, "="], [52, "100"]] as const) {
      const text = document.createElementNS("http://www.w3.org/2000/svg", "text");
      Object.entries({ x: String(x), y: "40", "font-size": "14pt", "font-family": "Helvetica" }).forEach(([k, v]) => text.setAttribute(k, v));
      text.textContent = content;
      svg.appendChild(text);
    }
    expect(textSizesInPixels(svg)).toBe(2);
    expect(svg.querySelector("text")!.getAttribute("font-size")).toBe("18.667px");
    const path = await writePdf("tempo.pdf", await renderScorePdf(svg, 1080, height, { title: "Tempo", systems }));
    // jsdom measures no text, so poppler reads the two as one word; its height is the point.
    const tempo = pdfWords(path).find((w) => w.text.includes("100"));
    expect(tempo?.text).toBe("=100");
    expect(tempo!.height).toBeGreaterThan(10);
  });
});
