// The engine half of the plain interface: version, generate and the string release.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "cantor_ffi.h"
#include "cantor_ffi/boundary.hpp"
#include "cantor_ffi/utf8.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/routes/generate_full.hpp"
#include "engine/records/generation_request.hpp"
#include "engine/records/generation_results.hpp"
#include "engine/records/record_json.hpp"

namespace cantor::ffi {

namespace {
constexpr std::string_view kInteriorNulResponse = "{\"error\":\"interior NUL in response\"}";
}

std::string error_json(std::string_view text) {
    std::string out = "{\"error\":";
    engine::append_json_string(out, text);
    out += '}';
    return out;
}

char* into_library_string(std::string_view text, std::string_view nul_replacement) {
    // A C caller stops reading at the first NUL and would take a cut text for the whole one. The
    // replacement is not checked again, so it must hold no NUL itself.
    if (text.find('\0') != std::string_view::npos) text = nul_replacement;
    // Has to be malloc, as cantor_ffi_free_string releases with free.
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out == nullptr) std::terminate();
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

std::string generate_json(std::string_view request) {
    std::string response;
    {
        auto read = engine::read_from_text<engine::PlanPipelineRequest>(request);
        if (!read) return error_json("bad request JSON: " + read.error());
        // The outcome goes back into the same variable, so it needs its own test: the first one
        // covers unreadable text, the second a request that was read but refused.
        read = engine::checked_generation_request(std::move(read));
        if (!read) return error_json(read.error());
        auto answer = engine::generate_full(read.value());
        if (!answer) return error_json(answer.error());
        try {
            response = engine::generate_response_to_json(answer.value());
        } catch (const engine::EngineInvariantError&) {
            // Passed on so that contained in generate_with answers with the panic text; the
            // handler below would report a serialize failure instead.
            throw;
        } catch (const std::exception& e) {
            return error_json(std::string("serialize failed: ") + e.what());
        }
    }  // the request and the engine's records are released here, before the answer leaves
    return response;
}

char* generate_with(const char* request, const GenerateEntry& entry) {
    const std::string response = contained(
        [&]() -> std::string {
            // Must come before the string_view is built, which reads up to the terminating NUL.
            // The UTF-8 check then comes before the entry, so an entry only ever receives
            // well-formed text.
            if (request == nullptr) return error_json("null request");
            const std::string_view text(request);
            if (!is_valid_utf8(text)) return error_json("request is not valid UTF-8");
            return entry(text);
        },
        [] { return error_json(kEnginePanic); });
    // Runs outside contained, but what can fail here is the allocation, and that ends the process
    // without throwing.
    return into_library_string(response, kInteriorNulResponse);
}

}  // namespace cantor::ffi

extern "C" {

char* cantor_ffi_version(void) {
    return cantor::ffi::contained([] { return cantor::ffi::into_library_string("0.1.0", {}); },
                                  [] { return cantor::ffi::into_library_string("0.1.0", {}); });
}

char* cantor_ffi_generate(const char* request) {
    return cantor::ffi::generate_with(request, cantor::ffi::generate_json);
}

void cantor_ffi_free_string(char* text) {
    // Needed for the write below; free alone would accept null.
    if (text == nullptr) return;
    text[0] = '\0';
    std::free(text);
}

}  // extern "C"
