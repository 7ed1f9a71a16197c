// The guided tour and its welcome gate, drawn with driver.js over the workspace.
import { driver, type Driver, type PopoverDOM } from "driver.js";
import "driver.js/dist/driver.css";
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { subscribeAppEvents } from "../app/appEvents";
import { FLOATING_SURFACE_ATTRIBUTE, FLOATING_SURFACE_SELECTOR } from "../dialogs/floatingSurface";
import { isAnyModalOpen, modalDialogOpen } from "../dialogs/modalStack";
import { useEscapeDismiss } from "../dialogs/usePopoverDismiss";
import { prefersReducedMotion } from "../theme/theme";
import { defersCard, enterStep, handleEvent, LISTEN_STALL_MS, listeningStalled, nextOffered, statusText, type StepState } from "./machine";
import { barCountWords, TUTORIAL_MELODY, tutorialSteps, type TutorialStep } from "./steps";
import { tutorialStore } from "./store";
import { WelcomeGate } from "./WelcomeGate";
import "./tutorial.css";
import { exportArrow, markTargetNotes, melodyArrow, removeArrows, showArrow, stepZeroCardPlace, styleArrow, visibleMelodyNotes } from "./cues";
import { maxOf } from "../music/lists";

export interface TutorialApi {
  startTutorial: () => void;
  skipTutorial: (optOut: boolean) => void;
  resetTutorial: () => void;
  isActive: boolean;
  currentStep: number;
}

const TutorialContext = createContext<TutorialApi | null>(null);

export function useTutorialContext(): TutorialApi {
  const context = useContext(TutorialContext);
  if (!context) throw new Error("useTutorialContext must be used within TutorialProvider");
  return context;
}

export interface TutorialProject {
  tempo: number;
  timeSignature: [number, number];
  key: string;
  scale: string;
  tracks: { id: string; type: "melody"; name: string; notes: { pitch: number; start: number; duration: number; velocity: number }[]; muted: boolean; solo: boolean; visible: boolean; instrument: string }[];
}

export interface TutorialProviderProps {
  children: ReactNode;
  hasNotes: boolean;
  onLoadProject: (project: TutorialProject) => void;
  onFinish: (outcome: "clear" | "keep") => void;
  // "loading" while the workspace is still being drawn; that time does not count against the wait.
  isMelodyVisible: () => boolean | "loading";
  onStopTransport?: () => void;
  onCloseExportDialog?: () => void;
  presetName?: (id: string) => string;
  // Step 5 sets two voices below, so that the voice and placement steps ask for a real change.
  onSetHarmonyDefaults?: (voices: number, placement: "above" | "below" | "both") => void;
}

export function tutorialProject(): TutorialProject {
  return {
    tempo: TUTORIAL_MELODY.tempo,
    timeSignature: [4, 4],
    key: TUTORIAL_MELODY.key,
    scale: TUTORIAL_MELODY.scale,
    tracks: [{ id: "melody", type: "melody", name: "Melody", notes: TUTORIAL_MELODY.notes.map((n) => ({ ...n })), muted: false, solo: false, visible: true, instrument: "piano" }],
  };
}

const FOCUS_RING_STEPS = new Set([1, 3, 4, 6, 7, 8, 9]);

function removeCues() {
  document.querySelectorAll(".cw-tutorial-focus-ring").forEach((e) => e.remove());
  removeArrows();
}

// The step's arrow: the melody arrow on the first step (whose card goes to the workspace's lower
// right), the export arrow on the two export steps, the style arrow on the style steps.
function drawArrowCue(step: TutorialStep, card: HTMLElement) {
  const target = () => (step.targetSelector ? document.querySelector(step.targetSelector) : null);
  if (step.index === 0) {
    placeStepZeroCard(card, target());
    showArrow("melody", () => {
      const ws = target();
      if (!ws) return null;
      const notes = visibleMelodyNotes(ws);
      const cue = melodyArrow(ws.getBoundingClientRect(), card.getBoundingClientRect(), notes);
      if (!cue) return null;
      markTargetNotes(cue.targets.map((i) => notes[i].el));
      return [cue.from, cue.to];
    });
  } else if (step.index === 10 || step.index === 11) {
    showArrow("export", () => {
      const t = target();
      return t ? exportArrow(card.getBoundingClientRect(), t.getBoundingClientRect()) : null;
    });
  } else if (step.index === 2 || step.index === 5) {
    showArrow("style", () => {
      const t = target();
      return t ? styleArrow(card.getBoundingClientRect(), t.getBoundingClientRect()) : null;
    });
  }
}

