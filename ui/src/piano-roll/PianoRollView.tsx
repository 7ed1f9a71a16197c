// The piano roll: keys down the left, the bar ruler along the top, the notes of the visible tracks
// on a canvas grid. The selected track and the aux-selected tracks are edited with the mouse and
// the keyboard; other visible tracks are drawn as passive notes. The view's parts share one core
// (./rollCore.ts); this component lays them out and binds their handlers.
import { useEffect, useReducer, useState } from "react";
import { Music } from "lucide-react";
import { ContextMenu } from "./ContextMenu";
import { ROW_COUNT, snapFromSetting, type SnapDivision } from "./geometry";
import { doubleClickGrid, hoverGrid, isPanPress, leaveGrid, pressGrid, startPan } from "./gridGestures";
import { clickKeyElement, pressKeys, releaseHeldKey, slideOverKeys } from "./keysLane";
import { openLoopMenu, pressRulerCanvas } from "./loopBrace";
import { noteActions, openGridMenu } from "./noteActions";
import { usePaintMode } from "./paintMode";
import { createRollCore, type PianoRollViewProps, type RollMenu } from "./rollCore";
import { pressScrollbar } from "./scrollbars";
import { useStoreSlice } from "./storeApi";
import { TrackStrip } from "./TrackStrip";
import { useGridPointer } from "./useGridPointer";
import { useGridRedraw } from "./useGridRedraw";
import { endNudge, usePianoRollKeyboard } from "./usePianoRollKeyboard";
import { useSelectionScope } from "./useSelectionScope";
import { usePlayheadFollow, useViewportPlacement } from "./useViewportPlacement";
import { useWheelZoom } from "./useWheelZoom";
import { laneStems, selectFromLane, setVelocities } from "./velocityBindings";
import { VelocityLane } from "./VelocityLane";
import { endGlide, fit, setZoom } from "./viewportActions";
import { rollSlice } from "./viewState";
import "./pianoRoll.css";

export type { PianoRollSettings, PianoRollViewProps } from "./rollCore";

