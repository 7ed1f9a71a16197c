// The right-hand sidebar's generation controls: key and scale, the harmony style, result
// handling, voices and placement, and the advanced shaping accordion. Every control merges a
// partial record into the project's harmony settings.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { AnimatePresence, motion } from "framer-motion";
import { publishAppEvent } from "../app/appEvents";
import { settleDocument } from "../app/history";
import { FLOATING_SURFACE } from "../dialogs/floatingSurface";
import { usePlaceBeside } from "../dialogs/popoverPlace";
import { projectState, useProjectStore } from "../project/projectStore";
import { useSettingsStore } from "../settings/settingsStore";
import { ContextualHelpButton } from "../help/ContextualHelpButton";
import { Switch } from "../controls/Switch";
import { KeyScaleSection } from "../key/KeyScaleSection";
import { fourPartPlacementOptions, placementToStore, resolveFourPartPlacement, type RoleSetting } from "./fourPart";
import { useGenerateStore } from "./generateStore";
import { fourPartHint, PLACEMENT_TEXT } from "./panelText";
import {
  ARTICULATIONS, CLOSENESS, HUMANIZE_LEVELS, PACES, ROLE_SETTINGS, SHAPING_DEFAULTS, readActivity, readCloseness, readSpread,
  resolveShaping, restoreShapingDefaults, setArticulation, setCloseness, setHumanize, setRoleDetection, type HarmonySettings,
} from "./shaping";
import { CATEGORY_ORDER, defaultPlacementFor, liveControls, panelVoiceCounts, pickerStyles, placementChoices, plannedControls, styleInfo, styleName, type Placement, type StyleColour } from "./styles";
import { StyleIcon } from "./StyleIcon";
import { usePopoverDismiss } from "../dialogs/usePopoverDismiss";
import "./generation.css";

export interface GenerationPanelProps {
  helpMode: boolean;
  contextualHelp: boolean;
  onOpenHelp?: (article: string) => void;
}

const cap = (s: string) => s[0].toUpperCase() + s.slice(1);
const write = (partial: Partial<HarmonySettings>) => projectState().setHarmonySettings(partial as never);

function HelpLink({ article, label, show, open }: { article: string; label: string; show: boolean; open?: (a: string) => void }) {
  return <ContextualHelpButton articleId={article} label={label} onOpenHelpArticle={show ? open : undefined} className="gp-help" />;
}

function Segmented<T extends string>({
  label, options, value, onChange, defaultValue, tooltips, offStyle, testId,
}: {
  label: string;
  options: readonly { id: T; label: string; tooltip?: string }[];
  value: T | undefined;
  onChange: (v: T) => void;
  defaultValue?: T;
  tooltips: boolean;
  offStyle?: T;
  testId?: string;
}) {
  return (
    <div className="gp-seg-wrap">
      <div className="seg-well" role="radiogroup" aria-label={label} data-testid={testId}>
        {options.map((o) => (
          <button
            type="button"
            role="radio"
            key={o.id}
            aria-checked={value === o.id}
            className={`seg-option${value === o.id ? (o.id === offStyle ? " seg-off" : " seg-on") : ""}`}
            data-tooltip={tooltips ? o.tooltip : undefined}
            data-testid={testId ? `${testId}-${o.id}` : undefined}
            onClick={() => onChange(o.id)}
          >
            {o.label}
          </button>
        ))}
      </div>
      {defaultValue !== undefined && (
        <div className="gp-seg-defaults" aria-hidden="true">
          {options.map((o) => (
            <span key={o.id}>{o.id === defaultValue ? "Default" : ""}</span>
          ))}
        </div>
      )}
    </div>
  );
}

