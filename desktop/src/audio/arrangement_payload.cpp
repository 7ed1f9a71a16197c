/*
 * Turns the JSON of an arrangement into typed records and those into a list of events sorted by
 * frame. Each record type has a table of fields, and read_record walks such a table for an object
 * or an array alike; list_field nests one table in another through read_list. The first problem
 * ends the decoding, and its text carries the path to the bad element. build_arrangement_events
 * then holds values to their ranges and uses seconds_to_frame for the times.
 */
#include "audio/arrangement_payload.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "commands/command_args.hpp"

namespace lumivox::audio {
namespace {

using cantor::engine::error_text;
using cantor::engine::Result;
using nlohmann::json;
namespace decode = desktop::decode;

// One field of a record: its key, whether it may be left out, and how to read it into the record.
template <typename Record>
struct Field {
    // Not owned: the tables pass string literals, which outlive them.
    const char* key;
    bool required;
    // Gives the problem's text, or nullopt once the value is stored.
    std::function<std::optional<std::string>(const json&, Record&)> read;
    bool locates_itself = false;  // a list names the element where the problem is
};

// Binds a decoder to the member it fills. The member is written only after the decoder succeeds,
// so on failure it keeps its default.
template <typename Record, typename T>
Field<Record> field(const char* key, bool required, Result<T> (*decoder)(const json&), T Record::*member) {
    return {key, required, [decoder, member](const json& v, Record& r) -> std::optional<std::string> {
                auto d = decoder(v);
                if (!d.ok()) return d.error();
                r.*member = std::move(d).value();
                return std::nullopt;
            }};
}

std::string at(const std::string& where) { return where.empty() ? "" : " at " + where; }

// Reads an object by key or an array by position. Keys that are not in the table are ignored, and
// an optional field left out keeps the record's default. `where` is the path so far, empty for the
// outermost record.
template <typename Record>
Result<Record> read_record(const json& v, const std::vector<Field<Record>>& fields, const char* name,
                           const std::string& where) {
    Record record;
    if (v.is_object()) {
        for (const Field<Record>& f : fields) {
            auto it = v.find(f.key);
            if (it == v.end()) {
                if (f.required) return error_text(std::string("missing field `") + f.key + "`" + at(where));
                continue;
            }
            const std::string inner = where.empty() ? f.key : where + "." + f.key;
            // A list's text already ends in something like "at notes[2].key"; adding the outer
            // path would give "at notes[2].key at notes".
            if (auto problem = f.read(*it, record)) return error_text(f.locates_itself ? *problem : *problem + at(inner));
        }
        return record;
    }
    if (v.is_array()) {
        // The count of required fields serves as the shortest array length, which is right only
        // while they come before the optional ones in the table. A note has 5 required fields of
        // 6, so 5 or 6 elements pass and 4 gives "expected ArrangementNote with 5 to 6 elements".
        const std::size_t required = static_cast<std::size_t>(
            std::count_if(fields.begin(), fields.end(), [](const Field<Record>& f) { return f.required; }));
        if (v.size() < required || v.size() > fields.size()) {
            const std::string expected = required == fields.size()
                                             ? std::to_string(required)
                                             : std::to_string(required) + " to " + std::to_string(fields.size());
            return error_text("invalid length " + std::to_string(v.size()) + ", expected " + name + " with " +
                              expected + " elements" + at(where));
        }
        for (std::size_t i = 0; i < v.size(); ++i) {
            const std::string inner = (where.empty() ? std::string() : where + ".") + fields[i].key;
            if (auto problem = fields[i].read(v[i], record)) {
                return error_text(fields[i].locates_itself ? *problem : *problem + at(inner));
            }
        }
        return record;
    }
    return error_text("invalid type: " + desktop::json_found_text(v) + ", expected " + name + at(where));
}

// Stops at the first bad element with the earlier ones already in `out`, so the caller must drop
// `out` when a text comes back.
template <typename Record>
std::optional<std::string> read_list(const json& v, const std::vector<Field<Record>>& fields, const char* name,
                                     const std::string& where, std::vector<Record>& out) {
    if (!v.is_array()) return "invalid type: " + desktop::json_found_text(v) + ", expected a sequence" + at(where);
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        auto r = read_record<Record>(v[i], fields, name, where + "[" + std::to_string(i) + "]");
        if (!r.ok()) return r.error();
        out.push_back(std::move(r).value());
    }
    return std::nullopt;
}

// Built on first use and then shared. The order of the entries is also the order of values in the
// array form, so moving one changes what such input means.
const std::vector<Field<ArrangementNote>>& note_fields() {
    static const std::vector<Field<ArrangementNote>> fields = {
        field("channel", true, &decode::int32, &ArrangementNote::channel),
        field("key", true, &decode::int32, &ArrangementNote::key),
        field("velocity", true, &decode::int32, &ArrangementNote::velocity),
        field("start_seconds", true, &decode::float64, &ArrangementNote::start_seconds),
        field("duration_seconds", true, &decode::float64, &ArrangementNote::duration_seconds),
        field("click", false, &decode::boolean, &ArrangementNote::click),
    };
    return fields;
}

const std::vector<Field<ArrangementProgramChange>>& program_fields() {
    static const std::vector<Field<ArrangementProgramChange>> fields = {
        field("channel", true, &decode::int32, &ArrangementProgramChange::channel),
        field("program", true, &decode::int32, &ArrangementProgramChange::program),
    };
    return fields;
}

const std::vector<Field<ArrangementControlChange>>& control_fields() {
    static const std::vector<Field<ArrangementControlChange>> fields = {
        field("channel", true, &decode::int32, &ArrangementControlChange::channel),
        field("controller", true, &decode::int32, &ArrangementControlChange::controller),
        field("value", true, &decode::int32, &ArrangementControlChange::value),
    };
    return fields;
}

// Takes the function that gives the table, not the table itself, and calls it only when a list is
// read. `key` is also the start of the path, since the payload is the outermost record.
template <typename Record>
Field<ArrangementPayload> list_field(const char* key, bool required, const std::vector<Field<Record>>& (*fields)(),
                                     const char* name, std::vector<Record> ArrangementPayload::*member) {
    return {key, required,
            [=](const json& v, ArrangementPayload& p) -> std::optional<std::string> {
                // Filled apart from the payload and moved in only when the whole list was read.
                std::vector<Record> out;
                if (auto problem = read_list<Record>(v, fields(), name, key, out)) return problem;
                p.*member = std::move(out);
                return std::nullopt;
            },
            true};
}

}  // namespace

