// A page that shows the piano roll and the transport on a local project store, with the tooltip
// bubble, for the browser tests and the benchmark. `?notes=N` fills the melody and a harmony with N notes in all;
// `?help=1` shows the contextual help buttons.
import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import { PianoRollView, type PianoRollSettings } from "../../../src/piano-roll/PianoRollView";
import { editGestures } from "../../../src/piano-roll/storeApi";
import { useProjectStore } from "../../../src/project/projectStore";
import { redo, startHistory, undo } from "../../../src/app/history";
import { playheadSeconds, setPlayheadSeconds } from "../../../src/app/playhead";
import type { Note, Project } from "../../../src/playback/projectTypes";
import { TooltipBubble } from "../../../src/help/TooltipBubble";
// The application's stylesheet, so that the view draws in the theme's colours.
import "../../../src/app/app.css";

const params = new URLSearchParams(location.search);
const count = Number(params.get("notes") ?? 0);
const notes = (n: number, base: number, offset: number): Note[] =>
  Array.from({ length: n }, (_, i) => ({ pitch: base + ((i * 7) % 19), start: i * 0.5 + offset, duration: 0.5, velocity: 0.5 + ((i * 13) % 40) / 100 }));
const project: Project = {
  tempo: 120,
  timeSignature: [4, 4],
  key: params.get("key"),
  scale: params.get("scale"),
  tracks: [
    { id: "melody", type: "melody", name: "Melody", notes: notes(Math.ceil(count / 2), 60, 0), muted: false, solo: false, visible: true, instrument: "piano" },
    ...(count > 1
      ? [{ id: "harmony-1", type: "harmony" as const, name: "Harmony 1", notes: notes(Math.floor(count / 2), 48, 0.25), muted: false, solo: false, visible: true, instrument: "piano" }]
      : []),
  ],
};
const store = useProjectStore;
store.getState().setProject(project);
startHistory();
const previews: unknown[] = [];

declare global {
  interface Window {
    __harness: { store: typeof store; previews: unknown[]; setPlayhead(seconds: number): void; playhead(): number; rerender(): void };
  }
}
window.__harness = { store, previews, setPlayhead: setPlayheadSeconds, playhead: playheadSeconds, rerender: () => {} };

window.addEventListener("keydown", (e) => {
  if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "z") {
    e.preventDefault();
    if (e.shiftKey) redo();
    else undo();
  }
});

function Harness() {
  const [lane, setLane] = useState(params.get("lane") === "1");
  // The workspace re-renders the view for reasons of its own, with a new speller each time.
  const [, setRenders] = useState(0);
  window.__harness.rerender = () => setRenders((n) => n + 1);
  const settings: PianoRollSettings = {
    noteLabels: "on",
    hearNotesWhileEditing: true,
    playheadFollowMode: "continuous",
    showVelocityLane: lane,
    defaultSnapGrid: "1/4",
    lightKeysDuringPlayback: true,
    setShowVelocityLane: setLane,
  };
  return (
    <>
    <PianoRollView
      store={store}
      gestures={editGestures}
      settings={settings}
      onSeek={setPlayheadSeconds}
      onPreviewNote={(pitch, instrument, seconds) => previews.push({ pitch, instrument, seconds })}
      onReleasePreviewNote={() => {}}
      nameNote={(pitch) => `${pitch}`}
      contextualHelpEnabled={params.get("help") === "1"}
      onOpenHelpArticle={() => {}}
    />
    <TooltipBubble />
    </>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Harness />
  </StrictMode>,
);