// The styles by category; the current one is the checked choice of one group, so a screen reader
// says which it is, and each row's description is its tooltip.
function StylePicker({ anchor, current, tooltips, onPick, onClose }: { anchor: HTMLElement; current: string; tooltips: boolean; onPick: (id: string) => void; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const refs = useMemo(() => [ref, { current: anchor }], [anchor]);
  usePopoverDismiss(true, refs, onClose);
  // Right-aligned with the button, below it or above it as it fits, and inside the window.
  const style = usePlaceBeside(ref, anchor, { align: "end", gap: 10 });
  return createPortal(
    <div className="gp-picker" ref={ref} style={style} role="dialog" aria-label="Harmony presets" data-testid="preset-picker" {...FLOATING_SURFACE}>
      <div className="gp-picker-cols" role="radiogroup" aria-label="Harmony preset">
      {CATEGORY_ORDER.map(({ category }) => (
        <div className="gp-picker-col" key={category}>
          <div className="gp-picker-head">
            <span className={`gp-cat-icon gp-cat-${category.replace(/\s+/g, "-").toLowerCase()}`} aria-hidden="true" />
            {category}
          </div>
          {pickerStyles(category).map((s) => (
            <button
              type="button"
              key={s.id}
              role="radio"
              className={`gp-picker-row${s.id === current ? " gp-picker-row-on" : ""}`}
              aria-checked={s.id === current}
              data-tooltip={tooltips ? s.description : undefined}
              data-testid={`preset-${s.id}`}
              onClick={() => onPick(s.id)}
            >
              <StyleIcon id={s.id} colour={s.colour} size={18} />
              <span className="gp-picker-text">
                <span className="gp-picker-label">{s.shortLabel}</span>
                <span className="gp-picker-sub">{s.subtitle}</span>
              </span>
            </button>
          ))}
        </div>
      ))}
      </div>
    </div>,
    document.body,
  );
}

function PlacementDiagram({ placement, voices }: { placement: Placement; voices: number }) {
  const above = placement === "above" ? voices : placement === "both" ? Math.ceil(voices / 2) : 0;
  const below = voices - above;
  const bars: ReactNode[] = [];
  let y = 2;
  for (let i = 0; i < above; i++, y += 4) bars.push(<rect key={`a${i}`} x={6} y={y} width={12} height={2} rx={1} className="gp-diag-voice" />);
  bars.push(<rect key="m" x={3} y={y} width={18} height={3} rx={1.5} className="gp-diag-melody" />);
  y += 5;
  for (let i = 0; i < below; i++, y += 4) bars.push(<rect key={`b${i}`} x={6} y={y} width={12} height={2} rx={1} className="gp-diag-voice" />);
  return (
    <svg viewBox={`0 0 24 ${Math.max(12, y)}`} width={24} height={Math.max(12, y)} aria-hidden="true">
      {bars}
    </svg>
  );
}

function Accordion({ title, children }: { title: string; children: ReactNode }) {
  const [open, setOpen] = useState(false);
  const body = useRef<HTMLDivElement>(null);
  // While the content grows, keep its bottom in view in the scrolling sidebar.
  useLayoutEffect(() => {
    if (!open || !body.current) return;
    const el = body.current;
    const follow = () => el.scrollIntoView?.({ block: "nearest" });
    const frames = [requestAnimationFrame(follow)];
    const timer = setTimeout(follow, 300);
    return () => {
      frames.forEach(cancelAnimationFrame);
      clearTimeout(timer);
    };
  }, [open]);
  return (
    <section className="gp-section gp-accordion">
      <button type="button" className="gp-accordion-head" aria-expanded={open} onClick={() => setOpen(!open)} data-testid="advanced-shaping">
        <span className="gp-heading">{title}</span>
        <span aria-hidden="true">{open ? "▾" : "▸"}</span>
      </button>
      {open && (
        <div className="gp-accordion-body" ref={body}>
          {children}
        </div>
      )}
    </section>
  );
}

function ShapingSection({ name, explanation, children }: { name: string; explanation: ReactNode; children: ReactNode }) {
  const [unfolded, setUnfolded] = useState(false);
  return (
    <div className="gp-shaping">
      <div className="gp-heading-row">
        <span className="gp-subheading">{name}</span>
        <button type="button" className="gp-icon-btn" aria-label={`${name} description`} aria-expanded={unfolded} onClick={() => setUnfolded(!unfolded)}>
          {unfolded ? "▾" : "▸"}
        </button>
      </div>
      {unfolded && <p className="gp-explain">{explanation}</p>}
      {children}
    </div>
  );
}

// Keeps height changes of the block below the style button smooth.
function useSmoothHeight(ref: React.RefObject<HTMLDivElement>, dep: unknown) {
  const last = useRef<number | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const h = el.scrollHeight;
    const before = last.current;
    last.current = h;
    const reduced = typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
    if (before === null || Math.abs(before - h) < 1 || reduced || typeof el.animate !== "function") return;
    const themed = getComputedStyle(document.documentElement).getPropertyValue("--primitive-ease-default").trim();
    const keyframes = [{ height: `${before}px` }, { height: `${h}px` }];
    try {
      el.animate(keyframes, { duration: 180, easing: themed || "ease-out" });
    } catch {
      // A theme easing the animation API cannot read falls back to the plain one.
      el.animate(keyframes, { duration: 180, easing: "ease-out" });
    }
  }, [ref, dep]);
}

