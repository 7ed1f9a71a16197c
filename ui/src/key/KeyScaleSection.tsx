// The "KEY & SCALE" section: the key and how it was found, detection and its other candidates,
// the scale type, and the circle of fifths that picks a key or moves the whole song.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { usePopoverDismiss } from "../dialogs/usePopoverDismiss";
import { ContextualHelpButton } from "../help/ContextualHelpButton";
import { projectState, useProjectStore } from "../project/projectStore";
import { detectKey, melodyFingerprint, type KeyCandidate, type KeyDetection } from "../theory/keyDetection";
import { scaleTypes } from "../theory/scales";
import { useNoteSpelling } from "../music/useNoteSpelling";
import { CircleOfFifths } from "./CircleOfFifths";
import { candidateHint, keyStatus, scaleDisplayName } from "./keyMoves";

// Runs detection on the melody and stores what it found.
export function storeDetection(notes: { pitch: number; start: number; duration: number }[]): void {
  const s = projectState();
  if (notes.length === 0) {
    s.setProject({ ...s.project, key: null, scale: null });
    s.setKeySource("auto");
    s.setKeyConfidence(null);
    return;
  }
  const d = detectKey({ notes, tempo: s.project.tempo, meter: s.project.timeSignature, ppq: 480 });
  s.setProject({ ...s.project, key: d.key, scale: d.scale });
  s.setKeySource("auto");
  s.setKeyConfidence(d.confidence);
  s.setLastDetectedFingerprint(melodyFingerprint(notes));
}

