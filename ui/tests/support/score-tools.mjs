// Checks of exported scores with the outside tools: the MusicXML schema through xmllint (offline
// catalog), MuseScore 3's import, and poppler's PDF readers.
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

// The MusicXML 4.0 schema the repository holds (ui/tests/musicxml-schema).
export function schemaDir() {
  return resolve(dirname(fileURLToPath(import.meta.url)), "..", "musicxml-schema");
}

function withFile(name, text, fn) {
  const dir = mkdtempSync(join(tmpdir(), "lumivox-score-"));
  try {
    const path = join(dir, name);
    writeFileSync(path, text);
    return fn(path, dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// xmllint over the files against the MusicXML schema, with the offline catalog.
function validate(paths) {
  const dir = schemaDir();
  const run = spawnSync("xmllint", ["--noout", "--nonet", "--schema", join(dir, "musicxml.xsd"), ...paths], {
    env: { ...process.env, XML_CATALOG_FILES: join(dir, "catalog.xml") },
    encoding: "utf8",
    maxBuffer: 64 * 1024 * 1024,
  });
  if (run.error) throw run.error;
  return run;
}

// Answers null when the file is valid MusicXML 4.0, else xmllint's complaint.
export function schemaErrors(xml) {
  return withFile("score.musicxml", xml, (path) => {
    const run = validate([path]);
    return run.status === 0 ? null : run.stderr.trim();
  });
}

// Validates many files in one xmllint run; answers the complaints of those that fail (none: all valid).
export function schemaErrorsOfFiles(paths) {
  if (!paths.length) return [];
  const run = validate(paths);
  if (run.status === 0) return [];
  return run.stderr.split("\n").filter((l) => l.trim() && !/ validates$/.test(l));
}

// Imports the file into MuseScore 3 and answers the number of notes it read. MuseScore reports a
// rejected file only in its output, so that text is the failure.
export function museScoreNoteCount(xml) {
  return withFile("score.musicxml", xml, (path, dir) => {
    const out = join(dir, "score.mscx");
    const run = spawnSync("mscore3", ["-o", out, path], {
      env: { ...process.env, QT_QPA_PLATFORM: "offscreen", XDG_RUNTIME_DIR: dir, HOME: dir },
      encoding: "utf8",
      timeout: 120000,
    });
    if (run.error) throw run.error;
    const output = `${run.stdout}\n${run.stderr}`;
    if (/not a valid MusicXML file/.test(output)) throw new Error(`MuseScore refused the file: ${output.trim()}`);
    if (/no instrument found/.test(output)) throw new Error(`MuseScore found no instrument: ${output.trim()}`);
    if (!existsSync(out)) throw new Error(`MuseScore wrote nothing: ${output.trim()}`);
    return (readFileSync(out, "utf8").match(/<Note>/g) ?? []).length;
  });
}

export function pdfInfo(pdfPath) {
  const text = execFileSync("pdfinfo", [pdfPath], { encoding: "utf8" });
  const field = (name) => (new RegExp(`^${name}:\\s*(.*)$`, "m").exec(text) ?? [])[1]?.trim();
  return { pages: Number(field("Pages")), pageSize: field("Page size"), title: field("Title"), creator: field("Creator"), text };
}

export function pdfFonts(pdfPath) {
  return execFileSync("pdffonts", [pdfPath], { encoding: "utf8" });
}

export function pdfText(pdfPath) {
  return execFileSync("pdftotext", ["-layout", pdfPath, "-"], { encoding: "utf8" });
}

// Every word on the pages with its height in points, as poppler places it.
export function pdfWords(pdfPath) {
  const html = execFileSync("pdftotext", ["-bbox", pdfPath, "-"], { encoding: "utf8" });
  return html.split("<page ").slice(1).flatMap((onPage, i) =>
    [...onPage.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)].map((m) => ({
      text: m[5],
      page: i + 1,
      height: Number(m[4]) - Number(m[2]),
      box: { xMin: Number(m[1]), yMin: Number(m[2]), xMax: Number(m[3]), yMax: Number(m[4]) },
    })),
  );
}

// The share of dark pixels inside a box (in points) of a page (the first unless told), rendered at
// `dpi` (72 unless told; small text needs more to show its strokes dark).
export function pdfInk(pdfPath, box, page = 1, dpi = 72) {
  const px = (pt) => (pt * dpi) / 72;
  const x = Math.floor(px(box.xMin));
  const y = Math.floor(px(box.yMin));
  const w = Math.max(1, Math.ceil(px(box.xMax)) - x);
  const h = Math.max(1, Math.ceil(px(box.yMax)) - y);
  const pgm = execFileSync("pdftoppm", ["-gray", "-r", String(dpi), "-f", String(page), "-l", String(page), "-x", String(x), "-y", String(y), "-W", String(w), "-H", String(h), pdfPath]);
  // A binary PGM: "P5", the width, the height and the largest value, then one byte a pixel.
  const header = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(pgm.subarray(0, 40).toString("latin1"));
  const pixels = pgm.subarray(header[0].length);
  let dark = 0;
  for (const p of pixels) if (p < 128) dark++;
  return dark / pixels.length;
}

// Renders every page to PNG files in outDir; answers their paths.
export function pdfToPngs(pdfPath, outDir) {
  execFileSync("pdftoppm", ["-png", "-r", "50", pdfPath, join(outDir, "page")]);
  return execFileSync("ls", [outDir], { encoding: "utf8" })
    .split("\n")
    .filter((f) => /^page-\d+\.png$/.test(f))
    .map((f) => join(outDir, f));
}

// How the music lies on each page of a score PDF, read from its pixels (rendered at 100 dpi) in
// the content area, the part of the page between `top` and `bottom` (points) inside the margins:
// the bands of ink that blank rows part, each with the count of staff lines it holds (rows with a
// dark run as long as a bar), and whether ink touches the content area's top or bottom edge, as
// ink cut by a page break does. A page's first band starts at `firstTop` on the first page.
export function pdfPageBands(pdfPath, { pages, top, firstTop = top, bottom, margin = 40 }) {
  const dpi = 100;
  const px = (pt) => Math.round((pt * dpi) / 72);
  const out = [];
  for (let n = 1; n <= pages; n++) {
    const pgm = execFileSync("pdftoppm", ["-gray", "-r", String(dpi), "-f", String(n), "-l", String(n), pdfPath]);
    const header = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(pgm.subarray(0, 40).toString("latin1"));
    const width = Number(header[1]);
    const pixels = pgm.subarray(header[0].length);
    const [left, right] = [px(margin), width - px(margin)];
    const rowInk = (y) => {
      let any = false;
      let run = 0;
      let longest = 0;
      for (let x = left; x < right; x++) {
        const dark = pixels[y * width + x] < 200;
        any ||= dark;
        run = dark ? run + 1 : 0;
        longest = Math.max(longest, run);
      }
      return { any, line: longest >= px(108) };
    };
    const from = px(n === 1 ? firstTop : top);
    const to = px(bottom);
    const bands = [];
    let band = null;
    let inLine = false;
    for (let y = from; y < to; y++) {
      const { any, line } = rowInk(y);
      if (any && !band) bands.push((band = { top: (y * 72) / dpi, bottom: 0, lines: 0 }));
      if (!any) band = null;
      if (band) {
        band.bottom = ((y + 1) * 72) / dpi;
        if (line && !inLine) band.lines++;
      }
      inLine = line;
    }
    out.push({ bands, inkAtTop: rowInk(from).any, inkAtBottom: rowInk(to - 1).any });
  }
  return out;
}

// Each page of a letter-sized score PDF as it holds its systems: the staff lines of each band of
// ink, and whether the page holds whole systems only: no ink where its content area begins or ends
// (40 points from the top, under the title on the first page; above the seal's room at its foot),
// and ten staff lines, a grand staff's, to every system in every band. Ink without staff lines
// standing within 12 points of a system's band (the tempo mark, a fermata or a beam over the
// staves, a slur under them) is counted with that system.
export function scorePages(pdfPath, pages) {
  return pdfPageBands(pdfPath, { pages, top: 40, firstTop: 62, bottom: 713.78 }).map((p, i) => {
    const near = (a, b) => a && b && b.lines > 0 && Math.max(b.top - a.bottom, a.top - b.bottom) < 12;
    const lines = p.bands.filter((b, k) => b.lines > 0 || !(near(b, p.bands[k + 1]) || near(b, p.bands[k - 1]))).map((b) => b.lines);
    const whole = !p.inkAtTop && !p.inkAtBottom && lines.length > 0 && lines.every((n) => n > 0 && n % 10 === 0);
    return { page: i + 1, lines, inkAtTop: p.inkAtTop, inkAtBottom: p.inkAtBottom, whole };
  });
}