// Once per entry the workspace scrolls so that its lowest visible melody note clears the card by
// 46 px (by at most 128 px).
function placeStepZeroCard(card: HTMLElement, workspace: Element | null) {
  if (!workspace) return;
  const ws = workspace.getBoundingClientRect();
  const box = card.getBoundingClientRect();
  const at = stepZeroCardPlace(ws, box, { width: window.innerWidth, height: window.innerHeight });
  Object.assign(card.style, { position: "fixed", left: `${at.left}px`, top: `${at.top}px`, right: "auto", bottom: "auto" });
  const scroller = workspace.querySelector<HTMLElement>("[data-testid=notation-score]")?.parentElement ?? (workspace as HTMLElement);
  const lowest = Math.max(-Infinity, maxOf(visibleMelodyNotes(workspace).map((n) => n.box.bottom)));
  const need = lowest - (at.top - 46);
  const room = scroller.scrollHeight - scroller.clientHeight - scroller.scrollTop;
  if (Number.isFinite(need) && need > 0 && room > 0) scroller.scrollTop += Math.min(128, need, room);
}

// A ring over the step's target, grown by 10 px on every side; it follows resizes and scrolls.
function drawFocusRing(step: TutorialStep) {
  removeCues();
  if (!FOCUS_RING_STEPS.has(step.index) || !step.targetSelector) return;
  const target = document.querySelector(step.targetSelector);
  if (!target) return;
  const ring = document.createElement("div");
  ring.className = `cw-tutorial-focus-ring${step.index === 6 || step.index === 7 ? " cw-tutorial-focus-ring--adjust" : ""}`;
  ring.setAttribute("aria-hidden", "true");
  document.body.appendChild(ring);
  follow(ring, () => {
    const r = target.getBoundingClientRect();
    Object.assign(ring.style, { left: `${r.left - 10}px`, top: `${r.top - 10}px`, width: `${r.width + 20}px`, height: `${r.height + 20}px` });
  });
}

// Places a cue now and again on every resize and scroll, until it leaves the page.
function follow(cue: HTMLElement, place: () => void) {
  place();
  const again = () => (cue.isConnected ? place() : (window.removeEventListener("resize", again), window.removeEventListener("scroll", again, true)));
  window.addEventListener("resize", again);
  window.addEventListener("scroll", again, true);
}

// Animations switched off count as reduced motion, as the system's own setting does.
const reducedMotion = () => typeof window !== "undefined" && prefersReducedMotion();
const LEAVE_MS = 400;
const DEFER_MS = 360;

// Plays the current card's leaving animation (until it ends, LEAVE_MS at most), then `go`.
function leaveCard(go: () => void) {
  const card = document.querySelector<HTMLElement>(".driver-popover.cw-tutorial");
  if (!card || reducedMotion()) return go();
  let done = false;
  const finish = () => {
    if (done) return;
    done = true;
    window.clearTimeout(timeout);
    card.removeEventListener("animationend", ended);
    go();
    // Where the tour draws the next card in the same element, it must not stay faded.
    card.classList.remove("cw-tutorial-card-leaving");
  };
  const ended = (e: AnimationEvent) => e.target === card && finish();
  const timeout = window.setTimeout(finish, LEAVE_MS);
  card.addEventListener("animationend", ended);
  card.classList.add("cw-tutorial-card-leaving");
}

