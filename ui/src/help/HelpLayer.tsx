// The help pieces the workspace header carries: the Help menu with its dialogs and the tooltip
// bubble, with the two help switches kept in the page's storage.
import { useEffect, useState } from "react";
import { pickDesktopFolder } from "../actions/folders";
import { testSound } from "../actions/testSound";
import { inDesktopShell, invoke } from "../bridge/shell";
import { HelpCenter } from "./HelpCenter";
import { HelpMenu } from "./HelpMenu";
import { ShortcutsDialog } from "./ShortcutsDialog";
import { TooltipBubble } from "./TooltipBubble";
import profiles from "../data/style-profiles.json";
import { SettingsDialog } from "../settings-dialog/SettingsDialog";
import { useDialogSettings } from "../settings-dialog/dialogSettings";

const SCALES = [
  ["major", "Major"], ["minor", "Minor"], ["minor-pentatonic", "Minor Pentatonic"], ["major-pentatonic", "Major Pentatonic"],
  ["blues", "Blues"], ["dorian", "Dorian"], ["mixolydian", "Mixolydian"], ["lydian", "Lydian"],
].map(([id, name]) => ({ id, name }));
const PRESETS = Object.entries(profiles as Record<string, { name?: string }>)
  .filter(([id]) => id !== "add-richness")
  .map(([id, p]) => ({ id, name: p.name ?? id }));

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
  const [settingsOpen, setSettingsOpen] = useState(false);
  const settings = useDialogSettings();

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
      } else if (mod && e.key === ",") {
        e.preventDefault();
        setSettingsOpen(true);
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
      <button type="button" onClick={() => setSettingsOpen(true)} data-testid="open-settings" data-tooltip={helpMode ? "Settings" : undefined}>
        Settings
      </button>
      <SettingsDialog
        isOpen={settingsOpen}
        onClose={() => setSettingsOpen(false)}
        settings={settings}
        helpModeEnabled={helpMode}
        onToggleHelpMode={() => setHelpMode((v) => !v)}
        contextualHelpEnabled={contextual}
        onToggleContextualHelp={() => setContextual((v) => !v)}
        onShowTutorialAgain={onShowTutorial}
        onResetAllPreferences={() => {
          settings.resetToDefaults();
          setHelpMode(true);
          setContextual(false);
        }}
        presets={PRESETS}
        instruments={[{ id: "piano", name: "Piano" }]}
        scales={SCALES}
        desktop={inDesktopShell()}
        pickFolder={pickDesktopFolder}
      />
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
