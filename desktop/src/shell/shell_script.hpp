// The script the window injects into its top frame before the page's own scripts: the marker that
// says the page runs in the desktop application, and the transport of the bridge module
// (commands through the "lumivox" message handler with the run's token, events pushed by the
// back end). Only the application's own origin gets it. After the page's process ended the
// shell's `reloaded` says why the page was loaded again, so the page brings its session back.
#pragma once
#include <string>

namespace lumivox::desktop {

// `token`, `protocol` and `host` are JSON string literals; `reloaded` is one ("crashed",
// "memory" or "ended") or null.
inline std::string shell_start_script(const std::string& token, const std::string& protocol, const std::string& host,
                                      const std::string& reloaded = "null") {
    return R"JS((function () {
  if (window.top !== window || location.protocol !== )JS" +
           protocol + " || location.host !== " + host + R"JS() return;
  var token = )JS" +
           token + R"JS(;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumivox;
  if (!handler) return;
  var deliver = null;
  var queued = [];
  var shell = {
    kind: "webkit",
    reloaded: )JS" + reloaded + R"JS(,
    invoke: function (command, argsJson) {
      return handler.postMessage(JSON.stringify({ token: token, command: command, args: JSON.parse(argsJson) }))
        .then(function (text) { return String(text); },
              function (e) { throw new Error(e && e.message !== undefined ? e.message : String(e)); });
    },
    connect: function (d) {
      deliver = d;
      var q = queued; queued = [];
      q.forEach(function (m) { d(m[0], m[1]); });
    }
  };
  Object.defineProperty(window, "__LUMIVOX_SHELL__", { value: shell, writable: false, configurable: false });
  Object.defineProperty(window, "__LUMIVOX_DESKTOP__", { value: true, writable: false, configurable: false });
  Object.defineProperty(window, "__LUMIVOX_DELIVER__", {
    value: function (event, payloadJson) {
      if (deliver) deliver(event, payloadJson);
      else if (queued.length < 256) queued.push([event, payloadJson]);
    },
    writable: false, configurable: false
  });
})();)JS";
}

}  // namespace lumivox::desktop
