import { beforeEach, describe, expect, it } from "vitest";
import { enterStep, handleEvent, listeningStalled, nextOffered, statusText } from "./machine";
import { barCountWords, TUTORIAL_MELODY, tutorialSteps } from "./steps";
import { shouldOfferTutorial, tutorialStore } from "./store";

const steps = tutorialSteps();
const at = (ms: number, type: string, fields: Record<string, unknown> = {}) => Object.freeze({ type, ...fields, timestampMs: ms });
const names = { presetName: (id: string) => ({ "basic-triads": "Full Chords" })[id] ?? id };

describe("tour steps", () => {
  it("has thirteen steps over a six-bar melody of 31 notes", () => {
    expect(steps).toHaveLength(13);
    expect(TUTORIAL_MELODY.notes).toHaveLength(31);
    expect(barCountWords(TUTORIAL_MELODY.notes)).toBe("six");
    expect(barCountWords([{ start: 0, duration: 60 }])).toBe("15");
    expect(steps[0].description).toBe("There's a six-bar hook loaded already, so you've got something to harmonize. Later, import a MIDI file or draw your own melody right here.");
  });

  it("declines a style outside the step's choice and stays", () => {
    const state = enterStep(steps[2], 100);
    const { state: next, effects } = handleEvent(steps[2], state, at(200, "preset.selected", { preset: "basic-triads" }), names);
    expect(next.status).toBe("declined");
    expect(effects).toEqual([]);
    expect(statusText(steps[2], next)).toBe("Full Chords is a good one. Come back to it after the tour. For now, pick Thirds or Sixths.");
    expect(nextOffered(steps[2], next.status)).toBe(false);
    const ok = handleEvent(steps[2], next, at(300, "preset.selected", { preset: "simple-harmony-6ths" }), names);
    expect(ok.state.status).toBe("success");
    expect(ok.effects).toEqual(["advance-after-delay"]);
  });

  it("stalls after two failed generations and then offers Next", () => {
    let state = enterStep(steps[3], 0);
    state = handleEvent(steps[3], state, at(1, "harmony.generate.failed", { message: "The engine stopped." })).state;
    expect(statusText(steps[3], state)).toBe("The engine stopped.");
    expect(nextOffered(steps[3], state.status)).toBe(false);
    state = handleEvent(steps[3], state, at(2, "harmony.generate.failed")).state;
    expect(state.status).toBe("stalled");
    expect(statusText(steps[3], state)).toBe("Generate isn't completing on this machine. Press Next to carry on with the tour.");
    expect(nextOffered(steps[3], state.status)).toBe(true);
  });

  it("moves on when the song ends after playing, and stalls when it does not", () => {
    let state = enterStep(steps[4], 0);
    expect(handleEvent(steps[4], state, at(1, "transport.play.ended")).effects).toEqual([]);
    const started = handleEvent(steps[4], state, at(2, "transport.play.started"));
    expect(started.effects).toContain("start-listening");
    state = started.state;
    expect(nextOffered(steps[4], state.status)).toBe(false);
    expect(handleEvent(steps[4], state, at(3, "transport.play.ended")).effects).toEqual(["stop-listening", "advance-now"]);
    const stalled = listeningStalled(state);
    expect(nextOffered(steps[4], stalled.status)).toBe(true);
    expect(statusText(steps[4], stalled)).toMatch(/^Still waiting on playback\./);
  });

  it("ignores events from before the step began", () => {
    const state = enterStep(steps[2], 1000);
    expect(handleEvent(steps[2], state, at(999, "preset.selected", { preset: "simple-harmony-3rds" })).state).toBe(state);
  });

  it("asks for three voices", () => {
    const state = handleEvent(steps[6], enterStep(steps[6], 0), at(1, "settings.voices.changed", { voices: 2 })).state;
    expect(statusText(steps[6], state)).toBe("This step needs three voices. Pick 3 and the tour moves on.");
  });
});

describe("tour store", () => {
  beforeEach(() => {
    localStorage.clear();
    tutorialStore.reload();
  });

  it("stops offering after two dismissals or an opt-out, and offers a revised tour again", () => {
    expect(shouldOfferTutorial()).toBe(true);
    tutorialStore.recordDismissal();
    tutorialStore.recordDismissal();
    expect(shouldOfferTutorial()).toBe(false);
    localStorage.setItem("lumivox-tutorial", JSON.stringify({ state: { hasCompletedTutorial: true, dismissCount: 2, tutorialVersion: 2, currentStep: 4 }, version: 0 }));
    tutorialStore.reload();
    expect(shouldOfferTutorial()).toBe(true);
    tutorialStore.setOptedOut(true);
    tutorialStore.reset();
    expect(shouldOfferTutorial()).toBe(false);
  });

  // What the next start reads back after a reset, by how the last tour ended.
  const ends: { name: string; end: () => void; offered: boolean }[] = [
    { name: "a finished tour", end: () => tutorialStore.setCompleted(true), offered: true },
    { name: "a tour turned down twice", end: () => (tutorialStore.recordDismissal(), tutorialStore.recordDismissal()), offered: true },
    { name: "a finished tour turned down twice before", end: () => (tutorialStore.recordDismissal(), tutorialStore.recordDismissal(), tutorialStore.setCompleted(true)), offered: true },
    { name: "an opt-out", end: () => (tutorialStore.setOptedOut(true), tutorialStore.recordDismissal()), offered: false },
  ];
  it.each(ends)("after a reset, $name is offered again at the next start: $offered", ({ end, offered }) => {
    end();
    tutorialStore.setCurrentStep(7);
    expect(shouldOfferTutorial()).toBe(false);
    tutorialStore.reset();
    tutorialStore.reload();
    expect(shouldOfferTutorial()).toBe(offered);
    expect(tutorialStore.get()).toMatchObject({ hasCompletedTutorial: false, dismissCount: 0, currentStep: 0 });
  });
});