// `onOpenHelp` is given only while contextual help is on.
export function KeyScaleSection({ tooltips, onOpenHelp }: { tooltips: boolean; onOpenHelp?: (article: string) => void }) {
  const project = useProjectStore((s) => s.project);
  const keySource = useProjectStore((s) => s.keySource);
  const keyConfidence = useProjectStore((s) => s.keyConfidence);
  const melody = project.tracks.find((t) => t.type === "melody");
  const notes = melody?.notes ?? [];
  const { key, scale } = project;
  const keySet = !!key && !!scale;
  const { useFlats } = useNoteSpelling(key, scale);

  const analysis: KeyDetection | null = useMemo(() => {
    if (notes.length < 3) return null;
    try {
      return detectKey({ notes, tempo: project.tempo, meter: project.timeSignature, ppq: 480 });
    } catch {
      return null;
    }
  }, [notes, project.tempo, project.timeSignature]);
  const candidates: KeyCandidate[] = analysis?.candidates ?? [];

  const automatic = keySource === "auto" || (notes.length > 0 && keySource !== "manual");
  const [menuOpen, setMenuOpen] = useState(false);
  const [scaleOpen, setScaleOpen] = useState(false);
  const [circleOpen, setCircleOpen] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);
  const menuButton = useRef<HTMLButtonElement>(null);
  const scaleRef = useRef<HTMLDivElement>(null);
  const scaleButton = useRef<HTMLButtonElement>(null);
  const changeButton = useRef<HTMLButtonElement>(null);
  const dropDown = keySet && candidates.length > 1;
  const closeMenu = useCallback(() => setMenuOpen(false), []);
  const closeScale = useCallback(() => {
    setScaleOpen(false);
    scaleButton.current?.focus();
  }, []);
  usePopoverDismiss(menuOpen, useMemo(() => [menuRef, menuButton], []), closeMenu);
  usePopoverDismiss(scaleOpen, useMemo(() => [scaleRef, scaleButton], []), closeScale);
  useEffect(() => {
    if (!dropDown) setMenuOpen(false);
  }, [dropDown]);

  const status = keySet ? keyStatus({ keySource, confidence: keyConfidence ?? analysis?.confidence, candidates }) : "Add notes or import";
  const label = keySet ? `${key} ${scaleDisplayName(scale)}` : "No key yet";

  const chooseCandidate = (c: KeyCandidate, first: boolean) => {
    const s = projectState();
    s.setProject({ ...s.project, key: c.key, scale: c.scale });
    s.setKeySource(first ? "auto" : "manual");
    s.setKeyConfidence(first ? analysis?.confidence ?? null : null);
    setMenuOpen(false);
  };
  const first = candidates[0];
  const others = candidates.slice(1);
  const ordered = [...others.filter((c) => c.isRelativeOfPrimary), ...others.filter((c) => !c.isRelativeOfPrimary)];

  return (
    <section className="gp-section gp-key" aria-label="Key and scale">
      <div className="gp-heading-row">
        <h3 className="gp-heading">KEY &amp; SCALE</h3>
        <ContextualHelpButton articleId="key-scale-lock" label="Learn about Key, Scale, and Scale Lock" onOpenHelpArticle={onOpenHelp} className="gp-help gp-help--beside" />
        <button
          type="button"
          className="gp-chip"
          data-testid="key-detect"
          disabled={notes.length === 0}
          data-tooltip={tooltips ? (automatic && keySet ? "Switch to free mode" : "Auto-detect key from melody") : undefined}
          onClick={() => {
            if (automatic && keySet) projectState().setKeySource("manual");
            else storeDetection(notes);
          }}
        >
          {automatic && keySet ? "Detected" : "Detect"}
        </button>
      </div>
      <div className="gp-key-row">
        {dropDown ? (
          <div className="gp-key-menu-host">
            <button type="button" ref={menuButton} className="gp-key-pill" aria-haspopup="menu" aria-expanded={menuOpen} data-testid="key-display" onClick={() => setMenuOpen(!menuOpen)}>
              <span className="gp-key-name" key={`${key}|${scale}`}>{label}</span>
              <span className="gp-key-status">{status}</span>
              <span className="gp-key-more">▾ {candidates.length - 1} more</span>
            </button>
            {menuOpen && (
              <div className="gp-menu" role="menu" ref={menuRef} data-testid="key-menu">
                <button type="button" role="menuitemradio" aria-checked={first.key === key && first.scale === scale} className="gp-menu-item" onClick={() => chooseCandidate(first, true)}>
                  <span>★ {first.key} {scaleDisplayName(first.scale)} · Recommended</span>
                  {first.key === key && first.scale === scale && <span aria-hidden="true">✓</span>}
                  <span className="gp-menu-hint">{candidateHint(first, true)}</span>
                </button>
                <div className="gp-menu-caption">Other keys that also fit</div>
                {ordered.map((c) => (
                  <button type="button" role="menuitemradio" aria-checked={c.key === key && c.scale === scale} key={`${c.key}${c.scale}`} className="gp-menu-item" onClick={() => chooseCandidate(c, false)}>
                    <span>{c.key} {scaleDisplayName(c.scale)}</span>
                    {c.key === key && c.scale === scale && <span aria-hidden="true">✓</span>}
                    <span className="gp-menu-hint">{candidateHint(c, false)}</span>
                  </button>
                ))}
                <button
                  type="button"
                  role="menuitem"
                  className="gp-menu-item"
                  onClick={() => {
                    setMenuOpen(false);
                    setCircleOpen(true);
                  }}
                >
                  Pick another key manually…
                </button>
              </div>
            )}
          </div>
        ) : (
          <div className="gp-key-pill" data-testid="key-display">
            <span className="gp-key-name" key={`${key}|${scale}`}>{label}</span>
            <span className="gp-key-status">{status}</span>
          </div>
        )}
      </div>
      <div className="gp-key-actions">
        <button type="button" ref={changeButton} className="gp-chip" data-testid="change-key" data-tooltip={tooltips ? "Open key and scale picker" : undefined} onClick={() => setCircleOpen(!circleOpen)}>
          Change Key
        </button>
        <div className="gp-menu-host">
          <button
            type="button"
            ref={scaleButton}
            className="gp-chip"
            data-testid="scale-select"
            disabled={!key}
            aria-haspopup="listbox"
            aria-expanded={scaleOpen}
            data-tooltip={tooltips ? "Select scale type for harmony generation" : undefined}
            onClick={() => setScaleOpen(!scaleOpen)}
          >
            {scaleDisplayName(scale)} ▾
          </button>
          {scaleOpen && (
            <div className="gp-menu gp-menu-right" role="listbox" ref={scaleRef}>
              {scaleTypes.map((t) => (
                <button
                  type="button"
                  role="option"
                  aria-selected={t.id === scale}
                  key={t.id}
                  className="gp-menu-item"
                  onClick={() => {
                    const s = projectState();
                    s.setProject({ ...s.project, scale: t.id });
                    s.setKeySource("manual");
                    s.setKeyConfidence(null);
                    setScaleOpen(false);
                    scaleButton.current?.focus();
                  }}
                >
                  {t.name}
                </button>
              ))}
            </div>
          )}
        </div>
      </div>
      {circleOpen && <CircleOfFifths anchor={changeButton} useFlats={useFlats} onClose={() => setCircleOpen(false)} />}
    </section>
  );
}
