// Copies of the work written a moment after the last change (the autosave five seconds after,
// the session backup a quarter of a second after). When the page goes away meanwhile (a reload, a
// closed tab, the desktop window closing), the copy still waiting is written at once, so that the
// next start brings back the last edit and not the copy from before it.

export interface LaterWrite {
  // Starts the wait again: the write runs `delayMs` after the last call.
  restart(): void;
  // Drops a waiting write.
  cancel(): void;
}

// The writes waiting now, in the order they began to wait.
const waiting: { run(): void }[] = [];

export function laterWrite(write: () => void, delayMs: number): LaterWrite {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const entry = {
    run() {
      entry.stop();
      write();
    },
    stop() {
      clearTimeout(timer);
      timer = undefined;
      const i = waiting.indexOf(entry);
      if (i >= 0) waiting.splice(i, 1);
    },
  };
  return {
    restart() {
      entry.stop();
      timer = setTimeout(entry.run, delayMs);
      waiting.push(entry);
    },
    cancel: entry.stop,
  };
}

// Writes every copy that waits, now.
export function writeWaitingCopies(): void {
  for (const entry of [...waiting]) entry.run();
}

// Writes the waiting copies when the page is hidden or left; answers the function that stops.
export function writeWaitingCopiesOnLeave(): () => void {
  const onHidden = () => document.visibilityState === "hidden" && writeWaitingCopies();
  window.addEventListener("pagehide", writeWaitingCopies);
  document.addEventListener("visibilitychange", onHidden);
  return () => {
    window.removeEventListener("pagehide", writeWaitingCopies);
    document.removeEventListener("visibilitychange", onHidden);
  };
}
