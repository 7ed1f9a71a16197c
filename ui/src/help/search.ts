// Help search: weighted token matches over the articles and the preset descriptions.
import { blockText, PRESET_HELP, PRESET_ORDER, writtenArticles, type HelpArticle } from "./articles";

export interface HelpResult {
  kind: "article" | "preset";
  id: string;
  title: string;
  summary: string;
  targetId: string;
  snippet: string;
  matchedTokens: string[];
  score: number;
  sectionId?: string;
  preset?: string;
}

export function normalise(text: string): string {
  return text.toLowerCase().replace(/[^a-z0-9]+/g, " ").trim();
}

function fieldScore(field: string, token: string, weight: number): number {
  const f = normalise(field);
  if (!f) return 0;
  if (f === token) return 3 * weight;
  if (f.split(" ").includes(token)) return 2 * weight;
  if (f.includes(token)) return weight;
  return 0;
}

function score(fields: [string, number][], tokens: string[]): number {
  let total = 0;
  for (const token of tokens) for (const [field, weight] of fields) total += fieldScore(field, token, weight);
  return total;
}

export function snippetOf(candidates: string[], tokens: string[]): string {
  let best = candidates[0] ?? "";
  let bestCount = -1;
  for (const c of candidates) {
    const n = normalise(c);
    const count = tokens.filter((t) => n.includes(t)).length;
    if (count > bestCount) {
      best = c;
      bestCount = count;
    }
  }
  const text = best.replace(/\s+/g, " ").trim();
  const lower = text.toLowerCase();
  const first = tokens.map((t) => lower.indexOf(t)).filter((i) => i >= 0).sort((x, y) => x - y)[0];
  if (first !== undefined && text.length > 176) {
    const start = Math.max(0, first - 44);
    const end = Math.min(text.length, start + 176);
    return (start > 0 ? "…" : "") + text.slice(start, end) + (end < text.length ? "…" : "");
  }
  return text.length > 176 ? text.slice(0, 175) + "…" : text;
}

const matched = (text: string, tokens: string[]) => {
  const n = normalise(text);
  return [...new Set(tokens.filter((t) => n.includes(t)))];
};

export function searchHelp(query: string): HelpResult[] {
  const q = normalise(query);
  if (!q) return [];
  const tokens = q.split(" ");
  const results: HelpResult[] = [];
  for (const article of writtenArticles()) {
    if (article.id.startsWith("preset-")) continue;
    const body = article.blocks.flatMap(blockText).join(" ");
    const s = score([[article.title, 8], [article.summary, 4], [article.keywords.join(" "), 6], [body, 1]], tokens);
    if (s <= 0) continue;
    results.push({
      kind: "article",
      id: article.id,
      title: article.title,
      summary: article.summary,
      sectionId: article.sectionId,
      targetId: `help-target-${article.id}-block-${bestBlock(article, tokens)}`,
      snippet: snippetOf([article.summary, ...article.blocks.map((b) => blockText(b).join(" ")), article.title], tokens),
      matchedTokens: matched([article.title, article.summary, article.keywords.join(" "), body].join(" "), tokens),
      score: s,
    });
  }
  for (const id of PRESET_ORDER) {
    const p = PRESET_HELP[id];
    const article = writtenArticles().find((x) => x.id === `preset-${id}`)!;
    const fields: [string, number][] = [
      [article.title, 9],
      [article.summary, 5],
      [p.bestFor, 3],
      [p.listenFor, 2],
      [p.tryWhen, 2],
      [p.watchFor, 1],
      [p.tags.join(" "), 5],
      [p.keywords.join(" "), 7],
    ];
    const s = score(fields, tokens);
    if (s <= 0) continue;
    const texts = [p.bestFor, p.plainEnglish, p.musicalIdea, p.listenFor, p.tryWhen, p.controls, p.howItAdapts, p.watchFor];
    results.push({
      kind: "preset",
      id: article.id,
      preset: id,
      title: article.title,
      summary: article.summary,
      targetId: `help-target-${article.id}-block-0`,
      snippet: snippetOf([article.title, article.summary, ...texts, p.musicianNotes.join(" "), p.tags.join(" ")], tokens),
      matchedTokens: matched(fields.map((f) => f[0]).join(" "), tokens),
      score: s,
    });
  }
  return results.sort((x, y) => y.score - x.score || x.title.localeCompare(y.title));
}

function bestBlock(article: HelpArticle, tokens: string[]): number {
  let best = 0;
  let bestScore = 0;
  article.blocks.forEach((b, i) => {
    const s = score([[blockText(b).join(" "), 1]], tokens);
    if (s > bestScore) {
      best = i;
      bestScore = s;
    }
  });
  return best;
}

// Splits a snippet into plain and highlighted parts, for rendering as text.
export function highlightParts(text: string, tokens: string[]): { text: string; hit: boolean }[] {
  const usable = tokens.filter(Boolean).map((t) => t.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"));
  if (!usable.length) return [{ text, hit: false }];
  const pattern = new RegExp(`(${usable.join("|")})`, "gi");
  return text
    .split(pattern)
    .filter((part) => part !== "")
    .map((part) => ({ text: part, hit: usable.some((t) => new RegExp(`^${t}$`, "i").test(part)) }));
}
