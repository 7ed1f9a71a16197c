// The chord at the playhead, with a list of alternative chords to swap in: the chord segment of
// the transport bar's readouts. Its menus float at fixed places in the window (under the readouts
// group, or at the pointer), held inside it.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type KeyboardEvent, type MouseEvent, type RefObject } from "react";
import { keepInside, placeBeside } from "../dialogs/popoverPlace";
import { usePopoverDismiss } from "../dialogs/usePopoverDismiss";
import {
  applyStoredVoicing,
  chordLabelAt,
  chordLabelSize,
  chordLabelWhilePlaying,
  chordMenuKey,
  chordMenuMemory,
  chordSegmentAt,
  countEditedChords,
  inspectChordAt,
  intervalLabelAt,
  isChordMenuEntryValid,
  chordMenuEntryMidBeat,
  isIntervalTexture,
  labelPitchClassSet,
  newNoteKeys,
  parseKeyName,
  revoiceToAlternative,
  soundingNotesByVoice,
  toMusicalAccidentals,
  useNoteSpelling,
  type ChordLabelOptions,
  type ChordLabelStyle,
  type ChordMenuEntry,
  type NamingTrack,
} from "../music";
import "./chord-readout.css";

export interface ChordReadoutProps {
  tracks: NamingTrack[];
  tempo: number;
  scale: string | null | undefined;
  projectKey: string | null | undefined;
  playheadSeconds: number;
  isPlaying?: boolean;
  helpModeEnabled?: boolean;
  onPreviewChord?: (notes: { pitch: number; voice: number }[]) => void;
  // The project store's track setter with its undo label, and its settle request.
  onTracksChange: (tracks: NamingTrack[], undoLabel: string) => void;
  onSettleNotes?: (keys: string[]) => void;
  chordLabelStyle?: ChordLabelStyle;
  onChordLabelStyleChange?: (style: ChordLabelStyle) => void;
  chordShowBassNote?: boolean;
  // Changes when the bar around the readout folds and moves it: an open list follows it there.
  layoutKey?: string;
}

const samePcs = (a: number[], b: number[]) => {
  const x = [...new Set(a)].sort((p, q) => p - q);
  const y = [...new Set(b)].sort((p, q) => p - q);
  return x.length === y.length && x.every((v, i) => v === y[i]);
};

const HOLD_MS = 380;

// The group whose bottom the alternatives hang from: the bar's readouts (else the segment's own).
const ANCHOR_GROUP = "[data-readouts-group]";

type Spot = (size: { width: number; height: number }, viewport: { width: number; height: number }) => { left: number; top: number };

// Where the alternatives hang, as the segment stands now: under the readouts group, from the
// segment's left edge.
function hangingPlace(segment: HTMLElement) {
  const s = segment.getBoundingClientRect();
  const group = segment.closest(ANCHOR_GROUP)?.getBoundingClientRect() ?? s;
  return { left: s.left, right: s.right, top: group.top, bottom: group.bottom };
}

// The fixed place of a menu at `spot` for its measured size, inside the window; placed again
// when `again` changes (its content changes its size, or what it hangs from moved). Unseen until
// first measured.
function useFloatingPlace(ref: RefObject<HTMLElement>, spot: Spot | null, again = ""): CSSProperties | undefined {
  const [placed, setPlaced] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    if (!spot || !ref.current) return setPlaced(null);
    const r = ref.current.getBoundingClientRect();
    const viewport = { width: document.documentElement.clientWidth, height: document.documentElement.clientHeight };
    setPlaced(spot({ width: Math.ceil(r.width), height: Math.ceil(r.height) }, viewport));
  }, [spot, ref, again]);
  return spot ? { position: "fixed", ...(placed ?? { left: 0, top: 0, visibility: "hidden" }) } : undefined;
}

