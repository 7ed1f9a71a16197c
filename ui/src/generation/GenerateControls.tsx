// The transport bar's calls to action: Clear Harmony, the dice and the generate cluster (Generate
// and its help marker), with the Clear and the dice moving into the bar's "…" menu as it folds;
// and Clear All, which the header's end group holds.
import { memo, useEffect, useState } from "react";
import { Eraser } from "lucide-react";
import type { FitState } from "../transport/transportFit";
import { useAppStore } from "../app/appStore";
import { useProjectStore, projectState } from "../project/projectStore";
import { useSettingsStore } from "../settings/settingsStore";
import { ContextualHelpButton } from "../help/ContextualHelpButton";
import { DiceButton } from "./DiceButton";
import type { RollRecord } from "./randomRoll";
import { canClearHarmony, clearAll, clearHarmony, generate, melodyReady, watchGenerateState } from "./generateActions";
import "./generation.css";

declare global {
  interface Window {
    __CW_SET_HARMONY_SETTINGS__?: (partial: Record<string, unknown>) => void;
  }
}

// Keeps the generate marker and the notices to the project for as long as the workspace shows;
// automation may also set styles the picker does not offer.
export function useGenerateStateWatch(): void {
  useEffect(() => watchGenerateState(), []);
  useEffect(() => {
    if (window.__CW_TEST__ !== true) return;
    window.__CW_SET_HARMONY_SETTINGS__ = (partial) => projectState().setHarmonySettings(partial as never);
    return () => {
      delete window.__CW_SET_HARMONY_SETTINGS__;
    };
  }, []);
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

interface CallToActionProps {
  fit: FitState;
  helpMode: boolean;
  // Given only while contextual help is on.
  onOpenHelp?: (article: string) => void;
}

// The bar's right end. The transport bar draws it at every playhead frame; it draws again only
// when the fit, its props or the stores it reads change.
export const TransportCallToAction = memo(function TransportCallToAction({ fit, helpMode, onOpenHelp }: CallToActionProps) {
  const diceFolded = fit.steps["dice-fold"];
  useEffect(() => {
    menuRolls.current = [];
  }, [diceFolded]);
  return (
    <>
      {!fit.steps["clear-fold"] && <ClearHarmonyButton form={fit.steps["clear-icon"] ? "icon" : "full"} helpMode={helpMode} />}
      {!fit.steps["dice-fold"] && (
        <span className="ts-cta-dice" data-fit-segment="dice">
          <Dice helpMode={helpMode} />
        </span>
      )}
      <GenerateCluster helpMode={helpMode} onOpenHelp={onOpenHelp} />
    </>
  );
});

// The recent rolls of the dice in the "…" menu, which outlive the menu's closing; the dice starts
// them afresh each time it moves into the menu.
const menuRolls: { current: RollRecord[] } = { current: [] };

// What of the calls to action the bar's fold has moved into its "…" menu.
export function TransportOverflowExtras({ fit, helpMode }: { fit: FitState; helpMode: boolean }) {
  if (!fit.steps["clear-fold"] && !fit.steps["dice-fold"]) return null;
  return (
    <div className="ts-overflow-row">
      {fit.steps["clear-fold"] && <ClearHarmonyButton form="menu" helpMode={helpMode} />}
      {fit.steps["dice-fold"] && <Dice helpMode={helpMode} label="Randomize" rolls={menuRolls} />}
    </div>
  );
}

function Dice({ helpMode, label, rolls }: { helpMode: boolean; label?: string; rolls?: { current: RollRecord[] } }) {
  const includeShaping = useSettingsStore((s) => s.randomizeIncludesAdvancedShaping);
  return <DiceButton includeAdvancedShaping={includeShaping} helpMode={helpMode} label={label} rolls={rolls} onApply={(roll) => projectState().setHarmonySettings(roll as never)} />;
}

function GenerateCluster({ helpMode, onOpenHelp }: { helpMode: boolean; onOpenHelp?: (article: string) => void }) {
  const generating = useAppStore((s) => s.generating);
  const ready = useProjectStore((s) => melodyReady(s.project.tracks));
  const exiting = useJustLeft(ready, 500);
  const look = ["gp-generate", ready && "generate-ready", exiting && "generate-exiting", generating && "generate-working"].filter(Boolean).join(" ");
  return (
    <div className="gp-actions" data-testid="generate-controls" data-fit-segment="generate-cluster">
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
    </div>
  );
}

// In the bar "Clear" over "Harmony", or its icon once the bar tightens further; a row of the "…"
// menu once folded. Named by its tooltip in the bar even with tooltips off, where its icon alone
// would not say what it does.
function ClearHarmonyButton({ form, helpMode }: { form: "full" | "icon" | "menu"; helpMode: boolean }) {
  const can = useProjectStore((s) => canClearHarmony(s.project.tracks));
  const tooltip = helpMode ? "Clear all harmony notes" : form === "menu" ? undefined : "Clear Harmony";
  return (
    <button
      type="button"
      className={`gp-clear-harmony gp-clear-harmony--${form}${can ? " clear-ready" : ""}`}
      data-testid="clear-harmony"
      data-fit-segment={form === "menu" ? undefined : "clear"}
      aria-label="Clear Harmony"
      data-tooltip={tooltip}
      disabled={!can}
      onClick={clearHarmony}
    >
      {form === "full" ? (
        <span className="gp-clear-lines" aria-hidden="true">
          <span>Clear</span>
          <span>Harmony</span>
        </span>
      ) : (
        <>
          <Eraser size={16} aria-hidden="true" />
          {form === "menu" && <span aria-hidden="true">Clear Harmony</span>}
        </>
      )}
    </button>
  );
}

// The header's end group: Clear All, which empties the melody, the harmony tracks and the key.
export function ClearAllButton({ helpMode }: { helpMode: boolean }) {
  const anyNotes = useProjectStore((s) => s.project.tracks.some((t) => t.notes.length > 0));
  return (
    <button
      type="button"
      className="header-btn header-btn-clear-all"
      data-testid="clear-all"
      data-tooltip={helpMode ? "Clear the notes, the harmony tracks and the detected key" : undefined}
      disabled={!anyNotes}
      onClick={clearAll}
    >
      Clear All
    </button>
  );
}
