// Keeps a closing element rendered long enough for its closing animation.
import { useEffect, useState } from "react";
import { prefersReducedMotion } from "../theme/theme";

export function usePresence(isOpen: boolean, durationMs = 130): { shouldRender: boolean; isClosing: boolean } {
  const [shouldRender, setShouldRender] = useState(isOpen);
  const [isClosing, setIsClosing] = useState(false);
  useEffect(() => {
    if (isOpen) {
      setShouldRender(true);
      setIsClosing(false);
      return;
    }
    if (!shouldRender) return;
    if (prefersReducedMotion()) {
      setShouldRender(false);
      setIsClosing(false);
      return;
    }
    setIsClosing(true);
    const t = setTimeout(() => {
      setShouldRender(false);
      setIsClosing(false);
    }, durationMs);
    return () => clearTimeout(t);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isOpen, durationMs]);
  return { shouldRender: isOpen || shouldRender, isClosing: !isOpen && isClosing };
}
