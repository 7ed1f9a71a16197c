// The header's File menu, with the Open Recent submenu.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ChevronRight, Menu } from "lucide-react";
import { shortcutLabel } from "./menuCommands";
import { usePopoverDismiss } from "../dialogs/usePopoverDismiss";
import { userAgent } from "../app/platform";

export interface FileMenuProps {
  onSave?: () => void;
  onSaveAs?: () => void;
  onLoad?: () => void;
  onResetSession?: () => void;
  onShowSettings?: () => void;
  onShowShortcuts?: () => void;
  onShowAbout?: () => void;
  helpModeEnabled?: boolean;
  recentProjects?: { path: string; label: string }[];
  onOpenRecent?: (path: string) => void;
  onClearRecent?: () => void;
}

export function FileMenu(p: FileMenuProps) {
  const [open, setOpen] = useState(false);
  const [subOpen, setSubOpen] = useState(false);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const recentRowRef = useRef<HTMLButtonElement>(null);
  const subRef = useRef<HTMLDivElement>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout>>();
  const ua = userAgent();
  const close = useCallback(() => {
    setOpen(false);
    setSubOpen(false);
  }, []);
  const refs = useMemo(() => [buttonRef, panelRef], []);
  // Escape closes the submenu first, giving the focus to its row, then the menu.
  usePopoverDismiss(open, refs as React.RefObject<HTMLElement>[], close, () => {
    if (subOpen) {
      setSubOpen(false);
      recentRowRef.current?.focus();
      return;
    }
    close();
    buttonRef.current?.focus();
  });
  useEffect(() => () => clearTimeout(closeTimer.current), []);
  const run = (fn?: () => void) => () => {
    close();
    fn?.();
  };
  const item = (label: string, fn: (() => void) | undefined, key?: string, shift = false, testId?: string) =>
    fn && (
      <button type="button" role="menuitem" className="menu-item" onClick={run(fn)} data-testid={testId}>
        <span className="menu-item-label">{label}</span>
        {key && <span className="menu-item-shortcut">{key === "?" ? "?" : shortcutLabel(key, { shift, userAgent: ua })}</span>}
      </button>
    );
  const recent = p.recentProjects ?? [];
  return (
    <div className="file-menu" style={{ position: "relative" }}>
      <button
        ref={buttonRef}
        type="button"
        className="header-btn header-btn-nav header-quiet"
        aria-haspopup="menu"
        aria-expanded={open}
        data-tooltip={p.helpModeEnabled !== false ? "File menu - save, load, settings" : undefined}
        onClick={() => setOpen((o) => !o)}
        data-testid="file-menu-button"
      >
        <Menu size={16} aria-hidden="true" />
        <span>File</span>
      </button>
      {open && (
        <div ref={panelRef} className="menu-panel" role="menu" data-testid="file-menu">
          {item("Save Project", p.onSave, "S", false, "menu-save")}
          {item("Save Project As…", p.onSaveAs, "S", true, "menu-save-as")}
          {item("Open Project…", p.onLoad, "O", false, "menu-open")}
          {p.onOpenRecent && (
            <div
              style={{ position: "relative" }}
              onPointerEnter={() => {
                clearTimeout(closeTimer.current);
                setSubOpen(true);
              }}
              onPointerLeave={() => {
                closeTimer.current = setTimeout(() => setSubOpen(false), 300);
              }}
            >
              <button
                ref={recentRowRef}
                type="button"
                role="menuitem"
                className="menu-item"
                aria-haspopup="menu"
                aria-expanded={subOpen}
                onClick={() => setSubOpen(true)}
                onKeyDown={(e) => {
                  if (e.key === "ArrowRight") {
                    setSubOpen(true);
                    setTimeout(() => subRef.current?.querySelector<HTMLButtonElement>("button:not([disabled])")?.focus(), 0);
                  }
                }}
                data-testid="menu-open-recent"
              >
                <span className="menu-item-label">Open Recent</span>
                <ChevronRight size={12} aria-hidden="true" />
              </button>
              {subOpen && (
                <div
                  ref={subRef}
                  className="menu-panel menu-submenu"
                  role="menu"
                  onKeyDown={(e) => {
                    if (e.key === "ArrowLeft") {
                      setSubOpen(false);
                      recentRowRef.current?.focus();
                    }
                  }}
                  data-testid="recent-menu"
                >
                  {recent.length === 0 ? (
                    <div className="menu-item menu-item--muted">No recent projects</div>
                  ) : (
                    recent.map((r) => (
                      <button key={r.path} type="button" role="menuitem" className="menu-item" data-tooltip={p.helpModeEnabled !== false ? r.path : undefined} onClick={run(() => p.onOpenRecent!(r.path))}>
                        <span className="menu-item-label menu-item-ellipsis">{r.label}</span>
                      </button>
                    ))
                  )}
                  <div className="menu-divider" />
                  <button type="button" role="menuitem" className="menu-item" disabled={recent.length === 0} onClick={run(p.onClearRecent)}>
                    Clear Menu
                  </button>
                </div>
              )}
            </div>
          )}
          {p.onResetSession && <div className="menu-divider" />}
          {item("Start Fresh", p.onResetSession, "N", true, "menu-start-fresh")}
          {(p.onShowSettings || p.onShowShortcuts || p.onShowAbout) && <div className="menu-divider" />}
          {item("Settings…", p.onShowSettings, ",", false, "menu-settings")}
          {item("Keyboard Shortcuts", p.onShowShortcuts, "?", false, "menu-shortcuts")}
          {item("About Lumivox", p.onShowAbout, undefined, false, "menu-about")}
        </div>
      )}
    </div>
  );
}
