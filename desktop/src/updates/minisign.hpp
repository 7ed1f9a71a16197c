// Ed25519 signatures in the minisign format: a public key (the key line, or the whole two-line key
// file in base64) and a detached signature file (untrusted comment, signature line, trusted
// comment, global signature). Both the plain ("Ed") and the prehashed ("ED") kinds are accepted.
#pragma once
#include <string>

#include "engine/base/engine_error.hpp"

namespace lumivox::desktop {

// Checks `signature_file` over `message` with `public_key`; the error says what did not hold.
cantor::engine::Status verify_minisign(const std::string& public_key, const std::string& signature_file,
                                       const std::string& message);

std::string base64_decode(const std::string& text, bool* ok);

}  // namespace lumivox::desktop
