// What every exported function of cantor-ffi shares: the containment of abnormal ends, the
// library strings and the response texts. Internal to the library and its tests.
#pragma once
#include <cxxabi.h>

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "cantor_ffi/utf8.hpp"

namespace cantor::ffi {

inline constexpr std::string_view kEnginePanic = "engine panic (caught at FFI boundary)";

// {"error":text}, the text escaped by the engine's JSON writer.
std::string error_json(std::string_view text);

// A new library string holding `text`; a text with a NUL byte becomes `nul_replacement`.
char* into_library_string(std::string_view text, std::string_view nul_replacement);

// Runs `body`; any exception it ends with gives `fallback()` instead. Thread cancellation is
// passed on: swallowing it would end the process.
template <class Body, class Fallback>
auto contained(Body&& body, Fallback&& fallback) -> decltype(body()) {
    try {
        return body();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
    }
    try {
        return fallback();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // Only exhausted memory can land here; the contract ends the process then.
        std::terminate();
    }
}

// The engine entry the generate call runs: request text in, response text out (error objects
// included). Replaceable so that tests can run an entry that breaks an invariant.
using GenerateEntry = std::function<std::string(std::string_view request)>;

// Request text to response text through the engine's generate-full entry.
std::string generate_json(std::string_view request);

// The whole generate call on a request pointer, with `entry` in place of generate_json.
char* generate_with(const char* request, const GenerateEntry& entry);

}  // namespace cantor::ffi
