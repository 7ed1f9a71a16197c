// Opens web and mail addresses in the user's default programs for the editor: the panel's links,
// the product's fixed links and the panel's own address when the web view cannot run. An address
// is parsed as a URI before it goes anywhere, and it reaches the opening program as one argument
// of its own: no shell ever reads it.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace lumivox::plugin {

// Whether `address` may be opened outside: a URI with the scheme "https" and a host, or "mailto".
// Addresses are read as URIs written wholly in URI characters: a lower-case scheme, an authority
// with a host where "//" follows it, a path, query and fragment of their own characters only, and
// "%" only before two hex digits. No space, quote, backslash, backtick, brace, control or
// non-ASCII character passes.
bool is_outside_link(std::string_view address);

// Told whether an address was opened, once: at once when nothing could be started, else later on
// the opener's own thread.
using OpenDone = std::function<void(bool opened)>;

// How long an opening program may run before it counts as having opened the address: xdg-open
// runs some browsers in the foreground and ends only with them.
inline constexpr std::chrono::seconds kOpenerGrace{10};

// Hands `address` to the first opening program found on PATH (xdg-open, else the system's
// x-www-browser), started in a session of its own, and tells `done` whether it opened it: by the
// program's exit status (xdg-open ends non-zero when no browser or mail program took the address),
// or true once it has run for kOpenerGrace. False when the address is not a URI as above or no
// program could be started. No thread of the caller waits.
void launch_default_program(const std::string& address, OpenDone done);

using AddressLauncher = std::function<void(const std::string& address, OpenDone done)>;

// Opens `address` through `launch` when it is an outside link; for any other text `done` is told
// false at once and nothing starts.
void open_outside_link(const std::string& address, OpenDone done, const AddressLauncher& launch = launch_default_program);

}  // namespace lumivox::plugin
