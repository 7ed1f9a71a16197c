// The music fonts come embedded with VexFlow's Bravura entry; these helpers wait for them.
export function musicFontsReady(): boolean {
  try {
    const fonts = typeof document !== "undefined" ? document.fonts : undefined;
    if (!fonts) return true;
    return fonts.check("40px Bravura") && fonts.check("40px Academico", "M");
  } catch {
    return true;
  }
}

let fontsPromise: Promise<void> | null = null;

export function ensureMusicFonts(): Promise<void> {
  if (!fontsPromise) {
    fontsPromise = new Promise<void>((resolve) => {
      const timer = setTimeout(resolve, 3000);
      const fonts = typeof document !== "undefined" ? document.fonts : undefined;
      if (!fonts) {
        clearTimeout(timer);
        resolve();
        return;
      }
      Promise.allSettled([fonts.load("40px Bravura"), fonts.load("40px Academico", "M")])
        .then(() => fonts.ready)
        .catch(() => undefined)
        .then(() => {
          clearTimeout(timer);
          resolve();
        });
    });
  }
  return fontsPromise;
}

// Removes the pointer targets before a drawing leaves the screen.
export function removeHitTargets(svg: Element): number {
  let removed = 0;
  for (const rect of [...svg.querySelectorAll("rect")]) {
    if (rect.getAttribute("opacity") === "0" || rect.hasAttribute("data-lv-hit")) {
      rect.remove();
      removed++;
    }
  }
  return removed;
}
