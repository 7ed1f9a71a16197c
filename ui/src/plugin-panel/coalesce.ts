// Hands the latest of a run of values on once the run pauses: a value is sent `quietMs` after the
// last one pushed, and at least every `maxWaitMs` while values keep coming (a drag that goes on).
// Only the latest value of a run goes out; a value equal to the last one sent does not.
export interface Coalescer<T> {
  push(value: T): void;
  // Sends what waits now (the page is going away).
  flush(): void;
  // Forgets what waits and stops the timers.
  cancel(): void;
}

export interface CoalesceOptions<T> {
  quietMs: number;
  maxWaitMs: number;
  send: (value: T) => void;
  same?: (a: T, b: T) => boolean;
  // What the receiver already holds, so that pushing it again sends nothing.
  initial?: T;
  // The timers, for tests.
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export function coalesce<T>(o: CoalesceOptions<T>): Coalescer<T> {
  const setTimer = o.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = o.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  const same = o.same ?? ((a, b) => a === b);
  let waiting: { value: T } | null = null;
  let sent: { value: T } | null = o.initial === undefined ? null : { value: o.initial };
  let quiet: unknown = null;
  let longest: unknown = null;

  const stopTimers = () => {
    if (quiet !== null) clearTimer(quiet);
    if (longest !== null) clearTimer(longest);
    quiet = longest = null;
  };
  const flush = () => {
    stopTimers();
    if (!waiting) return;
    const { value } = waiting;
    waiting = null;
    if (sent && same(sent.value, value)) return;
    sent = { value };
    o.send(value);
  };
  return {
    push(value) {
      waiting = { value };
      if (quiet !== null) clearTimer(quiet);
      quiet = setTimer(flush, o.quietMs);
      if (longest === null) longest = setTimer(flush, o.maxWaitMs);
    },
    flush,
    cancel() {
      stopTimers();
      waiting = null;
    },
  };
}
