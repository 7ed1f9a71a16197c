import { afterEach, describe, expect, it, vi } from "vitest";
import type { Font } from "opentype.js";
import { loadMusicFontFile, outlineMusicText } from "./pdf";

afterEach(() => vi.unstubAllGlobals());

const SVG = "http://www.w3.org/2000/svg";
function svgWith(texts: { text: string; family: string; size?: string; fill?: string }[]) {
  const svg = document.createElementNS(SVG, "svg") as SVGSVGElement;
  for (const t of texts) {
    const el = document.createElementNS(SVG, "text");
    el.textContent = t.text;
    el.setAttribute("font-family", t.family);
    el.setAttribute("x", "10");
    el.setAttribute("y", "20");
    if (t.size !== undefined) el.setAttribute("font-size", t.size);
    if (t.fill) el.setAttribute("fill", t.fill);
    svg.appendChild(el);
  }
  document.body.appendChild(svg);
  return svg;
}

const font = {
  charToGlyphIndex: (ch: string) => (ch === "\ue0a4" ? 12 : 0),
  getPath: (_text: string, x: number, y: number, size: number) => ({ toPathData: (d: number) => `M${x} ${y}h${size.toFixed(d)}` }),
} as unknown as Font;

describe("music text outlines", () => {
  it("turns music glyphs into paths, keeps other text, and draws unknown characters in Helvetica", () => {
    const svg = svgWith([
      { text: "\ue0a4", family: "Bravura", size: "30", fill: "#123456" },
      { text: "", family: "Bravura", size: "30" },
      { text: "\ue0a4", family: "Bravura", size: "0" },
      { text: "x", family: "Bravura", size: "30" },
      { text: "96", family: "Academico", size: "12" },
    ]);
    const result = outlineMusicText(svg, font);
    expect(result).toEqual({ converted: 1, skipped: 1, fellBack: 1, missing: ["x"] });
    const path = svg.querySelector("path")!;
    expect(path.getAttribute("d")).toBe("M10 20h30.000");
    expect(path.getAttribute("fill")).toBe("#123456");
    const texts = [...svg.querySelectorAll("text")];
    expect(texts.map((t) => [t.textContent, t.getAttribute("font-family")])).toEqual([
      ["\ue0a4", "Bravura"],
      ["x", "Helvetica"],
      ["96", "Academico"],
    ]);
    svg.remove();
  });

  it("reports a failed font download and tries again next time", async () => {
    const fetchMock = vi.fn().mockResolvedValueOnce({ ok: false, status: 404 });
    vi.stubGlobal("fetch", fetchMock);
    await expect(loadMusicFontFile("/assets/bravura.otf")).rejects.toThrow("music font 404 from /assets/bravura.otf");
    fetchMock.mockResolvedValueOnce({ ok: false, status: 503 });
    await expect(loadMusicFontFile("/assets/bravura.otf")).rejects.toThrow("music font 503 from /assets/bravura.otf");
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });
});