export function GenerationPanel({ helpMode, contextualHelp, onOpenHelp }: GenerationPanelProps) {
  const settings = useProjectStore((s) => s.harmonySettings) as unknown as HarmonySettings;
  const melodyNotes = useProjectStore((s) => s.project.tracks.find((t) => t.type === "melody")?.notes ?? []);
  const notice = useGenerateStore((s) => s.placementNotice);
  const engineNotice = useGenerateStore((s) => s.engineNotice);
  const randomize = useSettingsStore((s) => s.randomizeIncludesAdvancedShaping);
  const setRandomize = useSettingsStore((s) => s.setRandomizeIncludesAdvancedShaping);
  const styleButton = useRef<HTMLButtonElement>(null);
  const [pickerOpen, setPickerOpen] = useState(false);
  const block = useRef<HTMLDivElement>(null);

  const preset = settings.preset;
  const info = styleInfo(preset);
  const voices = settings.voices ?? 1;
  const stored: Placement = settings.placement ?? "below";
  const shaping = resolveShaping(settings);
  const pace = (settings.harmonicPace as string | undefined) ?? "busy";
  const roleSetting = shaping.presetSpecific.fourPartRole as RoleSetting;
  useSmoothHeight(block, `${preset}|${voices}|${stored}|${notice?.title ?? ""}|${engineNotice?.text ?? ""}`);

  const fourPart = useMemo(() => {
    if (preset !== "four-part-satb" || (roleSetting === "auto" && melodyNotes.length === 0)) return null;
    const options = fourPartPlacementOptions({ melodyNotes, requestedVoices: voices, roleSetting });
    const resolved = resolveFourPartPlacement({ melodyNotes, requestedPlacement: stored, requestedVoices: voices, roleSetting });
    const settle = placementToStore({ melodyNotes, storedPlacement: stored, requestedVoices: voices, roleSetting });
    return { ...options, resolved, settle };
  }, [preset, roleSetting, melodyNotes, voices, stored]);

  // The settings hold the placement the panel shows, so the request and the placement notice speak
  // of it; the write is part of the change that called for it, not a step of its own.
  const settle = fourPart?.settle ?? null;
  useEffect(() => {
    if (settle) settleDocument(() => write({ placement: settle }));
  }, [settle]);

  const pickStyle = (id: string) => {
    const v = styleInfo(id)?.defaultVoices ?? 1;
    write({ preset: id, voices: v, placement: defaultPlacementFor(v, id) });
    publishAppEvent({ type: "preset.selected", preset: id });
    setPickerOpen(false);
  };

  const live = liveControls(preset);
  const shown = {
    role: live.includes("role-detection"),
    duration: live.includes("articulation"),
    closeness: live.includes("closeness"),
    humanize: live.includes("humanize"),
  };
  const atDefaults =
    (!shown.role || shaping.presetSpecific.fourPartRole === SHAPING_DEFAULTS.role) &&
    (!shown.duration || shaping.shared.articulation === SHAPING_DEFAULTS.articulation) &&
    (!shown.closeness || readCloseness(shaping) === SHAPING_DEFAULTS.closeness) &&
    (!shown.humanize || shaping.shared.humanize === SHAPING_DEFAULTS.humanize) &&
    pace === "busy";
  // Read so the dice and the restore share one reading of stored activity and spread.
  void readActivity;
  void readSpread;

  const voiceButtons = panelVoiceCounts(preset);
  const placements: Placement[] = fourPart
    ? fourPart.options.map((o) => o.placement)
    : placementChoices(voices);
  const activePlacement = fourPart ? fourPart.resolved.actualPlacement : stored;
  const hint = fourPart ? fourPartHint(fourPart.options, voices) : undefined;
  // Open Thirds speaks of orientation, not placement: its placement notice is not shown.
  const placementNotice = preset !== "open-harmony-3rds" ? notice : null;

  return (
    <div className="gp-panel" data-testid="generation-panel">
      <KeyScaleSection tooltips={helpMode} onOpenHelp={contextualHelp ? onOpenHelp : undefined} />

      <section className="gp-section" aria-label="Harmony controls">
        <div className="gp-heading-row">
          <h3 className="gp-heading">HARMONY CONTROLS</h3>
          <HelpLink article="preset-overview" label="Learn about Harmony Presets" show={contextualHelp} open={onOpenHelp} />
        </div>
        <button
          type="button"
          ref={styleButton}
          className="gp-style-button"
          aria-label="Harmony Preset"
          aria-expanded={pickerOpen}
          data-tutorial="preset-selector"
          data-testid="preset-button"
          data-tooltip={helpMode ? "Pick the primary harmony style." : undefined}
          onClick={() => {
            if (!pickerOpen) publishAppEvent({ type: "preset.opened", preset });
            setPickerOpen(!pickerOpen);
          }}
        >
          <StyleIcon id={preset} colour={(info?.colour ?? "blue") as StyleColour} size={36} />
          <span className="gp-style-text">
            <span className="gp-style-name" data-testid="preset-name">{styleName(preset)}</span>
            <span className="gp-style-sub">{info?.subtitle ?? ""}</span>
          </span>
        </button>
        {pickerOpen && styleButton.current && <StylePicker anchor={styleButton.current} current={preset} tooltips={helpMode} onPick={pickStyle} onClose={() => setPickerOpen(false)} />}
        <div ref={block} className="gp-block">
          {info && <p className="gp-intent">{info.intent}</p>}
          <div data-tutorial="adjust-controls">
            <div className="gp-row">
              <div className="gp-heading-row">
                <span className="gp-subheading">Result</span>
                <HelpLink article="replace-add-layer" label="Learn about Replace Vs Add Layer" show={contextualHelp} open={onOpenHelp} />
              </div>
              <Segmented
                label="Result"
                testId="result-handling"
                tooltips={helpMode}
                value={settings.resultHandling ?? "replace"}
                onChange={(v) => write({ resultHandling: v })}
                options={[
                  { id: "replace", label: "Replace", tooltip: "Clear the current harmony before generating a new one" },
                  { id: "layer", label: "Add layer", tooltip: "Keep the current harmony and add another" },
                ]}
              />
            </div>
            {info?.voicesControl && (
              <div className="gp-row">
                <div className="gp-heading-row">
                  <span className="gp-subheading">Voices</span>
                  <HelpLink article="voices-control" label="Learn about Voices" show={contextualHelp} open={onOpenHelp} />
                </div>
                <div className="gp-voices" data-tutorial="voice-count" role="radiogroup" aria-label="Voices">
                  <AnimatePresence initial={false}>
                    {voiceButtons.map((n) => (
                      <motion.button
                        type="button"
                        role="radio"
                        key={n}
                        aria-checked={voices === n}
                        className={`gp-voice${voices === n ? " gp-voice-on" : ""}`}
                        data-testid={`voices-${n}`}
                        data-tooltip={helpMode ? `${n} ${n === 1 ? "harmony line" : "harmony lines"}` : undefined}
                        initial={{ opacity: 0, scale: 0.8, width: 0 }}
                        animate={{ opacity: 1, scale: 1, width: 44 }}
                        exit={{ opacity: 0, scale: 0.8, width: 0 }}
                        transition={{ type: "spring", stiffness: 500, damping: 45 }}
                        onClick={() => {
                          write({ voices: n, placement: defaultPlacementFor(n, preset) });
                          publishAppEvent({ type: "settings.voices.changed", voices: n });
                        }}
                      >
                        {n}
                      </motion.button>
                    ))}
                  </AnimatePresence>
                </div>
              </div>
            )}
            {preset === "open-harmony-3rds" && (
              <div className="gp-row" data-tutorial="placement-controls">
                <div className="gp-heading-row">
                  <span className="gp-subheading">Orientation</span>
                  <HelpLink article="why-did-lumivox-do-that" label="Learn about Open Thirds Orientation" show={contextualHelp} open={onOpenHelp} />
                </div>
                <div className="gp-placements" role="radiogroup" aria-label="Orientation">
                  {[
                    { placement: "below" as const, lines: ["3rd Above +", "Octave Below"], aria: "Use standard Open Thirds orientation: 3rd above plus octave below" },
                    { placement: "above" as const, lines: ["3rd Below +", "Octave Above"], aria: "Use inverted Open Thirds orientation: 3rd below plus octave above" },
                  ].map((o) => {
                    const on = o.placement === "above" ? stored === "above" : stored !== "above";
                    return (
                      <button type="button" role="radio" key={o.placement} aria-checked={on} aria-label={o.aria} className={`gp-placement${on ? " gp-placement-on" : ""}`} onClick={() => write({ placement: o.placement })}>
                        <span>{o.lines[0]}</span>
                        <span>{o.lines[1]}</span>
                      </button>
                    );
                  })}
                </div>
              </div>
            )}
            {info?.placementControl && (
              <div className="gp-row" data-tutorial="placement-controls">
                <div className="gp-heading-row">
                  <span className="gp-subheading">Placement</span>
                  <HelpLink article="placement-control" label="Learn about Placement" show={contextualHelp} open={onOpenHelp} />
                </div>
                {preset === "four-part-satb" &&
                  (fourPart ? (
                    <div className="gp-role-card" data-testid="role-card">
                      <span className="gp-role-title">Your Melody Role</span>
                      <span className="gp-role-name">{cap(fourPart.resolvedRole)}</span>
                      <span className="gp-role-note">{roleSetting === "auto" ? "Auto-detected from your melody's range." : "Locked from your Role Detection setting."}</span>
                    </div>
                  ) : (
                    <p className="gp-note">Load a melody to detect your SATB role. Until then, all placements stay available.</p>
                  ))}
                <div className="gp-placements" role="radiogroup" aria-label="Placement" data-testid="placement">
                  {placements.map((p) => {
                    const on = activePlacement === p;
                    return (
                      <button
                        type="button"
                        role="radio"
                        key={p}
                        aria-checked={on}
                        aria-label={PLACEMENT_TEXT[p].aria}
                        className={`gp-placement${on ? " gp-placement-on" : ""}`}
                        data-testid={`placement-${p}`}
                        data-tooltip={helpMode ? PLACEMENT_TEXT[p].tooltip : undefined}
                        onClick={() => {
                          write({ placement: p });
                          publishAppEvent({ type: "settings.placement.changed", placement: p });
                        }}
                      >
                        <PlacementDiagram placement={p} voices={voices} />
                        <span>{PLACEMENT_TEXT[p].label}</span>
                        {fourPart && fourPart.options.length === 1 && hint && <span className="gp-hint">{hint}</span>}
                      </button>
                    );
                  })}
                </div>
                {fourPart && fourPart.options.length > 1 && hint && <p className="gp-hint">{hint}</p>}
              </div>
            )}
            {(placementNotice || engineNotice) && (
              <div className="gp-notice" role="status" aria-live="polite" data-testid="generation-notices">
                {placementNotice && (
                  <div className="gp-notice-part" data-testid="placement-notice">
                    <div className="gp-notice-title">{placementNotice.title}</div>
                    {placementNotice.requestedSummary && placementNotice.actualSummary && (
                      <dl className="gp-notice-rows">
                        <dt>Requested</dt>
                        <dd>{placementNotice.requestedSummary}</dd>
                        <dt>Used</dt>
                        <dd>{placementNotice.actualSummary}</dd>
                      </dl>
                    )}
                    <div className="gp-notice-body">{placementNotice.body}</div>
                  </div>
                )}
                {engineNotice && (
                  <p className={`gp-notice-engine${placementNotice ? "" : " gp-notice-engine--solo"}`} data-testid="engine-notice">
                    {engineNotice.text}
                  </p>
                )}
              </div>
            )}
          </div>
        </div>
      </section>

      <Accordion title="ADVANCED SHAPING">
        {shown.role && (
          <ShapingSection name="Role Detection" explanation="Auto detects your melody's SATB role from tessitura. Choose a role manually only if you want to force a specific structural part.">
            <HelpLink article="why-did-lumivox-do-that" label="Learn about SATB Role Detection" show={contextualHelp} open={onOpenHelp} />
            <select aria-label="Four-Part melody role" className="gp-select" value={shaping.presetSpecific.fourPartRole} onChange={(e) => write(setRoleDetection(settings, e.target.value as RoleSetting))}>
              {ROLE_SETTINGS.map((r) => (
                <option key={r} value={r}>
                  {cap(r)}
                </option>
              ))}
            </select>
          </ShapingSection>
        )}
        {shown.duration && (
          <ShapingSection
            name="Duration"
            explanation={
              <>
                How long the harmony notes ring. <b>Staccato</b> is short and detached; <b>Normal</b> matches your melody; <b>Legato</b> sustains each note into the next.
              </>
            }
          >
            <div data-tooltip={helpMode ? "Duration controls note length: Staccato (short), Normal (matches melody), Legato (sustained)." : undefined}>
              <Segmented label="Duration" testId="duration" tooltips={helpMode} value={shaping.shared.articulation} defaultValue="normal" onChange={(v) => write(setArticulation(settings, v))} options={ARTICULATIONS.map((a) => ({ id: a, label: cap(a) }))} />
            </div>
          </ShapingSection>
        )}
        <ShapingSection
          name="Harmonic Pace"
          explanation="How often the chords change. Busy changes with the melody (the default); Moderate changes chords less often than Busy and comes home to the key; Held holds about one chord per bar, for slow sustained chords."
        >
          <div data-tooltip={helpMode ? "How often the chords change." : undefined}>
            <Segmented label="Harmonic Pace" testId="pace" tooltips={helpMode} value={pace as never} defaultValue={"busy" as never} onChange={(v) => write({ harmonicPace: v })} options={PACES.map((p) => ({ id: p.id, label: p.label, tooltip: p.help }))} />
          </div>
        </ShapingSection>
        {shown.closeness && (
          <ShapingSection name="Closeness" explanation="How near the whole harmony sits to your melody. Hug tucks it under, Roomy leaves air.">
            <div data-tooltip={helpMode ? "How near the whole harmony sits to your melody. Hug tucks it under, Roomy leaves air." : undefined}>
              <Segmented label="Closeness" testId="closeness" tooltips={helpMode} value={readCloseness(shaping)} defaultValue="normal" onChange={(v) => write(setCloseness(settings, v))} options={CLOSENESS.map((c) => ({ id: c.id, label: c.label, tooltip: c.help }))} />
            </div>
          </ShapingSection>
        )}
        {shown.humanize && (
          <ShapingSection name="Humanize" explanation="Adds subtle, human timing and loudness. Off for tight/machine, Loose for the most natural feel.">
            <div data-tooltip={helpMode ? "Adds subtle, human timing and loudness. Off for tight/machine, Loose for the most natural feel." : undefined}>
              <Segmented label="Humanize" testId="humanize" tooltips={helpMode} value={shaping.shared.humanize} defaultValue="off" offStyle="off" onChange={(v) => write(setHumanize(settings, v))} options={HUMANIZE_LEVELS.map((h) => ({ id: h, label: cap(h) }))} />
            </div>
          </ShapingSection>
        )}
        {plannedControls(preset).length > 0 && (
          <p className="gp-note gp-planned-note" data-testid="planned-controls-note">
            More preset-aware shaping options for {styleName(preset)} are still being developed and will appear in future updates as they become available.
          </p>
        )}
        <label className="gp-toggle">
          <Switch aria-label="Include advanced shaping when randomizing" data-testid="randomize-shaping" checked={randomize} onChange={setRandomize} />
          Randomize advanced shaping
        </label>
        <p className="gp-note">On: the dice also shuffles these controls (not just preset, voices, placement).</p>
        <button
          type="button"
          className="gp-chip"
          disabled={atDefaults}
          data-testid="restore-defaults"
          data-tooltip={helpMode ? "Put every Advanced Shaping control back to its default" : undefined}
          onClick={() => write(restoreShapingDefaults(settings))}
        >
          Restore defaults
        </button>
      </Accordion>
    </div>
  );
}
