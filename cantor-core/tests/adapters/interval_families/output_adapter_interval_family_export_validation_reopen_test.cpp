/*
 * Tests the step that takes a failed export validation, tries repairs on the added voices and
 * keeps a result only if it validates better. A Scene supplies melody, voices, bounds and chord
 * slots, and its ctx() turns them into the context that the passes, the repairs and validate()
 * read. The tests first take the parts alone: score, final-pass table, repeat breaker, slot
 * selection and the two repairs. The closing tests run the whole reopen and compare the voices
 * with a snapshot taken before it, since the voices are edited in place.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/open_harmony/final_pass_open_harmony_3rds_2v_both.hpp"
#include "engine/adapters/interval_families/output_adapter_interval_family_export_validation_reopen.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/theory/voice_queries.hpp"
#include "support/voice_fixtures.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::interval_reopen;
using namespace cantor::engine::testing;
using List = std::vector<double>;
using Lines = std::vector<List>;

const List kCMajor = {0, 2, 4, 5, 7, 9, 11};

// A reopen context over a melody at one note a beat, with one chord slot per note.
struct Scene {
    std::string style;
    std::string side;
    std::vector<Note> melody;
    std::vector<Voice> voices;
    List scale = kCMajor;
    std::vector<std::string> labels;  // one per note; "I" throughout when empty
    std::optional<std::string> voicing;
    // Handed to build_adapter_bounds() as it is; an empty value leaves the number of voices above
    // unstated, which differs from stating 0.
    std::optional<double> above_count;
    AdapterBounds bounds;
    // After ctx() this holds pointers to the melody, scale and bounds of the same Scene. The Scene
    // must outlive each use of it, and a copied Scene would still point into the first one until
    // its own ctx() runs.
    AdapterContext context;

    Scene(std::string style_id, std::string placement, const List& line, const Lines& added)
        : style(std::move(style_id)), side(std::move(placement)), voices(voices_at(added)) {
        for (std::size_t i = 0; i < line.size(); ++i) melody.push_back(note(line[i], static_cast<double>(i)));
    }

    // Rebuilds bounds and context from the current fields on each call, so style options, labels
    // and counts must be set before it. The reference returned is to the one stored context: a
    // second call overwrites what an earlier reference sees.
    const AdapterContext& ctx() {
        // Both extremes start from the first pitch, so the range is right for any register; an
        // empty melody gives 0 and 0.
        double hi = melody.empty() ? 0 : melody[0].pitch, lo = hi;
        for (const Note& n : melody) hi = std::max(hi, n.pitch), lo = std::min(lo, n.pitch);
        bounds = build_adapter_bounds(above_count, hi, lo, side, style, static_cast<double>(voices.size()));
        // Starting from a fresh context keeps a value set by an earlier call, such as the voicing
        // mode, from staying behind.
        context = AdapterContext{};
        context.step = "SF6";
        cantor::engine::testing::set_style(context, style);
        cantor::engine::testing::set_side(context, side);
        context.melody = &melody;
        context.scale = &scale;
        context.tonic = 0.0;
        context.bounds = &bounds;
        context.pivot = bounds.bass_voice_index;
        context.lower = bounds.bass_floor;
        context.params = IntervalReopenParams{.crossing_floor = 40.0, .upper_register = 96.0};
        std::vector<SlotRecord> records;
        // Slot i sits on beat i, under melody note i. A label list that is not empty must have an
        // entry for each note, because it is indexed without a size check.
        for (std::size_t i = 0; i < melody.size(); ++i)
            records.push_back(SlotRecord{static_cast<double>(i), labels.empty() ? "I" : labels[i], {}});
        context.records = records;
        // Left at the context's default unless the test names a voicing.
        if (voicing) context.voicing_mode = *voicing;
        return context;
    }
};

// Makes a report with the wanted counts, errors first, each kind numbered from slot 0. An error
// and a warning may therefore share a slot; tests using this depend on the counts, not on musical
// sense.
ExportValidationReport failing_report(std::size_t errors, std::size_t warnings) {
    std::vector<ExportValidationIssue> issues;
    for (std::size_t i = 0; i < errors; ++i) issues.push_back({"m", "role_drift", "error", i, 0.0});
    for (std::size_t i = 0; i < warnings; ++i) issues.push_back({"m", "harsh_local_sonority", "warning", i, 0.0});
    return finish_export_validation_report("simple-harmony-3rds", issues);
}

TEST(IntervalReopen, StatusAndScore) {
    // Warnings alone leave the code at 0 and one error gives 1. The overflow finding below gives 2
    // although it is a warning, so the code depends on the finding's kind as well as on the
    // counts.
    EXPECT_EQ(export_validation_status(failing_report(0, 2)).code, 0);
    EXPECT_EQ(export_validation_status(failing_report(1, 0)).code, 1);
    ExportValidationReport overflow = finish_export_validation_report(
        "simple-harmony-6ths", {{"m", "bounded_overflow_allowed", "warning", 0, 0.0}});
    EXPECT_EQ(export_validation_status(overflow).code, 2);
    // 999 warnings weigh less than one error.
    EXPECT_LT(validation_score(failing_report(0, 999)), validation_score(failing_report(1, 0)));
}

TEST(IntervalReopen, FinalPassTableAnswersOnlyForItsRows) {
    struct Case {
        const char* style;
        const char* side;
        Lines voices;
        // The answer expected from the final pass: true if the table has a row for this style,
        // side and number of voices. Thirds below, for example, run with one voice but not with
        // three.
        bool runs;
    };
    const List line = {64, 65, 67, 65};
    const std::vector<Case> cases = {
        {"simple-harmony-3rds", "both", {{60, 62, 64, 62}}, false},
        {"open-harmony-3rds", "below", {{60, 62, 64, 62}, {55, 57, 59, 57}}, false},
        {"open-harmony-3rds", "above", {{67, 69, 71, 69}, {72, 74, 76, 74}}, false},
        {"simple-harmony-3rds", "below", {{60, 62, 64, 62}, {57, 57, 57, 57}, {52, 52, 52, 52}}, false},
        {"counterpoint", "above", {{67, 69, 71, 69}}, false},
        {"simple-harmony-3rds", "above", {{67, 69, 71, 69}}, true},
        {"simple-harmony-6ths", "above", {{72, 74, 76, 74}}, true},
        {"simple-harmony-3rds", "below", {{60, 62, 64, 62}}, true},
    };
    for (const Case& c : cases) {
        Scene scene(c.style, c.side, line, c.voices);
        // The pass edits the voices in place, so the starting state has to be copied first.
        const std::vector<Voice> before = scene.voices;
        EXPECT_EQ(rerun_interval_final_pass(scene.ctx(), scene.voices, scene.voices.size()), c.runs)
            << c.style << " " << c.side << " " << c.voices.size();
        // The reopen of a result the table does not cover changes nothing, however many errors.
        if (!c.runs) {
            EXPECT_EQ(scene.voices, before) << c.style << " " << c.side;
            // A second Scene keeps the two checks apart: the reopen starts from the original
            // voices even if the direct pass had altered the first Scene.
            Scene again(c.style, c.side, line, c.voices);
            output_adapter_interval_family_export_validation_reopen(again.voices, again.voices.size(), again.ctx(),
                                                                    failing_report(9, 0));
            EXPECT_EQ(again.voices, before) << "reopen " << c.style << " " << c.side;
        }
    }
}

// The open-thirds pass sees the two voices exchanged exactly when the voicing is inverted and the
// register keeps the first voice off the upper group; the voices are back in place afterwards.
TEST(IntervalReopen, OpenThirdsExchangeBothWays) {
    const List line = {67, 69, 71, 72, 71, 69, 67};
    const Lines added = {{55, 57, 59, 60, 59, 57, 55}, {70, 72, 74, 76, 74, 72, 70}};
    struct Case {
        const char* name;
        std::optional<double> above_count;
        bool exchanged;
    };
    const std::vector<Case> cases = {{"first voice in the upper group: no exchange", std::nullopt, false},
                                     {"no voice above: exchanged", 0.0, true}};
    for (const Case& c : cases) {
        Scene scene("open-harmony-3rds", "both", line, added);
        scene.voicing = "inverted";
        scene.above_count = c.above_count;
        // The ids travel with the voices, so a missing exchange back would show as "second" in
        // front.
        scene.voices[0].id = "first";
        scene.voices[1].id = "second";
        const AdapterContext& ctx = scene.ctx();

        std::vector<Voice> direct = scene.voices;
        // The expected results come from calling the pass directly, with a context built by hand
        // from the same bounds, melody, scale and lower limit. The inner floor of 40 equals the
        // crossing floor that Scene gives the reopen; a different value could make the two runs
        // disagree for a reason unrelated to the exchange.
        AdapterContext pass;
        pass.bounds = ctx.bounds;
        pass.melody = ctx.melody;
        pass.scale = ctx.scale;
        pass.lower = ctx.lower;
        pass.params = OpenThirds2vBothParams{.inner_floor = 40.0};
        pass.voicing_mode = "inverted";
        final_pass_open_harmony_3rds_2v_both(direct, 2, pass);
        // Runs the pass on the voices in reverse order and then restores the order, which is the
        // sequence the reopen has to reproduce in the exchanged case.
        std::vector<Voice> swapped = {scene.voices[1], scene.voices[0]};
        final_pass_open_harmony_3rds_2v_both(swapped, 2, pass);
        std::swap(swapped[0], swapped[1]);
        ASSERT_NE(direct, swapped) << "the two runs must differ for the case to show anything";

        ASSERT_TRUE(rerun_interval_final_pass(ctx, scene.voices, 2));
        EXPECT_EQ(scene.voices[0].id, "first") << c.name;
        EXPECT_EQ(scene.voices, c.exchanged ? swapped : direct) << c.name;
    }
}

TEST(IntervalReopen, RepeatBreakerBreaksLongRunsOnly) {
    struct Case {
        const char* name;
        List second;
        bool chords;
        // The exact indexes that must differ afterwards, in ascending order. With five 67s at
        // notes 0 to 4, changing 2 and 4 leaves 67 at 0, 1 and 3, so the long run is gone while
        // the opening pair may stay.
        std::vector<std::size_t> may_change;
    };
    const std::vector<Case> cases = {
        {"five repeats then a step: notes 2 and 4 only", {67, 67, 67, 67, 67, 62}, true, {2, 4}},
        {"a run of three: its third note only", {67, 67, 67, 65, 64, 62}, true, {2}},
        {"two equal notes: nothing", {67, 67, 65, 64, 65, 67}, true, {}},
        {"no chord slot: nothing", {67, 67, 67, 67, 67, 62}, false, {}},
    };
    for (const Case& c : cases) {
        Scene scene("simple-harmony-6ths", "above", {60, 60, 60, 60, 60, 60}, {{64, 64, 64, 64, 64, 64}, c.second});
        // A copy, so that emptying the records affects this call and not the Scene. Its pointers
        // still lead into the Scene's melody, scale and bounds.
        AdapterContext ctx = scene.ctx();
        if (!c.chords) ctx.records = std::vector<SlotRecord>{};
        sixths_above_repeat_breaker(scene.voices, 2, ctx);
        std::vector<std::size_t> changed;
        for (std::size_t j = 0; j < c.second.size(); ++j) {
            if (scene.voices[1].notes[j].pitch != c.second[j]) changed.push_back(j);
        }
        EXPECT_EQ(changed, c.may_change) << c.name;
        EXPECT_EQ(voices_to_pitch_lists(scene.voices)[0], List(6, 64)) << "the first voice is never touched";
        for (std::size_t j : changed) {
            const double x = scene.voices[1].notes[j].pitch;
            // Folds each distance into one octave, where 1 and 11 are the semitone clashes. For
            // example 71 is 11 from the melody's 60 and 65 is 1 from the first voice's 64, so both
            // fail, while 72 gives 0 and 8 and passes.
            const double to_melody = std::fmod(std::fabs(x - 60), 12.0), to_first = std::fmod(std::fabs(x - 64), 12.0);
            EXPECT_TRUE(to_melody != 1 && to_melody != 11 && to_first != 1 && to_first != 11) << c.name << " " << x;
            // The second voice must stay above the first, which holds 64 throughout.
            EXPECT_GT(x, 64) << c.name;
            // Compared with the previous note as it stands after the pass, so a replacement cannot
            // start a new repeat.
            EXPECT_NE(x, scene.voices[1].notes[j - 1].pitch) << c.name;
        }
    }
}

TEST(IntervalReopen, RepeatBreakerRunsOnlyForTwoSixthsVoicesAbove) {
    for (const char* style : {"simple-harmony-3rds", "simple-harmony-6ths"}) {
        for (const char* side : {"above", "below"}) {
            // Skips the one combination in which the breaker works, leaving three that must do
            // nothing. Their four repeated 67s are long enough to be broken if the style and side
            // were not checked.
            if (std::string(style) == "simple-harmony-6ths" && std::string(side) == "above") continue;
            Scene scene(style, side, {60, 60, 60, 60}, {{64, 64, 64, 64}, {67, 67, 67, 67}});
            const std::vector<Voice> before = scene.voices;
            sixths_above_repeat_breaker(scene.voices, 2, scene.ctx());
            EXPECT_EQ(scene.voices, before) << style << " " << side;
        }
    }
}

TEST(IntervalReopen, ErrorSlotsTakeErrorsOfTheGivenCodesOnce) {
    const std::vector<ExportValidationIssue> issues = {
        {"m", "role_drift", "error", 3, 0}, {"m", "harsh_local_sonority", "error", 1, 0},
        {"m", "role_drift", "warning", 2, 0}, {"m", "geometry_drift", "error", 0, 0},
        {"m", "interval_identity_drift", "error", 3, 0}};
    // Slot 3 comes first because its issue does, and its second error adds nothing. Slot 1 has a
    // code outside the list and slot 2 is a warning. The result follows the order of the issues,
    // not the slot numbers.
    EXPECT_EQ(error_slots_with_codes(issues, {"interval_identity_drift", "role_drift", "geometry_drift"}),
              (std::vector<std::size_t>{3, 0}));
    // Keeps the given order and drops the repeated 8, then adds 4 and 5; the 3 is already there
    // and is not added again.
    EXPECT_EQ(with_default_third_intervals({8, 3, 8}), (List{8, 3, 4, 5}));
}

TEST(IntervalReopen, SixthsRepairGuardsAndFlags) {
    // Two sixths voices below a C major melody; slot 1 is wrong (an octave and a unison class).
    const List line = {76, 77, 79};
    const Lines added = {{67, 65, 71}, {52, 53, 55}};
    const std::vector<ExportValidationIssue> flagged = {{"m", "role_drift", "error", 1, 1.0}};
    // Each entry fails one half of the test: the first has a repairable code but is a warning, the
    // second is an error with a code this repair does not take.
    const std::vector<ExportValidationIssue> warnings = {{"m", "role_drift", "warning", 1, 1.0},
                                                         {"m", "placement_violation", "error", 1, 1.0}};
    {
        Scene scene("simple-harmony-6ths", "above", line, added);
        EXPECT_FALSE(reopen_repair_sixths_2v_below(scene.ctx(), scene.voices, 2, flagged)) << "side above";
    }
    {
        Scene scene("simple-harmony-6ths", "below", line, added);
        const std::vector<Voice> before = scene.voices;
        EXPECT_FALSE(reopen_repair_sixths_2v_below(scene.ctx(), scene.voices, 2, warnings));
        EXPECT_EQ(scene.voices, before) << "warnings and other codes flag nothing";
    }
    {
        Scene scene("simple-harmony-6ths", "below", line, added);
        // Gives slot 1 the IV chord in place of the default "I", so the repair looks for tones
        // that suit F in the melody.
        scene.labels = {"I", "IV", "V"};
        ASSERT_TRUE(reopen_repair_sixths_2v_below(scene.ctx(), scene.voices, 2, flagged));
        {
            // Over F under IV: a minor sixth below, and the lower voice an octave under its pair.
            const double p0 = scene.voices[0].notes[1].pitch, p1 = scene.voices[1].notes[1].pitch;
            // The melody has 77 here, so 77 - 69 = 8 is the minor sixth and 69 - 57 = 12 the
            // octave between the voices; both notes are A, the third of the IV chord.
            EXPECT_EQ(p0, 69);
            EXPECT_EQ(p1, 57);
            EXPECT_EQ(scene.voices[0].notes[0].pitch, 67) << "only the flagged slot changes";
            EXPECT_EQ(scene.voices[0].notes[2].pitch, 71);
            // Run again, the slot's pitches are already the best pair: rewritten unchanged, and it counts.
            const std::vector<Voice> repaired = scene.voices;
            EXPECT_TRUE(reopen_repair_sixths_2v_below(scene.ctx(), scene.voices, 2, flagged));
            EXPECT_EQ(scene.voices, repaired);
        }
    }
}

TEST(IntervalReopen, ThirdsRepairGuardsAndSpacing) {
    const List line = {76, 77, 79, 77};
    // Flags each slot with a different error code, so a repair that reaches all four slots shows
    // that it accepts all four codes.
    const std::vector<ExportValidationIssue> flagged = {
        {"m", "role_drift", "error", 0, 0}, {"m", "wrong_chord_implication", "error", 1, 1},
        {"m", "geometry_drift", "error", 2, 2}, {"m", "interval_identity_drift", "error", 3, 3}};
    {
        Scene scene("simple-harmony-3rds", "above", line, {{79, 81, 83, 81}, {84, 84, 86, 84}});
        EXPECT_FALSE(reopen_repair_thirds_2v(scene.ctx(), scene.voices, 2, flagged)) << "placement above";
    }
    {
        Scene scene("simple-harmony-6ths", "below", line, {{73, 74, 76, 74}, {69, 69, 72, 69}});
        EXPECT_FALSE(reopen_repair_thirds_2v(scene.ctx(), scene.voices, 2, flagged)) << "another style";
    }
    // Placement "both" is not enough by itself: with both voices above the melody, or neither, the
    // repair declines.
    for (std::optional<double> above : {std::optional<double>(2.0), std::optional<double>(0.0)}) {
        Scene scene("simple-harmony-3rds", "both", line, {{79, 79, 79, 79}, {72, 72, 72, 72}});
        scene.above_count = above;
        EXPECT_FALSE(reopen_repair_thirds_2v(scene.ctx(), scene.voices, 2, flagged)) << "voices above " << *above;
    }
    {
        // Both sides: every rewritten slot keeps a third on one side, the upper voice over the
        // melody and the lower under it, and the two never within a major third nor a tritone apart.
        Scene scene("simple-harmony-3rds", "both", line, {{76, 77, 79, 77}, {60, 60, 60, 60}});
        EXPECT_TRUE(reopen_repair_thirds_2v(scene.ctx(), scene.voices, 2, flagged));
        for (std::size_t s = 0; s < line.size(); ++s) {
            const double u = scene.voices[0].notes[s].pitch, d = scene.voices[1].notes[s].pitch;
            EXPECT_GT(u, line[s]) << s;
            EXPECT_LT(d, line[s]) << s;
            // A third on one side is enough; the other voice may take a wider interval to satisfy
            // the spacing checks below.
            EXPECT_TRUE(u - line[s] == 3 || u - line[s] == 4 || line[s] - d == 3 || line[s] - d == 4) << s;
            EXPECT_GT(u - d, 4) << s;
            EXPECT_NE(u - d, 6) << s;
        }
    }
    {
        // Below: the stacked voices keep their spacing.
        Scene scene("simple-harmony-3rds", "below", line, {{76, 77, 79, 77}, {76, 77, 79, 77}});
        // The return value is not tested, because slots may be left alone here; the loop judges
        // each slot from its pitches.
        reopen_repair_thirds_2v(scene.ctx(), scene.voices, 2, flagged);
        for (std::size_t s = 0; s < line.size(); ++s) {
            // Both voices start on equal pitches, so a difference of 0 marks an untouched slot. A
            // positive bound on the rest also keeps voice 0 above voice 1.
            const double g = scene.voices[0].notes[s].pitch - scene.voices[1].notes[s].pitch;
            if (g == 0) continue;  // a slot left alone
            EXPECT_GT(g, 4) << s;
            EXPECT_NE(g, 6) << s;
        }
    }
}

// The reopen keeps a state only when it validates strictly better than the report handed in, and
// otherwise puts back every pitch it started from.
TEST(IntervalReopen, AdoptsOnlyAStrictlyBetterStateElseRestoresEveryPitch) {
    struct Case {
        const char* name;
        const char* style;
        const char* side;
        List melody;
        Lines voices;
    };
    const List climb = {72, 74, 76, 77, 79, 81, 83, 84, 86, 88, 89, 91};
    const List tune = {67, 69, 71, 72, 71, 69, 67, 65, 64, 62, 64, 67};
    // Each added voice repeats one pitch twelve times under or over a moving melody, which leaves
    // errors for the repairs to work on.
    const std::vector<Case> cases = {
        {"thirds, one voice above a climbing melody", "simple-harmony-3rds", "above", climb, {List(12, 60)}},
        {"thirds, one voice below", "simple-harmony-3rds", "below", tune, {List(12, 66)}},
        {"thirds, two voices below", "simple-harmony-3rds", "below", tune, {List(12, 66), List(12, 65)}},
        {"thirds, two voices around", "simple-harmony-3rds", "both", tune, {List(12, 66), List(12, 68)}},
        {"sixths, two voices below", "simple-harmony-6ths", "below", tune, {List(12, 66), List(12, 65)}},
        {"sixths, two voices above", "simple-harmony-6ths", "above", tune, {List(12, 80), List(12, 80)}},
        {"open thirds, two voices around", "open-harmony-3rds", "both", tune, {List(12, 70), List(12, 60)}},
    };
    for (const Case& c : cases) {
        Scene scene(c.style, c.side, c.melody, c.voices);
        const AdapterContext& ctx = scene.ctx();
        const std::vector<Voice> start = scene.voices;
        const std::optional<ExportValidationReport> report = validate(scene.voices, ctx);
        // Without errors in the starting state the reopen would have nothing to do and the checks
        // below would prove little, so such a row stops the test.
        ASSERT_TRUE(report && report->error_count > 0) << c.name;
        const auto answer = output_adapter_interval_family_export_validation_reopen(scene.voices, scene.voices.size(),
                                                                                    ctx, *report);
        ASSERT_TRUE(answer) << c.name;
        // Validates the voices afresh instead of trusting the returned report, which must describe
        // the voices as they were left.
        const auto after = validate(scene.voices, ctx);
        ASSERT_TRUE(after) << c.name;
        // Two outcomes are accepted: voices back at the start together with the original issues,
        // or changed voices with a strictly lower score. Changed voices with an equal score fail.
        if (scene.voices == start) {
            EXPECT_EQ(answer->issues, report->issues) << c.name;
        } else {
            EXPECT_LT(validation_score(*after), validation_score(*report)) << c.name;
            EXPECT_EQ(after->issues, answer->issues) << c.name;
        }
        EXPECT_LE(after->error_count, report->error_count) << c.name;

        // The same state handed in with a score nothing can beat: every pitch returns.
        Scene again(c.style, c.side, c.melody, c.voices);
        ExportValidationReport unbeatable = *report;
        unbeatable.error_count = 0;
        unbeatable.warning_count = 0;
        output_adapter_interval_family_export_validation_reopen(again.voices, again.voices.size(), again.ctx(),
                                                                unbeatable);
        EXPECT_EQ(again.voices, start) << c.name;
    }
}

TEST(IntervalReopen, AReportWithoutErrorsChangesNothing) {
    // The voice lies at 60 although its placement is above a melody of 72 to 76, so there is
    // something a repair could move; the report alone, with warnings and no errors, must hold it
    // back.
    Scene scene("simple-harmony-3rds", "above", {72, 74, 76}, {{60, 60, 60}});
    const std::vector<Voice> before = scene.voices;
    const ExportValidationReport clean = failing_report(0, 3);
    const auto answer = output_adapter_interval_family_export_validation_reopen(scene.voices, 1, scene.ctx(), clean);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->issues, clean.issues);
    EXPECT_EQ(scene.voices, before);
}

}  // namespace
