// Whether the status line says that something loads: not for a load that ends within `delayMs`
// (a flash of text nobody can read), and once said, for at least `minimumMs` so it can be read.
import { useEffect, useRef, useState } from "react";

export function useLoadingShown(loading: boolean, delayMs = 500, minimumMs = 900): boolean {
  const [shown, setShown] = useState(false);
  const shownAt = useRef(0);
  useEffect(() => {
    if (loading) {
      if (shown) return;
      const t = setTimeout(() => {
        shownAt.current = Date.now();
        setShown(true);
      }, delayMs);
      return () => clearTimeout(t);
    }
    if (!shown) return;
    const left = shownAt.current + minimumMs - Date.now();
    if (left <= 0) return setShown(false);
    const t = setTimeout(() => setShown(false), left);
    return () => clearTimeout(t);
  }, [loading, shown, delayMs, minimumMs]);
  return shown;
}
