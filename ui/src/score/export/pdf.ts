// Score PDF: the engraved drawing on US-letter pages, music glyphs outlined from the Bravura font
// so the file needs no embedded music font, with a title, page breaks between systems and a footer.
import { jsPDF } from "jspdf";
import type { Font } from "opentype.js";
import { svg2pdf } from "svg2pdf.js";
import { appendAll, charCodesText } from "../../music/lists";
import { characters } from "../../text/characters";
import { inStandardFont, TITLE_FONT_FACES, titleRuns, type TitleFont, type TitleFontFace } from "./titleFonts";
import { glyphLookup, subsetTrueType } from "./trueType";

export const PAGE_SIZES = { letter: [612, 792], a4: [595.28, 841.89] } as const;
export const MARGIN = 40;
export const MAX_PAGES = 201;
const TITLE_SIZES = [16, 14, 12, 11];
const SEAL_GAP = 14;
const SVG_NS = "http://www.w3.org/2000/svg";

export interface PdfLogo {
  svg: SVGSVGElement;
  width: number;
  height: number;
  widthPt: number;
}

export interface PdfReport {
  pages: number;
  neededPages: number;
  // Characters of the title that no font holds, printed as STAND_IN.
  titleStandIns?: number;
}

export interface RenderPdfOptions {
  format?: keyof typeof PAGE_SIZES;
  marginPt?: number;
  title?: string;
  subtitle?: string;
  logo?: PdfLogo;
  // The drawing's systems, top to bottom: pages break between them.
  systems?: SystemInk[];
  report?: PdfReport;
  // Told before each page is drawn (1-based), with the page count, and with the count + 1 before
  // the file is put together.
  onPage?: (page: number, pages: number) => void;
  // Gives the bytes of a font file for a title Helvetica cannot print; asked only for such a title.
  loadTitleFont?: (face: TitleFontFace) => Promise<ArrayBuffer>;
}

// A system of the drawing: its top-level element and how far its ink reaches, up and down
// (stems, beams, ledger lines, ties, marks and text included), in drawing units.
export interface SystemInk {
  element?: Element;
  top: number;
  bottom: number;
}

// A page: the stretch of the scaled drawing it shows, and the systems it draws, `first` up to
// before `end`.
export interface PageSlice {
  offset: number;
  height: number;
  first: number;
  end: number;
}

// Lays the scaled drawing's systems out on pages: each page takes as many whole systems as fit,
// from just above the first one's ink (the drawing's top on the first page) to just below the
// last one's, so a page never starts or ends inside a system. A system taller than a page alone
// is shown a page's height at a time. Answers every page the drawing needs.
export function paginate(systems: readonly SystemInk[], total: number, firstAvailable: number, laterAvailable: number): PageSlice[] {
  const list = systems.length ? systems : [{ top: 0, bottom: total }];
  const pages: PageSlice[] = [];
  let offset = 0;
  for (let i = 0; i < list.length; ) {
    const available = pages.length === 0 ? firstAvailable : laterAvailable;
    let end = i;
    while (end < list.length && list[end].bottom - offset <= available + 1e-6) end++;
    if (end === i) {
      // Too tall for a page: a page's height of it, then the rest.
      pages.push({ offset, height: available, first: i, end: i + 1 });
      offset += available;
      if (offset >= list[i].bottom - 1e-6 && ++i < list.length) offset = Math.max(offset, list[i].top);
      continue;
    }
    pages.push({ offset, height: list[end - 1].bottom - offset, first: i, end });
    i = end;
    if (i < list.length) offset = list[i].top;
  }
  return pages.length ? pages : [{ offset: 0, height: 0, first: 0, end: 0 }];
}

const ELLIPSIS = "…";

// Fits a title to the width: the first size that fits, else size 11 shortened with an ellipsis.
export function fitTitle(title: string, maxWidth: number, widthAt: (text: string, size: number) => number): { text: string; size: number } {
  for (const size of TITLE_SIZES) if (widthAt(title, size) <= maxWidth) return { text: title, size };
  const size = TITLE_SIZES[TITLE_SIZES.length - 1];
  // Shortened a whole character at a time: an emoji with its joiners, a letter with its accents.
  const chars = characters(title);
  let kept = chars.length;
  while (kept > 0 && widthAt(chars.slice(0, kept).join("") + ELLIPSIS, size) > maxWidth) kept--;
  return { text: chars.slice(0, kept).join("") + ELLIPSIS, size };
}

