/*
 * Turns the JSON arguments of one command call into C++ values, or into an error text that names
 * the key, the command and the reason. The functions in decode look at a single value and return a
 * Result, so they know neither key nor command. CommandArgs looks the key up in the object it
 * owns, hands the value to a decoder, and passes a failure to fail, which adds the frame and
 * throws ArgumentError. The reason texts are built from json_found_text, so they describe a bad
 * value in the same words whichever decoder refused it.
 */
#include "commands/command_args.hpp"

#include "commands/text_util.hpp"
#include "engine/records/record_json.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace lumivox::desktop {

using cantor::engine::error_text;
using cantor::engine::Result;

std::string invalid_args_text(const std::string& key, const std::string& command, const std::string& reason) {
    return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

std::string missing_key_reason(const std::string& key, const std::string& command) {
    return "command " + command + " missing required key " + key;
}

std::string shortest_float_text(double value) { return cantor::engine::format_f64(value); }

namespace {

// The quotation marks around the text come from the JSON string writer, so callers add none of
// their own.
std::string quoted(const std::string& s) {
    std::string out;
    cantor::engine::append_json_string(out, s);
    return out;
}

// For a value of the wrong JSON kind; invalid_value is for an integer of the right kind that lies
// outside the target's range.
std::string invalid_type(const Json& v, const std::string& expected) {
    return "invalid type: " + json_found_text(v) + ", expected " + expected;
}

std::string invalid_value(const Json& v, const std::string& expected) {
    return "invalid value: " + json_found_text(v) + ", expected " + expected;
}

// Integers as written (no fraction, no exponent), held to [lo, hi].
template <typename T>
Result<T> integer(const Json& v, const char* name) {
    // This test has to come first: is_number_integer is also true for unsigned values, and reading
    // one above the int64 maximum as int64 would change it. With T = uint8_t, 255 passes and 300
    // gives "invalid value: integer `300`, expected u8".
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return error_text(invalid_value(v, name));
        return static_cast<T>(u);
    }
    // The parser stores negative integers as signed, but a Json built in C++ from a signed int is
    // signed even when it is positive. Unsigned targets therefore still need both the sign check
    // and the upper bound here.
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            if (i < 0) return error_text(invalid_value(v, name));
            // The sign check above must run before this cast, since -1 as uint64 would become the
            // largest value and be judged by the wrong rule.
            if (static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return error_text(invalid_value(v, name));
        } else {
            if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                return error_text(invalid_value(v, name));
        }
        return static_cast<T>(i);
    }
    // Floating point values end here even when whole, so 3.0 is refused as a wrong type, as are
    // strings, booleans and null.
    return error_text(invalid_type(v, name));
}

}  // namespace

std::string json_found_text(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + shortest_float_text(v.get<double>()) + "`";
        case Json::value_t::string: return "string " + quoted(v.get<std::string>());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        // Reached by the library's remaining kinds, binary and discarded values.
        default: return "value";
    }
}

