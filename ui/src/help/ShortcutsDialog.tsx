import { TitledDialog as Modal } from "../dialogs/TitledDialog";
import { SHORTCUT_SECTIONS, type ShortcutSection } from "./shortcuts";
import "./help.css";

const ICONS: Record<ShortcutSection["icon"], string> = {
  play: "M4 2 L12 7 L4 12 Z",
  pencil: "M2 12 L3 9 L9 3 L11 5 L5 11 Z M1 13 H13",
  notes: "M4 10 V3 L11 2 V9 M4 10 a2 1.5 0 1 1 -0.1 0 M11 9 a2 1.5 0 1 1 -0.1 0",
  staff: "M1 3 H13 M1 6 H13 M1 9 H13 M6 8 a2 1.5 0 1 0 0.1 0",
  folder: "M1 4 H5 L6 5 H13 V12 H1 Z",
};

export function ShortcutTable() {
  return (
    <div className="sc-grid">
      {SHORTCUT_SECTIONS.map((section) => (
        <section key={section.title} className="sc-section">
          <h3 className="sc-title">
            <svg width="13" height="13" viewBox="0 0 14 14" aria-hidden="true" fill="none" stroke="currentColor">
              <path d={ICONS[section.icon]} />
            </svg>
            {section.title}
          </h3>
          <div className="sc-card">
            {section.shortcuts.map((s) => (
              <div key={s.action} className="sc-row" data-testid="shortcut-row">
                <span>{s.action}</span>
                <span className="sc-keys">
                  {s.keys.map((k, i) => (
                    <kbd key={i}>{k}</kbd>
                  ))}
                </span>
              </div>
            ))}
          </div>
        </section>
      ))}
    </div>
  );
}

export function ShortcutsDialog({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  if (!isOpen) return null;
  return (
    <Modal title="Keyboard Shortcuts" onClose={onClose} testId="shortcuts-dialog" className="sc-dialog" showClose>
      <div className="sc-body">
        <ShortcutTable />
      </div>
      <footer className="sc-footer">
        Press <kbd>?</kbd> anytime to show this reference
      </footer>
    </Modal>
  );
}
