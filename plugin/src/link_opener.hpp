// Opens web and mail addresses in the user's default programs for the editor: the panel's links,
// the product's fixed links and the panel's own address when the web view cannot run. An address
// is parsed as a URI before it goes anywhere, and it reaches the opening program as one argument
// of its own: no shell ever reads it.
#pragma once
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

// Hands `address` to the first opening program found on PATH (xdg-open, else the system's
// x-www-browser), started in a session of its own and not waited for. False when the address
// is not a URI as above or no program could be started.
bool launch_default_program(const std::string& address);

using AddressLauncher = std::function<bool(const std::string& address)>;

// Opens `address` through `launch` when it is an outside link; false, with nothing started,
// for any other text.
bool open_outside_link(const std::string& address, const AddressLauncher& launch = launch_default_program);

}  // namespace lumivox::plugin