export function ChordReadout(props: ChordReadoutProps) {
  const { tracks, tempo, scale, projectKey } = props;
  const spelling = useNoteSpelling(projectKey, scale);
  const tonic = parseKeyName(projectKey);
  const style = props.chordLabelStyle ?? "names";
  const options: ChordLabelOptions = {
    style,
    tonicPitchClass: tonic >= 0 ? tonic : null,
    showBassNote: props.chordShowBassNote ?? false,
    spelling: spelling.spelling.rule,
  };
  const beat = (props.playheadSeconds * tempo) / 60;
  const interval = isIntervalTexture(tracks);
  const label = interval
    ? intervalLabelAt(tracks, beat, scale, options)
    : props.isPlaying
      ? chordLabelWhilePlaying(tracks, beat, scale, 1, options)
      : chordLabelAt(tracks, beat, scale, options);
  const shown = label ? toMusicalAccidentals(label) : "–";
  // Each open menu keeps the spot it opened at: the alternatives under the readouts group from the
  // segment's left edge, the reset menu at the pointer.
  const [menu, setMenu] = useState<{ beat: number; entry: ChordMenuEntry | null; at: Spot } | null>(null);
  const [resetMenu, setResetMenu] = useState<Spot | null>(null);
  const [keyboardDriven, setKeyboardDriven] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const readout = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const resetRef = useRef<HTMLDivElement>(null);
  const hold = useRef<{ timer?: number; heard: boolean }>({ heard: false });
  // Placed again in the same commit as a fold, before the fold's slides begin, so it is placed
  // where the segment ends up.
  const menuStyle = useFloatingPlace(menuRef, menu?.at ?? null, `${style}|${props.layoutKey ?? ""}`);
  const resetStyle = useFloatingPlace(resetRef, resetMenu);

  const closeMenus = useCallback(() => {
    setMenu(null);
    setResetMenu(null);
  }, []);
  // Escape from inside a menu gives the focus back to the readout, so the keyboard stays in the bar.
  const escape = useCallback(() => {
    const inside = root.current?.contains(document.activeElement) ?? false;
    closeMenus();
    if (inside) readout.current?.focus();
  }, [closeMenus]);
  const insideRefs = useMemo(() => [root as RefObject<HTMLElement>], []);
  usePopoverDismiss(!!menu || !!resetMenu, insideRefs, closeMenus, escape);
  useEffect(() => {
    if (!menu && !resetMenu) return;
    const close = closeMenus;
    // A long list scrolling inside itself stays open.
    const scrolled = (e: Event) => {
      const t = e.target instanceof Node ? e.target : null;
      if (!menuRef.current?.contains(t) && !resetRef.current?.contains(t)) close();
    };
    const frame = requestAnimationFrame(() => {
      window.addEventListener("resize", close);
      window.addEventListener("scroll", scrolled, true);
    });
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("resize", close);
      window.removeEventListener("scroll", scrolled, true);
    };
  }, [menu, resetMenu]);

  const currentPcs = useMemo(() => {
    if (!menu) return [];
    return tracks
      .filter((t) => t.type !== "melody")
      .flatMap((t) => t.notes.filter((n) => n.start <= menu.beat && menu.beat < n.start + n.duration))
      .map((n) => ((n.pitch % 12) + 12) % 12);
  }, [menu, tracks]);

  // Focus goes to the selected row, or the first, as the alternatives show (a row still unseen
  // while the menu is measured takes no focus).
  const menuShown = !!menuStyle && menuStyle.visibility !== "hidden";
  const focusedFor = useRef<object | null>(null);
  useEffect(() => {
    if (!menu || !menuShown || focusedFor.current === menu.at) return;
    focusedFor.current = menu.at;
    const rows = [...(menuRef.current?.querySelectorAll<HTMLButtonElement>("[role=option]") ?? [])];
    (rows.find((r) => r.getAttribute("aria-selected") === "true") ?? rows[0])?.focus({ preventScroll: true });
  }, [menu, menuShown]);

  const open = (e: MouseEvent) => {
    // A click inside an open menu is the menu's own.
    const t = e.target as Node;
    if (interval || menuRef.current?.contains(t) || resetRef.current?.contains(t)) return;
    if (menu) {
      setMenu(null);
      return;
    }
    setResetMenu(null);
    setKeyboardDriven(false);
    const at = chordSegmentAt(tracks, beat);
    if (!at) return;
    const segment = root.current!;
    const anchor: Spot = (size, viewport) => placeBeside(hangingPlace(segment), size, viewport, { align: "start", gap: 0 });
    const inspection = tonic >= 0 ? inspectChordAt({ tracks, beat, scale, tonicPitchClass: tonic, segment: at.segment, labelOptions: options }) : null;
    if (!inspection) {
      setMenu({ beat, entry: null, at: anchor });
      return;
    }
    const key = chordMenuKey(inspection.latestAttack, inspection.stackEnd);
    const remembered = chordMenuMemory.get(key);
    if (remembered && isChordMenuEntryValid(remembered, tracks)) {
      setMenu({ beat, entry: remembered, at: anchor });
      return;
    }
    const entry: ChordMenuEntry = {
      key,
      originalLabel: inspection.originalLabel,
      originalLabels: inspection.originalLabels,
      originalStack: inspection.stack,
      originalSegment: { rootPitchClass: at.segment.rootPitchClass, pitchClasses: at.segment.pitchClasses, quality: at.segment.quality },
      alternatives: inspection.alternatives,
    };
    chordMenuMemory.put(entry);
    setMenu({ beat, entry, at: anchor });
  };

  const commit = (next: NamingTrack[], undoLabel: string) => {
    if (JSON.stringify(next) === JSON.stringify(tracks)) return;
    props.onTracksChange(next, undoLabel);
    props.onSettleNotes?.(newNoteKeys(tracks, next));
  };

  const resultOf = (row: "original" | number): NamingTrack[] => {
    if (!menu?.entry) return tracks;
    const entry = menu.entry;
    if (row === "original") {
      if (isChordMenuEntryValid(entry, tracks)) return applyStoredVoicing(tracks, menu.beat, entry.originalStack, entry.originalSegment);
      return revoiceToAlternative(tracks, menu.beat, { pitchClasses: entry.originalSegment?.pitchClasses ?? [] });
    }
    return revoiceToAlternative(tracks, menu.beat, entry.alternatives[row]);
  };

  const apply = (row: "original" | number) => {
    if (hold.current.heard) {
      hold.current.heard = false;
      return;
    }
    commit(resultOf(row), "Chord Change");
    setMenu(null);
  };

  const preview = (row: "original" | number) => {
    if (!menu) return;
    props.onPreviewChord?.(soundingNotesByVoice(resultOf(row), menu.beat + 1e-4));
  };

  const startHold = (row: "original" | number) => (e: MouseEvent) => {
    if (e.button !== 0) return;
    window.clearTimeout(hold.current.timer);
    hold.current.timer = window.setTimeout(() => {
      hold.current.heard = true;
      preview(row);
    }, HOLD_MS);
  };
  const endHold = () => window.clearTimeout(hold.current.timer);

  const onListKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const rows = [...e.currentTarget.querySelectorAll<HTMLButtonElement>("[role=option]")];
    const at = rows.indexOf(document.activeElement as HTMLButtonElement);
    let next = -1;
    if (["ArrowDown", "ArrowUp", "Home", "End", " "].includes(e.key)) setKeyboardDriven(true);
    if (e.key === "ArrowDown") next = (at + 1) % rows.length;
    else if (e.key === "ArrowUp") next = (at - 1 + rows.length) % rows.length;
    else if (e.key === "Home") next = 0;
    else if (e.key === "End") next = rows.length - 1;
    else if (e.key === " ") {
      e.preventDefault();
      e.stopPropagation();
      const row = rows[at]?.dataset.row;
      if (row) preview(row === "original" ? "original" : Number(row));
      return;
    }
    if (next >= 0) {
      e.preventDefault();
      rows[next]?.focus();
    }
  };

  const onContextMenu = (e: MouseEvent) => {
    e.preventDefault();
    const t = e.target as Node;
    if (menuRef.current?.contains(t) || resetRef.current?.contains(t)) return;
    setMenu(null);
    const { clientX: left, clientY: top } = e;
    setResetMenu(() => (size: { width: number; height: number }, viewport: { width: number; height: number }) => keepInside({ left, top, ...size }, viewport.width, viewport.height));
  };
  const edited = countEditedChords(tracks);
  const resetAll = () => {
    let next = tracks;
    for (const entry of chordMenuMemory.list()) {
      if (!isChordMenuEntryValid(entry, next)) continue;
      next = applyStoredVoicing(next, chordMenuEntryMidBeat(entry), entry.originalStack, entry.originalSegment);
    }
    setResetMenu(null);
    if (JSON.stringify(next) !== JSON.stringify(tracks)) props.onTracksChange(next, "Reset Chords");
  };

  const help = props.helpModeEnabled ?? true;
  const entry = menu?.entry ?? null;
  const originalText = entry ? toMusicalAccidentals(entry.originalLabels[style] ?? entry.originalLabel) : "";
  const originalNow = entry ? samePcs(currentPcs, entry.originalStack.map((n) => ((n.pitch % 12) + 12) % 12)) : false;
  return (
    <div className="seg-chord" ref={root} data-testid="chord-readout-segment" data-tutorial="chord" onClick={open} onContextMenu={onContextMenu}>
      <button
        ref={readout}
        type="button"
        className={`ts-chord ts-chord--${chordLabelSize(shown)}`}
        aria-label={interval ? "Interval between the melody and the harmony at the playhead" : "Chord at playhead, opens alternatives picker"}
        aria-haspopup={interval ? undefined : "listbox"}
        aria-expanded={interval ? undefined : !!menu}
        data-tooltip={help ? (interval ? "The interval between the melody and the harmony at the playhead" : "Chord at the playhead. Click for alternatives, right-click to reset all") : undefined}
        data-testid="chord-readout"
      >
        {shown}
      </button>
      <span className="ts-caption">{interval ? "Interval" : "Chord"}</span>
      {menu && (
        <div ref={menuRef} className="ts-chord-menu" style={menuStyle} data-testid="chord-menu">
          {entry ? (
            <div role="listbox" aria-label="Chord alternatives" data-owns-space="" data-keyboard={keyboardDriven || undefined} onKeyDown={onListKey}>
              <button
                type="button"
                role="option"
                aria-selected={originalNow}
                data-row="original"
                onMouseDown={startHold("original")}
                onMouseUp={endHold}
                onMouseLeave={endHold}
                onClick={() => apply("original")}
                data-testid="chord-row-original"
              >
                <span>{originalText}</span> <span className="ts-chip">Original</span>{" "}
                <span className="ts-detail">{originalNow ? "as generated" : "restores the original notes exactly"}</span>
              </button>
              {entry.alternatives.map((alt, i) => (
                <button
                  key={alt.chordSymbol + i}
                  type="button"
                  role="option"
                  aria-selected={samePcs(currentPcs, alt.pitchClasses)}
                  data-row={i}
                  onMouseDown={startHold(i)}
                  onMouseUp={endHold}
                  onMouseLeave={endHold}
                  onClick={() => apply(i)}
                  data-testid="chord-row"
                >
                  <span>{toMusicalAccidentals(labelPitchClassSet(alt.pitchClasses, scale, options) ?? alt.chordSymbol)}</span>{" "}
                  <span className="ts-detail">
                    {alt.melodyClashes > 0 ? "rubs the melody" : alt.melodySupport > 0 ? "fits the melody" : "melody-neutral"} · {alt.overlapWithCurrentCount} shared{" "}
                    {alt.overlapWithCurrentCount === 1 ? "tone" : "tones"}
                  </span>
                </button>
              ))}
            </div>
          ) : (
            <p>No alternatives here</p>
          )}
          {tonic >= 0 && (
            <div role="group" aria-label="Chord labels" className="ts-show-as">
              <span className="ts-show-as-title">Show as</span>
              {([["C", "Names", "Chord names", "names"], ["I", "Numerals", "Roman numerals", "numerals"], ["C (I)", "Both", "Both", "both"]] as const).map(([example, text, name, value]) => (
                <button key={value} type="button" className="ts-show-as-choice" aria-label={name} aria-pressed={style === value} onClick={() => props.onChordLabelStyleChange?.(value)} data-testid={`chord-show-${value}`}>
                  <span className="ts-show-as-example">{example}</span>
                  <span className="ts-show-as-name">{text}</span>
                </button>
              ))}
            </div>
          )}
        </div>
      )}
      {resetMenu && (
        <div ref={resetRef} role="menu" aria-label="Chord display options" className="ts-chord-menu" style={resetStyle} data-testid="chord-reset-menu">
          <button type="button" role="menuitem" disabled={!edited} onClick={resetAll} data-testid="chord-reset-all">
            Reset all chords to original{" "}
            <span className="ts-detail">{edited ? `${edited} chord${edited === 1 ? "" : "s"} changed · one undo step` : "nothing changed yet"}</span>
          </button>
        </div>
      )}
    </div>
  );
}
