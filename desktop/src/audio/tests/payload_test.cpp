// Decoding of the arrangement payload and its conversion into engine events.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "audio/arrangement_payload.hpp"

namespace lumivox::audio {
namespace {

using nlohmann::json;

// Compares only list sizes and the mute flag for each case; field values are checked after the
// loop by two decodes of their own. `control_changes` and `click_muted` may be left out and then
// read as an empty list and false. Records, and the payload itself, may be objects or arrays in
// field order.
TEST(PayloadTest, DecodesObjectsArraysAndDefaults) {
    struct Case {
        const char* name;
        const char* text;
        // Expected list lengths, filled by position from the case rows.
        std::size_t notes, programs, controls;
        bool click_muted;
    };
    const std::vector<Case> cases = {
        {"smallest payload", R"({"notes": [], "program_changes": []})", 0, 0, 0, false},
        {"all fields, unknown keys ignored",
         R"({"notes": [{"channel": 9, "key": 76, "velocity": 80, "start_seconds": 1, "duration_seconds": 0.06,
             "click": true, "colour": "red"}], "program_changes": [{"channel": 0, "program": 5}],
             "control_changes": [{"channel": 0, "controller": 7, "value": 127}], "click_muted": true, "tempo": 90})",
         1, 1, 1, true},
        {"records as arrays", R"({"notes": [[0, 60, 100, 0.5, 0.25]], "program_changes": [[0, 5]],
             "control_changes": [[0, 10, 64]]})", 1, 1, 1, false},
        {"whole payload as an array", R"([[[0, 60, 100, 0.5, 0.25, true]], [], [], true])", 1, 0, 0, true},
        {"payload array without its optional tail", R"([[], [[1, 2]]])", 0, 1, 0, false},
    };
    for (const Case& c : cases) {
        auto p = decode_arrangement_payload(json::parse(c.text));
        // Stops at a refused payload, because the lines below read through `p`. The streamed
        // message is evaluated only on failure, so `error()` is not asked of a good result.
        ASSERT_TRUE(p.ok()) << c.name << ": " << p.error();
        EXPECT_EQ(p->notes.size(), c.notes) << c.name;
        EXPECT_EQ(p->program_changes.size(), c.programs) << c.name;
        EXPECT_EQ(p->control_changes.size(), c.controls) << c.name;
        EXPECT_EQ(p->click_muted, c.click_muted) << c.name;
    }
    // Five elements leave out the sixth, `click`, which must then read as false.
    auto array_note = decode_arrangement_payload(json::parse(R"({"notes": [[0, 60, 100, 0.5, 0.25]], "program_changes": []})"));
    EXPECT_FALSE(array_note->notes[0].click);
    EXPECT_DOUBLE_EQ(array_note->notes[0].start_seconds, 0.5);
    // Whole-number seconds are accepted for the floating-point fields, while an integer field such
    // as velocity refuses 100.0, as the refusal cases show.
    auto integer_time = decode_arrangement_payload(
        json::parse(R"({"notes": [{"channel": 0, "key": 60, "velocity": 100, "start_seconds": 1, "duration_seconds": 2}], "program_changes": []})"));
    EXPECT_DOUBLE_EQ(integer_time->notes[0].start_seconds, 1.0);
}

// Matches the whole error text, so wording and path are both fixed. The path names the field even
// when the record came as an array: the third element of a note is reported as
// `notes[0].velocity`.
TEST(PayloadTest, RefusalsNameTheFirstProblem) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    // A missing top-level field has no path. 2147483648 is one more than a signed 32-bit integer
    // can hold, and 1e0 is refused although its value is whole, because the JSON parser keeps it
    // as floating point. In the last row the first note's 1.5 is reported ahead of the short
    // second note and the non-list `program_changes`.
    const std::vector<Case> cases = {
        {"no program changes", R"({"notes": []})", "missing field `program_changes`"},
        {"no notes", R"({"program_changes": []})", "missing field `notes`"},
        {"velocity with a decimal point",
         R"({"notes": [{"channel": 0, "key": 60, "velocity": 100.0, "start_seconds": 0, "duration_seconds": 1}], "program_changes": []})",
         "invalid type: floating point `100.0`, expected i32 at notes[0].velocity"},
        {"exponent", R"({"notes": [], "program_changes": [{"channel": 1e0, "program": 1}]})",
         "invalid type: floating point `1.0`, expected i32 at program_changes[0].channel"},
        {"integer out of range", R"({"notes": [], "program_changes": [], "control_changes": [[0, 7, 2147483648]]})",
         "invalid value: integer `2147483648`, expected i32 at control_changes[0].value"},
        {"missing field of a note", R"({"notes": [{"channel": 0, "key": 60, "velocity": 1, "start_seconds": 0}], "program_changes": []})",
         "missing field `duration_seconds` at notes[0]"},
        {"short array", R"({"notes": [[0, 60, 100, 0.5]], "program_changes": []})",
         "invalid length 4, expected ArrangementNote with 5 to 6 elements at notes[0]"},
        {"long array", R"({"notes": [], "program_changes": [[0, 1, 2]]})",
         "invalid length 3, expected ArrangementProgramChange with 2 elements at program_changes[0]"},
        {"click that is not a boolean",
         R"({"notes": [[0, 60, 100, 0.5, 1, 1]], "program_changes": []})",
         "invalid type: integer `1`, expected a boolean at notes[0].click"},
        {"list that is not a list", R"({"notes": {}, "program_changes": []})",
         "invalid type: map, expected a sequence at notes"},
        {"note that is text", R"({"notes": ["C4"], "program_changes": []})",
         "invalid type: string \"C4\", expected ArrangementNote at notes[0]"},
        {"payload that is a number", "3", "invalid type: integer `3`, expected ArrangementPayload"},
        {"first problem wins", R"({"notes": [[0, 60, 1.5, 0, 1], [0]], "program_changes": 7})",
         "invalid type: floating point `1.5`, expected i32 at notes[0].velocity"},
    };
    for (const Case& c : cases) {
        auto p = decode_arrangement_payload(json::parse(c.text));
        ASSERT_FALSE(p.ok()) << c.name;
        EXPECT_EQ(p.error(), c.expected) << c.name;
    }
}

