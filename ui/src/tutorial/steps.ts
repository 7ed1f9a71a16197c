// The guided tour: its melody, its thirteen steps and their texts.
export interface TutorialNote {
  pitch: number;
  start: number;
  duration: number;
  velocity: number;
}

const RAW = [
  [54, 0, 0.5, 0.882], [57, 0.5, 0.5, 0.835], [61, 1, 0.75, 0.898], [64, 2, 0.5, 0.882], [62, 2.5, 0.5, 0.835], [61, 3, 1, 0.882],
  [57, 4, 0.5, 0.835], [59, 4.5, 0.5, 0.85], [61, 5, 0.5, 0.882], [64, 5.5, 0.5, 0.882], [66, 6, 1.5, 0.929], [64, 7.5, 0.5, 0.85],
  [61, 8, 1.5, 0.882], [64, 9.5, 0.5, 0.866], [66, 10, 2, 0.945], [69, 12, 1, 0.913], [68, 13, 0.5, 0.85], [66, 13.5, 0.5, 0.882],
  [64, 14, 1, 0.85], [61, 15, 0.75, 0.85], [57, 16, 0.5, 0.835], [61, 16.5, 0.5, 0.882], [64, 17, 0.5, 0.882], [66, 17.5, 1, 0.929],
  [64, 18.5, 0.5, 0.85], [61, 19, 0.75, 0.85], [59, 20, 0.5, 0.819], [57, 20.5, 0.5, 0.835], [61, 21, 0.5, 0.882], [59, 21.5, 0.5, 0.819],
  [54, 22, 2, 0.882],
];

export const TUTORIAL_MELODY = {
  id: "signal-spark-hook",
  name: "Signal Spark Hook",
  tempo: 128,
  key: "F#",
  scale: "minor",
  timeSignature: [4, 4] as [number, number],
  notes: RAW.map(([pitch, start, duration, velocity]) => ({ pitch, start, duration, velocity })) as TutorialNote[],
};

const WORDS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve"];

export function barCountWords(notes: { start: number; duration: number }[]): string {
  const end = notes.reduce((m, n) => Math.max(m, n.start + n.duration), 0);
  const bars = Math.max(1, Math.ceil(end / 4));
  return bars <= 12 ? WORDS[bars] : String(bars);
}

export type StepStatus = "viewing" | "waiting" | "success" | "failure" | "stalled" | "declined";

export interface ExpectedAction {
  type: "manual" | "event";
  eventTypes?: string[];
  advanceEventTypes?: string[];
  failureEventTypes?: string[];
  allowedPresets?: string[];
  allowedVoices?: number[];
  allowedPlacements?: string[];
}

export interface TutorialStep {
  id: string;
  index: number;
  targetSelector: string | null;
  title: string;
  description: string;
  placement: { side: "top" | "right" | "bottom" | "left" | "over"; align: "start" | "center" | "end" };
  popoverClass: string;
  visualTreatment: string;
  expectedAction: ExpectedAction;
  waitingMicrocopy?: string;
  successMicrocopy?: string;
  failureMicrocopy?: string;
  stalledMicrocopy?: string;
  declinedMicrocopy?: string;
  autoAdvanceDelayMs?: number;
  manualNextAllowed: boolean;
  listeningLabel?: string;
}

const anchor = (name: string) => `[data-tutorial="${name}"]`;
const STALLED_PLAY = "Still waiting on playback. If you can't hear anything, check your audio output, then press Next to carry on.";
const listen = { type: "event" as const, eventTypes: ["transport.play.started"], advanceEventTypes: ["transport.play.ended"] };
const generate = { type: "event" as const, eventTypes: ["harmony.generate.succeeded"], failureEventTypes: ["harmony.generate.failed"] };
const generateTexts = {
  waitingMicrocopy: "Click Generate to continue.",
  successMicrocopy: "New harmony created.",
  failureMicrocopy: "That didn't finish. Press Generate again.",
  stalledMicrocopy: "Generate isn't completing on this machine. Press Next to carry on with the tour.",
  autoAdvanceDelayMs: 600,
};
const playTexts = { waitingMicrocopy: "Click Play to continue.", successMicrocopy: "Playback started.", stalledMicrocopy: STALLED_PLAY };