export function TutorialProvider(props: TutorialProviderProps) {
  const [gateOpen, setGateOpen] = useState(false);
  const [running, setRunning] = useState(false);
  const [currentStep, setCurrentStep] = useState(0);
  const steps = useMemo(() => tutorialSteps(barCountWords(TUTORIAL_MELODY.notes)), []);
  const tour = useRef<Driver | null>(null);
  const state = useRef<StepState | null>(null);
  const popover = useRef<PopoverDOM | null>(null);
  const timers = useRef<number[]>([]);
  const outcome = useRef<"clear" | "keep">("clear");
  const finishing = useRef(false);
  const propsRef = useRef(props);
  propsRef.current = props;

  const clearTimers = () => {
    timers.current.forEach((t) => window.clearTimeout(t));
    timers.current = [];
  };
  const later = (fn: () => void, ms: number) => timers.current.push(window.setTimeout(fn, ms));

  const showStatus = useCallback(() => {
    const s = state.current;
    const dom = popover.current;
    if (!s || !dom) return;
    const step = steps[s.index];
    document.documentElement.setAttribute("data-cw-tutorial-status", s.status);
    dom.wrapper.setAttribute("data-step-id", step.id);
    dom.wrapper.setAttribute("data-step-status", s.status);
    let line = dom.wrapper.querySelector<HTMLElement>(".cw-tutorial-action-state");
    const text = statusText(step, s);
    if (!text) line?.remove();
    else {
      if (!line) {
        line = document.createElement("p");
        dom.description.after(line);
      }
      line.className = `cw-tutorial-action-state cw-tutorial-action-state--${s.status}`;
      line.setAttribute("role", s.status === "failure" ? "alert" : "status");
      line.setAttribute("aria-live", "polite");
      line.textContent = text;
    }
    const offered = nextOffered(step, s.status);
    dom.nextButton.hidden = !offered;
    dom.nextButton.tabIndex = offered ? 0 : -1;
    dom.wrapper.setAttribute("data-next-offered", String(offered));
  }, [steps]);

  const endTour = useCallback(
    (how: "finished" | "exited") => {
      clearTimers();
      document.documentElement.classList.remove("cw-tutorial-defer-play-card");
      finishing.current = true;
      tour.current?.destroy();
      tour.current = null;
      finishing.current = false;
      popover.current = null;
      state.current = null;
      document.documentElement.removeAttribute("data-cw-tutorial-step");
      document.documentElement.removeAttribute("data-cw-tutorial-status");
      document.querySelectorAll(".cw-tutorial-listening").forEach((e) => e.remove());
      removeCues();
      if (how === "finished") {
        tutorialStore.setCompleted(true);
        propsRef.current.onFinish(outcome.current);
      } else tutorialStore.recordDismissal();
      outcome.current = "clear";
      tutorialStore.setCurrentStep(0);
      setCurrentStep(0);
      setRunning(false);
    },
    [],
  );

  const advance = useCallback(() => {
    const t = tour.current;
    if (!t) return;
    if (t.isLastStep()) endTour("finished");
    else t.moveNext();
  }, [endTour]);

  const listeningPrompt = (step: TutorialStep) => {
    document.querySelectorAll(".cw-tutorial-listening").forEach((e) => e.remove());
    const prompt = document.createElement("div");
    prompt.className = "cw-tutorial-listening";
    prompt.setAttribute("role", "status");
    // Its skip button is clicked above the dimming, like the menus a step opens.
    prompt.setAttribute(FLOATING_SURFACE_ATTRIBUTE, "");
    prompt.innerHTML = '<span class="cw-tutorial-listening__dot"></span><span class="cw-tutorial-listening__label"></span><button type="button">Skip to next step</button>';
    prompt.querySelector(".cw-tutorial-listening__label")!.textContent = step.listeningLabel ?? "";
    prompt.querySelector("button")!.addEventListener("click", () => {
      propsRef.current.onStopTransport?.();
      prompt.remove();
      advance();
    });
    document.body.appendChild(prompt);
    follow(prompt, () => {
      const ws = document.querySelector("[data-tutorial=piano-roll-workspace]")?.getBoundingClientRect();
      if (!ws) return;
      const card = document.querySelector(".driver-popover.cw-tutorial")?.getBoundingClientRect();
      Object.assign(prompt.style, { left: `${ws.left + ws.width / 2}px`, top: `${ws.top + 44}px` });
      // On a narrow window the centred prompt would lie over the card: beside it, else under it.
      const p = prompt.getBoundingClientRect();
      if (!card || p.right <= card.left || p.left >= card.right || p.bottom <= card.top || p.top >= card.bottom) return;
      if (card.right + 12 + p.width <= window.innerWidth - 8) prompt.style.left = `${card.right + 12 + p.width / 2}px`;
      else prompt.style.top = `${card.bottom + 12}px`;
    });
  };

  const renderCard = useCallback(
    (dom: PopoverDOM, index: number) => {
      const step = steps[index];
      popover.current = dom;
      if (!state.current || state.current.index !== index) {
        if (defersCard(state.current ? steps[state.current.index] : undefined, step) && !reducedMotion()) {
          const root = document.documentElement;
          root.classList.add("cw-tutorial-defer-play-card");
          window.setTimeout(() => root.classList.remove("cw-tutorial-defer-play-card"), DEFER_MS);
        }
        clearTimers();
        document.querySelectorAll(".cw-tutorial-listening").forEach((e) => e.remove());
        if (step.id !== "export") propsRef.current.onCloseExportDialog?.();
        state.current = enterStep(step, Date.now());
      }
      document.documentElement.setAttribute("data-cw-tutorial-step", String(index + 1));
      tutorialStore.setCurrentStep(index);
      setCurrentStep(index);
      dom.wrapper.tabIndex = -1;
      dom.wrapper.focus({ preventScroll: true });
      drawFocusRing(step);
      drawArrowCue(step, dom.wrapper);
      dom.progress.textContent = `Step ${index + 1} of ${steps.length}`;
      dom.progress.setAttribute("aria-label", `Step ${index + 1} of ${steps.length}`);
      const track = document.createElement("div");
      track.className = "cw-tutorial-progress-track";
      for (let i = 0; i < steps.length; i++) {
        const seg = document.createElement("span");
        seg.className = i < index ? "is-complete" : i === index ? "is-active" : "";
        track.appendChild(seg);
      }
      dom.progress.appendChild(track);
      if (index < steps.length - 1) {
        const exit = document.createElement("button");
        exit.type = "button";
        exit.className = "cw-tutorial-exit";
        exit.textContent = "Exit tour";
        exit.addEventListener("click", () => endTour("exited"));
        dom.footer.prepend(exit);
      } else {
        const keep = document.createElement("button");
        keep.type = "button";
        keep.className = "cw-tutorial-keep";
        keep.textContent = "Keep this demo";
        keep.addEventListener("click", () => {
          outcome.current = "keep";
          endTour("finished");
        });
        dom.footerButtons.prepend(keep);
        dom.previousButton.hidden = true;
      }
      showStatus();
    },
    [steps, showStatus, endTour],
  );

  const beginTour = useCallback(() => {
    clearTimers();
    tour.current?.destroy();
    const narrow = window.innerWidth <= 760;
    const t = driver({
      popoverClass: "cw-tutorial",
      animate: !reducedMotion(),
      smoothScroll: false,
      overlayColor: "var(--theme-bg-app, #15151b)",
      overlayOpacity: 0.12,
      stagePadding: 12,
      stageRadius: 8,
      allowKeyboardControl: true,
      overlayClickBehavior: "none",
      // The pickers, menus and dialogs a step opens stand above the dimming and take the pointer.
      allowedElements: FLOATING_SURFACE_SELECTOR,
      showProgress: true,
      nextBtnText: "Next",
      prevBtnText: "Back",
      doneBtnText: "Start creating",
      steps: steps.map((step) => {
        let { side, align } = step.placement;
        if (narrow && (step.index === 3 || step.index === 8)) [side, align] = ["bottom", "start"];
        if (narrow && (step.index === 2 || step.index === 5)) [side, align] = ["top", "center"];
        const generateStep = step.index === 3 || step.index === 8;
        return {
          element: step.targetSelector && document.querySelector(step.targetSelector) ? step.targetSelector : undefined,
          stagePadding: generateStep ? 10 : 12,
          stageRadius: generateStep ? 22 : 8,
          popover: {
            title: step.title,
            description: step.description,
            side: side === "over" ? undefined : side,
            align,
            popoverClass: `cw-tutorial ${step.popoverClass}`,
          },
        };
      }),
      onPopoverRender: (dom, opts) => renderCard(dom, opts.state.activeIndex ?? 0),
      onNextClick: () => {
        const s = state.current;
        if (!s) return;
        if (!nextOffered(steps[s.index], s.status)) {
          showStatus();
          return;
        }
        // The same tour, still on the same card, once the card has left.
        const from = s.index;
        const still = () => tour.current === t && state.current?.index === from;
        leaveCard(() => {
          if (!still()) return;
          if (t.isLastStep()) {
            outcome.current = "clear";
            endTour("finished");
          } else t.moveNext();
        });
      },
      onPrevClick: () => {
        const from = state.current?.index;
        leaveCard(() => tour.current === t && state.current?.index === from && t.movePrevious());
      },
      onDestroyStarted: () => {
        if (!finishing.current) endTour("exited");
      },
    });
    tour.current = t;
    setRunning(true);
    t.drive(0);
  }, [steps, renderCard, showStatus, endTour]);

  const startTutorial = useCallback(() => {
    if (tour.current) endTour("exited");
    setGateOpen(true);
  }, [endTour]);

  const skipTutorial = useCallback(
    (optOut: boolean) => {
      if (tour.current) {
        finishing.current = true;
        tour.current.destroy();
        tour.current = null;
        finishing.current = false;
        setRunning(false);
      }
      setGateOpen(false);
      if (optOut) tutorialStore.setOptedOut(true);
      tutorialStore.recordDismissal();
      tutorialStore.setCurrentStep(0);
      setCurrentStep(0);
    },
    [],
  );

  const startTour = useCallback(() => {
    propsRef.current.onLoadProject(tutorialProject());
    const started = performance.now();
    let waited = 0;
    let last = started;
    const wait = () => {
      const now = performance.now();
      const visible = propsRef.current.isMelodyVisible();
      if (visible === true) {
        beginTour();
        setGateOpen(false);
        return;
      }
      if (visible !== "loading") waited += now - last;
      last = now;
      if (waited < 1800 && now - started < 20000) requestAnimationFrame(wait);
    };
    requestAnimationFrame(wait);
  }, [beginTour]);

  // Events from the page drive the event steps.
  useEffect(
    () =>
      subscribeAppEvents((event) => {
        const s = state.current;
        if (!s || !tour.current) return;
        const step = steps[s.index];
        const result = handleEvent(step, s, event, { presetName: propsRef.current.presetName ?? ((id) => id) });
        state.current = result.state;
        for (const effect of result.effects) {
          if (effect === "advance-after-delay") {
            const index = s.index;
            later(() => state.current?.index === index && advance(), step.autoAdvanceDelayMs ?? 0);
          } else if (effect === "advance-now") {
            clearTimers();
            advance();
          } else if (effect === "remove-focus-ring") removeCues();
          else if (effect === "picker-opened") removeArrows();
          else if (effect === "fuller-defaults") propsRef.current.onSetHarmonyDefaults?.(2, "below");
          else if (effect === "start-listening") {
            listeningPrompt(step);
            const index = s.index;
            later(() => {
              if (state.current?.index !== index) return;
              document.querySelectorAll(".cw-tutorial-listening").forEach((e) => e.remove());
              state.current = listeningStalled(state.current);
              showStatus();
            }, LISTEN_STALL_MS);
          } else if (effect === "stop-listening") document.querySelectorAll(".cw-tutorial-listening").forEach((e) => e.remove());
        }
        showStatus();
      }),
    [steps, advance, showStatus],
  );

  // Escape ends the tour here rather than at its release, so that the key is taken: the piano roll
  // keeps its loop range and selection. A list opened over the card, or a dialog, closes first; the
  // card stays under a dialog opened meanwhile.
  useEscapeDismiss(running, () => (isAnyModalOpen() ? false : endTour("exited")), null);

  // Alt+Shift with the arrows steps regardless of status.
  useEffect(() => {
    if (!running) return;
    const onKey = (e: KeyboardEvent) => {
      if (!e.altKey || !e.shiftKey || !tour.current || modalDialogOpen()) return;
      if (e.key === "ArrowRight" || e.key === "ArrowDown") {
        e.preventDefault();
        e.stopPropagation();
        document.querySelectorAll(".cw-tutorial-listening").forEach((x) => x.remove());
        advance();
      } else if (e.key === "ArrowLeft" || e.key === "ArrowUp") {
        e.preventDefault();
        e.stopPropagation();
        tour.current.movePrevious();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [running, advance]);

  useEffect(() => () => clearTimers(), []);

  const api: TutorialApi = {
    startTutorial,
    skipTutorial,
    resetTutorial: () => tutorialStore.reset(),
    isActive: gateOpen || running,
    currentStep,
  };
  return (
    <TutorialContext.Provider value={api}>
      {props.children}
      <WelcomeGate open={gateOpen} onStart={startTour} onSkip={skipTutorial} hasNotes={props.hasNotes} reducedMotion={reducedMotion()} />
    </TutorialContext.Provider>
  );
}
