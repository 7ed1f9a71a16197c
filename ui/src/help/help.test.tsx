import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useLayoutEffect } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { getHelpArticle, HELP_SECTIONS, writtenArticles } from "./articles";
import { useAppStore } from "../app/appStore";
import { HelpCenter } from "./HelpCenter";
import { HelpLayer } from "./HelpLayer";
import { ContextualHelpButton } from "./ContextualHelpButton";
import { HelpMenu } from "./HelpMenu";
import { highlightParts, searchHelp, snippetOf } from "./search";
import { placeBubble, TooltipBubble } from "./TooltipBubble";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("help search", () => {
  it("weighs a title word above a mention in the body", () => {
    const results = searchHelp("midi");
    const title = results.find((r) => r.id === "import-midi-basics")!;
    expect(title.score).toBeGreaterThanOrEqual(16);
    expect(searchHelp("!!! ...")).toEqual([]);
    expect(searchHelp("")).toEqual([]);
    expect(results.map((r) => r.score)).toEqual([...results.map((r) => r.score)].sort((a, b) => b - a));
  });

  it("finds a preset by its tags and takes the snippet from them", () => {
    const results = searchHelp("duet");
    const preset = results.find((r) => r.kind === "preset" && r.preset === "simple-harmony-3rds")!;
    expect(preset).toBeTruthy();
    expect(preset.snippet).toContain("Close duet");
    expect(preset.targetId).toBe("help-target-preset-simple-harmony-3rds-block-0");
  });

  it("cuts long snippets around the first match", () => {
    const long = `${"a ".repeat(100)}target ${"b ".repeat(100)}`;
    const s = snippetOf([long], ["target"]);
    expect(s.startsWith("…")).toBe(true);
    expect(s.endsWith("…")).toBe(true);
    expect(s.replace(/…/g, "").length).toBe(176);
  });

  it("knows every article of the contents and refuses unknown ones", () => {
    for (const s of HELP_SECTIONS) for (const id of s.articleIds) expect(getHelpArticle(id).sectionId).toBe(s.id);
    expect(writtenArticles()).toHaveLength(25 + 12);
    expect(() => getHelpArticle("nope")).toThrow("Unknown help article: nope");
  });

  it("splits a snippet into text parts without reading it as markup", () => {
    expect(highlightParts("Export <b>MIDI</b> files", ["midi"])).toEqual([
      { text: "Export <b>", hit: false },
      { text: "MIDI", hit: true },
      { text: "</b> files", hit: false },
    ]);
  });
});

describe("help centre", () => {
  it("opens a search result at its block and marks it for a moment", () => {
    vi.useFakeTimers();
    render(<HelpCenter isOpen onClose={() => {}} />);
    fireEvent.change(screen.getByTestId("help-search"), { target: { value: "duet" } });
    const preset = screen.getAllByTestId("help-result").find((b) => b.textContent?.startsWith("Preset"))!;
    fireEvent.click(preset);
    const first = document.querySelector("[data-help-target$='-block-0']")!;
    expect(first.classList.contains("hc-search-landed")).toBe(true);
    act(() => void vi.advanceTimersByTime(1900));
    expect(first.classList.contains("hc-search-landed")).toBe(false);
  });

  // Every frame the centre commits, as a reader sees it: the article's title and the query.
  function Frames({ seen }: { seen: string[] }) {
    useLayoutEffect(() => {
      const title = document.querySelector("[data-testid=help-article] h2")?.textContent;
      const query = document.querySelector<HTMLInputElement>("[data-testid=help-search]")?.value;
      if (title !== undefined) seen.push(`${title}|${query}`);
    });
    return null;
  }

  it("reopened on another article, shows that one from its first frame, with the query cleared", () => {
    const seen: string[] = [];
    const at = (isOpen: boolean, article: string) => (
      <>
        <HelpCenter isOpen={isOpen} onClose={() => {}} initialArticleId={article} />
        <Frames seen={seen} />
      </>
    );
    const { rerender } = render(at(true, "import-midi-basics"));
    fireEvent.change(screen.getByTestId("help-search"), { target: { value: "duet" } });
    rerender(at(false, "import-midi-basics"));
    seen.length = 0;
    rerender(at(true, "export-midi-basics"));
    // Sent to another article while open, likewise.
    rerender(at(true, "drag-midi-to-daw"));
    expect(seen).toEqual(["Export MIDI|", "Drag MIDI To A DAW|"]);
  });

  it("suggests where to go when nothing matches", () => {
    render(<HelpCenter isOpen onClose={() => {}} />);
    fireEvent.change(screen.getByTestId("help-search"), { target: { value: "zzzqqq" } });
    expect(screen.getByTestId("help-no-results").textContent).toContain("No matches found.");
    fireEvent.click([...screen.getByTestId("help-no-results").querySelectorAll("button")].find((b) => b.textContent === "Getting Started")!);
    expect(screen.getByTestId("help-article").textContent).toContain("Guided Path");
  });
});

