// What automation (the browser, window and host tests) may reach in the page: the flags it sets
// before the page starts, a melody setter, a readout of the project and of the live arrangement it
// makes, and a render failure on request.
import { useEffect, useState } from "react";
import { liveArrangementText, liveDigest } from "../live/liveArrangement";
import { projectState, useProjectStore } from "../project/projectStore";
import { useAppStore } from "./appStore";
import type { Note } from "../project/types";

declare global {
  interface Window {
    __CW_TEST__?: boolean;
    __CW_ENABLE_SESSION_PERSISTENCE__?: boolean;
    __CW_ENABLE_TUTORIAL_OFFER__?: boolean;
    __CW_SET_MELODY__?: (notes: Note[]) => void;
    __CW_GET_TEST_STATE__?: () => unknown;
    __CW_LIVE_FINGERPRINT__?: () => string;
    __CW_LAST_HARMONY__?: unknown;
    __CW_FAIL_RENDER__?: () => void;
  }
}

export const automation = () => typeof window !== "undefined" && window.__CW_TEST__ === true;
export const sessionPersistence = () => (automation() ? window.__CW_ENABLE_SESSION_PERSISTENCE__ === true : true);
// Automation drives the page itself; a flow that checks the offer to new users asks for it.
export const tutorialOffer = () => (automation() ? window.__CW_ENABLE_TUTORIAL_OFFER__ === true : true);

// Automation may also be switched on after the page has started (the window tests do).
if (typeof window !== "undefined") {
  let value = window.__CW_TEST__;
  try {
    Object.defineProperty(window, "__CW_TEST__", {
      configurable: true,
      get: () => value,
      set: (v) => {
        value = v;
        installAutomation();
      },
    });
  } catch {
    // a page that fixed the flag keeps it
  }
}

export function installAutomation(): void {
  if (!automation()) return;
  window.__CW_SET_MELODY__ = (notes) => {
    const s = projectState();
    const id = s.project.tracks.find((t) => t.type === "melody")?.id ?? "melody";
    s.setNotes(id, notes.map((n) => ({ ...n })));
  };
  window.__CW_GET_TEST_STATE__ = () => {
    const s = projectState();
    const tracks = s.project.tracks;
    return {
      melodyNotes: tracks.filter((t) => t.type === "melody").flatMap((t) => t.notes),
      harmonyNotes: tracks.filter((t) => t.type === "harmony").flatMap((t) => t.notes),
      detectedKey: s.project.key,
      detectedScale: s.project.scale,
      keySource: s.keySource,
      keyFingerprint: s.lastDetectedFingerprint,
      scaleLock: s.scaleLockEnabled,
      trackSwitches: tracks.map((t) => [t.id, t.muted, t.solo, t.visible !== false]),
      preset: s.harmonySettings.preset,
      voices: s.harmonySettings.voices ?? 1,
      placement: s.harmonySettings.placement ?? "below",
      timeSignature: s.project.timeSignature,
      tempo: s.project.tempo,
      melodyInstrument: tracks.find((t) => t.type === "melody")?.instrument,
      trackNames: tracks.map((t) => t.name),
      projectName: s.projectName,
      currentProjectPath: s.currentProjectPath,
    };
  };
  // The fingerprint of the live arrangement the project makes, as the plug-in tells the one it
  // holds (cwLiveHeld): the host tests wait for the two to agree.
  window.__CW_LIVE_FINGERPRINT__ = () => liveDigest(liveArrangementText(projectState().project));
}

// Automation can make the page fail to render, to drive the error screen and its recovery.
export function AutomationFault() {
  const [failing, setFailing] = useState(false);
  useEffect(() => {
    if (!automation()) return;
    window.__CW_FAIL_RENDER__ = () => setFailing(true);
    return () => void delete window.__CW_FAIL_RENDER__;
  }, []);
  if (failing) throw new Error("[RuntimeError] BadArguments: a failure raised by automation");
  return null;
}

// The harmony tracks as data, and under automation the engine's last answer, for the flows to read.
export function AutomationReadouts() {
  const project = useProjectStore((s) => s.project);
  // Rendered again with the app store's changes too: the last answer is kept outside the stores.
  useAppStore();
  const harmonyData = JSON.stringify(
    project.tracks.filter((t) => t.type === "harmony").map((t) => ({ id: t.id, name: t.name, notes: t.notes.map((n) => ({ pitch: n.pitch, start: n.start, duration: n.duration })) })),
  );
  return (
    <>
      <div hidden data-testid="harmony-track-data" data-tracks={harmonyData} />
      {automation() && (
        <pre className="test-harmony-output" data-testid="test-harmony-output">
          Test Harmony Output{"\n"}
          {window.__CW_LAST_HARMONY__ ? JSON.stringify(window.__CW_LAST_HARMONY__, null, 2) : "No harmony data"}
        </pre>
      )}
    </>
  );
}
