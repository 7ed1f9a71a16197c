/*
 * Checks a detached minisign signature with libsodium and returns either an ok status or the
 * reason it was refused. Key and signature are decoded from base64 and checked for length before
 * any bytes are read from them by position. Two signatures must then hold under the same key: one
 * over the message or its hash, and one over the first signature joined with the trusted comment.
 */
#include "updates/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <sstream>
#include <vector>

namespace lumivox::desktop {

using cantor::engine::error_text;

// Blanks and line ends inside the text are skipped. On bad input ok is false and the result is
// empty; empty text decodes to an empty string with ok true, so callers check the length as well.
std::string base64_decode(const std::string& text, bool* ok) {
    std::string out(text.size(), '\0');
    size_t len = 0;
    *ok = sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                            " \t\r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) == 0;
    out.resize(*ok ? len : 0);
    return out;
}

namespace {
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Drops the CR so files with Windows line ends compare and decode like the others.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}
}  // namespace

cantor::engine::Status verify_minisign(const std::string& public_key, const std::string& signature_file,
                                       const std::string& message) {
    if (sodium_init() < 0) return error_text("the signature library did not start");
    bool ok = false;
    std::string key_line = public_key;
    std::string decoded = base64_decode(public_key, &ok);
    // A whole key file in base64 decodes to text with the key on its second line; a bare key line
    // decodes to binary and is used as it came.
    if (ok && decoded.rfind("untrusted comment:", 0) == 0) {
        auto lines = lines_of(decoded);
        key_line = lines.size() >= 2 ? lines[1] : "";
    }
    std::string key = base64_decode(key_line, &ok);
    // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key. A signature line has
    // 74: 2, 8 and 64.
    if (!ok || key.size() != 42 || key.compare(0, 2, "Ed") != 0) return error_text("the update key is not a valid key");

    auto lines = lines_of(signature_file);
    if (lines.size() < 4 || lines[2].rfind("trusted comment: ", 0) != 0)
        return error_text("the signature file is malformed");
    std::string sig = base64_decode(lines[1], &ok);
    if (!ok || sig.size() != 74) return error_text("the signature file is malformed");
    std::string global = base64_decode(lines[3], &ok);
    if (!ok || global.size() != crypto_sign_BYTES) return error_text("the signature file is malformed");
    if (sig.compare(2, 8, key, 2, 8) != 0) return error_text("the signature was made with another key");
    const auto* pk = reinterpret_cast<const unsigned char*>(key.data() + 10);
    const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig.data() + 10);

    std::string signed_part;
    // The prehashed kind signs the 64-byte BLAKE2b hash of the message, the plain kind the message
    // itself.
    if (sig.compare(0, 2, "ED") == 0) {
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                           nullptr, 0);
        signed_part.assign(reinterpret_cast<char*>(hash), sizeof hash);
    } else if (sig.compare(0, 2, "Ed") == 0) {
        signed_part = message;
    } else {
        return error_text("the signature uses an unknown algorithm");
    }
    if (crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(signed_part.data()),
                                    signed_part.size(), pk) != 0)
        return error_text("the signature does not match");
    // The comment's text without its label is what was signed, directly after the 64 signature
    // bytes.
    std::string trusted = sig.substr(10, 64) + lines[2].substr(std::strlen("trusted comment: "));
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.data()),
                                    reinterpret_cast<const unsigned char*>(trusted.data()), trusted.size(), pk) != 0)
        return error_text("the signature's trusted comment does not match");
    return cantor::engine::ok_status();
}

}  // namespace lumivox::desktop
