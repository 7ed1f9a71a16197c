// Generate with the dice beside it (the transport bar's generate cluster), and the two clear actions.
import { memo, useEffect, useState } from "react";
import { useAppStore } from "../app/appStore";
import { useProjectStore, projectState } from "../project/projectStore";
import { useSettingsStore } from "../settings/settingsStore";
import { ContextualHelpButton } from "../help/ContextualHelpButton";
import { DiceButton } from "./DiceButton";
import { canClearHarmony, clearAll, clearHarmony, generate, melodyReady, watchGenerateState } from "./generateActions";
import "./generation.css";

declare global {
  interface Window {
    __CW_SET_HARMONY_SETTINGS__?: (partial: Record<string, unknown>) => void;
  }
}

// True for `ms` after `on` turns false, so a look can ease out instead of dropping. Set while
// rendering, so the button never shows a frame without either look.
function useJustLeft(on: boolean, ms: number): boolean {
  const [was, setWas] = useState(on);
  const [left, setLeft] = useState(false);
  if (was !== on) {
    setWas(on);
    setLeft(!on);
  }
  useEffect(() => {
    if (!left) return;
    const t = window.setTimeout(() => setLeft(false), ms);
    return () => window.clearTimeout(t);
  }, [left, ms]);
  return left;
}

// `onOpenHelp` is given only while contextual help is on. The transport bar draws it at every
// playhead frame; it draws again only when its props or the stores it reads change.
export const GenerateCluster = memo(function GenerateCluster({ helpMode, onOpenHelp }: { helpMode: boolean; onOpenHelp?: (article: string) => void }) {
  const generating = useAppStore((s) => s.generating);
  const includeShaping = useSettingsStore((s) => s.randomizeIncludesAdvancedShaping);
  const ready = useProjectStore((s) => melodyReady(s.project.tracks));
  const exiting = useJustLeft(ready, 500);
  const look = ["gp-generate", ready && "generate-ready", exiting && "generate-exiting", generating && "generate-working"].filter(Boolean).join(" ");
  return (
    <div className="gp-actions" data-testid="generate-controls">
      <button
        type="button"
        className={look}
        data-testid="generate"
        data-tutorial="generate-button"
        data-tooltip={helpMode ? "Generate harmony from melody (G)" : undefined}
        aria-busy={generating}
        disabled={generating}
        onClick={() => void generate()}
      >
        {generating ? "Generating…" : "Generate"}
      </button>
      <ContextualHelpButton articleId="build-first-harmony" label="Learn about Generate Harmony" onOpenHelpArticle={onOpenHelp} />
      <DiceButton includeAdvancedShaping={includeShaping} helpMode={helpMode} onApply={(roll) => projectState().setHarmonySettings(roll as never)} />
    </div>
  );
});

export function ClearControls({ helpMode }: { helpMode: boolean }) {
  const tracks = useProjectStore((s) => s.project.tracks);
  useEffect(() => watchGenerateState(), []);
  useEffect(() => {
    // Automation sets styles the picker does not offer.
    if (window.__CW_TEST__ !== true) return;
    window.__CW_SET_HARMONY_SETTINGS__ = (partial) => projectState().setHarmonySettings(partial as never);
    return () => {
      delete window.__CW_SET_HARMONY_SETTINGS__;
    };
  }, []);
  const anyNotes = tracks.some((t) => t.notes.length > 0);
  return (
    <div className="gp-actions gp-clear" data-testid="clear-controls">
      <button type="button" className={`gp-chip${canClearHarmony(tracks) ? " clear-ready" : ""}`} data-testid="clear-harmony" data-tooltip={helpMode ? "Clear all harmony notes" : undefined} disabled={!canClearHarmony(tracks)} onClick={clearHarmony}>
        Clear Harmony
      </button>
      <button
        type="button"
        className="gp-chip"
        data-testid="clear-all"
        data-tooltip={helpMode ? "Clear the notes, the harmony tracks and the detected key" : undefined}
        disabled={!anyNotes} onClick={clearAll}>
        Clear All
      </button>
    </div>
  );
}
