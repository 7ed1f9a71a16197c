// Applying the theme, the animation switch, the text size and the keyboard-navigation marker to
// the page's root element.
import { inDesktopShell, invoke } from "../bridge/shell";
import type { ThemeSetting } from "../settings/settingsStore";

export type ResolvedTheme = "light" | "dark";

export function applyTheme(resolved: string, root: HTMLElement = document.documentElement): void {
  if (resolved === "light") {
    root.classList.add("light-mode");
    root.setAttribute("data-theme", "light");
  } else {
    root.classList.remove("light-mode");
    root.removeAttribute("data-theme");
  }
}

export function systemPrefersLight(): boolean {
  try {
    return window.matchMedia("(prefers-color-scheme: light)").matches;
  } catch {
    return false;
  }
}

export function resolveTheme(setting: ThemeSetting | string): ResolvedTheme {
  if (setting === "system") return systemPrefersLight() ? "light" : "dark";
  return setting === "light" ? "light" : "dark";
}

export function currentlyLight(root: HTMLElement = document.documentElement): boolean {
  return root.classList.contains("light-mode");
}

// Calls `onChange` whenever the page turns to the other look, for what reads the theme's colours
// itself (the piano roll's canvases): the look changes with the setting, the operating system's
// preference and inside a view transition, all through the root's class. Answers the function
// that stops watching.
export function watchLook(onChange: () => void, root: HTMLElement = document.documentElement): () => void {
  if (typeof MutationObserver !== "function") return () => {};
  let light = currentlyLight(root);
  const observer = new MutationObserver(() => {
    if (currentlyLight(root) === light) return;
    light = !light;
    onChange();
  });
  observer.observe(root, { attributes: true, attributeFilter: ["class", "data-theme"] });
  return () => observer.disconnect();
}

export function setNativeWindowTheme(setting: ThemeSetting | string): void {
  if (!inDesktopShell()) return;
  invoke("window_set_theme", { theme: setting === "system" ? null : setting }).catch(() => {});
}

// Applies the theme inside a view transition where the web view has them and animations are on.
export function applyThemeAnimated(resolved: ResolvedTheme): void {
  const root = document.documentElement;
  const doc = document as Document & { startViewTransition?: (cb: () => void) => { ready?: Promise<unknown> } | undefined };
  if (doc.startViewTransition && !root.classList.contains("no-animations")) {
    // A transition the browser skips (a hidden page, a newer theme change) still applies the theme;
    // its rejected `ready` is no error of the page's.
    doc.startViewTransition(() => applyTheme(resolved))?.ready?.catch(() => {});
  } else {
    applyTheme(resolved);
  }
}

export function applyAnimations(on: boolean, root: HTMLElement = document.documentElement): void {
  root.classList.toggle("no-animations", !on);
}

export function applyUiScale(percent: number, root: HTMLElement = document.documentElement): void {
  root.style.setProperty("--ui-scale", String(percent / 100));
  // The header's width steps follow the text size (app.css).
  root.dataset.uiScale = String(percent);
  if (inDesktopShell()) invoke("window_set_zoom", { factor: percent / 100 }).catch(() => {});
}

export function prefersReducedMotion(): boolean {
  if (document.documentElement.classList.contains("no-animations")) return true;
  try {
    return window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  } catch {
    return false;
  }
}

// Focus rings show only while the user moves with the keyboard.
export function startKeyboardNavMarker(root: HTMLElement = document.documentElement): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Tab") root.setAttribute("data-keyboard-nav", "");
  };
  const onPointer = () => root.removeAttribute("data-keyboard-nav");
  window.addEventListener("keydown", onKey, true);
  window.addEventListener("pointerdown", onPointer, true);
  window.addEventListener("mousedown", onPointer, true);
  return () => {
    window.removeEventListener("keydown", onKey, true);
    window.removeEventListener("pointerdown", onPointer, true);
    window.removeEventListener("mousedown", onPointer, true);
  };
}
