// The help pieces the workspace header carries: the Help menu with its dialogs and the tooltip
// bubble, with the two help switches kept in the page's storage.
import { useEffect, useState } from "react";
import { testSound } from "../actions/testSound";
import { inDesktopShell, invoke } from "../bridge/shell";
import { HelpCenter } from "./HelpCenter";
import { HelpMenu } from "./HelpMenu";
import { ShortcutsDialog } from "./ShortcutsDialog";
import { TooltipBubble } from "./TooltipBubble";

function readSwitch(key: string, fallback: boolean): boolean {
  try {
    const v = localStorage.getItem(key);
    return v === null ? fallback : v === "on";
  } catch {
    return fallback;
  }
}

function writeSwitch(key: string, on: boolean) {
  try {
    localStorage.setItem(key, on ? "on" : "off");
  } catch {
    // Storage may be unavailable; the switch still works for this page.
  }
}

export interface HelpLayerProps {
  onStatus: (text: string) => void;
  onShowTutorial?: () => void;
  onShowAbout?: () => void;
}

export function HelpLayer({ onStatus, onShowTutorial, onShowAbout }: HelpLayerProps) {
  const [helpMode, setHelpMode] = useState(() => readSwitch("cw-help-mode-v1", true));
  const [contextual, setContextual] = useState(() => readSwitch("cw-contextual-help-v1", false));
  const [center, setCenter] = useState<string | null>(null);
  const [shortcuts, setShortcuts] = useState(false);

  useEffect(() => {
    writeSwitch("cw-help-mode-v1", helpMode);
    writeSwitch("cw-contextual-help-v1", contextual);
    if (inDesktopShell()) invoke("sync_help_toggles", { tooltips: helpMode, contextual }).catch(() => undefined);
  }, [helpMode, contextual]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const t = e.target as HTMLElement | null;
      if (t && (t.tagName === "INPUT" || t.tagName === "TEXTAREA" || t.isContentEditable)) return;
      const mod = e.ctrlKey || e.metaKey;
      if (mod && (e.key === "?" || (e.shiftKey && e.key === "/"))) {
        e.preventDefault();
        setCenter("what-lumivox-is");
      } else if ((!mod && e.key === "?") || (mod && e.key === "/")) {
        e.preventDefault();
        setShortcuts(true);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return (
    <>
      <HelpMenu
        helpModeEnabled={helpMode}
        contextualHelpEnabled={contextual}
        onToggleHelpMode={() => setHelpMode((v) => !v)}
        onToggleContextualHelp={() => setContextual((v) => !v)}
        onShowShortcuts={() => setShortcuts(true)}
        onShowAbout={onShowAbout ?? (() => onStatus("Lumivox writes harmony for a melody."))}
        onShowHelpCenter={() => setCenter("what-lumivox-is")}
        onShowTutorial={onShowTutorial}
        onTestSound={() => testSound({ desktop: inDesktopShell(), invoke, onStatus, onError: onStatus })}
      />
      <HelpCenter isOpen={center !== null} initialArticleId={center ?? undefined} onClose={() => setCenter(null)} />
      <ShortcutsDialog isOpen={shortcuts} onClose={() => setShortcuts(false)} />
      {helpMode && <TooltipBubble />}
    </>
  );
}
