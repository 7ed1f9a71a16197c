// Opens web and mail addresses in the user's default programs for the editor: the panel's links,
// the product's fixed links and the panel's own address when the web view cannot run. An address
// is parsed as a URI before it goes anywhere, and it reaches the opening program as one argument
// of its own: no shell ever reads it.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumivox::plugin {

struct AddressParts {
    std::string_view scheme;                // in lower case, as written
    std::optional<std::string_view> host;   // only for an address with an authority ("//")
};

// The scheme and host of `address` when it is a URI written wholly in URI characters: a lower-case
// scheme, an authority with a host when "//" follows it, a path, query and fragment of their own
// characters only, and "%" only before two hex digits. No space, quote, backslash, backtick,
// control or non-ASCII character passes.
std::optional<AddressParts> parse_address(std::string_view address);

// An address the panel may open outside: "https://" with a host, or "mailto:" with an address.
bool is_outside_link(std::string_view address);

// Hands `address` to the first of the user's opening programs found on PATH (xdg-open, then the
// usual browsers), started in a session of its own and not waited for. False when the address
// does not parse or no program could be started.
bool launch_default_program(const std::string& address);

using AddressLauncher = std::function<bool(const std::string& address)>;

// Opens `address` through `launch` when it is an outside link; false, with nothing started,
// for any other text.
bool open_outside_link(const std::string& address, const AddressLauncher& launch = launch_default_program);

}  // namespace lumivox::plugin
