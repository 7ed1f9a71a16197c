// The theme (following the system's while it is chosen), the animation switch and the text size
// follow the settings.
import { useEffect } from "react";
import { useSettingsStore } from "../settings/settingsStore";
import { applyAnimations, applyThemeAnimated, applyUiScale, resolveTheme, setNativeWindowTheme } from "../theme/theme";

export function useAppearance(): void {
  const theme = useSettingsStore((s) => s.theme);
  const animations = useSettingsStore((s) => s.animations);
  const uiScale = useSettingsStore((s) => s.uiScale);
  useEffect(() => {
    setNativeWindowTheme(theme);
    applyThemeAnimated(resolveTheme(theme));
    if (theme !== "system") return;
    let mq: MediaQueryList | undefined;
    try {
      mq = window.matchMedia("(prefers-color-scheme: light)");
    } catch {
      return;
    }
    const follow = () => applyThemeAnimated(resolveTheme("system"));
    mq.addEventListener?.("change", follow);
    return () => mq?.removeEventListener?.("change", follow);
  }, [theme]);
  useEffect(() => applyAnimations(animations), [animations]);
  useEffect(() => applyUiScale(uiScale), [uiScale]);
}
