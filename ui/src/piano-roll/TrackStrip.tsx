// The toolbar above the grid: the instrument button and one chip per track on the left; paint,
// velocity lane, snap, scale lock, fit and zoom on the right.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { createPortal } from "react-dom";
import { AnimatePresence, motion } from "framer-motion";
import { ChartNoAxesColumn, ChevronDown, FoldHorizontal, FoldVertical, Lock, LockOpen, Magnet, Pencil, Scan, UnfoldHorizontal, UnfoldVertical } from "lucide-react";
import { FLOATING_SURFACE } from "../dialogs/floatingSurface";
import { usePlaceBeside } from "../dialogs/popoverPlace";
import { usePopoverDismiss } from "../dialogs/usePopoverDismiss";
import { ContextualHelpButton } from "../help/ContextualHelpButton";
import { InstrumentPicker } from "../instruments/InstrumentPicker";
import { instrumentInfo } from "../playback/instruments";
import { audibleTrackIds, type Track } from "../playback/projectTypes";
import { ContextMenu } from "./ContextMenu";
import { snapLabel, type SnapDivision } from "./geometry";
import { paintModeStore, usePaintMode } from "./paintMode";
import { IS_MAC, type PageTrackDrag } from "./rollCore";
import { useStoreSlice, type PianoRollState, type StoreLike } from "./storeApi";
import type { Note } from "../playback/projectTypes";
import { trackColor, trackColorName, trackColorSet } from "./trackColors";
import { instrumentIconUrl } from "../instruments/icons";
import { applyChange, fitChips, isHarmonyName, isPartName, isShortName, rangeBetween, SMALLEST_TRACKS_GROUP, soloChange, tightLabel, toggleMute } from "./trackStripLogic";
import { isolated, shortName } from "../text/characters";

const NO_NOTES: Note[] = [];
const SNAPS: SnapDivision[] = [null, 1, 2, 4, 8, 16, 32];
const LENGTHS: (number | null)[] = [null, 4, 2, 1, 0.5, 0.25, 0.125];
const LENGTH_LABELS = ["Match last", "1", "1/2", "1/4", "1/8", "1/16", "1/32"];

export interface TrackStripProps {
  store: StoreLike<PianoRollState>;
  selectedTrackId: string;
  onTrackChange(id: string): void;
  quantize: SnapDivision;
  onQuantizeChange(d: SnapDivision): void;
  noteLength: number | null;
  onNoteLengthChange(beats: number | null): void;
  helpModeEnabled: boolean;
  contextualHelpEnabled: boolean;
  onOpenHelpArticle?(id: string): void;
  onFitToNotes(): void;
  onScaleLockNeedsKey?(): void;
  // Zoom changes take the step from the view's current zoom, which changes without re-rendering the strip.
  onHorizontalZoomChange(update: (zoom: number) => number): void;
  onVerticalZoomChange(update: (zoom: number) => number): void;
  showVelocityLane: boolean;
  setShowVelocityLane(on: boolean): void;
  trackMidiBytes?(trackId: string): Uint8Array | null;
  onDragTrackOut?(fileName: string, bytes: Uint8Array): void;
  pageTrackDrag?: PageTrackDrag;
}

