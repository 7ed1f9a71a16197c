// The update prompt, the what's-new dialog, the about dialog and the open-source notices.
import { useEffect, useRef, useState } from "react";
import { Modal } from "../dialogs/Modal";
import { isMacUserAgent } from "../app/platform";
import { useAppStore } from "../app/appStore";
import { checkForUpdate, holdersText, parseReleaseNotes, UPDATES_OFF_TEXT, updatesAvailableHere, updatesEnabledHere, useUpdateConsent, type PluginHolder, type ReleaseNoteLine, type Update } from "./updates";
import { credits, type Credit } from "./credits";
import { inDesktopShell, invoke } from "../bridge/shell";
import { MAKER_NAME, RELEASE_HISTORY_URL } from "../app/maker";

export const APP_VERSION = "1.0.9";

type Platform = "mac" | "windows" | "linux";

function bodyText(mode: "ask" | "available", blockedBy: PluginHolder[] | undefined, platform: Platform): string {
  if (mode === "ask") return "Once a day, Lumivox can look for a new version. Nothing installs on its own, and nothing about you or your music is sent.";
  if (blockedBy) {
    const who = holdersText(blockedBy);
    return platform === "mac"
      ? `${who} is open. Save your work and quit it completely, then try again. A DAW can load or re-scan the plugin at any moment, and replacing it underneath a running DAW can crash it.`
      : `${who} is using the Lumivox plugin right now. Save your work and quit it, then try again. The plugin cannot be replaced while a DAW has it loaded.`;
  }
  if (platform === "mac") {
    return "Nothing changes until you install it, and your work stays where it is. This updates the app and the DAW plugins together. macOS will ask for your password. Lumivox closes while the installer runs, and you can open it again when that finishes.";
  }
  if (platform === "linux") {
    return "Nothing changes until you install it, and your work stays where it is. This updates the app and the DAW plugin together. Your system may ask for your password to install it. Lumivox closes while the installer runs, and you can open it again when that finishes.";
  }
  return "Nothing changes until you install it, and your work stays where it is. This updates the app and the DAW plugin together. Windows will ask you to allow the installer to make changes. Lumivox closes while the installer runs, and you can open it again when that finishes.";
}

export interface UpdatePromptProps {
  mode: "ask" | "available";
  version?: string;
  notes?: string;
  onAllow?: () => void;
  onDecline?: () => void;
  onInstall?: () => void;
  onDismiss: () => void;
  installing?: boolean;
  blockedBy?: PluginHolder[];
  progress?: { received: number; total: number } | null;
  platform?: Platform;
}

const mb = (bytes: number) => Math.round(bytes / 1048576);

export function installLabel(installing: boolean, progress: UpdatePromptProps["progress"], blocked: boolean): string {
  if (installing) return progress ? "Downloading…" : "Checking…";
  return blocked ? "Try again" : "Install…";
}

