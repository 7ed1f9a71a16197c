import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { pdfFonts, pdfInfo, pdfInk, pdfText, pdfWords } from "../../../tests/support/score-tools.mjs";
import { fitTitle, MAX_PAGES, paginate, renderScorePdf, textSizesInPixels, type PdfReport } from "./pdf";
import type { TitleFontFace } from "./titleFonts";

const work = mkdtempSync(join(tmpdir(), "lumivox-pdf-test-"));
afterAll(() => rmSync(work, { recursive: true, force: true }));

// A drawing of `systems` grey bands, 223 units apart as the engraver places systems.
function drawing(systems: number): { svg: SVGSVGElement; height: number; bottoms: number[] } {
  const height = 70 + systems * 223;
  const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  svg.setAttribute("width", "1080");
  svg.setAttribute("height", String(height));
  const bottoms: number[] = [];
  for (let i = 0; i < systems; i++) {
    const rect = document.createElementNS("http://www.w3.org/2000/svg", "rect");
    rect.setAttribute("x", "20");
    rect.setAttribute("y", String(60 + i * 223));
    rect.setAttribute("width", "1040");
    rect.setAttribute("height", "135");
    rect.setAttribute("fill", "#888888");
    svg.appendChild(rect);
    bottoms.push(60 + i * 223 + 135 + 14);
  }
  document.body.appendChild(svg);
  return { svg, height, bottoms };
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
  it("cuts pages at the system bottoms that fit", () => {
    expect(paginate([100, 200, 300], 350, 250, 300)).toEqual([
      { offset: 0, height: 200 },
      { offset: 200, height: 150 },
    ]);
    expect(paginate([], 500, 200, 200).map((p) => p.height)).toEqual([200, 200, 100]);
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
    const { svg, height, bottoms } = drawing(2);
    const path = await writePdf("one.pdf", await renderScorePdf(svg, 1080, height, { title: "One page", systemBottoms: bottoms }));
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
    const { svg, height, bottoms } = drawing(1);
    const report: PdfReport = { pages: 0, neededPages: 0 };
    const path = await writePdf(name, await renderScorePdf(svg, 1080, height, {
      title, systemBottoms: bottoms, report, loadTitleFont: (face) => (asked.push(face.family), loadTitleFont(face)),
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
    const { svg, height, bottoms } = drawing(14);
    const report = { pages: 0, neededPages: 0 };
    const path = await writePdf("three.pdf", await renderScorePdf(svg, 1080, height, { title: "Three pages", systemBottoms: bottoms, report }));
    const text = pdfText(path);
    expect(report).toEqual({ pages: 3, neededPages: 3 });
    expect(pdfInfo(path).pages).toBe(3);
    for (const n of [1, 2, 3]) expect(text).toContain(`${n} of 3`);
  });

  it("says how many pages a score needs when it is longer than the PDF can hold", async () => {
    const cuts = Array.from({ length: 300 }, (_x, i) => (i + 1) * 600);
    expect(paginate(cuts, 300 * 600, 650, 700).length).toBe(300);
    expect(MAX_PAGES).toBe(201);
  });

  it("writes the engraver's text, sized in points, at its size", async () => {
    const { svg, height, bottoms } = drawing(1);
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
    const path = await writePdf("tempo.pdf", await renderScorePdf(svg, 1080, height, { title: "Tempo", systemBottoms: bottoms }));
    // jsdom measures no text, so poppler reads the two as one word; its height is the point.
    const tempo = pdfWords(path).find((w) => w.text.includes("100"));
    expect(tempo?.text).toBe("=100");
    expect(tempo!.height).toBeGreaterThan(10);
  });
});
