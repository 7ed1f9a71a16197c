// Score export: MusicXML text or a PDF of the engraved score, with the warnings gathered on the way.
import bravuraUrl from "@vexflow-fonts/bravura/bravura.otf?url";
import dejaVuSansBoldUrl from "@debian-fonts/fonts/truetype/dejavu/DejaVuSans-Bold.ttf?url";
import droidSansFallbackUrl from "@debian-fonts/fonts-droid-fallback/truetype/DroidSansFallback.ttf?url";
import symbolaUrl from "@debian-fonts/fonts/truetype/ancient-scripts/Symbola_hint.ttf?url";
import sealSvg from "./lumivox-studio-seal.svg?raw";
import type { NotationKey } from "../../music";
import type { EngraveWarning, ScoreNote } from "../types";
import { MUSICXML_MIME, writeMusicXml } from "./musicxml";
import type { PdfReport, SystemInk } from "./pdf";
import type { TitleFontFace } from "./titleFonts";

export interface ScoreInput {
  voices: ScoreNote[][];
  meter?: string;
  key?: NotationKey;
  title?: string;
  subtitle?: string;
  tempo?: number;
}

export interface ScoreExport {
  bytes: Uint8Array;
  extension: "musicxml" | "pdf";
  mimeType: string;
  warnings: EngraveWarning[];
  noteCount: number;
  // Characters of the PDF's title that no font holds, printed as a stand-in.
  titleStandIns?: number;
}

export const SEAL_SIZE = { width: 372.24, height: 166.902, widthPt: 112 };

// What a PDF under way tells its maker: the bars engraved, the glyphs outlined, the pages drawn,
// the file written.
export type ExportProgress = { bars: number; barCount: number } | { stage: "glyphs" | "file" } | { page: number; pages: number };

const TITLE_FONT_URLS: Record<string, string> = {
  "DejaVuSans-Bold.ttf": dejaVuSansBoldUrl,
  "DroidSansFallback.ttf": droidSansFallbackUrl,
  "Symbola_hint.ttf": symbolaUrl,
};
const titleFonts = new Map<string, Promise<ArrayBuffer>>();

// A title font's bytes, fetched once and shared; a failed fetch is forgotten, so the next export
// tries again.
function loadTitleFont(face: TitleFontFace): Promise<ArrayBuffer> {
  let bytes = titleFonts.get(face.file);
  if (!bytes) {
    const url = TITLE_FONT_URLS[face.file];
    bytes = fetch(url).then((response) => {
      if (!response.ok) throw new Error(`title font ${response.status} from ${url}`);
      return response.arrayBuffer();
    });
    titleFonts.set(face.file, bytes);
    bytes.catch(() => titleFonts.delete(face.file));
  }
  return bytes;
}

// Room kept around a system's ink where a page breaks, for the strokes' width beyond their paths.
const INK_ROOM = 3;

// How far each system's ink reaches, as drawn: what hangs below the bass staff (stems, beams,
// ledger lines, ties, marks) and what stands above the treble staff, so that pages break between
// systems whatever their notes.
function systemInk(svg: SVGSVGElement): SystemInk[] {
  const systems: SystemInk[] = [];
  for (const element of svg.querySelectorAll(":scope > g.vf-lv-system")) {
    const box = (element as SVGGraphicsElement).getBBox();
    if (box.width === 0 && box.height === 0) continue;
    systems.push({ element, top: box.y - INK_ROOM, bottom: box.y + box.height + INK_ROOM });
  }
  return systems;
}

// A turn for the page, so that what was told shows before the next long step.
const pageTurn = () => new Promise((resolve) => setTimeout(resolve, 0));

export async function exportScore(format: "musicxml" | "pdf", input: ScoreInput, onProgress?: (progress: ExportProgress) => void): Promise<ScoreExport> {
  if (format === "musicxml") {
    const report = { warnings: [] as EngraveWarning[], noteCount: 0 };
    const text = writeMusicXml(input.voices, { meter: input.meter, key: input.key, title: input.title, tempo: input.tempo, report });
    return { bytes: new TextEncoder().encode(text), extension: "musicxml", mimeType: MUSICXML_MIME, warnings: report.warnings, noteCount: report.noteCount };
  }
  const [{ engraveScoreInSlices }, { ensureMusicFonts, removeHitTargets }, pdf] = await Promise.all([
    import("../engrave"),
    import("../fonts"),
    import("./pdf"),
  ]);
  const container = document.createElement("div");
  container.setAttribute("aria-hidden", "true");
  Object.assign(container.style, { position: "absolute", left: "-10000px", top: "0", width: "1400px" });
  document.body.appendChild(container);
  try {
    await ensureMusicFonts();
    // Engraved in slices, so the page stays responsive and can say how far the PDF has come.
    // The drawing is off screen: its systems stay hidden until it is whole, so the page need not lay it out meanwhile.
    const result = await engraveScoreInSlices(container, input.voices, { meter: input.meter, key: input.key, tempo: input.tempo, hideBelow: 0 }, { onProgress });
    if (!result?.svg) throw new Error("The score could not be drawn.");
    onProgress?.({ stage: "glyphs" });
    await pageTurn();
    removeHitTargets(result.svg);
    const font = await pdf.loadMusicFontFile(bravuraUrl);
    // System by system, with a turn for the page now and then: a long score holds many thousand glyphs.
    const parts = [...result.svg.children].filter((c): c is SVGElement => c instanceof SVGElement);
    let turnAt = performance.now() + 50;
    for (const part of parts) {
      pdf.outlineMusicText(part, font);
      if (performance.now() > turnAt) {
        await pageTurn();
        turnAt = performance.now() + 50;
      }
    }
    // Whatever music text lies outside the systems.
    pdf.outlineMusicText(result.svg, font);
    // The PDF knows the standard fonts only; the remaining text (tempo, bar numbers) takes Helvetica.
    result.svg.querySelectorAll("text").forEach((t) => {
      t.setAttribute("font-family", "Helvetica");
      t.style.fontFamily = "Helvetica";
    });
    pdf.textSizesInPixels(result.svg);
    const holder = document.createElement("div");
    holder.innerHTML = sealSvg;
    container.appendChild(holder);
    const seal = holder.querySelector("svg") as SVGSVGElement;
    const systems = systemInk(result.svg);
    const report: PdfReport = { pages: 0, neededPages: 0 };
    const blob = await pdf.renderScorePdf(result.svg, result.width, result.height, {
      format: "letter",
      title: input.title,
      subtitle: input.subtitle,
      logo: { svg: seal, ...SEAL_SIZE },
      systems,
      report,
      loadTitleFont,
      onPage: onProgress && ((page, pages) => onProgress(page > pages ? { stage: "file" } : { page, pages })),
    });
    const warnings = [...result.warnings];
    if (report.neededPages > report.pages) {
      warnings.push({
        bar: result.barCount - 1,
        startBeat: 0,
        reason: `the score needs ${report.neededPages} pages; the PDF holds the first ${report.pages}`,
      });
    }
    return {
      bytes: new Uint8Array(await blob.arrayBuffer()),
      extension: "pdf",
      mimeType: "application/pdf",
      warnings,
      noteCount: result.noteCount,
      ...(report.titleStandIns ? { titleStandIns: report.titleStandIns } : {}),
    };
  } finally {
    container.remove();
  }
}