export function PianoRollView(props: PianoRollViewProps) {
  const { store, gestures, settings } = props;
  const state = useStoreSlice(store, rollSlice, (x) => JSON.stringify(x));
  const paintMode = usePaintMode();
  const [, rerender] = useReducer((x: number) => x + 1, 0);
  const [snap, setSnap] = useState<SnapDivision>(() => snapFromSetting(settings.defaultSnapGrid));
  const [noteLength, setNoteLength] = useState<number | null>(null);
  const [menu, setMenu] = useState<RollMenu | null>(null);
  const live = { props, snap, noteLength, paintMode };
  const [core] = useState(() => createRollCore(live, rerender, setMenu));
  core.live = live;
  const [actions] = useState(() => noteActions(core));
  const { v, els } = core;

  useSelectionScope(core, state);
  useViewportPlacement(core, state);
  useGridRedraw(core, state);
  usePlayheadFollow(core);
  useGridPointer(core);
  useWheelZoom(core);
  usePianoRollKeyboard(core, actions, setSnap);

  // Closing the view ends a running nudge and any drag.
  useEffect(
    () => () => {
      endNudge(core);
      endGlide(core);
      if (v.gesture && (v.gesture.kind === "note" || v.gesture.kind === "paint")) gestures.endEditGesture();
      v.gesture = null;
    },
    [core, gestures, v],
  );

  const tips = props.helpModeEnabled !== false;
  const ceiling = state.selectedType === "melody" && settings.melodyLead !== false ? 0.85 : 0.7;
  const laneShown = settings.showVelocityLane;

  return (
    <div className="prv-grid-container" data-tutorial="piano-roll" ref={els.container} data-testid="piano-roll">
      <TrackStrip
        store={store}
        selectedTrackId={state.selectedTrackId}
        onTrackChange={(id) => {
          store.getState().setSelectedTrackId(id);
          core.setSelection([]);
        }}
        quantize={snap}
        onQuantizeChange={setSnap}
        noteLength={noteLength}
        onNoteLengthChange={setNoteLength}
        helpModeEnabled={props.helpModeEnabled ?? true}
        contextualHelpEnabled={props.contextualHelpEnabled ?? false}
        onOpenHelpArticle={props.onOpenHelpArticle}
        onFitToNotes={() => fit(core, true)}
        onScaleLockNeedsKey={props.onScaleLockNeedsKey}
        onHorizontalZoomChange={(update) => setZoom(core, "h", update(v.hZoom))}
        onVerticalZoomChange={(update) => setZoom(core, "v", update(v.vZoom))}
        showVelocityLane={laneShown}
        setShowVelocityLane={settings.setShowVelocityLane}
        trackMidiBytes={props.trackMidiBytes}
        onDragTrackOut={props.onDragTrackOut}
        pageTrackDrag={props.pageTrackDrag}
      />
      <div
        className="prv-scroll-shell"
        data-tutorial="piano-roll-workspace"
        onPointerDownCapture={(e) => isPanPress(e) && startPan(core, e, false)}
        style={{ height: `calc(100vh - ${laneShown ? 195 + 78 : 195}px)` }}
      >
        <div className="prv-corner" style={{ gridArea: "corner" }} />
        <div className="prv-ruler-box" style={{ gridArea: "ruler" }} onPointerDown={(e) => pressRulerCanvas(core, e)} onContextMenu={(e) => openLoopMenu(core, e)}>
          <canvas
            ref={els.ruler}
            className="prv-ruler"
            data-testid="piano-roll-ruler"
            data-tooltip={tips ? "Click to move the playhead. Drag along the top to loop a section" : undefined}
          />
          {/* The brace is drawn on the canvas; these stand over it so that it and its handles have
              names, their own tooltip and cursors, and their presses reach the ruler's. */}
          <div
            ref={els.loop}
            className="prv-loop-brace"
            role="group"
            hidden
            data-testid="loop-brace"
            data-tooltip={tips ? "Loop section. Drag to move, drag the ends to resize, right-click to clear" : undefined}
          >
            <span className="prv-loop-handle prv-loop-handle--start" role="separator" aria-orientation="vertical" aria-label="Resize loop start" />
            <span className="prv-loop-handle prv-loop-handle--end" role="separator" aria-orientation="vertical" aria-label="Resize loop end" />
          </div>
        </div>
        <div className="prv-keys-box" style={{ gridArea: "keys" }}>
          <canvas
            ref={els.keys}
            className="cs-keys-lane"
            data-testid="piano-roll-keys"
            aria-hidden="true"
            onPointerDown={(e) => pressKeys(core, e)}
            onPointerMove={(e) => slideOverKeys(core, e)}
            onPointerLeave={() => releaseHeldKey(core)}
          />
          {/* The keys as a screen reader finds them; the canvas draws them and takes the pointer. */}
          <div ref={els.keyElements} className="cs-keys-layer" onClick={(e) => clickKeyElement(core, e)} />
        </div>
        <div ref={els.box} className="prv-grid-box" style={{ gridArea: "grid" }}>
          <div
            ref={els.surface}
            className="prv-grid-surface"
            tabIndex={0}
            role="grid"
            aria-label={
              paintMode
                ? "Piano Roll Grid - Paint mode: click or drag to paint a note, click a note to delete it"
                : "Piano Roll Grid - Click to add notes, drag to move or resize"
            }
            aria-multiselectable="true"
            aria-rowcount={ROW_COUNT}
            onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && e.preventDefault()}
          >
            <canvas
              ref={els.grid}
              className="prv-grid"
              data-testid="piano-roll-grid"
              aria-hidden="true"
              data-selected-count={v.selection.length}
              onPointerDown={(e) => pressGrid(core, e)}
              onPointerMove={(e) => hoverGrid(core, e)}
              onPointerLeave={() => leaveGrid(core)}
              onDoubleClick={(e) => doubleClickGrid(core, e)}
              onContextMenu={(e) => openGridMenu(core, actions, e)}
            />
            {/* The editable notes in view, as a screen reader finds them (drawn by the canvas). */}
            <div ref={els.notes} className="prv-note-layer" role="rowgroup" />
          </div>
          <div ref={els.playhead} className="prv-playhead" data-testid="piano-roll-playhead" />
          <div
            ref={els.hBar}
            className="prv-scrollbar-hit-area prv-scrollbar-hit-area--horizontal"
            data-testid="piano-roll-hscroll"
            onPointerDown={(e) => pressScrollbar(core, true, e)}
          >
            <div className="prv-scrollbar-thumb" />
          </div>
          <div
            ref={els.vBar}
            className="prv-scrollbar-hit-area prv-scrollbar-hit-area--vertical"
            data-testid="piano-roll-vscroll"
            onPointerDown={(e) => pressScrollbar(core, false, e)}
          >
            <div className="prv-scrollbar-thumb" />
          </div>
          {state.selectedEmpty && (
            <div className="prv-empty-state">
              <Music size={28} aria-hidden="true" className="prv-empty-icon" />
              <div className="prv-empty-title">Click to add notes</div>
              <div className="prv-empty-line">Or drag and drop a MIDI file</div>
            </div>
          )}
        </div>
      </div>
      {laneShown && (
        <VelocityLane
          stems={(fromX, toX) => laneStems(core, fromX, toX)}
          redrawRef={core.laneRedraw}
          scrollLeft={() => v.scrollLeft}
          viewWidth={() => v.width}
          ceiling={ceiling}
          helpModeEnabled={props.helpModeEnabled ?? true}
          onSetVelocities={(pairs) => setVelocities(core, pairs)}
          onSelect={(key, mode) => selectFromLane(core, key, mode)}
          onGestureStart={gestures.beginEditGesture}
          onGestureEnd={gestures.endEditGesture}
          onWheelTime={(dx) => {
            v.scrollLeft += dx;
            core.clampScroll();
            core.suspendFollow();
            core.requestDraw();
          }}
          onPanStart={(e) => startPan(core, e, true)}
          token={(name) => core.tokens(name)}
          pixelsPerBeat={core.geometry().pixelsPerBeat}
        />
      )}
      {menu && <ContextMenu {...menu} onClose={() => setMenu(null)} />}
    </div>
  );
}
