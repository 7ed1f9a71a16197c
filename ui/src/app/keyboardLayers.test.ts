// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const acted = vi.hoisted(() => [] as string[]);
vi.mock("../generation/generateActions", () => ({ generate: async () => void acted.push("generate") }));
vi.mock("./history", () => ({ undo: () => void acted.push("undo"), redo: () => void acted.push("redo") }));
vi.mock("./actions", () => ({
  saveProject: async () => void acted.push("save"),
  saveProjectAs: async () => void acted.push("save-as"),
  openProject: async () => void acted.push("open"),
  startFresh: async () => void acted.push("start-fresh"),
}));
vi.mock("./view", () => ({ setView: (score: boolean) => void acted.push(score ? "score" : "grid") }));

import { pushModal, removeModal } from "../dialogs/modalStack";
import { useAppStore } from "./appStore";
import { installKeyboardLayers } from "./keyboardLayers";
import { playback } from "./playbackControls";

// Every key the workspace takes, as a user presses it.
const KEYS: [string, KeyboardEventInit][] = [
  ["G", { key: "g" }],
  ["Space", { key: " ", code: "Space" }],
  ["Home", { key: "Home" }],
  ["[", { key: "[" }],
  ["]", { key: "]" }],
  ["Enter", { key: "Enter" }],
  ["?", { key: "?", shiftKey: true, code: "Slash" }],
  ["Ctrl+?", { key: "?", ctrlKey: true, shiftKey: true, code: "Slash" }],
  ["Ctrl+Z", { key: "z", ctrlKey: true }],
  ["Ctrl+Shift+Z", { key: "Z", ctrlKey: true, shiftKey: true }],
  ["Ctrl+Y", { key: "y", ctrlKey: true }],
  ["Ctrl+S", { key: "s", ctrlKey: true }],
  ["Ctrl+Shift+S", { key: "S", ctrlKey: true, shiftKey: true }],
  ["Ctrl+O", { key: "o", ctrlKey: true }],
  ["Ctrl+Shift+N", { key: "N", ctrlKey: true, shiftKey: true }],
  ["Ctrl+1", { key: "1", ctrlKey: true, code: "Digit1" }],
  ["Ctrl+2", { key: "2", ctrlKey: true, code: "Digit2" }],
  ["Ctrl+/", { key: "/", ctrlKey: true }],
  ["Ctrl+,", { key: ",", ctrlKey: true }],
];

describe("the workspace's keys and a modal dialog", () => {
  let remove: () => void;
  beforeEach(() => {
    acted.length = 0;
    useAppStore.setState({ shortcutsOpen: false, settingsOpen: false, helpArticle: null });
    playback.controls = { toggle: () => void acted.push("toggle"), restart: () => void acted.push("restart"), stop: () => void acted.push("stop") };
    remove = installKeyboardLayers();
  });
  afterEach(() => {
    remove();
    playback.controls = null;
    document.body.innerHTML = "";
  });

  // What the keys did: the actions run, the dialogs asked for, and the keys whose default was taken.
  const press = (target: EventTarget) => {
    const prevented: string[] = [];
    for (const [name, init] of KEYS) {
      const e = new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true });
      target.dispatchEvent(e);
      if (e.defaultPrevented) prevented.push(name);
    }
    const { shortcutsOpen, settingsOpen, helpArticle } = useAppStore.getState();
    return { acted: [...acted], dialogs: { shortcutsOpen, settingsOpen, helpArticle }, prevented };
  };

  it("act with no dialog open", () => {
    const got = press(document.body);
    expect(got.acted).toEqual(["generate", "toggle", "stop", "stop", "restart", "undo", "redo", "redo", "save", "save-as", "open", "start-fresh", "grid", "score"]);
    expect(got.dialogs).toEqual({ shortcutsOpen: true, settingsOpen: true, helpArticle: "what-lumivox-is" });
  });

  it("act on keys sent to the document itself, whose target is no element", () => {
    expect(press(document).acted).toEqual(["generate", "toggle", "stop", "stop", "restart", "undo", "redo", "redo", "save", "save-as", "open", "start-fresh", "grid", "score"]);
  });

  it.each([
    ["the frame's dialog", () => {
      const id = Symbol("dialog");
      pushModal(id);
      return () => removeModal(id);
    }],
    ["a modal dialog of the page's own", () => {
      const el = document.createElement("div");
      el.setAttribute("role", "dialog");
      el.setAttribute("aria-modal", "true");
      document.body.appendChild(el);
      return () => el.remove();
    }],
  ])("do nothing behind %s, and leave its keys to it", (_name, open) => {
    const close = open();
    const button = document.createElement("button");
    document.body.appendChild(button);
    button.focus();
    expect(press(button)).toEqual({ acted: [], dialogs: { shortcutsOpen: false, settingsOpen: false, helpArticle: null }, prevented: [] });
    close();
  });

  it("act again once the dialog is closing", () => {
    const shell = document.createElement("div");
    shell.dataset.closing = "true";
    shell.innerHTML = '<div role="dialog" aria-modal="true"></div>';
    document.body.appendChild(shell);
    expect(press(document.body).acted).toContain("generate");
  });
});
