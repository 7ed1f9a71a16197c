// The help pieces the workspace header carries: the Help menu with its dialogs, with the two help
// switches kept in the page's storage. The tooltip bubble is the shell's last child (App).
import { pickDesktopFolder } from "../actions/folders";
import { testSound } from "../actions/testSound";
import { inDesktopShell, invoke } from "../bridge/shell";
import { listMidiInputs, onMidiDevicesChanged } from "../native/midiInput";
import { INSTRUMENTS } from "../playback/instruments";
import { HelpCenter } from "./HelpCenter";
import { HelpMenu } from "./HelpMenu";
import { ShortcutsDialog } from "./ShortcutsDialog";
import profiles from "../data/style-profiles.json";
import { scaleTypes } from "../theory/scales";
import { SettingsDialog } from "../settings-dialog/SettingsDialog";
import { useStoreSettings } from "../settings-dialog/storeAccess";
import { useAppStore } from "../app/appStore";
import { storeContextualHelpOn, storeTooltipsOn } from "../settings/helpPrefs";
import { useUpdateConsent } from "../updates/updates";
import { useUpdatesOff } from "../updates/UpdateDialogs";

const SCALES = scaleTypes.map(({ id, name }) => ({ id, name }));
const INSTRUMENT_CHOICES = INSTRUMENTS.map(({ id, name }) => ({ id, name }));
const PRESETS = Object.entries(profiles as Record<string, { name?: string }>)
  .filter(([id]) => id !== "add-richness")
  .map(([id, p]) => ({ id, name: p.name ?? id }));

export interface HelpLayerProps {
  // Where native menus serve, they hold the Help menu's commands.
  showMenu?: boolean;
  onStatus: (text: string) => void;
  onShowTutorial?: () => void;
  // Forgets that the tour was finished or turned down, so it is offered again.
  onResetTutorial?: () => void;
  onShowAbout?: () => void;
}

// The dialogs open from the frame's store, so the File menu, the native menus and the frame's
// keys open the same ones; the help switches are the frame's too.
export function HelpLayer({ showMenu = true, onStatus, onShowTutorial, onResetTutorial, onShowAbout }: HelpLayerProps) {
  const helpMode = useAppStore((s) => s.tooltips);
  const contextual = useAppStore((s) => s.contextualHelp);
  const center = useAppStore((s) => s.helpArticle);
  const shortcuts = useAppStore((s) => s.shortcutsOpen);
  const settingsOpen = useAppStore((s) => s.settingsOpen);
  const consent = useUpdateConsent((s) => s.consent);
  const updatesOff = useUpdatesOff(settingsOpen);
  const settings = useStoreSettings();
  const setHelpMode = (on: boolean) => {
    storeTooltipsOn(on);
    useAppStore.setState({ tooltips: on });
  };
  const setContextual = (on: boolean) => {
    storeContextualHelpOn(on);
    useAppStore.setState({ contextualHelp: on });
  };
  const setCenter = (article: string | null) => useAppStore.setState({ helpArticle: article });
  const setShortcuts = (open: boolean) => useAppStore.setState({ shortcutsOpen: open });
  const setSettingsOpen = (open: boolean) => useAppStore.setState({ settingsOpen: open });

  return (
    <>
      <SettingsDialog
        isOpen={settingsOpen}
        onClose={() => setSettingsOpen(false)}
        settings={settings}
        helpModeEnabled={helpMode}
        onToggleHelpMode={() => setHelpMode(!helpMode)}
        contextualHelpEnabled={contextual}
        onToggleContextualHelp={() => setContextual(!contextual)}
        onShowTutorialAgain={
          onShowTutorial &&
          (() => {
            onResetTutorial?.();
            onShowTutorial();
          })
        }
        updateConsent={consent === "granted" || consent === "declined" ? consent : null}
        onUpdateConsentChange={(c) => useUpdateConsent.getState().setConsent(c)}
        updatesOff={updatesOff}
        onResetAllPreferences={() => {
          settings.resetToDefaults();
          setHelpMode(true);
          setContextual(false);
          onResetTutorial?.();
        }}
        presets={PRESETS}
        instruments={INSTRUMENT_CHOICES}
        scales={SCALES}
        desktop={inDesktopShell()}
        pickFolder={pickDesktopFolder}
        listMidiInputs={listMidiInputs}
        onMidiDevicesChanged={onMidiDevicesChanged}
      />
      {showMenu && (
      <HelpMenu
        helpModeEnabled={helpMode}
        contextualHelpEnabled={contextual}
        onToggleHelpMode={() => setHelpMode(!helpMode)}
        onToggleContextualHelp={() => setContextual(!contextual)}
        onShowShortcuts={() => setShortcuts(true)}
        onShowAbout={onShowAbout ?? (() => onStatus("Lumivox writes harmony for a melody."))}
        onShowHelpCenter={() => setCenter("what-lumivox-is")}
        onShowTutorial={onShowTutorial}
        onTestSound={() => testSound({ desktop: inDesktopShell(), invoke, onStatus, onError: onStatus })}
      />
      )}
      <HelpCenter isOpen={center !== null} initialArticleId={center ?? undefined} onClose={() => setCenter(null)} />
      <ShortcutsDialog isOpen={shortcuts} onClose={() => setShortcuts(false)} />
    </>
  );
}