// What the PDF library tells of a font it read, as far as the title needs it.
interface FontMetadata {
  cmap: { unicode: { codeMap: Record<number, number> } };
  subset: { encode: (glyphIds: number[], indexToLocFormat: number) => Uint8Array | number[] };
}

// Puts the fonts a text of the title needs beyond Helvetica into the document, after those it
// has (`fonts`, which it adds to): each font that holds one of the characters the fonts before it
// lack, and the first for a character none holds (it prints STAND_IN). Each font is embedded as a
// copy holding only the glyphs used. The library reads a font's character map only below U+10000:
// a character past it is given a private-use code of its own in the font.
async function embedTitleFonts(doc: jsPDF, fonts: TitleFont[], text: string, load: (face: TitleFontFace) => Promise<ArrayBuffer>): Promise<void> {
  const chars = [...new Set(text)];
  const missing = () => chars.filter((c) => !fonts.some((f) => f.holds(c.codePointAt(0)!)));
  for (const face of TITLE_FONT_FACES) {
    const left = missing();
    if (left.length === 0) break;
    if (fonts.some((f) => f.face === face)) continue;
    const bytes = new Uint8Array(await load(face));
    const glyphOf = glyphLookup(bytes);
    if (left.some((c) => glyphOf(c.codePointAt(0)!) > 0)) fonts.push(embedTitleFont(doc, face, bytes, glyphOf));
  }
  const first = TITLE_FONT_FACES[0];
  if (fonts.length === 0 || (titleRuns(text, fonts).standIns > 0 && !fonts.some((f) => f.face === first))) {
    const bytes = new Uint8Array(await load(first));
    fonts.push(embedTitleFont(doc, first, bytes, glyphLookup(bytes)));
  }
}

function embedTitleFont(doc: jsPDF, face: TitleFontFace, bytes: Uint8Array, glyphOf: (codePoint: number) => number): TitleFont {
  doc.addFileToVFS(face.file, charCodesText(bytes));
  doc.addFont(face.file, face.family, face.style, "Identity-H");
  doc.setFont(face.family, face.style);
  const metadata = (doc.getFont() as unknown as { metadata: FontMetadata }).metadata;
  metadata.subset.encode = (glyphIds) => subsetTrueType(bytes, glyphIds);
  const codeMap = metadata.cmap.unicode.codeMap;
  const codes = new Map<number, string>();
  let free = 0xe000;
  return {
    face,
    holds: (cp) => (cp > 0xffff ? glyphOf(cp) : codeMap[cp] ?? 0) > 0,
    printed: (char) => {
      const cp = char.codePointAt(0)!;
      if (cp <= 0xffff) return char;
      let code = codes.get(cp);
      if (code === undefined) {
        while (codeMap[free] !== undefined) free++;
        code = String.fromCharCode(free);
        codeMap[free] = glyphOf(cp);
        codes.set(cp, code);
      }
      return code;
    },
  };
}

// The text as a PDF text string of UTF-16 code units in hexadecimal.
function utf16Hex(text: string): string {
  let hex = "FEFF";
  for (let i = 0; i < text.length; i++) hex += text.charCodeAt(i).toString(16).toUpperCase().padStart(4, "0");
  return hex;
}

