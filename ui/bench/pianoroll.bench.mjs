// Piano-roll frame times over 5,000 and 10,000 notes in headless Chromium: scrolling, zooming and
// dragging, each driven one event per animation frame from inside the page. Prints the median and
// 95th percentile of the frame interval, the late frames and the script time per frame for each
// scenario. Run by hand:
// node bench/pianoroll.bench.mjs [notes ...]
import { launchChromium } from "../tests/browser/harness.mjs";
import { startHarness } from "../tests/browser/vite-harness.mjs";

const counts = process.argv.length > 2 ? process.argv.slice(2).map(Number) : [5000, 10000];
const harness = await startHarness({ isolated: true });
const browser = await launchChromium();

async function bench(count) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  // Sums the script time of every animation-frame callback per frame, and of every event
  // dispatched by the scenario, so the figures show the work behind each frame.
  await page.addInitScript(() => {
    const raf = window.requestAnimationFrame.bind(window);
    window.__work = new Map();
    window.requestAnimationFrame = (cb) =>
      raf((t) => {
        const t0 = performance.now();
        try {
          cb(t);
        } finally {
          window.__work.set(t, (window.__work.get(t) ?? 0) + performance.now() - t0);
        }
      });
  });
  await page.goto(`${harness.url}pianoroll.html?notes=${count}&lane=1`);
  await page.getByTestId("piano-roll-grid").waitFor();
  await page.waitForTimeout(800);

  // Runs `frames` animation frames, calling step(i) at the start of each; answers the intervals.
  const run = (scenario, frames) =>
    page.evaluate(
      async ({ scenario, frames }) => {
        const grid = document.querySelector("[data-testid=piano-roll-grid]");
        const r = grid.getBoundingClientRect();
        const cx = r.left + r.width / 2;
        const cy = r.top + r.height / 2;
        const wheel = (init) => grid.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, clientX: cx, clientY: cy, ...init }));
        const pointer = (type, x, y, target = window, extra = {}) =>
          target.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0, buttons: 1, pointerId: 1, isPrimary: true, ...extra }));
        const d = grid.dataset;
        // The middle of the first melody note that lies well inside the visible grid.
        const melody = () => window.__harness.store.getState().project.tracks[0].notes;
        const screenOf = (n) => ({
          x: r.left + (n.start + n.duration / 2) * Number(d.pixelsPerBeat) - Number(d.scrollLeft),
          y: r.top + (108 - n.pitch) * Number(d.rowHeight) - Number(d.scrollTop) + Number(d.rowHeight) / 2 - 1,
        });
        const visibleNote = () => {
          const index = melody().findIndex((n) => {
            const p = screenOf(n);
            return p.x > r.left + 40 && p.x < r.left + r.width / 3 && p.y > r.top + 60 && p.y < r.bottom - 60;
          });
          if (index < 0) throw new Error("no melody note in view to drag");
          return { index, at: screenOf(melody()[index]) };
        };
        let setup = () => {};
        let step = () => {};
        let teardown = () => {};
        if (scenario === "scroll") step = (i) => wheel({ deltaX: i % 120 < 60 ? 40 : -40, deltaY: 0 });
        if (scenario === "scroll-vertical") step = (i) => wheel({ deltaY: i % 60 < 30 ? 30 : -30 });
        if (scenario === "zoom") step = (i) => wheel({ deltaY: i % 40 < 20 ? 20 : -20, ctrlKey: true });
        let from;
        let dragged;
        if (scenario === "drag-one" || scenario === "drag-many") {
          setup = () => {
            if (scenario === "drag-many") {
              // Select every note of the scope, then drag one of them.
              window.dispatchEvent(new KeyboardEvent("keydown", { key: "a", ctrlKey: true, bubbles: true }));
            }
            const picked = visibleNote();
            from = picked.at;
            dragged = { index: picked.index, before: melody()[picked.index] };
            pointer("pointerdown", from.x, from.y, grid, { buttons: 1 });
          };
          step = (i) => pointer("pointermove", from.x + 10 + (i % 60) * 3, from.y + ((i % 30) - 15) * 2);
          teardown = () => {
            // Leave the pointer where the drag moved the note, so that the check below sees it moved.
            pointer("pointermove", from.x + 40, from.y - 40);
            pointer("pointerup", from.x + 40, from.y - 40, window, { buttons: 0 });
            const after = melody()[dragged.index];
            if (after.start === dragged.before.start && after.pitch === dragged.before.pitch) throw new Error(`${scenario} moved no note`);
          };
        }
        setup();
        window.__work.clear();
        const times = [];
        await new Promise((resolve) => {
          let i = 0;
          let last = 0;
          const frame = (t) => {
            if (last) times.push(t - last);
            last = t;
            if (i >= frames) return resolve();
            step(i++);
            requestAnimationFrame(frame);
          };
          requestAnimationFrame(frame);
        });
        teardown();
        const notes = window.__harness.store.getState().project.tracks[0].notes.length;
        return { times, work: [...window.__work.values()], notes, selected: Number(grid.dataset.selectedCount ?? 0) };
      },
      { scenario, frames },
    );

  const stats = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
    return { median: q(0.5), p95: q(0.95), max: s[s.length - 1] };
  };
  console.log(`piano roll, ${count} notes, ${(await page.evaluate(() => navigator.userAgent)).match(/Chrome\/[\d.]+/)?.[0]}`);
  for (const [scenario, frames] of [
    ["scroll", 240],
    ["scroll-vertical", 240],
    ["zoom", 240],
    ["drag-one", 240],
    ["drag-many", 120],
  ]) {
    const out = await run(scenario, frames);
    const s = stats(out.times);
    const w = stats(out.work);
    // The page is cross-origin isolated, so its clock reads to microseconds (a tenth of a
    // millisecond otherwise) and a frame on time reads 16.67 ms; a late frame is one that took
    // more than one and a half display frames.
    const late = out.times.filter((t) => t > 25).length;
    console.log(
      `${scenario.padEnd(16)} frame median ${s.median.toFixed(2)} ms  p95 ${s.p95.toFixed(2)} ms  max ${s.max.toFixed(2)} ms  late ${late}/${out.times.length}` +
        `   | script per frame median ${w.median.toFixed(2)} ms  p95 ${w.p95.toFixed(2)} ms` +
        (out.selected ? `   (${out.selected} notes selected)` : ""),
    );
  }
  await page.close();
}

try {
  for (const count of counts) await bench(count);
} finally {
  await browser.close();
  await harness.close();
}
