// What the tour remembers between runs, under "lumivox-tutorial".
import { readKey, writeKey } from "../settings/safeStorage";
export const TUTORIAL_VERSION = 3;
const KEY = "lumivox-tutorial";

export interface TutorialState {
  hasCompletedTutorial: boolean;
  hasOptedOut: boolean;
  dismissCount: number;
  tutorialVersion: number;
  currentStep: number;
}

const DEFAULTS: TutorialState = { hasCompletedTutorial: false, hasOptedOut: false, dismissCount: 0, tutorialVersion: TUTORIAL_VERSION, currentStep: 0 };

function load(): TutorialState {
  try {
    const raw = readKey(KEY);
    if (!raw) return { ...DEFAULTS };
    const state = { ...DEFAULTS, ...(JSON.parse(raw).state ?? {}) } as TutorialState;
    // A revised tour is offered again.
    if (!(state.tutorialVersion >= TUTORIAL_VERSION)) return { ...state, hasCompletedTutorial: false, dismissCount: 0, currentStep: 0, tutorialVersion: TUTORIAL_VERSION };
    return state;
  } catch {
    return { ...DEFAULTS };
  }
}

let state = load();

function save(next: TutorialState) {
  state = next;
  // Where storage refuses the write, the tour still runs on defaults.
  writeKey(KEY, JSON.stringify({ state, version: 0 }));
}

export const tutorialStore = {
  get: () => state,
  reload: () => (state = load()),
  setCompleted: (flag: boolean) => save({ ...state, hasCompletedTutorial: flag, tutorialVersion: TUTORIAL_VERSION }),
  setOptedOut: (flag: boolean) => save({ ...state, hasOptedOut: flag }),
  recordDismissal: () => save({ ...state, dismissCount: state.dismissCount + 1, tutorialVersion: TUTORIAL_VERSION }),
  setCurrentStep: (index: number) => save({ ...state, currentStep: index }),
  reset: () => save({ ...state, hasCompletedTutorial: false, dismissCount: 0, currentStep: 0 }),
};

export function shouldOfferTutorial(s: TutorialState = state): boolean {
  return !s.hasCompletedTutorial && !s.hasOptedOut && s.dismissCount < 2;
}

// A page loaded again within the same run (the window's reload after its page's process ended, or
// the error screen's) is no new start: a tour already turned down is not offered over it again.
export function shouldOfferTutorialOnLoad(reloaded: boolean, s: TutorialState = state): boolean {
  return shouldOfferTutorial(s) && !(reloaded && s.dismissCount > 0);
}