describe("help menu, buttons and tooltips", () => {
  it("runs commands, keeps open for the switches, and hides contextual help without a handler", () => {
    const onShowShortcuts = vi.fn();
    const onToggleHelpMode = vi.fn();
    render(
      <HelpMenu helpModeEnabled contextualHelpEnabled={false} onToggleHelpMode={onToggleHelpMode} onToggleContextualHelp={() => {}} onShowShortcuts={onShowShortcuts} onShowAbout={() => {}} onShowHelpCenter={() => {}} />,
    );
    fireEvent.click(screen.getByTestId("help-menu-button"));
    fireEvent.click(screen.getByTestId("help-menu-tooltips"));
    expect(onToggleHelpMode).toHaveBeenCalled();
    expect(screen.getByTestId("help-menu")).toBeTruthy();
    fireEvent.click(screen.getByTestId("help-menu-shortcuts"));
    expect(onShowShortcuts).toHaveBeenCalled();
    expect(screen.queryByTestId("help-menu")).toBeNull();
    const { container } = render(<ContextualHelpButton articleId="voices-control" label="Learn about Voices" />);
    expect(container.innerHTML).toBe("");
  });

  it("places a bubble below a control at the top edge", () => {
    const rect = { top: 2, bottom: 30, left: 100, right: 140, width: 40, height: 28, x: 100, y: 2, toJSON: () => ({}) } as DOMRect;
    expect(placeBubble(rect, { width: 120, height: 30 }, { width: 800, height: 600 })).toMatchObject({ placement: "bottom", top: 39, left: 60 });
    const low = { ...rect, top: 300, bottom: 328 } as DOMRect;
    expect(placeBubble(low, { width: 120, height: 30 }, { width: 800, height: 600 })).toMatchObject({ placement: "top", top: 261 });
    expect(placeBubble({ ...rect, left: 0 } as DOMRect, { width: 120, height: 30 }, { width: 800, height: 600 }).left).toBe(8);
  });

  it("shows a track name in a tooltip as text", () => {
    vi.useFakeTimers();
    render(
      <>
        <TooltipBubble />
        <button data-tooltip={'Mute "<img src=x onerror=alert(1)>"'}>m</button>
      </>,
    );
    fireEvent.mouseOver(screen.getByText("m"));
    act(() => void vi.advanceTimersByTime(400));
    expect(screen.getByTestId("tooltip-bubble").textContent).toBe('Mute "<img src=x onerror=alert(1)>"');
    expect(document.querySelector("img")).toBeNull();
  });

  it("follows the pointer over one element whose tooltip comes and goes with the part under it", () => {
    vi.useFakeTimers();
    render(
      <>
        <TooltipBubble />
        <canvas data-testid="grid" />
      </>,
    );
    const grid = screen.getByTestId("grid");
    // The pointer comes onto the grid before the grid names what lies under it.
    fireEvent.mouseOver(grid);
    grid.dataset.tooltip = "Drag to resize";
    fireEvent.mouseMove(grid);
    act(() => void vi.advanceTimersByTime(400));
    expect(screen.getByTestId("tooltip-bubble").textContent).toBe("Drag to resize");
    // Off the grip, on the same element: the bubble goes.
    grid.removeAttribute("data-tooltip");
    fireEvent.mouseMove(grid);
    expect(screen.queryByTestId("tooltip-bubble")).toBeNull();
    // Back on a grip within the grace time it shows at once.
    grid.dataset.tooltip = "Drag to resize";
    fireEvent.mouseMove(grid);
    expect(screen.getByTestId("tooltip-bubble").className).toContain("cw-bubble--instant");
  });
});

describe("the settings' tour choices", () => {
  // Each path through the settings that must forget the finished or turned-down tour before anything else.
  const paths: { name: string; click: string[]; shown: boolean }[] = [
    { name: "Reset to Defaults, then Reset", click: ["settings-reset-defaults", "settings-reset-confirm"], shown: false },
    { name: "Show it again", click: ["settings-show-tour"], shown: true },
  ];
  it.each(paths)("$name resets the tour", ({ click, shown }) => {
    const calls: string[] = [];
    useAppStore.setState({ settingsOpen: true, tooltips: false });
    render(<HelpLayer onStatus={() => {}} onShowTutorial={() => calls.push("show")} onResetTutorial={() => calls.push("reset")} />);
    for (const id of click) fireEvent.click(screen.getByTestId(id));
    expect(calls).toEqual(shown ? ["reset", "show"] : ["reset"]);
    if (!shown) expect(useAppStore.getState().tooltips).toBe(true);
  });
});
