/*
 * Checks the findings that validation reports for added voices in the interval-family styles.
 * Request gathers a melody, voices, scale, chord and limits, builds the validator's input and
 * returns its issues; the main table compares the findings at one slot, including their order. The
 * remaining tests call smaller parts directly with contexts built by hand: the strong-beat
 * tolerance, the chord-implication error and the reaction to a pitch that is not a number.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/interval_families/output_adapter_interval_family_export_validation.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/base/engine_error.hpp"
#include "support/voice_fixtures.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;
using List = std::vector<double>;

const List kCMajor = {0, 2, 4, 5, 7, 9, 11};

// One request's worth of validation input: a melody, one list of pitches per added voice.
struct Request {
    std::string style = "simple-harmony-3rds";
    std::string side = "above";
    List melody;
    std::vector<List> voices;
    List scale = kCMajor;
    std::optional<List> chord;  // the same chord at every slot
    double above_ceiling = 100.0;
    double below_ceiling = 84.0;
    std::optional<double> above_count;

    // The input holds pointers to the local melody, voices and bounds, so these must live until
    // validation has returned; the issues come back by value. The bounds are filled in here field
    // by field, which lets a row choose a ceiling directly.
    std::vector<ExportValidationIssue> issues() const {
        std::vector<Note> line;
        for (std::size_t i = 0; i < melody.size(); ++i) line.push_back(note(melody[i], static_cast<double>(i)));
        const std::vector<Voice> added = voices_at(voices);
        AdapterBounds bounds;
        bounds.side = parse_side(side);
        bounds.above_voice_count = above_count;
        bounds.voice_count = static_cast<double>(voices.size());
        bounds.above_ceiling = above_ceiling;
        bounds.below_ceiling = below_ceiling;
        ExportValidationInput in;
        // The last voice is the floor voice and may go down to 28, while the general floor is 40.
        // With two voices its index is 1.
        in.floor_voice = static_cast<double>(voices.size()) - 1.0;
        in.floor_voice_floor = 28.0;
        in.floor = 40.0;
        in.voices = &added;
        in.bounds = &bounds;
        in.style = parse_style_id(style);
        in.placement = parse_side(side);
        in.melody = &line;
        in.scale = scale;
        // Repeats the chord once per melody note; with no chord given the field keeps its default.
        if (chord) in.slot_chord_pitch_classes = std::vector<std::optional<List>>(melody.size(), *chord);
        const auto report = interval_family_export_validation(in);
        // Having no report reads as having no findings.
        return report ? report->issues : std::vector<ExportValidationIssue>{};
    }
};

Request request(const char* style, const char* side, List melody, std::vector<List> voices,
                std::optional<List> chord, List scale = kCMajor, double above_ceiling = 100.0) {
    Request r;
    r.style = style;
    r.side = side;
    r.melody = std::move(melody);
    r.voices = std::move(voices);
    r.chord = std::move(chord);
    r.scale = std::move(scale);
    r.above_ceiling = above_ceiling;
    return r;
}

const char* const k3 = "simple-harmony-3rds";
const char* const k6 = "simple-harmony-6ths";

// "code/severity" of the findings at one slot, in order.
std::vector<std::string> findings_at(const std::vector<ExportValidationIssue>& issues, std::size_t slot) {
    std::vector<std::string> out;
    for (const auto& i : issues) {
        // Keeps the order in which validation added the issues, because the tests compare whole
        // lists.
        if (i.slot == slot) out.push_back(i.code + "/" + i.severity);
    }
    return out;
}

TEST(IntervalExportValidation, SlotFindingsFollowTheChecksInOrder) {
    struct Case {
        const char* name;
        Request request;
        std::size_t slot;
        std::vector<std::string> expected;
    };
    // Some rows depend on room under the ceiling. Over 84 a third above would be 87 or 88, beyond
    // the ceiling of 84, so 81 below is accepted with a warning; over 72 the thirds 75 and 76 fit
    // under 100, so 69 below is an error. For one sixth voice, 81 - 60 = 21 drifts because 68 or
    // 69 was available. In the split sixth, 71 - 64 = 7 above and 64 - 56 = 8 below pass together.
    // In the last two rows 74 and 71 are classes 2 and 11, both outside the chord {0, 4, 7}.
    const std::vector<Case> cases = {
        {"a voice without a note at the slot gives one geometry drift and nothing else",
         request(k3, "above", {64, 65}, {{67}}, std::nullopt), 1, {"geometry_drift/error"}},
        {"a third above the melody passes", request(k3, "above", {64}, {{67}}, List{0, 4, 7}), 0, {}},
        {"a voice at the melody pitch is misplaced and drifts", request(k3, "above", {64}, {{64}}, List{0, 4, 7}), 0,
         {"interval_identity_drift/error", "role_drift/error", "placement_violation/error"}},
        {"two equal voices above: one doubling and one crossing geometry drift",
         request(k3, "above", {60}, {{67}, {67}}, List{0, 4, 7}), 0,
         {"role_drift/error", "geometry_drift/error", "geometry_drift/error"}},
        {"sixths above: an anchored sixth (4 and 9) is allowed and noted as overflow",
         request(k6, "above", {60}, {{64}, {69}}, List{9, 0, 4}), 0, {"bounded_overflow_allowed/warning"}},
        {"sixths both sides: a fifth above and a sixth below around the melody is a split sixth",
         request(k6, "both", {64}, {{71}, {56}}, List{4, 8, 11}, {4, 6, 8, 9, 11, 1, 3}), 0, {}},
        {"a single thirds voice turned below when no third above fits under the ceiling",
         request(k3, "above", {84}, {{81}}, List{5, 9, 0}, kCMajor, 84.0), 0, {"bounded_overflow_allowed/warning"}},
        {"the same voice turned below with room above is misplaced", request(k3, "above", {72}, {{69}}, List{5, 9, 0}),
         0, {"role_drift/error", "placement_violation/error"}},
        {"one sixth voice 21 above while a sixth under 20 fits drifts in role",
         request(k6, "above", {60}, {{81}}, List{5, 9, 0}), 0, {"role_drift/error"}},
        {"two thirds voices below a close triad, neither a chord tone, on the strong beat",
         request(k3, "below", {76, 76}, {{74, 74}, {71, 71}}, List{0, 4, 7}), 0,
         {"interval_identity_drift/error", "role_drift/error", "harsh_local_sonority/warning",
          "wrong_chord_implication/error"}},
        {"the same voices off the strong beat imply nothing",
         request(k3, "below", {76, 76}, {{74, 74}, {71, 71}}, List{0, 4, 7}), 1,
         {"interval_identity_drift/error", "role_drift/error", "harsh_local_sonority/warning"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findings_at(c.request.issues(), c.slot), c.expected) << c.name;
    }
}

TEST(IntervalExportValidation, WeakBeatSecondVoiceUsesTheStrongBeatTolerance) {
    const std::vector<VerticalEntry> entries = {{Side::Above, Side::Above, 0, 64, 4, 4}, {Side::Above, Side::Above, 1, 69, 9, 9}};
    const auto map = side_voice_order_map(entries);
    struct Case {
        double time;
        bool weak;
    };
    // Just before a bar line counts as on it, as just after does.
    for (const Case c : {Case{6.0000005, false}, Case{6.00001, true}, Case{1.0, true}, Case{4.0, false},
                         Case{7.9999995, false}, Case{-0.0000005, false}, Case{7.99999, true}}) {
        IntervalSlotContext ctx;
        ctx.style = StyleId::SimpleHarmony3rds;
        ctx.side = Side::Above;
        ctx.voice_count = 2.0;
        ctx.time = c.time;
        EXPECT_EQ(weak_beat_second_voice(ctx, map, entries[1]), c.weak) << c.time;
        // The first voice of its side gives false at each of these times, on strong and weak beats
        // alike.
        EXPECT_FALSE(weak_beat_second_voice(ctx, map, entries[0])) << "the first voice of its side, " << c.time;
    }
}

TEST(IntervalExportValidation, WrongChordImplicationErrorIsUnconditional) {
    std::vector<ExportValidationIssue> issues;
    // Appends the error without looking at style, chord or beat; deciding whether it applies is
    // left to the caller.
    push_wrong_chord_implication_error(issues, 3, 1.5, "m");
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0], (ExportValidationIssue{"m", "wrong_chord_implication", "error", 3, 1.5}));
}

TEST(IntervalExportValidation, ANonNumberPitchAtTheDoublingTestIsABrokenInvariant) {
    // A NaN pitch compares unequal to everything, itself included, so a plain equality test for
    // doubling would let it pass unnoticed.
    const std::vector<VerticalEntry> entries = {{Side::Above, Side::Above, 0, std::nan(""), 0, 0}};
    SonorityReading sonority;
    std::optional<List> chord;
    const std::string message = "m";
    IntervalSlotContext ctx;
    ctx.style = StyleId::SimpleHarmony3rds;
    ctx.side = Side::Both;
    ctx.voice_count = 1.0;
    // The context takes addresses of the locals above, which therefore have to outlive the call.
    // The sonority reading and the chord stay at their empty defaults.
    ctx.entries = &entries;
    ctx.sonority = &sonority;
    ctx.chord = &chord;
    ctx.message = &message;
    std::vector<ExportValidationIssue> issues;
    // A broken pitch must stop validation with an exception and not become one more entry in the
    // issue list.
    EXPECT_THROW(output_adapter_interval_family_export_validation(issues, ctx), EngineInvariantError);
}

}  // namespace
