// The transport bar folds as soon as a layout does not fit and unfolds only once the window is at
// least 24 px wider than the width at which the looser layout fits, at each of its first folds,
// in Debian's Chromium with its scroll bars shown, at 100% and 150% text. (The tightened bar
// measures its segments smaller; a loose width taken from them let it unfold 19 px past its fold.)
// Usage: node fold.browser.mjs BRIDGE
import { checker, launchChromium, openReachPage, reachContext, scratchFolder, settled, startBridge } from "./harness.mjs";

const [bridgeBinary] = process.argv.slice(2);
const { check, finish } = checker();
const home = scratchFolder("lumivox-fold-");
const { address } = await startBridge(bridgeBinary, { HOME: home });
const HEIGHT = 800;
const FOLDS = 3;

const browser = await launchChromium({ scrollbars: true });
try {
  for (const size of [100, 150]) {
    const context = await reachContext(browser, size, { width: 1800, height: HEIGHT });
    const { page } = await openReachPage(context, address);
    const stepAt = async (width) => {
      await page.setViewportSize({ width, height: HEIGHT });
      await settled(page);
      return page.evaluate(() => (document.querySelector(".transport-bar").getAttribute("data-fit") ?? "").split(" ").filter(Boolean).length);
    };
    let width = 1800;
    let step = await stepAt(width);
    for (let fold = 0; fold < FOLDS; fold++) {
      // Near the next fold, coming from the looser layout: 16 px at a time, then back 40 px (which
      // unfolds it again) and one pixel at a time.
      while ((await stepAt(width - 16)) === step) width -= 16;
      await stepAt(width + 40);
      let folded = width;
      while ((await stepAt(folded - 1)) === step) folded -= 1;
      folded -= 1;
      const deeper = await stepAt(folded);
      // One pixel wider than `folded` the looser layout fits; it must come back no sooner than 24 px
      // past that width.
      let unfolded = folded;
      while ((await stepAt(unfolded + 1)) !== step && unfolded < folded + 200) unfolded += 1;
      unfolded += 1;
      check(deeper > step && unfolded - (folded + 1) >= 24,
        `${size}% text: step ${step} folds to ${deeper} at ${folded} px and unfolds at ${unfolded} px, ${unfolded - (folded + 1)} px past where it fits`);
      step = await stepAt(folded);
      width = folded;
    }
    await context.close();
  }
} catch (error) {
  check(false, `the flow ran to its end (${error.message})`);
} finally {
  await browser.close();
}
await finish();