export function TrackStrip(props: TrackStripProps) {
  // Track names and switches only: note edits do not re-render the strip. Names are taken as a
  // notice gives them: a file may hold names a megabyte long.
  const st = useStoreSlice(
    props.store,
    (x) => ({
      project: { key: x.project.key, scale: x.project.scale, tracks: x.project.tracks.map(({ chordTimeline: _c, ...t }) => ({ ...t, name: shortName(t.name), notes: NO_NOTES })) },
      projectName: shortName(x.projectName),
      auxSelectedTrackIds: x.auxSelectedTrackIds,
      scaleLockEnabled: x.scaleLockEnabled,
    }),
    (x) => JSON.stringify(x),
  );
  const ops = props.store.getState();
  const paintMode = usePaintMode();
  const tracks = st.project.tracks;
  const own = tracks.find((t) => t.id === props.selectedTrackId) ?? tracks[0];
  const several = tracks.length > 1;
  const anySolo = tracks.some((t) => t.solo);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [chipMenu, setChipMenu] = useState<{ id: string; x: number; y: number } | null>(null);
  const [snapOpen, setSnapOpen] = useState(false);
  const snapButton = useRef<HTMLButtonElement>(null);
  const closeSnap = useCallback(() => setSnapOpen(false), []);
  const [pickerOpen, setPickerOpen] = useState(false);
  const tip = (t: string) => (props.helpModeEnabled ? t : undefined);
  const lockAvailable = !!st.project.key && !!st.project.scale;
  const modifier = IS_MAC ? "Option" : "Alt";

  const instrumentButton = useRef<HTMLButtonElement>(null);
  const closePicker = useCallback(() => setPickerOpen(false), []);
  const pickerPosition = () => {
    const r = instrumentButton.current?.getBoundingClientRect();
    return r ? { top: r.bottom + 8, left: r.left } : { top: 48, left: 8 };
  };

  const drag = useRef<{ id: string; x: number; y: number; started: boolean } | null>(null);
  const pageDrag = props.pageTrackDrag;
  // The file of a track that has notes (the strip's own copy of the tracks holds none).
  const dragBytes = (id: string): Uint8Array | null => {
    if (!props.store.getState().project.tracks.find((t) => t.id === id)?.notes.length) return null;
    const bytes = props.trackMidiBytes?.(id);
    return bytes?.length ? bytes : null;
  };
  useEffect(() => {
    const move = (e: PointerEvent) => {
      const d = drag.current;
      if (!d || d.started || Math.hypot(e.clientX - d.x, e.clientY - d.y) <= 6) return;
      d.started = true;
      const track = props.store.getState().project.tracks.find((t) => t.id === d.id);
      const bytes = dragBytes(d.id);
      if (track && bytes) props.onDragTrackOut?.(track.name, bytes);
    };
    const up = () => (drag.current = null);
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
  }, [props]);

  const clickChip = (e: React.MouseEvent, t: Track) => {
    if (!several) return;
    const ctrl = IS_MAC ? e.metaKey : e.ctrlKey;
    if (ctrl) ops.toggleAuxSelectedTrack(t.id);
    else if (e.shiftKey) ops.setAuxSelectedTracks(rangeBetween(tracks, props.selectedTrackId, t.id));
    else props.onTrackChange(t.id);
  };

  // The strip holds names cut for showing; renaming starts from the whole name.
  const fullTrackName = (id: string) => props.store.getState().project.tracks.find((t) => t.id === id)?.name ?? "";

  const change = (t: Track, c: Partial<Track>) => ops.updateTrack(t.id, (x) => applyChange(x, c));

  const chipButtons = (t: Track) => {
    const implicit = anySolo && !t.solo && !t.muted;
    return (
      <span className="ts-track-buttons" onClick={(e) => e.stopPropagation()} onPointerDown={(e) => e.stopPropagation()}>
        <button
          type="button"
          className={`ts-mute-btn${t.muted ? " active-mute" : ""}${implicit ? " implicit-mute" : ""}`}
          aria-label={`${t.muted ? "Unmute" : "Mute"} ${isolated(t.name)}`}
          data-tooltip={tip(implicit ? "Muted (another track soloed)" : t.muted ? "Unmute" : "Mute")}
          aria-pressed={t.muted}
          onClick={() => change(t, toggleMute(t))}
        >
          M
        </button>
        <button
          type="button"
          className={`ts-solo-btn${t.solo ? " active-solo" : ""}`}
          aria-label={`${t.solo ? "Unsolo" : "Solo"} ${isolated(t.name)}`}
          data-tooltip={tip(t.solo ? "Unsolo" : "Solo")}
          aria-pressed={t.solo}
          onClick={() => change(t, soloChange(t, !t.solo))}
        >
          S
        </button>
        {several && (
          <button
            type="button"
            className={`ts-visible-btn${t.visible !== false ? " active-visible" : ""}`}
            aria-label={`${t.visible === false ? "Show" : "Hide"} ${isolated(t.name)}`}
            data-tooltip={tip(t.visible === false ? "Show" : "Hide")}
            onClick={() => change(t, { visible: t.visible === false })}
          >
            V
          </button>
        )}
      </span>
    );
  };

  // Chip sizes follow the width of the tracks group, measured once a frame while it resizes.
  const groupRef = useRef<HTMLDivElement>(null);
  const probeRef = useRef<HTMLSpanElement>(null);
  const [groupWidth, setGroupWidth] = useState(0);
  // Where the tracks group starts in the left group: after the instrument button, its help and the divider.
  const [groupLeft, setGroupLeft] = useState(0);
  const [overflowOpen, setOverflowOpen] = useState(false);
  const overflowWrap = useRef<HTMLSpanElement>(null);
  usePopoverDismiss(overflowOpen, useMemo(() => [overflowWrap], []), useCallback(() => setOverflowOpen(false), []));
  useEffect(() => {
    const el = groupRef.current;
    if (!el || typeof ResizeObserver !== "function") return;
    let raf = 0;
    const ro = new ResizeObserver(() => {
      cancelAnimationFrame(raf);
      raf = requestAnimationFrame(() => {
        setGroupWidth(el.clientWidth);
        setGroupLeft(el.offsetLeft);
      });
    });
    ro.observe(el);
    if (el.parentElement) ro.observe(el.parentElement);
    return () => {
      cancelAnimationFrame(raf);
      ro.disconnect();
    };
  }, []);
  const chipInputs = tracks.map((t) => ({ id: t.id, name: t.name, melody: t.type === "melody" }));
  const measure = useLabelMeasure(probeRef);
  // A chip's report that its name did not fit holds for the width, names and fonts it was made on.
  const fitKey = JSON.stringify([groupWidth, measure.epoch, chipInputs.map((c) => [c.id, c.name])]);
  const [tightReport, setTightReport] = useState<string | null>(null);
  const layout = fitChips(chipInputs, groupWidth, props.selectedTrackId, measure.width, tightReport === fitKey);
  const tooNarrow = layout.tight;
  // Each harmony chip checks its full name against the room it was given, as the page drew it.
  useLayoutEffect(() => {
    if (tooNarrow || groupWidth <= 0 || tightReport === fitKey) return;
    const names = groupRef.current?.querySelectorAll<HTMLElement>(".ts-track-btn > .ts-track-name[data-harmony-name]") ?? [];
    if ([...names].some((n) => !nameFits(n))) setTightReport(fitKey);
  });
  const byId = new Map<string, (typeof tracks)[number]>();
  for (const t of tracks) if (!byId.has(t.id)) byId.set(t.id, t);
  const shown = layout.visible.map((id) => byId.get(id)!).filter(Boolean);
  const hidden = layout.overflow.map((id) => byId.get(id)!).filter(Boolean);

  const help = (label: string, article: string) => (
    <ContextualHelpButton articleId={article} label={label} onOpenHelpArticle={props.contextualHelpEnabled ? props.onOpenHelpArticle : undefined} />
  );

  const audible = audibleTrackIds(tracks);
  const ownIcon = own ? instrumentIconUrl(own.instrument) : undefined;
  return (
    <div className="track-strip" role="toolbar" aria-label="Track controls">
      {/* The left group keeps room for one chip and the overflow button beside what comes before
          the chips; where the tools do not fit beside that, they take a line of their own. */}
      <div className="ts-left" style={several && groupLeft > 0 ? { minWidth: `min(100%, ${groupLeft + SMALLEST_TRACKS_GROUP}px)` } : undefined}>
        <button
          ref={instrumentButton}
          type="button"
          className="ts-instrument-btn"
          aria-label="Select instrument"
          data-tooltip={tip(`Select instrument (${own?.instrument ?? ""})`)}
          onClick={() => setPickerOpen((o) => !o)}
        >
          {ownIcon ? (
            <span
              className="ts-instrument-icon"
              aria-hidden="true"
              style={{ WebkitMaskImage: `url("${ownIcon}")`, maskImage: `url("${ownIcon}")`, backgroundColor: `var(${trackColor(own!, tracks)})` }}
            />
          ) : (
            (instrumentInfo(own?.instrument)?.name ?? "Instrument")
          )}
        </button>
        {own && (
          <InstrumentPicker
            isOpen={pickerOpen}
            selectedInstrument={own.instrument}
            position={pickerPosition()}
            buttonRef={instrumentButton}
            onSelect={(id) => ops.setTrackInstrument(own.id, id)}
            onClose={closePicker}
          />
        )}
        {help("Learn about Track Controls", "track-controls")}
        <span className="ts-divider" />
        {/* The width the chips were last fitted to, for whoever waits on the strip to settle. */}
        <div className="ts-tracks" ref={groupRef} data-fitted-width={groupWidth}>
          <span className="ts-track-name ts-name-probe" ref={probeRef} aria-hidden="true" />
          <AnimatePresence initial={false}>
          {shown.map((t) => {
            const selected = several && t.id === props.selectedTrackId;
            const multi = several && st.auxSelectedTrackIds.includes(t.id);
            const cls = [
              "ts-track-btn",
              `ts-track-btn--${layout.mode}`,
              tooNarrow && isHarmonyName(t.name) ? "ts-track-btn--tight-harmony" : "",
              `ts-track-btn--${trackColorName(t, tracks)}`,
              selected ? "selected" : "",
              multi ? "multi-selected" : "",
              several ? "" : "single-track",
              isPartName(t.name) ? "ts-track-btn--satb-part-label" : "",
              isShortName(t.name) ? "ts-track-btn--content-sized-label" : "",
              audible.has(t.id) ? "" : "ts-track-btn--silent",
            ]
              .filter(Boolean)
              .join(" ");
            const name = t.type === "melody" && st.projectName && st.projectName !== "Untitled Project" ? `Melody: ${isolated(st.projectName)}` : isolated(t.name);
            return (
              <motion.div
                key={t.id}
                // New chips fade and grow in (the melody's is there from the start), leave quickly,
                // and slide when others come and go.
                initial={t.type === "melody" ? false : { opacity: 0, scale: 0.985 }}
                animate={{ opacity: 1, scale: 1 }}
                exit={{ opacity: 0, transition: { duration: 0.1 } }}
                layout="position"
                transition={{ layout: { duration: 0.16, ease: [0.2, 0, 0, 1] } }}
                className={cls}
                data-testid={`track-chip-${t.id}`}
                data-track-id={t.id}
                style={groupWidth > 0 ? { width: layout.widths[t.id], maxWidth: layout.widths[t.id] } : undefined}
                role="button"
                tabIndex={0}
                data-tooltip={tip(`${name} · right-click to rename`)}
                onClick={(e) => clickChip(e, t)}
                onPointerDown={(e) => {
                  if (e.button !== 0) return;
                  if (pageDrag) pageDrag.prepare(t.name, dragBytes(t.id));
                  else drag.current = { id: t.id, x: e.clientX, y: e.clientY, started: false };
                }}
                draggable={pageDrag ? true : undefined}
                onPointerEnter={pageDrag ? () => pageDrag.prepare(t.name, dragBytes(t.id)) : undefined}
                // The motion element keeps onDragStart for gestures of its own: the page's drag is
                // taken as it passes down.
                onDragStartCapture={
                  pageDrag
                    ? (e) => {
                        const bytes = dragBytes(t.id);
                        if (bytes) pageDrag.start(e.dataTransfer, t.name, bytes);
                        else e.preventDefault();
                      }
                    : undefined
                }
                onContextMenu={(e) => {
                  e.preventDefault();
                  setChipMenu({ id: t.id, x: e.clientX, y: e.clientY });
                }}
              >
                <TrackIcon track={t} tracks={tracks} />
                {renaming === t.id ? (
                  <RenameField track={t} fullName={fullTrackName(t.id)} onDone={(text, whole) => {
                    setRenaming(null);
                    if (text !== null && text.trim() && text.trim() !== whole) ops.setTrackName(t.id, text);
                  }} />
                ) : (
                  <span className="ts-track-name" data-harmony-name={isHarmonyName(t.name) || undefined}>
                    {tooNarrow && isHarmonyName(t.name) ? tightLabel(t.name) : t.name}
                  </span>
                )}
                {chipButtons(t)}
              </motion.div>
            );
          })}
          </AnimatePresence>
          {hidden.length > 0 && (
            <span className="ts-overflow-wrap" ref={overflowWrap}>
              <button
                type="button"
                className="ts-track-overflow-btn"
                aria-label={`Show ${hidden.length} more ${hidden.length === 1 ? "track" : "tracks"}`}
                data-tooltip={tip("More tracks")}
                onClick={() => setOverflowOpen((o) => !o)}
              >
                +{hidden.length}
              </button>
              {overflowOpen && (
                <div role="menu" aria-label="More tracks" className="ts-track-overflow-menu">
                  {hidden.map((t) => (
                    <div
                      key={t.id}
                      role="menuitem"
                      tabIndex={0}
                      className="ts-track-overflow-item"
                      onClick={(e) => {
                        clickChip(e, t);
                        setOverflowOpen(false);
                      }}
                    >
                      <span className="ts-track-name">{t.name}</span>
                      {chipButtons(t)}
                    </div>
                  ))}
                </div>
              )}
            </span>
          )}
        </div>
      </div>
      <div className="ts-right">
        <button
          type="button"
          className={`ts-paint-chip${paintMode ? " ts-paint-chip--on" : ""}`}
          aria-label="Paint mode"
          aria-pressed={paintMode}
          data-tooltip={tip("Paint (B). Click the grid to add a note, or drag to draw its length. Click a note to remove it.")}
          onClick={(e) => {
            paintModeStore.togglePaintMode();
            e.currentTarget.blur();
          }}
        >
          <Pencil size={14} aria-hidden="true" />
        </button>
        <button
          type="button"
          className={`ts-paint-chip${props.showVelocityLane ? " ts-paint-chip--on" : ""}`}
          aria-label="Velocity lane"
          aria-pressed={props.showVelocityLane}
          data-tooltip={tip(props.showVelocityLane ? "Hide the velocity lane." : "Show the velocity lane: how hard each note is played, to change by dragging.")}
          onClick={(e) => {
            props.setShowVelocityLane(!props.showVelocityLane);
            e.currentTarget.blur();
          }}
        >
          <ChartNoAxesColumn size={14} aria-hidden="true" />
        </button>
        {help("Learn about Paint mode", "piano-roll-editing")}
        <span className="ts-divider" />
        <span className="ts-snap-wrap">
          <button
            ref={snapButton}
            type="button"
            className={`ts-snap-chip${props.quantize === null ? " ts-snap-chip--off" : ""}`}
            aria-label="Select snap value"
            data-tooltip={tip("Snap notes to grid divisions")}
            onClick={() => setSnapOpen((o) => !o)}
          >
            <Magnet size={13} aria-hidden="true" />
            <span className="ts-snap-label">{snapLabel(props.quantize)}</span>
            <ChevronDown size={12} aria-hidden="true" />
          </button>
          {snapOpen && snapButton.current && (
            <SnapPopover
              anchor={snapButton.current}
              quantize={props.quantize}
              noteLength={props.noteLength}
              onQuantizeChange={props.onQuantizeChange}
              onNoteLengthChange={props.onNoteLengthChange}
              onClose={closeSnap}
            />
          )}
        </span>
        {help("Learn about Snap, Grid, and Loop Range", "snap-grid-loop")}
        <span className="ts-divider" />
        <button
          type="button"
          className={`ts-scale-chip${st.scaleLockEnabled && lockAvailable ? " ts-scale-chip--on" : ""}${lockAvailable ? "" : " ts-scale-chip--unavailable"}`}
          aria-label="Scale-lock enabled"
          aria-pressed={lockAvailable ? st.scaleLockEnabled : undefined}
          data-tooltip={tip(lockAvailable ? "Scale Lock. Locks editing to the detected scale, so out-of-scale notes are blocked." : "Scale Lock. Select a key first to enable it.")}
          onClick={(e) => {
            if (lockAvailable) ops.setScaleLockEnabled(!st.scaleLockEnabled);
            else props.onScaleLockNeedsKey?.();
            e.currentTarget.blur();
          }}
        >
          Scale {st.scaleLockEnabled && lockAvailable ? <Lock size={13} aria-hidden="true" /> : <LockOpen size={13} aria-hidden="true" />}
        </button>
        {help("Learn about Key, Scale, and Scale Lock", "key-scale-lock")}
        <span className="ts-divider" />
        <button type="button" aria-label="Fit view to notes" data-tooltip={tip("Fit view to notes")} onClick={props.onFitToNotes}>
          <Scan size={14} aria-hidden="true" />
        </button>
        <button type="button" aria-label="Zoom out horizontally" data-tooltip={tip("Zoom out, time (-)")} onClick={() => props.onHorizontalZoomChange((z) => Math.max(0.5, z - 0.1))}>
          <FoldHorizontal size={14} aria-hidden="true" />
        </button>
        <button type="button" aria-label="Zoom in horizontally" data-tooltip={tip("Zoom in, time (=)")} onClick={() => props.onHorizontalZoomChange((z) => Math.min(1.5, z + 0.1))}>
          <UnfoldHorizontal size={14} aria-hidden="true" />
        </button>
        <span className="ts-divider" />
        <button type="button" aria-label="Zoom out vertically" data-tooltip={tip(`Shorter rows (${modifier} -)`)} onClick={() => props.onVerticalZoomChange((z) => Math.max(0.5, z - 0.1))}>
          <FoldVertical size={14} aria-hidden="true" />
        </button>
        <button type="button" aria-label="Zoom in vertically" data-tooltip={tip(`Taller rows (${modifier} =)`)} onClick={() => props.onVerticalZoomChange((z) => Math.min(2, z + 0.1))}>
          <UnfoldVertical size={14} aria-hidden="true" />
        </button>
      </div>
      {chipMenu && (
        <ContextMenu
          label={`${isolated(tracks.find((t) => t.id === chipMenu.id)?.name ?? "")} actions`}
          x={chipMenu.x}
          y={chipMenu.y}
          items={[{ label: "Rename", action: () => setRenaming(chipMenu.id) }]}
          onClose={() => setChipMenu(null)}
        />
      )}
    </div>
  );
}