// Turns an event into one line that reads well in a failed comparison: a click note-on for channel
// 9, key 76, velocity 80 at frame 0 becomes `on* 9 76 80 @0`.
std::string describe(const ScheduledEvent& e) {
    // Indexed by the event kind, so the order here must follow the numeric values of the kinds in
    // `ScheduledEvent`.
    static const char* kinds[] = {"on", "off", "pc", "cc"};
    return std::string(kinds[e.kind]) + (e.click ? "*" : "") + " " + std::to_string(e.channel) + " " +
           std::to_string(e.number) + " " + std::to_string(e.amount) + " @" + std::to_string(e.frame);
}

std::vector<std::string> events_of(const char* payload_text, std::uint32_t rate = 48000) {
    auto p = decode_arrangement_payload(json::parse(payload_text));
    EXPECT_TRUE(p.ok()) << p.error();
    std::vector<std::string> out;
    for (const auto& e : build_arrangement_events(*p, rate)) out.push_back(describe(e));
    return out;
}

TEST(PayloadTest, EventsInFramesWithHeldValuesAndStableOrder) {
    struct Case {
        const char* name;
        const char* payload;
        std::vector<std::string> expected;
    };
    // Velocity is held to 1..127, since a MIDI note-on with velocity 0 means note-off; controller
    // values are held to 0..127. A start of -2 s moves to frame 0, and a zero-length note still
    // lasts 48 frames, 1 ms at this rate. Events sharing a frame keep the order in which they were
    // built: programs, controllers, then notes in payload order, each note-on before its own
    // note-off.
    const std::vector<Case> cases = {
        {"one second in, half a second long",
         R"({"notes": [[0, 60, 100, 1.0, 0.5]], "program_changes": []})", {"on 0 60 100 @48000", "off 0 60 0 @72000"}},
        {"velocities and controller values held",
         R"({"notes": [[0, 60, 0, 0, 1], [0, 61, 300, 0, 1]], "program_changes": [],
             "control_changes": [[0, 7, -5], [0, 10, 200]]})",
         {"cc 0 7 0 @0", "cc 0 10 127 @0", "on 0 60 1 @0", "on 0 61 127 @0", "off 0 60 0 @48000", "off 0 61 0 @48000"}},
        {"negative start and zero length", R"({"notes": [[0, 60, 90, -2, 0]], "program_changes": []})",
         {"on 0 60 90 @0", "off 0 60 0 @48"}},
        {"programs, then controllers, then notes at frame 0",
         R"({"notes": [[0, 60, 90, 0, 1]], "program_changes": [[0, 5]], "control_changes": [[0, 7, 127]]})",
         {"pc 0 5 0 @0", "cc 0 7 127 @0", "on 0 60 90 @0", "off 0 60 0 @48000"}},
        {"a note-off and a later note-on on one frame keep payload order",
         R"({"notes": [[0, 60, 90, 0, 1], [0, 60, 91, 1, 1]], "program_changes": []})",
         {"on 0 60 90 @0", "off 0 60 0 @48000", "on 0 60 91 @48000", "off 0 60 0 @96000"}},
        {"the later note listed first is cut by the earlier one's note-off",
         R"({"notes": [[0, 60, 91, 1, 1], [0, 60, 90, 0, 1]], "program_changes": []})",
         {"on 0 60 90 @0", "on 0 60 91 @48000", "off 0 60 0 @48000", "off 0 60 0 @96000"}},
        {"click flag carried", R"({"notes": [[9, 76, 80, 0, 0.06, true]], "program_changes": []})",
         {"on* 9 76 80 @0", "off 9 76 0 @2880"}},
    };
    for (const Case& c : cases) EXPECT_EQ(events_of(c.payload), c.expected) << c.name;
}

// Frames are seconds times rate, rounded to nearest. Half a frame gives 1, where rounding halves
// to even would give 0, and 1.49 frames also give 1. Negative times end at 0.
TEST(PayloadTest, SecondsToFramesRoundsHalvesAwayAndHoldsTheRange) {
    EXPECT_EQ(seconds_to_frame(0.5 / 48000, 48000), 1u);
    EXPECT_EQ(seconds_to_frame(1.49 / 48000, 48000), 1u);
    EXPECT_EQ(seconds_to_frame(-1.0, 48000), 0u);
    // The product is still a finite double but far beyond 64 bits. Converting such a value
    // directly is undefined in C++, so it has to be held at the maximum first.
    EXPECT_EQ(seconds_to_frame(1e300, 48000), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(seconds_to_frame(std::numeric_limits<double>::quiet_NaN(), 48000), 0u);
}

}  // namespace
}  // namespace lumivox::audio
