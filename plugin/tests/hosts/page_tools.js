// Added to the panel's page by the host tests (never shipped), before the panel's own scripts and
// the test's driver: what the test's code may use in the page besides the panel's own.
(function () {
  "use strict";
  var nextCall = 1900000; // far above the panel's own call numbers
  var frames = function () {
    return new Promise(function (resolve) { requestAnimationFrame(function () { requestAnimationFrame(resolve); }); });
  };
  window.__lvx = {
    // Calls the plug-in's function `name`, as the panel does; resolves with its answer.
    native: function (name) {
      var params = Array.prototype.slice.call(arguments, 1);
      var backend = window.__JUCE__.backend;
      var id = nextCall++;
      return new Promise(function (resolve) {
        var token = backend.addEventListener("__juce__complete", function (p) {
          if (!p || p.promiseId !== id) return;
          backend.removeEventListener(token);
          resolve(p.result);
        });
        backend.emitEvent("__juce__invoke", { name: name, params: params, resultId: id });
      });
    },
    // Whether the plug-in holds the live arrangement the panel shows (their fingerprints agree,
    // as the panel itself tells after a restore): a change that alters it has been installed.
    holdsShown: function () {
      return window.__lvx.native("cwLiveHeld").then(function (text) {
        return JSON.parse(text).fingerprint === window.__CW_LIVE_FINGERPRINT__();
      });
    },
    // Resolves once the timers the panel set until now have fired (its start's tour offer at half
    // a second, the hand-over of the live arrangement and of the project a quarter and 0.4 s after
    // the last change) and the frames after them are drawn: a timer of the page's own, set after
    // theirs, fires after them however late a busy machine runs them.
    pastTimers: function () {
      return frames().then(function () {
        return new Promise(function (resolve) { setTimeout(resolve, 600); });
      }).then(frames);
    },
  };
})();