export function tutorialSteps(melodyBars = barCountWords(TUTORIAL_MELODY.notes)): TutorialStep[] {
  const steps: Omit<TutorialStep, "index">[] = [
    { id: "melody-loaded", targetSelector: anchor("piano-roll-workspace"), title: "Start with the melody.", description: `There's a ${melodyBars}-bar hook loaded already, so you've got something to harmonize. Later, import a MIDI file or draw your own melody right here.`, placement: { side: "right", align: "end" }, popoverClass: "cw-tutorial-step-one-card", visualTreatment: "melody-workspace-arrow", expectedAction: { type: "manual" }, manualNextAllowed: true },
    { id: "listen-melody", targetSelector: anchor("playback-play-button"), title: "Hear the melody by itself.", description: "Click Play once so you know what the plain melody sounds like before harmony.", placement: { side: "bottom", align: "start" }, popoverClass: "cw-tutorial-step-melody-play-card", visualTreatment: "transport-play", expectedAction: listen, waitingMicrocopy: "Click Play to hear the melody.", successMicrocopy: "Melody playback started.", stalledMicrocopy: STALLED_PLAY, manualNextAllowed: false, listeningLabel: "Listen to the melody" },
    { id: "choose-simple-preset", targetSelector: anchor("preset-selector"), title: "Choose a simple harmony style.", description: "Thirds or Sixths. Both track the melody closely, so the harmony is easy to follow on a first pass.", placement: { side: "left", align: "end" }, popoverClass: "cw-tutorial-step-two-card", visualTreatment: "preset-spotlight", expectedAction: { type: "event", eventTypes: ["preset.selected"], allowedPresets: ["simple-harmony-3rds", "simple-harmony-6ths"] }, waitingMicrocopy: "Pick Thirds or Sixths.", successMicrocopy: "Style selected.", declinedMicrocopy: "{choice} is a good one. Come back to it after the tour. For now, pick Thirds or Sixths.", autoAdvanceDelayMs: 700, manualNextAllowed: false },
    { id: "generate-harmony", targetSelector: anchor("generate-button"), title: "Generate.", description: "Create harmony from your melody.", placement: { side: "left", align: "center" }, popoverClass: "cw-tutorial-step-three-card", visualTreatment: "generate-hero", expectedAction: generate, ...generateTexts, manualNextAllowed: false },
    { id: "listen", targetSelector: anchor("playback-play-button"), title: "Click Play to hear your harmony.", description: "Listen to how it fits your melody.", placement: { side: "bottom", align: "start" }, popoverClass: "cw-tutorial-step-four-card", visualTreatment: "transport-play", expectedAction: listen, ...playTexts, manualNextAllowed: false, listeningLabel: "Listen to your harmony" },
    { id: "make-it-fuller", targetSelector: anchor("preset-selector"), title: "Let's make it fuller.", description: "Choose Full Chords or Four-Part so the next result has a richer harmonic shape.", placement: { side: "left", align: "center" }, popoverClass: "cw-tutorial-step-five-card", visualTreatment: "preset-spotlight", expectedAction: { type: "event", eventTypes: ["preset.selected"], allowedPresets: ["basic-triads", "four-part-satb"] }, waitingMicrocopy: "Choose Full Chords or Four-Part.", successMicrocopy: "Fuller style selected.", declinedMicrocopy: "{choice} is a good one. Come back to it after the tour. For now, pick Full Chords or Four-Part.", autoAdvanceDelayMs: 650, manualNextAllowed: false },
    { id: "choose-three-voices", targetSelector: anchor("voice-count"), title: "Choose three voices.", description: "Use three harmony voices so the next pass sounds noticeably fuller.", placement: { side: "left", align: "center" }, popoverClass: "cw-tutorial-step-voices-card", visualTreatment: "adjust-group", expectedAction: { type: "event", eventTypes: ["settings.voices.changed"], allowedVoices: [3] }, waitingMicrocopy: "Select 3 voices to continue.", successMicrocopy: "Three voices selected.", declinedMicrocopy: "This step needs three voices. Pick 3 and the tour moves on.", autoAdvanceDelayMs: 650, manualNextAllowed: false },
    { id: "choose-fuller-placement", targetSelector: anchor("placement-controls"), title: "Choose where they sit.", description: "Below is warmer, Above is brighter, Both spreads the parts either side of the melody.", placement: { side: "left", align: "center" }, popoverClass: "cw-tutorial-step-placement-card", visualTreatment: "adjust-group", expectedAction: { type: "event", eventTypes: ["settings.placement.changed"], allowedPlacements: ["below", "above", "both"] }, waitingMicrocopy: "Choose a placement to continue.", successMicrocopy: "Placement selected.", autoAdvanceDelayMs: 650, manualNextAllowed: false },
    { id: "generate-fuller-harmony", targetSelector: anchor("generate-button"), title: "Generate again.", description: "Build the new harmony with your updated style.", placement: { side: "left", align: "center" }, popoverClass: "cw-tutorial-step-six-card", visualTreatment: "generate-hero", expectedAction: generate, ...generateTexts, manualNextAllowed: false },
    { id: "listen-fuller", targetSelector: anchor("playback-play-button"), title: "Listen to the difference.", description: "Hear how the fuller harmony changes the sound.", placement: { side: "bottom", align: "start" }, popoverClass: "cw-tutorial-step-seven-card", visualTreatment: "transport-play", expectedAction: listen, ...playTexts, manualNextAllowed: false, listeningLabel: "Listen to the fuller harmony" },
    { id: "export", targetSelector: anchor("export-button"), title: "Export your harmony.", description: "When you're ready, use Export to save your harmony as a MIDI file.", placement: { side: "left", align: "start" }, popoverClass: "cw-tutorial-step-eight-card", visualTreatment: "export-region", expectedAction: { type: "manual" }, waitingMicrocopy: "Click Next to see another export option.", manualNextAllowed: true },
    { id: "drag-to-daw", targetSelector: anchor("midi-drag"), title: "Or drag it into your DAW.", description: "On desktop, you can drag a combined MIDI arrangement directly from here into your DAW.", placement: { side: "left", align: "center" }, popoverClass: "cw-tutorial-step-nine-card", visualTreatment: "drag-export", expectedAction: { type: "manual" }, manualNextAllowed: true },
    { id: "finish", targetSelector: null, title: "You just created your first harmony.", description: "Bring in your own melody and the rest works the same way. The tour is in the Help menu whenever you want it again.", placement: { side: "over", align: "center" }, popoverClass: "cw-tutorial-finish-card", visualTreatment: "finish-card", expectedAction: { type: "manual" }, manualNextAllowed: true },
  ];
  return steps.map((s, index) => ({ ...s, index }));
}
