// For the tests that start the page afresh: what a start-up installs (the window's guards and
// listeners, the live arrangement's sync) is taken away once, by the test or after it, also when
// it failed. A test given up at its time limit goes on in the background; a start-up it would make
// after its end throws instead, so that the next test meets none of it.
import { afterEach, beforeEach, onTestFinished } from "vitest";

let current = 0;
let ended = 0;
beforeEach(() => {
  current += 1;
});
afterEach(() => {
  ended = current;
});

// Called first thing in a test: gives the function that runs a start-up (`start`, which returns
// its stop) for this test and returns that stop, to be called at most once.
export function startUpsOfThisTest(): (start: () => () => void) => () => void {
  const test = current;
  return (start) => {
    if (ended >= test) throw new Error("the test this start-up belongs to has ended");
    const stop = start();
    let stopped = false;
    const once = () => {
      if (stopped) return;
      stopped = true;
      stop();
    };
    onTestFinished(once);
    return once;
  };
}
