export function schemaDir(): string;
export function schemaErrors(xml: string): string | null;
export function schemaErrorsOfFiles(paths: string[]): string[];
export function museScoreNoteCount(xml: string): number;
export function pdfInfo(pdfPath: string): { pages: number; pageSize?: string; title?: string; creator?: string; text: string };
export function pdfFonts(pdfPath: string): string;
export function pdfText(pdfPath: string): string;
export interface PdfBox {
  xMin: number;
  yMin: number;
  xMax: number;
  yMax: number;
}
export function pdfWords(pdfPath: string): { text: string; page: number; height: number; box: PdfBox }[];
export function pdfInk(pdfPath: string, box: PdfBox, page?: number, dpi?: number): number;
export function pdfToPngs(pdfPath: string, outDir: string): string[];
export interface PageBands {
  bands: { top: number; bottom: number; lines: number }[];
  inkAtTop: boolean;
  inkAtBottom: boolean;
}
export function pdfPageBands(pdfPath: string, area: { pages: number; top: number; firstTop?: number; bottom: number; margin?: number }): PageBands[];
export function scorePages(pdfPath: string, pages: number): { page: number; lines: number[]; inkAtTop: boolean; inkAtBottom: boolean; whole: boolean }[];