// A chip's instrument, its icon tinted in the track's note colour.
function TrackIcon({ track, tracks }: { track: Track; tracks: Track[] }) {
  const url = instrumentIconUrl(track.instrument);
  if (!url) return null;
  const mask = `url("${url}")`;
  return (
    <span
      className="ts-instrument-icon ts-track-icon"
      aria-hidden="true"
      data-testid={`track-chip-icon-${track.id}`}
      style={{ WebkitMaskImage: mask, maskImage: mask, backgroundColor: `var(${trackColorSet(track, tracks).fill})` }}
    />
  );
}

// The snap list over the new-note-length list, under the snap chip (or over it where it does not
// fit under), inside the window; a press outside the chip and the lists, or Escape, closes it.
function SnapPopover(props: {
  anchor: HTMLElement;
  quantize: SnapDivision;
  noteLength: number | null;
  onQuantizeChange(d: SnapDivision): void;
  onNoteLengthChange(l: number | null): void;
  onClose(): void;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const { anchor, onClose } = props;
  usePopoverDismiss(true, useMemo(() => [ref, { current: anchor }], [anchor]), onClose);
  const style = usePlaceBeside(ref, anchor, { align: "center", gap: 8 });
  // A heading and its list; choosing an entry sets it and closes the lists.
  const column = <T,>(heading: string, label: string, entries: [T, string][], current: T, choose: (value: T) => void) => (
    <div className="ts-snap-column">
      <div className="ts-popover-heading">{heading}</div>
      <div role="listbox" aria-label={label}>
        {entries.map(([value, text]) => (
          <button
            key={text}
            type="button"
            role="option"
            aria-selected={value === current}
            onClick={() => {
              choose(value);
              onClose();
            }}
          >
            {text}
          </button>
        ))}
      </div>
    </div>
  );
  return createPortal(
    <div ref={ref} className="ts-snap-popover" role="dialog" aria-label="Snap" style={style} {...FLOATING_SURFACE}>
      {column("Snap", "Select snap value", SNAPS.map((d) => [d, snapLabel(d)]), props.quantize, props.onQuantizeChange)}
      <div className="ts-popover-divider" role="separator" />
      {column("Note length", "Select new note length", LENGTHS.map((l, i) => [l, LENGTH_LABELS[i]]), props.noteLength, props.onNoteLengthChange)}
    </div>,
    document.body,
  );
}

// A name may be a megabyte long; the field scrolls past this many characters instead of growing.
const RENAME_FIELD_MAX_SIZE = 64;

// The field starts from `fullName`, the name as the project holds it (`track.name` may be cut).
function RenameField(props: { track: Track; fullName: string; onDone(text: string | null, fullName: string): void }) {
  const [initial] = useState(props.fullName);
  const [text, setText] = useState(initial);
  const ref = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  const finish = (value: string | null) => {
    if (done.current) return;
    done.current = true;
    props.onDone(value, initial);
  };
  return (
    <input
      ref={ref}
      className="ts-track-name-input"
      aria-label={`Rename track ${isolated(props.track.name)}`}
      size={Math.min(Math.max(3, text.length), RENAME_FIELD_MAX_SIZE)}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onPointerDown={(e) => e.stopPropagation()}
      onClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") finish(text);
        else if (e.key === "Escape") finish(null);
      }}
      onBlur={() => finish(text)}
    />
  );
}