namespace decode {

Result<std::string> text(const Json& v) {
    if (!v.is_string()) return error_text(invalid_type(v, "a string"));
    return v.get<std::string>();
}

Result<bool> boolean(const Json& v) {
    if (!v.is_boolean()) return error_text(invalid_type(v, "a boolean"));
    return v.get<bool>();
}

Result<std::int32_t> int32(const Json& v) { return integer<std::int32_t>(v, "i32"); }
Result<std::uint32_t> uint32(const Json& v) { return integer<std::uint32_t>(v, "u32"); }
Result<std::uint64_t> uint64(const Json& v) { return integer<std::uint64_t>(v, "u64"); }

// Integers are accepted too and converted to double, so those beyond 2^53 may be rounded.
Result<double> float64(const Json& v) {
    if (!v.is_number()) return error_text(invalid_type(v, "f64"));
    return v.get<double>();
}

Result<float> float32(const Json& v) {
    if (!v.is_number()) return error_text(invalid_type(v, "f32"));
    return static_cast<float>(v.get<double>());
}

Result<std::vector<std::string>> text_list(const Json& v) {
    if (!v.is_array()) return error_text(invalid_type(v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const auto& item : v) {
        auto s = text(item);
        // The first bad element fails the whole list, and the reason describes that element
        // without its index: ["a", 3] gives "invalid type: integer `3`, expected a string".
        if (!s.ok()) return error_text(s.error());
        out.push_back(std::move(s).value());
    }
    return out;
}

Result<std::vector<std::uint8_t>> byte_list(const Json& v) {
    // The browser bridge hands raw bytes over as they came.
    if (v.is_binary()) return std::vector<std::uint8_t>(v.get_binary().begin(), v.get_binary().end());
    if (!v.is_array()) return error_text(invalid_type(v, "a sequence"));
    std::vector<std::uint8_t> out;
    out.reserve(v.size());
    for (const auto& item : v) {
        // Each element must be an integer from 0 to 255; an empty array gives an empty vector.
        auto b = integer<std::uint8_t>(item, "u8");
        if (!b.ok()) return error_text(b.error());
        out.push_back(*b);
    }
    return out;
}

}  // namespace decode

CommandArgs::CommandArgs(std::string command, Json args, ChannelOpener channels)
    : command_(std::move(command)), args_(std::move(args)), channels_(std::move(channels)) {}

void CommandArgs::fail(const std::string& key, const std::string& reason) const {
    throw ArgumentError(invalid_args_text(key, command_, reason));
}

const Json* CommandArgs::find(const std::string& key) const {
    // Arguments that are not an object count as having no keys, so required keys report as missing
    // and optional ones as absent.
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    // The pointer refers into args_, so it must not outlive this CommandArgs.
    return it == args_.end() ? nullptr : &*it;
}

const Json& CommandArgs::required(const std::string& key) const {
    const Json* v = find(key);
    // fail never returns, so v is not null below. For key "gain" of command "mix" the thrown text
    // is "invalid args `gain` for command `mix`: command mix missing required key gain".
    if (!v) fail(key, missing_key_reason(key, command_));
    return *v;
}

// Shared route of the plain accessors: a missing key throws inside required before the decoder
// runs, and a decoder's reason is thrown under the same key.
template <typename T>
T CommandArgs::take(const std::string& key, Result<T> (*dec)(const Json&)) const {
    auto r = dec(required(key));
    if (!r.ok()) fail(key, r.error());
    return std::move(r).value();
}

std::string CommandArgs::text(const std::string& key) const { return take(key, &decode::text); }
bool CommandArgs::boolean(const std::string& key) const { return take(key, &decode::boolean); }

std::string CommandArgs::path(const std::string& key) const {
    std::string p = text(key);
    if (p.find('\0') != std::string::npos) fail(key, "a path must not hold a NUL character");
    return name_from_text(p);
}

std::optional<std::string> CommandArgs::optional_path(const std::string& key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    // A present value gets the same checks as a required path, so a number here throws instead of
    // counting as absent.
    return path(key);
}
std::int32_t CommandArgs::int32(const std::string& key) const { return take(key, &decode::int32); }
std::uint32_t CommandArgs::uint32(const std::string& key) const { return take(key, &decode::uint32); }
float CommandArgs::float32(const std::string& key) const { return take(key, &decode::float32); }
double CommandArgs::float64(const std::string& key) const { return take(key, &decode::float64); }
std::vector<std::string> CommandArgs::text_list(const std::string& key) const { return take(key, &decode::text_list); }
std::vector<std::uint8_t> CommandArgs::bytes(const std::string& key) const { return take(key, &decode::byte_list); }

std::optional<std::string> CommandArgs::optional_text(const std::string& key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    auto r = decode::text(*v);
    if (!r.ok()) fail(key, r.error());
    return std::move(r).value();
}

std::optional<std::uint64_t> CommandArgs::optional_uint64(const std::string& key) const {
    const Json* v = find(key);
    // Missing and null both mean no value, while 0 is returned as a value, so callers can tell
    // them apart.
    if (!v || v->is_null()) return std::nullopt;
    auto r = decode::uint64(*v);
    if (!r.ok()) fail(key, r.error());
    return *r;
}

std::shared_ptr<EventChannel> CommandArgs::channel(const std::string& key) const {
    const Json& v = required(key);
    // With no opener set, or one that returns nullptr, the call fails below, so callers never
    // receive a null channel.
    std::shared_ptr<EventChannel> ch = channels_ ? channels_(v) : nullptr;
    if (!ch) fail(key, invalid_type(v, "a channel"));
    return ch;
}

}  // namespace lumivox::desktop
