// Added to the panel's page by the host tests (never shipped): runs the work the test's page
// driver hands out, as the body of an async function, and sends back what it gives.
(function () {
  "use strict";
  window.__CW_TEST__ = true;
  window.__CW_ENABLE_TUTORIAL_OFFER__ = true;
  var driver = "http://127.0.0.1:DRIVER_PORT";
  var Run = Object.getPrototypeOf(async function () {}).constructor;
  function loop() {
    fetch(driver + "/next", { cache: "no-store" })
      .then(function (r) { return r.status === 200 ? r.json() : null; })
      .then(function (work) {
        if (!work) return;
        return Promise.resolve()
          .then(function () { return new Run(work.code)(); })
          .then(
            function (value) { return { id: work.id, ok: true, value: value === undefined ? null : value }; },
            function (error) { return { id: work.id, ok: false, error: String(error && error.stack || error) }; }
          )
          .then(function (answer) {
            return fetch(driver + "/result", { method: "POST", body: JSON.stringify(answer), headers: { "Content-Type": "text/plain" } });
          });
      })
      .catch(function () {})
      .then(function () { setTimeout(loop, 50); });
  }
  loop();
})();
