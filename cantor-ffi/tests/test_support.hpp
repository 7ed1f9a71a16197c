// Helpers of the interface's tests: the sample request and owned library strings.
#pragma once
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "cantor_ffi.h"

namespace cantor::ffi::testing {

struct LibraryStringFree {
    void operator()(char* text) const { cantor_ffi_free_string(text); }
};
using LibraryString = std::unique_ptr<char, LibraryStringFree>;

// Copies the library string and gives it back.
inline std::string take(char* text) {
    LibraryString owned(text);
    return owned ? std::string(owned.get()) : std::string("<null>");
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The cantor-cli sample: a two-voice "basic-triads" request with a seed.
inline std::string sample_request() {
    return read_file(LUMIVOX_SOURCE_DIR "/tools/cantor-cli/samples/plan_pipeline_request.json");
}

// The sample with the number after `key` replaced ("seed": N, "voiceCount": N).
inline std::string with_number(std::string text, const std::string& key, unsigned long value) {
    const std::string quoted = "\"" + key + "\":";
    const std::size_t at = text.find(quoted);
    if (at == std::string::npos) return text;
    std::size_t end = at + quoted.size();
    while (end < text.size() && (text[end] == ' ' || (text[end] >= '0' && text[end] <= '9'))) ++end;
    return text.substr(0, at) + quoted + " " + std::to_string(value) + text.substr(end);
}

}  // namespace cantor::ffi::testing
