// The tour's step logic, apart from the drawing: statuses, event handling and the status texts.
import type { TimedAppEvent as StampedAppEvent } from "../app/appEvents";
import type { StepStatus, TutorialStep } from "./steps";

export interface StepState {
  index: number;
  enteredMs: number;
  status: StepStatus;
  seen: boolean;
  failures: number;
  message?: string;
  choice?: string;
}

export type StepEffect = "advance-after-delay" | "advance-now" | "start-listening" | "stop-listening" | "fuller-defaults" | "remove-focus-ring" | "picker-opened";

export const LISTEN_STALL_MS = 25000;

export function enterStep(step: TutorialStep, nowMs: number): StepState {
  return { index: step.index, enteredMs: nowMs, status: step.expectedAction.type === "event" ? "waiting" : "viewing", seen: false, failures: 0 };
}

const isListening = (step: TutorialStep) => !!step.expectedAction.advanceEventTypes?.length;
const isGenerateStep = (step: TutorialStep) => step.expectedAction.eventTypes?.includes("harmony.generate.succeeded") === true;

// Moving from a Generate step to the listening step after it, the new card is held back a moment,
// so it does not land on the button the user just pressed while the harmony appears.
export function defersCard(from: TutorialStep | undefined, to: TutorialStep): boolean {
  return !!from && isGenerateStep(from) && isListening(to);
}

// Answers the new state and what the tour must do about the event.
export function handleEvent(
  step: TutorialStep,
  state: StepState,
  event: StampedAppEvent,
  names: { presetName: (id: string) => string } = { presetName: (id) => id },
): { state: StepState; effects: StepEffect[] } {
  const action = step.expectedAction;
  if (action.type !== "event" || event.timestampMs < state.enteredMs) return { state, effects: [] };
  if (event.type === "preset.opened" && action.allowedPresets) return { state, effects: ["picker-opened"] };
  if (action.failureEventTypes?.includes(event.type)) {
    const failures = state.failures + 1;
    const message = typeof event.message === "string" ? event.message : undefined;
    return { state: { ...state, failures, status: failures >= 2 ? "stalled" : "failure", message }, effects: [] };
  }
  if (action.advanceEventTypes?.includes(event.type)) {
    if (!state.seen) return { state, effects: [] };
    return { state: { ...state, status: "success" }, effects: ["stop-listening", "advance-now"] };
  }
  if (!action.eventTypes?.includes(event.type)) return { state, effects: [] };
  let choice: string | undefined;
  if (action.allowedPresets && !action.allowedPresets.includes(String(event.preset))) choice = names.presetName(String(event.preset));
  else if (action.allowedVoices && !action.allowedVoices.includes(Number(event.voices))) choice = `${event.voices} voices`;
  else if (action.allowedPlacements && !action.allowedPlacements.includes(String(event.placement))) choice = String(event.placement);
  if (choice !== undefined) return { state: { ...state, status: "declined", choice }, effects: [] };
  const effects: StepEffect[] = [];
  if (isListening(step)) effects.push("remove-focus-ring", "start-listening");
  else {
    if (step.index === 6 || step.index === 7) effects.push("remove-focus-ring");
    if (step.index === 5) effects.push("fuller-defaults");
    effects.push("advance-after-delay");
  }
  return { state: { ...state, seen: true, status: "success", choice: undefined }, effects };
}

export function listeningStalled(state: StepState): StepState {
  return { ...state, status: "stalled" };
}

export function nextOffered(step: TutorialStep, status: StepStatus): boolean {
  if (step.expectedAction.type === "manual") return step.manualNextAllowed;
  if (status === "stalled") return true;
  if (isListening(step)) return false;
  return !(status === "waiting" || status === "declined" || status === "failure");
}

export function statusText(step: TutorialStep, state: Pick<StepState, "status" | "message" | "choice">): string | null {
  const event = step.expectedAction.type === "event";
  switch (state.status) {
    case "success":
      return step.successMicrocopy ?? null;
    case "failure":
      return state.message ?? step.failureMicrocopy ?? null;
    case "stalled":
      return step.stalledMicrocopy ?? step.failureMicrocopy ?? null;
    case "declined":
      return (step.declinedMicrocopy ?? step.waitingMicrocopy ?? "").replace("{choice}", state.choice ?? "That one") || null;
    case "viewing":
      return step.waitingMicrocopy ?? null;
    default:
      return event ? step.waitingMicrocopy ?? "Use the highlighted control to continue." : null;
  }
}
