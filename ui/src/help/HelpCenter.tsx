import { useEffect, useMemo, useRef, useState } from "react";
import { blockTargetId, getHelpArticle, HELP_SECTIONS, isMac, PRESET_GROUPS, PRESET_HELP, type HelpBlock } from "./articles";
import { TitledDialog as Modal } from "../dialogs/TitledDialog";
import { highlightParts, searchHelp, type HelpResult } from "./search";
import { ShortcutTable } from "./ShortcutsDialog";
import "./help.css";

export interface HelpCenterProps {
  isOpen: boolean;
  onClose: () => void;
  initialArticleId?: string;
}

function Block({ block, articleId, index, landed }: { block: HelpBlock; articleId: string; index: number; landed: boolean }) {
  const target = blockTargetId(articleId, index);
  const props = { "data-help-target": target, id: target, className: `hc-block hc-${block.kind}${landed ? " hc-search-landed" : ""}` };
  switch (block.kind) {
    case "heading":
      return <h3 {...props}>{block.text}</h3>;
    case "paragraph":
      return <p {...props}>{block.emphasis ? <strong>{block.text}</strong> : block.text}</p>;
    case "callout":
      return (
        <aside {...props}>
          <strong>{block.title}</strong>
          <p>{block.text}</p>
        </aside>
      );
    case "bullets":
      return (
        <ul {...props}>
          {block.items.map((i) => (
            <li key={i}>{i}</li>
          ))}
        </ul>
      );
    case "moduleGrid":
      return (
        <div {...props}>
          {block.title && <h4>{block.title}</h4>}
          {block.items.map((i) => (
            <div key={i.title} className="hc-module">
              <strong>{i.title}</strong> {i.text} {i.meta && <span>{i.meta}</span>}
            </div>
          ))}
        </div>
      );
    case "comparison":
      return (
        <div {...props}>
          {block.title && <h4>{block.title}</h4>}
          {block.items.map((i, k) => (
            <p key={k}>
              {i.label && <strong>{i.label}: </strong>}
              {i.title && <em>{i.title} </em>}
              {i.text}
            </p>
          ))}
        </div>
      );
    case "visualGuide":
      return (
        <figure {...props} data-variant={block.variant}>
          <figcaption>
            <strong>{block.title}</strong> {block.caption}
          </figcaption>
        </figure>
      );
  }
}

function Highlighted({ text, tokens }: { text: string; tokens: string[] }) {
  return (
    <>
      {highlightParts(text, tokens).map((part, i) =>
        part.hit ? (
          <mark key={i} className="hc-hit">
            {part.text}
          </mark>
        ) : (
          <span key={i}>{part.text}</span>
        ),
      )}
    </>
  );
}