// Widths of chip labels, set in a hidden element with the chips' name style (0 before it is on
// the page). Fonts that finish loading change the widths: the cache goes and `epoch` moves on.
function useLabelMeasure(probe: RefObject<HTMLSpanElement | null>) {
  const [epoch, setEpoch] = useState(0);
  const cache = useRef(new Map<string, number>());
  useEffect(() => {
    const fonts = document.fonts;
    if (!fonts?.addEventListener) return;
    const loaded = () => {
      cache.current.clear();
      setEpoch((n) => n + 1);
    };
    fonts.addEventListener("loadingdone", loaded);
    return () => fonts.removeEventListener("loadingdone", loaded);
  }, []);
  // A new text size zooms the desktop window, which sets its text a shade differently.
  const width = useCallback((label: string) => {
    const key = `${window.devicePixelRatio}|${label}`;
    const known = cache.current.get(key);
    if (known !== undefined) return known;
    const el = probe.current;
    if (!el) return 0;
    el.textContent = label;
    const w = el.getBoundingClientRect().width;
    el.textContent = "";
    if (cache.current.size > 500) cache.current.clear();
    if (w > 0) cache.current.set(key, w);
    return w;
  }, [probe]);
  return { width, epoch };
}

// Whether a chip's name shows whole in its name area (its text, not the area it was given).
function nameFits(name: HTMLElement): boolean {
  const range = document.createRange();
  range.selectNodeContents(name);
  return range.getBoundingClientRect().width <= name.getBoundingClientRect().width + 0.5;
}