export function UpdatePrompt(p: UpdatePromptProps) {
  const [whatsNew, setWhatsNew] = useState(false);
  const platform: Platform = p.platform ?? (isMacUserAgent() ? "mac" : /Linux|X11/.test(navigator.userAgent) ? "linux" : "windows");
  const lines = parseReleaseNotes(p.notes ?? "");
  const blocked = !!p.blockedBy && p.blockedBy.length > 0;
  const headline = p.mode === "ask" ? "Check for updates automatically?" : blocked ? "Close your DAW to finish updating" : `Lumivox ${p.version} is available.`;
  const label = installLabel(!!p.installing, p.progress, blocked);
  const pct = p.progress && p.progress.total > 0 ? Math.round(Math.min(100, (p.progress.received / p.progress.total) * 100)) : 0;
  return (
    <div className="update-prompt" role="status" aria-live="polite" data-testid="update-prompt" style={{ zIndex: whatsNew ? "calc(var(--z-modal) - 1)" : "var(--z-toast)" }}>
      <div className="update-headline">{headline}</div>
      <p className="update-body">{bodyText(p.mode, blocked ? p.blockedBy : undefined, platform)}</p>
      {p.installing && p.progress && (
        <div className="update-progress">
          <div className="update-bar"><div style={{ width: `${pct}%` }} /></div>
          <div>{p.progress.total > 0 ? `${mb(p.progress.received)} MB of ${mb(p.progress.total)} MB` : `${mb(p.progress.received)} MB`}</div>
        </div>
      )}
      <div className="update-actions">
        {p.mode === "ask" ? (
          <>
            <button type="button" className="lc-btn-primary" onClick={p.onAllow}>Yes, check</button>
            <button type="button" className="lc-btn-secondary" onClick={p.onDecline}>No thanks</button>
          </>
        ) : (
          <>
            <button type="button" className="lc-btn-primary" disabled={p.installing} onClick={p.onInstall}>{label}</button>
            {lines.length > 0 && <button type="button" className="lc-btn-secondary" onClick={() => setWhatsNew(true)}>See what's new</button>}
          </>
        )}
      </div>
      <button type="button" className="toast-close" aria-label="Dismiss" onClick={p.onDismiss}>✕</button>
      <WhatsNewDialog
        isOpen={whatsNew}
        version={p.version}
        lines={lines}
        onClose={() => setWhatsNew(false)}
        onInstall={p.onInstall ? () => { setWhatsNew(false); p.onInstall!(); } : undefined}
        installLabel={label}
        installDisabled={p.installing}
      />
    </div>
  );
}

// Resolves false when the page could not be opened (the back end or the browser refused it).
async function openReleaseHistory(): Promise<boolean> {
  try {
    if (inDesktopShell()) await invoke("opener_open_url", { url: RELEASE_HISTORY_URL });
    // With "noopener" the browser gives no window back, so a blocked pop-up cannot be told apart.
    else window.open(RELEASE_HISTORY_URL, "_blank", "noopener");
    return true;
  } catch (error) {
    console.debug("[updater] could not open the release history:", error);
    return false;
  }
}

const RELEASE_HISTORY_FAILED = `Lumivox could not open your browser. The release history is at ${RELEASE_HISTORY_URL}.`;

export function WhatsNewDialog({ isOpen, version, lines, onClose, onInstall, installLabel: label, installDisabled, showReleaseHistory = true }: { isOpen: boolean; version?: string; lines: ReleaseNoteLine[]; onClose: () => void; onInstall?: () => void; installLabel?: string; installDisabled?: boolean; showReleaseHistory?: boolean }) {
  const [openFailed, setOpenFailed] = useState(false);
  const openHistory = async () => setOpenFailed(!(await openReleaseHistory()));
  const tooltips = useAppStore((s) => s.tooltips);
  return (
    <Modal isOpen={isOpen} onClose={onClose} ariaLabelledBy="whats-new-title" maxWidth={500} showClose={false}>
      <div className="dialog-body">
        <h2 id="whats-new-title">{version ? `What's new in Lumivox ${version}` : "What's new in Lumivox"}</h2>
        <ul className="whats-new-list">
          {lines.map((l, i) => (
            <li key={i}>
              {l.label && <span className="whats-new-chip">{l.label}</span>} {l.text}
            </li>
          ))}
        </ul>
        <div className="replace-notes-actions">
          {showReleaseHistory && (
            <button type="button" className="lc-btn-secondary" data-tooltip={tooltips ? "Opens the Lumivox web site in your browser" : undefined} onClick={() => void openHistory()}>
              Full release history
            </button>
          )}
          <button type="button" className="lc-btn-secondary" onClick={onClose}>Close</button>
          {onInstall && <button type="button" className="lc-btn-primary" disabled={installDisabled} onClick={onInstall}>{label}</button>}
        </div>
        {openFailed && <p role="alert" className="page-dialog-problem">{RELEASE_HISTORY_FAILED}</p>}
      </div>
    </Modal>
  );
}

// Whether the back end said that this copy cannot update itself; asked while `active`.
export function useUpdatesOff(active: boolean): boolean {
  const [off, setOff] = useState(false);
  useEffect(() => {
    if (!active || !updatesAvailableHere()) return;
    let live = true;
    void updatesEnabledHere().then((on) => live && setOff(!on));
    return () => {
      live = false;
    };
  }, [active]);
  return off;
}

export function AboutDialog({ isOpen, onClose, onUpdateAvailable }: { isOpen: boolean; onClose: () => void; onUpdateAvailable: (u: Update) => void }) {
  const [checkText, setCheckText] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  const [notices, setNotices] = useState(false);
  // A copy that cannot update itself says so instead of offering a check that always fails.
  const updatesOff = useUpdatesOff(isOpen);
  const check = async () => {
    setChecking(true);
    setCheckText("Checking…");
    useUpdateConsent.getState().recordCheck(new Date());
    try {
      const r = await checkForUpdate();
      if (r.status === "available") {
        setCheckText(`Version ${r.update.version} is available`);
        onUpdateAvailable(r.update);
      } else if (r.status === "none") setCheckText("You are up to date");
      else if (r.status === "unavailable") setCheckText("Updates apply to the installed app");
      else if (r.status === "off") setCheckText(UPDATES_OFF_TEXT);
      else setCheckText("Could not check just now");
    } catch {
      setCheckText("Could not check just now");
    } finally {
      setChecking(false);
    }
  };
  return (
    <>
      <Modal isOpen={isOpen} onClose={onClose} ariaLabelledBy="about-title" maxWidth={460} closeOnEscape={!notices} testId="about-dialog">
        <div className="dialog-body about">
          <img src="./lumivox-icon.png" width={82} height={82} alt="Lumivox app icon" />
          <h2 id="about-title">Lumivox</h2>
          <span className="about-version">v{APP_VERSION}</span>
          {updatesOff ? (
            <p className="about-updates-off" data-testid="about-updates-off">{UPDATES_OFF_TEXT}</p>
          ) : (
            <button type="button" className="lc-btn-secondary" disabled={checking} onClick={check} data-testid="about-check">
              {checkText ?? "Check for updates"}
            </button>
          )}
          <p>A focused workspace for shaping harmonies around your melody.</p>
          <footer>
            <span>{MAKER_NAME}</span> · <button type="button" className="link-btn" onClick={() => setNotices(true)}>Open Source Licenses</button>
          </footer>
        </div>
      </Modal>
      <OpenSourceNoticesDialog isOpen={notices} onClose={() => setNotices(false)} entries={credits} />
    </>
  );
}

export function OpenSourceNoticesDialog({ isOpen, onClose, entries }: { isOpen: boolean; onClose: () => void; entries: { components: Credit[]; dependencies: { name: string; version: string; license: string; repository?: string; licenseText?: string }[] } }) {
  const ref = useRef<HTMLDivElement>(null);
  return (
    <Modal isOpen={isOpen} onClose={onClose} ariaLabel="Open Source Licenses" maxWidth={520} maxHeight="min(680px, calc(100dvh - 48px))" zIndex="calc(var(--z-modal) + 1)">
      <div className="dialog-body notices" ref={ref} style={{ overflowY: "auto" }}>
        <h2>Open Source Licenses</h2>
        <p>Lumivox is built with the following open-source software.</p>
        <section aria-label="Bundled components">
          <h3>Bundled components</h3>
          {entries.components.map((c) => (
            <div key={c.label} className="notice-entry">
              <strong>{c.label}</strong> <span>{c.license}</span>
              <p>{c.summary}</p>
              {c.links.map((l) => (
                <a key={l.href} href={l.href} target="_blank" rel="noopener noreferrer">{l.label}</a>
              ))}
              {c.licenseText && (
                <details>
                  <summary>License text</summary>
                  <pre>{c.licenseText}</pre>
                </details>
              )}
            </div>
          ))}
        </section>
        <h3>Dependencies</h3>
        {entries.dependencies.map((d) => (
          <details key={d.name}>
            <summary>{d.name} {d.version} · {d.license}</summary>
            <pre>{d.licenseText ?? ""}</pre>
          </details>
        ))}
      </div>
    </Modal>
  );
}