export function HelpCenter({ isOpen, onClose, initialArticleId = "what-lumivox-is" }: HelpCenterProps) {
  const [articleId, setArticleId] = useState(initialArticleId);
  const [query, setQuery] = useState("");
  const [landed, setLanded] = useState<string | null>(null);
  const [openedOn, setOpenedOn] = useState<string | null>(isOpen ? initialArticleId : null);
  const search = useRef<HTMLInputElement>(null);

  // Opened (or sent to another article) it starts on that article with an empty query. Set while
  // rendering, not in an effect, so the first frame never shows the article it last closed on.
  const opening = isOpen ? initialArticleId : null;
  if (opening !== openedOn) {
    setOpenedOn(opening);
    if (opening !== null) {
      setArticleId(opening);
      setQuery("");
      setLanded(null);
    }
  }

  useEffect(() => {
    if (!isOpen) return;
    const onKey = (e: KeyboardEvent) => {
      const inField = e.target instanceof HTMLInputElement || e.target instanceof HTMLTextAreaElement;
      if (((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "k") || (e.key === "/" && !inField && !e.ctrlKey && !e.metaKey)) {
        e.preventDefault();
        search.current?.focus();
        search.current?.select();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [isOpen]);

  useEffect(() => {
    if (!landed) return;
    document.getElementById(landed)?.scrollIntoView?.({ block: "center", behavior: window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ? "auto" : "smooth" });
    const t = window.setTimeout(() => setLanded(null), 1800);
    return () => window.clearTimeout(t);
  }, [landed]);

  const results = useMemo(() => searchHelp(query), [query]);
  if (!isOpen) return null;
  const article = getHelpArticle(articleId);
  const open = (id: string) => {
    setArticleId(id);
    setQuery("");
    setLanded(null);
  };
  const openResult = (r: HelpResult) => {
    setArticleId(r.id);
    setQuery("");
    setLanded(r.targetId);
  };
  const resultList = (kind: HelpResult["kind"], title: string) => {
    const list = results.filter((r) => r.kind === kind);
    if (!list.length) return null;
    return (
      <div className="hc-group">
        <h4>{title}</h4>
        {list.map((r) => (
          <button key={r.id} type="button" className="hc-result" onClick={() => openResult(r)} data-testid="help-result">
            <span className="hc-result-kind">{kind === "article" ? "Guide" : "Preset"}</span>
            <span className="hc-result-title">{r.title}</span>
            <span className="hc-result-snippet">
              <Highlighted text={r.snippet} tokens={r.matchedTokens} />
            </span>
          </button>
        ))}
      </div>
    );
  };
  return (
    <Modal title="Help Center" onClose={onClose} testId="help-center" className="hc-dialog" maxWidth={1000} maxHeight="min(820px, calc(100dvh - 48px))">
      <div className="hc-layout">
        <nav className="hc-rail">
          <p>Quick help while making music.</p>
          <label>
            <span className="nv-sr">Search Help Center</span>
            <input
              ref={search}
              type="search"
              aria-label="Search Help Center"
              placeholder="Search presets, MIDI, export, playback, shortcuts, and more."
              value={query}
              onChange={(e) => setQuery(e.target.value)}
              data-testid="help-search"
            />
            <kbd>{isMac() ? "⌘K" : "Ctrl K"}</kbd>
          </label>
          {!query.trim() ? (
            HELP_SECTIONS.map((s) => (
              <div key={s.id} className="hc-section">
                <h4>{s.title}</h4>
                {s.articleIds.map((id) => (
                  <button key={id} type="button" aria-current={id === articleId ? "page" : undefined} onClick={() => open(id)}>
                    {getHelpArticle(id).title}
                  </button>
                ))}
              </div>
            ))
          ) : results.length ? (
            <div data-testid="help-results">
              <h4>Results</h4>
              {resultList("article", "Guides")}
              {resultList("preset", "Presets")}
            </div>
          ) : (
            <div data-testid="help-no-results">
              <p>No matches found.</p>
              <p>Try searching for presets, MIDI, export, key detection, placement, voices, or shortcuts.</p>
              <button type="button" onClick={() => open("build-first-harmony")}>Getting Started</button>
              <button type="button" onClick={() => open("preset-overview")}>Presets</button>
              <button type="button" onClick={() => open("why-did-lumivox-do-that")}>Why did it adapt?</button>
            </div>
          )}
        </nav>
        <article className="hc-main" data-testid="help-article">
          <header>
            <p className="hc-eyebrow">{article.eyebrow}</p>
            <h2>{article.title}</h2>
            <p>{article.summary}</p>
            <button type="button" aria-label="Close Help Center" onClick={onClose}>
              ×
            </button>
          </header>
          {article.blocks.map((b, i) => (
            <Block key={i} block={b} articleId={article.id} index={i} landed={landed === blockTargetId(article.id, i)} />
          ))}
          {article.id === "preset-overview" &&
            PRESET_GROUPS.map((g) => (
              <section key={g.id}>
                <h3>{g.title}</h3>
                <p>{g.summary}</p>
                <p>{g.cue}</p>
                {g.presetIds.map((p) => (
                  <button key={p} type="button" onClick={() => open(`preset-${p}`)}>
                    {getHelpArticle(`preset-${p}`).title} · {getHelpArticle(`preset-${p}`).summary} · {PRESET_HELP[p].plainEnglish}
                  </button>
                ))}
              </section>
            ))}
          {article.id === "keyboard-shortcuts" && <ShortcutTable />}
          {article.relatedArticleIds.length > 0 && (
            <footer>
              <h3>Related</h3>
              {article.relatedArticleIds.map((id) => (
                <button key={id} type="button" onClick={() => open(id)}>
                  {getHelpArticle(id).title}
                </button>
              ))}
            </footer>
          )}
        </article>
      </div>
    </Modal>
  );
}
