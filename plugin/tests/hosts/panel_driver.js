// Drives the panel inside a real host for the host tests, as a user would through the page: the
// test copies the panel's files, puts this script before the panel's own and writes what to do
// into live-scenario.json beside them. The driver reports what the panel holds by saving it as
// the project "live-report.lvx" in the plug-in's project folder, which the test reads. The
// scenario is read again and again; each new "id" runs its step once:
//   {"id": 1, "step": "generate", "melody": [notes]}  the melody is set and Generate clicked;
//                                                     reports "generated" once the harmony is on screen
//   {"id": 2, "step": "record"}                       Record is clicked; reports "armed", then
//                                                     "recorded" once a take has replaced the melody
//   {"id": 3, "step": "report"}                       reports "now"
//   {"id": 4, "step": "settled"}                      reports "settled" once the timers the panel
//                                                     set until then have fired (see page_tools.js)
// Each report also lists the panel's calls of the live and capture functions so far.
window.__CW_TEST__ = true;
(() => {
  const backend = () => window.__JUCE__ && window.__JUCE__.backend;
  const native = (...args) => window.__lvx.native(...args);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (test, ms) => {
    for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) if (await test()) return true;
    return false;
  };
  // The panel's own calls of the live and capture functions, with the page's time in ms.
  const liveCalls = [];
  const watched = new Set(["cwLiveStart", "cwLiveStop", "cwSetArmed", "cwGetCapturedPhrase"]);
  const watchCalls = () => {
    const b = backend();
    const emit = b.emitEvent.bind(b);
    b.emitEvent = (event, payload) => {
      if (event === "__juce__invoke" && payload && watched.has(payload.name)) {
        liveCalls.push({ name: payload.name, at: Math.round(performance.now()) });
      }
      return emit(event, payload);
    };
  };
  const state = () => window.__CW_GET_TEST_STATE__();
  const report = (step, extra = {}) =>
    native("cwProjectWrite", "live-report.lvx", JSON.stringify({ step, state: state(), liveCalls, ...extra }));
  const button = (testId) => document.querySelector(`[data-testid="${testId}"]`);

  async function step(scenario) {
    if (scenario.step === "generate") {
      window.__CW_SET_MELODY__(scenario.melody);
      await until(() => !button("generate").disabled, 60000);
      button("generate").click();
      const harmony = await until(() => state().harmonyNotes.length > 0, 120000);
      const installed = harmony && (await until(window.__lvx.holdsShown, 60000));
      await report(installed ? "generated" : harmony ? "not installed" : "no harmony");
    } else if (scenario.step === "record") {
      const before = JSON.stringify(state().melodyNotes);
      button("transport-record").click();
      // The plug-in takes the panel's calls in turn: the report's goes after the click's.
      await report("armed");
      const taken = await until(() => JSON.stringify(state().melodyNotes) !== before, 120000);
      await report(taken ? "recorded" : "no take");
    } else if (scenario.step === "report") {
      await report("now");
    } else if (scenario.step === "settled") {
      await window.__lvx.pastTimers();
      await report("settled");
    }
  }

  async function run() {
    watchCalls();
    await until(() => window.__CW_SET_MELODY__ && button("generate") && button("transport-record"), 30000);
    await report("ready");
    for (let done = 0; ; await sleep(300)) {
      const scenario = await fetch("./live-scenario.json", { cache: "no-store" })
        .then((r) => (r.ok ? r.json() : {}))
        .catch(() => ({}));
      if (typeof scenario.id !== "number" || scenario.id <= done) continue;
      done = scenario.id;
      await step(scenario);
    }
  }
  window.addEventListener("load", () => void run().catch((e) => report("driver failed", { error: String(e) })));
})();
