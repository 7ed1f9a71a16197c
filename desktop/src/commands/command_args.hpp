// Decoding of a command's JSON arguments by key. Every command reads its arguments in the order of
// its row in the command table; the first argument that is missing or does not decode ends the
// command with the shell's invalid-argument error, and later arguments are not looked at.
// Members whose keys a command does not use are ignored.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/base/engine_error.hpp"

namespace lumivox::desktop {

using Json = nlohmann::json;

// Thrown by CommandArgs when an argument does not decode; the command table turns it into the
// command's error answer, so a body never runs with half-read arguments.
class ArgumentError : public std::runtime_error {
public:
    explicit ArgumentError(const std::string& text) : std::runtime_error(text) {}
};

// "invalid args `key` for command `command`: reason"
std::string invalid_args_text(const std::string& key, const std::string& command, const std::string& reason);
// The reason part for a missing key: "command NAME missing required key KEY".
std::string missing_key_reason(const std::string& key, const std::string& command);

// What a JSON value holds, as the decoders name it in their reasons: "null", "boolean `true`",
// "integer `-3`", "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string json_found_text(const Json& value);
// Shortest decimal text that reads back to `value`; whole numbers keep ".0" (the records' rule).
std::string shortest_float_text(double value);

// One message channel to the page (the "onEvent" argument of "midi_start", for example): messages
// go to the caller in order, from any thread. Sending after the page has gone fails quietly.
class EventChannel {
public:
    virtual ~EventChannel() = default;
    // Sends one JSON message; false when the page is gone.
    virtual bool send(const Json& message) = 0;
};

// Turns the page's channel object into a channel, or gives nullptr when the value is not one.
using ChannelOpener = std::function<std::shared_ptr<EventChannel>(const Json& value)>;

// Value decoders. Each gives the decoded value or the reason text (without the invalid-args frame).
namespace decode {
cantor::engine::Result<std::string> text(const Json& v);
cantor::engine::Result<bool> boolean(const Json& v);
cantor::engine::Result<std::int32_t> int32(const Json& v);
cantor::engine::Result<std::uint32_t> uint32(const Json& v);
cantor::engine::Result<std::uint64_t> uint64(const Json& v);
cantor::engine::Result<float> float32(const Json& v);
cantor::engine::Result<double> float64(const Json& v);
cantor::engine::Result<std::vector<std::string>> text_list(const Json& v);
cantor::engine::Result<std::vector<std::uint8_t>> byte_list(const Json& v);
}  // namespace decode

// The arguments object of one call. Every accessor throws ArgumentError with the full
// invalid-args text when its key is missing (and not optional) or its value does not decode.
class CommandArgs {
public:
    CommandArgs(std::string command, Json args, ChannelOpener channels = {});

    const std::string& command() const { return command_; }
    const Json& json() const { return args_; }

    std::string text(const std::string& key) const;
    // A text naming a file, as the file's own bytes (name_from_text: the page names a file whose
    // name is not UTF-8 text as the back end gave it). One holding a NUL character is refused,
    // since the system would read the path only up to it ("keep.txt\u0000zz" would name "keep.txt").
    std::string path(const std::string& key) const;
    std::optional<std::string> optional_path(const std::string& key) const;  // string, null or missing
    std::optional<std::string> optional_text(const std::string& key) const;  // string, null or missing
    bool boolean(const std::string& key) const;                              // true/false only, never 0/1
    std::int32_t int32(const std::string& key) const;                        // integers only, no fractions
    std::uint32_t uint32(const std::string& key) const;
    std::optional<std::uint64_t> optional_uint64(const std::string& key) const;
    float float32(const std::string& key) const;  // any number, narrowed
    double float64(const std::string& key) const;
    std::vector<std::string> text_list(const std::string& key) const;
    std::vector<std::uint8_t> bytes(const std::string& key) const;  // array of integers 0..255
    std::shared_ptr<EventChannel> channel(const std::string& key) const;

    // A record read by `reader` (a JSON-value reader of the engine's records, which gives the record
    // or its error text).
    template <typename T>
    T record(const std::string& key, const std::function<cantor::engine::Result<T>(const Json&)>& reader) const {
        auto read = reader(required(key));
        if (!read.ok()) fail(key, read.error());
        return std::move(read).value();
    }

    // The raw value of a required key (throws the missing-key error).
    const Json& required(const std::string& key) const;
    // The raw value, or nullptr when the key is missing.
    const Json* find(const std::string& key) const;

    [[noreturn]] void fail(const std::string& key, const std::string& reason) const;

private:
    template <typename T>
    T take(const std::string& key, cantor::engine::Result<T> (*dec)(const Json&)) const;

    std::string command_;
    Json args_;
    ChannelOpener channels_;
};

}  // namespace lumivox::desktop
