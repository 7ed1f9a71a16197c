import { useCallback, useMemo, useRef, useState, type RefObject } from "react";
import { usePopoverDismiss } from "../dialogs/usePopoverDismiss";
import { isMac } from "./articles";

export interface HelpMenuProps {
  helpModeEnabled: boolean;
  contextualHelpEnabled: boolean;
  onToggleHelpMode: () => void;
  onToggleContextualHelp: () => void;
  onShowShortcuts: () => void;
  onShowAbout: () => void;
  onShowHelpCenter: () => void;
  onShowTutorial?: () => void;
  onTestSound?: () => void;
}

export function HelpMenu(props: HelpMenuProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const close = useCallback(() => setOpen(false), []);
  const insideRefs = useMemo(() => [root as RefObject<HTMLElement>], []);
  usePopoverDismiss(open, insideRefs, close, () => {
    close();
    button.current?.focus();
  });
  const run = (action: () => void) => () => {
    setOpen(false);
    action();
  };
  // The File menu's popup and rows, so that both menus draw alike.
  const item = (label: string, action: () => void, hint?: string, testId?: string) => (
    <button type="button" role="menuitem" className="menu-item" onClick={run(action)} data-testid={testId}>
      <span className="menu-item-label">{label}</span>
      {hint && <kbd className="menu-item-shortcut">{hint}</kbd>}
    </button>
  );
  const toggle = (label: string, on: boolean, action: () => void, testId: string) => (
    <button type="button" role="menuitemcheckbox" className="menu-item" aria-checked={on} aria-pressed={on} onClick={action} data-testid={testId}>
      <span className="menu-item-label">{label}</span>
      <span className="menu-item-shortcut">{on ? "ON" : "OFF"}</span>
    </button>
  );
  return (
    <div className="help-menu" style={{ position: "relative" }} ref={root}>
      <button
        ref={button}
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        data-tooltip={props.helpModeEnabled ? "Help menu - shortcuts, tooltips, about" : undefined}
        onClick={() => setOpen((o) => !o)}
        data-testid="help-menu-button"
        data-tutorial="help"
      >
        Help
      </button>
      {open && (
        <div role="menu" className="menu-panel" data-testid="help-menu">
          {item("Help Center", props.onShowHelpCenter, isMac() ? "⌘?" : "Ctrl+Shift+/", "help-menu-center")}
          {item("Keyboard Shortcuts", props.onShowShortcuts, "?", "help-menu-shortcuts")}
          {props.onShowTutorial && item("Replay Guided Tutorial", props.onShowTutorial, undefined, "help-menu-tutorial")}
          {props.onTestSound && item("Test Sound", props.onTestSound, undefined, "help-menu-test-sound")}
          {item("About Lumivox", props.onShowAbout, undefined, "help-menu-about")}
          <div className="menu-divider" />
          {toggle("Show Tooltips", props.helpModeEnabled, props.onToggleHelpMode, "help-menu-tooltips")}
          {toggle("Show Contextual Help", props.contextualHelpEnabled, props.onToggleContextualHelp, "help-menu-contextual")}
        </div>
      )}
    </div>
  );
}
