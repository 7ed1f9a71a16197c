// The script the window injects into its top frame before the page's own scripts: the marker that
// says the page runs in the desktop application, and the transport of the bridge module
// (commands through the "lumivox" message handler with the run's token, events pushed by the
// back end). Only the application's own origin gets it. After the page's process ended the
// shell's `reloaded` says why the page was loaded again, so the page brings its session back.
// Every answer comes back as the reply's error text, tagged: U+0001 "r" and the answer's JSON text,
// or U+0001 "e" and the error (see GtkShell::handle_message); a text without the tag is WebKit's.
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
        .then(function () { throw new Error("the window gave no answer"); },
              function (e) {
                var text = e && e.message !== undefined ? String(e.message) : String(e);
                if (text.slice(0, 2) === "\u0001r") return text.slice(2);
                throw new Error(text.slice(0, 2) === "\u0001e" ? text.slice(2) : text);
              });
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