// With two required lists first, the array form may have 2, 3 or 4 elements; an object may leave
// out the last two fields.
Result<ArrangementPayload> decode_arrangement_payload(const json& value) {
    static const std::vector<Field<ArrangementPayload>> fields = {
        list_field("notes", true, &note_fields, "ArrangementNote", &ArrangementPayload::notes),
        list_field("program_changes", true, &program_fields, "ArrangementProgramChange",
                   &ArrangementPayload::program_changes),
        list_field("control_changes", false, &control_fields, "ArrangementControlChange",
                   &ArrangementPayload::control_changes),
        field("click_muted", false, &decode::boolean, &ArrangementPayload::click_muted),
    };
    return read_record<ArrangementPayload>(value, fields, "ArrangementPayload", "");
}

std::uint64_t seconds_to_frame(double seconds, std::uint32_t sample_rate) {
    const double frames = std::round(seconds * static_cast<double>(sample_rate));
    if (!(frames > 0.0)) return 0;  // negative, zero or NaN
    // The literal is 2^64, the first double too large for the result; converting it or infinity
    // would be undefined. At 48000 Hz, 0.5 seconds passes both checks and gives frame 24000.
    if (frames >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(frames);
}

// A note at 0.5 seconds lasting 0.25 gives, at 48000 Hz, a note-on at frame 24000 and a note-off
// at 36000.
std::vector<ScheduledEvent> build_arrangement_events(const ArrangementPayload& payload, std::uint32_t sample_rate) {
    std::vector<ScheduledEvent> events;
    events.reserve(payload.program_changes.size() + payload.control_changes.size() + 2 * payload.notes.size());
    for (const auto& p : payload.program_changes) {
        events.push_back({ScheduledEvent::ProgramChange, false, p.channel, p.program, 0, 0});
    }
    for (const auto& c : payload.control_changes) {
        events.push_back({ScheduledEvent::ControlChange, false, c.channel, c.controller, std::clamp(c.value, 0, 127), 0});
    }
    for (const auto& n : payload.notes) {
        // An early start is moved to 0 without shortening the note: start -0.5 with length 1
        // sounds from 0 to 1 second.
        const double start = std::max(n.start_seconds, 0.0);
        // At least one millisecond, 48 frames at 48000 Hz, so that a note of zero or negative
        // length does not end before or where it starts.
        const double length = std::max(n.duration_seconds, 0.001);
        events.push_back({ScheduledEvent::NoteOn, n.click, n.channel, n.key, std::clamp(n.velocity, 1, 127),
                          seconds_to_frame(start, sample_rate)});
        // The end is rounded as one sum instead of adding two rounded numbers, so rounding errors
        // do not pile up.
        events.push_back({ScheduledEvent::NoteOff, false, n.channel, n.key, 0, seconds_to_frame(start + length, sample_rate)});
    }
    // Stability matters at frame 0: programs and controllers were added first and must stay ahead
    // of the notes that need them. Other events at one frame keep the payload's order.
    std::stable_sort(events.begin(), events.end(),
                     [](const ScheduledEvent& a, const ScheduledEvent& b) { return a.frame < b.frame; });
    return events;
}

}  // namespace lumivox::audio