export async function renderScorePdf(svg: SVGSVGElement, width: number, height: number, options: RenderPdfOptions = {}): Promise<Blob> {
  const [pageWidth, pageHeight] = PAGE_SIZES[options.format ?? "letter"];
  const margin = options.marginPt ?? MARGIN;
  const doc = new jsPDF({ orientation: "portrait", unit: "pt", format: [pageWidth, pageHeight], compress: true });
  doc.setProperties({ title: options.title || "Lumivox arrangement", creator: "Lumivox" });
  const contentWidth = pageWidth - 2 * margin;
  const scale = contentWidth / width;

  let contentTop = margin;
  const drawTitle = async () => {
    if (!options.title) return;
    const title = options.title;
    if (inStandardFont(title) || !options.loadTitleFont) {
      doc.setFont("helvetica", "bold");
      const fitted = fitTitle(title, contentWidth, (t, size) => (doc.getStringUnitWidth(t) * size) / doc.internal.scaleFactor);
      doc.setFontSize(fitted.size);
      doc.text(fitted.text, pageWidth / 2, margin + 6, { align: "center", baseline: "alphabetic" });
      contentTop = margin + 6 + fitted.size;
    } else {
      // Run by run in the fonts that hold its characters, the whole centred. A run printed by
      // other codes than its characters carries them as its text, for copying and searching.
      const fonts: TitleFont[] = [];
      const files = new Map<string, Promise<ArrayBuffer>>();
      const load = (face: TitleFontFace) => files.get(face.file) ?? files.set(face.file, options.loadTitleFont!(face)).get(face.file)!;
      await embedTitleFonts(doc, fonts, title, load);
      const runsOf = (text: string) => titleRuns(text, fonts);
      const runWidths = (text: string, size: number) =>
        runsOf(text).runs.map((run) => {
          doc.setFont(run.family, run.style);
          return { run, width: (doc.getStringUnitWidth(run.printed) * size) / doc.internal.scaleFactor };
        });
      const widthAt = (text: string, size: number) => runWidths(text, size).reduce((sum, r) => sum + r.width, 0);
      let fitted = fitTitle(title, contentWidth, widthAt);
      // A title cut short ends in an ellipsis, which the fonts of its characters may lack (Droid
      // Sans Fallback has none): it is printed in the first font that holds it.
      const shortened = fitted.text !== title;
      if (shortened && !fonts.some((f) => f.holds(ELLIPSIS.codePointAt(0)!))) {
        await embedTitleFonts(doc, fonts, ELLIPSIS, load);
        fitted = fitTitle(title, contentWidth, widthAt);
      }
      doc.setFontSize(fitted.size);
      const runs = runWidths(fitted.text, fitted.size);
      // Only the title's own characters count, not the ellipsis.
      if (options.report) options.report.titleStandIns = runsOf(shortened ? fitted.text.slice(0, -ELLIPSIS.length) : fitted.text).standIns;
      const write = (doc.internal as unknown as { write: (line: string) => void }).write;
      let x = pageWidth / 2 - runs.reduce((sum, r) => sum + r.width, 0) / 2;
      for (const { run, width } of runs) {
        if (run.printed) {
          const otherCodes = run.printed !== run.text;
          if (otherCodes) write(`/Span <</ActualText <${utf16Hex(run.text)}>>> BDC`);
          doc.setFont(run.family, run.style);
          doc.text(run.printed, x, margin + 6, { baseline: "alphabetic" });
          if (otherCodes) write("EMC");
        }
        x += width;
      }
      contentTop = margin + 6 + fitted.size;
    }
    if (options.subtitle) {
      doc.setFont("helvetica", "normal");
      doc.setFontSize(10);
      doc.text(options.subtitle, pageWidth / 2, contentTop, { align: "center" });
      contentTop += 16;
    }
  };
  await drawTitle();
  const sealHeight = options.logo ? (options.logo.widthPt * options.logo.height) / options.logo.width : 0;
  const contentEnd = options.logo ? pageHeight - SEAL_GAP - sealHeight - SEAL_GAP : pageHeight - margin;
  const systems = options.systems ?? [];
  const scaled = systems.map((s) => ({ top: s.top * scale, bottom: s.bottom * scale }));
  const allPages = paginate(scaled, height * scale, contentEnd - contentTop, contentEnd - margin);
  const pages = allPages.slice(0, MAX_PAGES);
  if (options.report) {
    options.report.pages = pages.length;
    options.report.neededPages = allPages.length;
  }

  const boxes = pages.length > 1 ? topLevelBoxes(svg) : [];
  const systemElements = new Set(systems.map((s) => s.element));
  for (let i = 0; i < pages.length; i++) {
    const page = pages[i];
    if (options.onPage) {
      options.onPage(i + 1, pages.length);
      // A turn for the page, so that it shows how far the PDF has come.
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    if (i > 0) doc.addPage([pageWidth, pageHeight], "portrait");
    const top = i === 0 ? contentTop : margin;
    doc.saveGraphicsState();
    doc.rect(margin, top, contentWidth, contentEnd - top, null);
    doc.clip();
    doc.discardPath();
    const drawn = new Set(systems.slice(page.first, page.end).map((s) => s.element));
    const slice = pages.length > 1 ? sliceCopy(svg, boxes, page.offset / scale, (page.offset + page.height) / scale, (e) => !systemElements.has(e) || drawn.has(e)) : svg;
    try {
      await svg2pdf(slice, doc, { x: margin, y: top - page.offset, width: contentWidth, height: height * scale });
    } finally {
      if (slice !== svg) slice.remove();
    }
    doc.restoreGraphicsState();
    if (options.logo) {
      const sealTop = pageHeight - SEAL_GAP - sealHeight;
      await svg2pdf(options.logo.svg, doc, { x: (pageWidth - options.logo.widthPt) / 2, y: sealTop, width: options.logo.widthPt, height: sealHeight });
    }
    if (pages.length > 1) {
      doc.setFont("helvetica", "normal");
      doc.setFontSize(8);
      doc.setTextColor(120);
      doc.text(`${i + 1} of ${pages.length}`, pageWidth - margin, pageHeight - SEAL_GAP, { align: "right" });
      doc.setTextColor(0);
    }
  }
  if (options.onPage) {
    options.onPage(pages.length + 1, pages.length);
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  return doc.output("blob");
}

// The vertical extent of each top-level element of the drawing (null where it has none), measured
// once for all pages.
function topLevelBoxes(svg: SVGSVGElement): ({ y: number; height: number } | null)[] {
  return [...svg.children].map((child) => {
    const element = child as SVGGraphicsElement;
    if (typeof element.getBBox !== "function") return null;
    try {
      const box = element.getBBox();
      return { y: box.y, height: box.height };
    } catch {
      return null;
    }
  });
}

// A copy of the drawing with the top-level elements a page draws: those `keep` allows that do not
// lie wholly outside [from, to]; only the elements kept are copied.
function sliceCopy(svg: SVGSVGElement, boxes: ({ y: number; height: number } | null)[], from: number, to: number, keep: (element: Element) => boolean): SVGSVGElement {
  const copy = svg.cloneNode(false) as SVGSVGElement;
  [...svg.children].forEach((child, i) => {
    const box = boxes[i];
    if (!keep(child) || (box && (box.y + box.height < from - 2 || box.y > to + 2))) return;
    copy.appendChild(child.cloneNode(true));
  });
  svg.parentNode?.insertBefore(copy, svg.nextSibling);
  return copy;
}

let fontPromise: Promise<Font> | null = null;

export function loadMusicFontFile(url: string): Promise<Font> {
  if (!fontPromise) {
    fontPromise = (async () => {
      const response = await fetch(url);
      if (!response.ok) throw new Error(`music font ${response.status} from ${url}`);
      const { parse } = await import("opentype.js");
      return parse(await response.arrayBuffer());
    })();
    fontPromise.catch(() => {
      fontPromise = null;
    });
  }
  return fontPromise;
}

// The PDF writer reads text sizes in pixels only (a size in points comes out as nothing), and the
// engraver writes its sizes in points: on its text (the tempo mark's number, the bar numbers), on
// the drawing itself, and on every group it draws once the first bar number has set its font. Left
// in points, those groups' size of nothing reaches the bar numbers drawn after them.
export function textSizesInPixels(svg: SVGSVGElement): number {
  let changed = 0;
  for (const element of [svg, ...svg.querySelectorAll("[font-size]")]) {
    const pt = /^\s*([\d.]+)pt\s*$/.exec(element.getAttribute("font-size") ?? "");
    if (!pt) continue;
    element.setAttribute("font-size", `${Math.round(((parseFloat(pt[1]) * 4) / 3) * 1000) / 1000}px`);
    changed++;
  }
  return changed;
}

// Outlines the music text of a drawing, or of one part of it (a system), in document order.
export function outlineMusicText(svg: SVGElement, font: Font, families: string[] = ["Bravura"]) {
  const result = { converted: 0, skipped: 0, fellBack: 0, missing: [] as string[] };
  const view = svg.ownerDocument.defaultView;
  for (const text of [...svg.querySelectorAll("text")]) {
    const family = (view?.getComputedStyle(text).fontFamily || "") + " " + (text.getAttribute("font-family") || "");
    if (!families.some((f) => family.includes(f))) continue;
    const content = text.textContent ?? "";
    if (!content) {
      text.remove();
      continue;
    }
    const size = parseFloat(text.getAttribute("font-size") || view?.getComputedStyle(text).fontSize || "0");
    if (!size) {
      result.skipped++;
      continue;
    }
    const lacking = [...content].filter((ch) => font.charToGlyphIndex(ch) === 0);
    if (lacking.length) {
      result.fellBack++;
      appendAll(result.missing, lacking);
      text.setAttribute("font-family", "Helvetica");
      text.style.fontFamily = "Helvetica";
      if (!text.getAttribute("fill")) text.setAttribute("fill", "#000000");
      continue;
    }
    const x = parseFloat(text.getAttribute("x") || "0");
    const y = parseFloat(text.getAttribute("y") || "0");
    const path = svg.ownerDocument.createElementNS(SVG_NS, "path");
    path.setAttribute("d", font.getPath(content, x, y, size).toPathData(3));
    path.setAttribute("fill", text.getAttribute("fill") || "#000000");
    const transform = text.getAttribute("transform");
    if (transform) path.setAttribute("transform", transform);
    text.replaceWith(path);
    result.converted++;
  }
  return result;
}
