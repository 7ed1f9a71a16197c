// Test helpers for the record readers: run one JSON text through both reading paths.
#pragma once
#include <string>
#include <string_view>

#include "engine/records/record_json.hpp"

namespace cantor::engine::testing {

// The record written back as compact text, or "error: " + the error text.
template <class T>
std::string outcome(const Result<T>& result) {
    if (!result.ok()) return "error: " + result.error();
    return to_json_text(result.value());
}

// Desktop path: parse the text into a JSON value, then read the record from it.
template <class T>
std::string via_value(std::string_view text) {
    auto value = parse_json_value(text);
    if (!value.ok()) return "parse error: " + value.error();
    return outcome(read_from_value<T>(value.value()));
}

// Plug-in path: read the record straight from the text.
template <class T>
std::string via_text(std::string_view text) {
    return outcome(read_from_text<T>(text));
}

}  // namespace cantor::engine::testing
