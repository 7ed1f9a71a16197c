/*
 * Runs the interval styles from request to final voices. The first test sends several layouts
 * through the shared style fixture and adds its own check of side, window and interval for single
 * voices. The second builds the adapter chain's input by hand, so that it can put a recording
 * function in place of the reopen step. That function calls the real step, notes the validation
 * before and after it, and leaves its records in a global list for the test to read.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/interval_families/output_adapter_interval_family_export_validation_reopen.hpp"
#include "engine/chain_driver/adapter_chain_driver.hpp"
#include "engine/chain_driver/adapter_chain_operations.hpp"
#include "engine/routes/generate_full.hpp"
#include "engine/routes/route_pipelines.hpp"
#include "engine/theory/chord_function_library.hpp"
#include "support/style_fixture.hpp"
#include "support/voice_fixtures.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;

// The interval layouts on the fixture melodies: a single voice keeps strictly to its side inside
// its window (from the crossing floor 40 to 100 for thirds) and moves mostly in thirds or sixths
// from the melody; every layout passes the fixture's own checks (register, times, same seed same
// answer).
TEST(IntervalFamiliesOnTheChain, DemonstrationLayouts) {
    // known lists findings that are accepted for a layout. They are compared as whole texts, so
    // the same finding with another count is reported as a failure.
    struct Case {
        StyleCase style;
        std::vector<std::string> known;
    };
    const std::vector<Case> cases = {
        {{"simple-harmony-3rds", 1, "above", std::nullopt}, {}},
        {{"simple-harmony-3rds", 1, "below", std::nullopt}, {}},
        {{"simple-harmony-3rds", 2, "above", std::nullopt}, {}},
        {{"simple-harmony-3rds", 2, "below", std::nullopt}, {}},
        {{"simple-harmony-3rds", 2, "both", std::nullopt},
         {"major high, voice 0: 1 of 16 notes on the wrong side (above)"}},
        {{"simple-harmony-6ths", 1, "above", std::nullopt}, {}},
        {{"simple-harmony-6ths", 2, "above", std::nullopt}, {}},
    };
    for (const Case& c : cases) {
        const FixtureFindings found = run_style_fixture(
            c.style,
            [](const StyleCase& style, const FixtureMelody& tune,
               const GenerateFullResponse& a) -> std::optional<std::string> {
                // Layouts with two voices get no further check here and rely on those built into
                // the fixture.
                if (style.voices != 1) return std::nullopt;
                const bool thirds = style.style == "simple-harmony-3rds";
                std::size_t at_interval = 0, total = 0;
                for (const Note& n : a.output.voices.at(0).notes) {
                    for (const Note& m : tune.notes) {
                        // Notes are paired only when their starts are exactly equal. A harmony
                        // note that begins between melody notes is neither checked nor counted in
                        // total.
                        if (m.start != n.start) continue;
                        // The difference is taken so that it is positive on the requested side for
                        // "above" and "below" alike. A unison gives 0 and is a fault too.
                        const double d = style.side == "above" ? n.pitch - m.pitch : m.pitch - n.pitch;
                        if (d <= 0) return "off its side at " + std::to_string(n.start);
                        if (n.pitch < 40 || (thirds && n.pitch > 100))
                            return "outside its window at " + std::to_string(n.start);
                        // Octaves are folded away, so a tenth counts as a third: 16 becomes 4. The
                        // value is positive at this point, which keeps the remainder from going
                        // negative.
                        const double r = std::fmod(d, 12.0);
                        ++total;
                        if (thirds ? (r == 3 || r == 4) : (r == 8 || r == 9)) ++at_interval;
                    }
                }
                // Doubling the count avoids a rounded division: 8 of 16 passes and 7 of 16 fails.
                // With no pairs at all the test is 0 < 0, so nothing is reported.
                if (2 * at_interval < total) return "fewer than half the notes at the family's interval";
                return std::nullopt;
            });
        // A known finding that no longer turns up is not an error; only findings outside the list
        // fail the test.
        for (const std::string& fault : found.faults) {
            if (std::find(c.known.begin(), c.known.end(), fault) == c.known.end())
                ADD_FAILURE() << c.style.style << " " << c.style.voices << "v " << c.style.side << ": " << fault;
        }
    }
}

// What the chain hands the reopen step and what it leaves.
struct ReopenRecord {
    // The handed values describe the report the step was given, the left values a new validation
    // of the voices after it. If that validation gives no report, the left values stay at 0.
    std::size_t handed_errors = 0;
    double handed_score = 0;
    double left_score = 0;
    std::size_t left_errors = 0;
    bool changed = false;
};
// The recorder is installed by address and has no object of its own to write to, so its records go
// here. The list has to be cleared before each recorded run.
std::vector<ReopenRecord> g_reopens;

std::optional<ExportValidationReport> recording_reopen(std::vector<Voice>& voices, std::size_t count,
                                                       const AdapterContext& context,
                                                       const ExportValidationReport& report) {
    // The step works on the voices in place, so the copy must be taken before the call for the
    // comparison to mean anything.
    const std::vector<Voice> before = voices;
    auto answer = output_adapter_interval_family_export_validation_reopen(voices, count, context, report);
    ReopenRecord r;
    r.handed_errors = report.error_count;
    r.handed_score = interval_reopen::validation_score(report);
    // The voices are validated again here instead of relying on the step's own answer, which is
    // passed on unchanged so that the chain goes on as usual.
    if (const auto left = interval_reopen::validate(voices, context)) {
        r.left_score = interval_reopen::validation_score(*left);
        r.left_errors = left->error_count;
    }
    r.changed = voices != before;
    g_reopens.push_back(r);
    return answer;
}

// The chain's run for a request, with the reopen step given.
AdapterRunOutput chain_run(const PlanPipelineRequest& request, AdapterOperations ops) {
    const auto planned = plan_pipeline(request);
    EXPECT_TRUE(planned);
    const PipelineResponse& pipeline = *planned;
    const GenerationOutput& arrangement = pipeline.tier3Output;
    AdapterRunInput in;
    in.route_output.quality_score = arrangement.qualityScore.overallScore;
    in.route_output.voicing_mode = arrangement.metadata.openThirdsOrientation;
    in.voices = arrangement.voices;
    for (const auto& chord : arrangement.chordStates) {
        // The chord's numeral is turned into pitch classes on the request's tonic; position and
        // inversion are carried over as planned.
        in.chord_slots.push_back(ChordSlot{chord.chord, numeral_pitch_classes(chord.chord, request.input.tonic),
                                           chord.position, chord.inversion});
    }
    in.tonic = request.input.tonic;
    // The count that the plan settled on comes first, and the request's count is used only when
    // the plan has none.
    in.above_voice_count = pipeline.softRedistribution.aboveVoiceCount ? pipeline.softRedistribution.aboveVoiceCount
                                                                       : request.input.aboveVoiceCount;
    in.melody = request.input.melodyNotes;
    in.side = pipeline.softRedistribution.placement;
    in.placement_hint = request.input.placement;
    in.scale_pitch_classes = request.input.scalePitchClasses;
    // The names cross over here: style_id takes the request's preset, while style takes its
    // styleId.
    in.style_id = request.input.preset;
    in.style = request.input.styleId;
    // This must follow the assignment of in.side above. When there is no side, parse_side receives
    // a null pointer.
    in.side_kind = parse_side(in.side ? &*in.side : nullptr);
    in.placement_kind = request.input.side;
    in.spacing = "normal";
    in.closeness = "normal";
    return run_adapter_chain(in, ops);
}

// A climbing melody leaves the voice above no third under its ceiling at the top: the chain's
// validation flags the answer, and the reopen step hands back a result with no more errors than
// it was given, changed only when it validates strictly better. (The chain's later interval
// stages reach the same final voices here, so the answer itself matches a chain without it.)
TEST(IntervalFamiliesOnTheChain, AFlaggedThirdsAnswerIsReopened) {
    FixtureMelody climb;
    climb.name = "climb";
    // The line climbs to 98, where even a minor third above would be 101, past the thirds window's
    // upper limit of 100.
    const std::vector<double> line = {72, 74, 76, 77, 79, 81, 83, 84, 86, 88, 89, 91, 93, 95, 96, 98};
    for (std::size_t i = 0; i < line.size(); ++i) climb.notes.push_back(note(line[i], static_cast<double>(i)));
    for (const StyleCase& style : {StyleCase{"simple-harmony-3rds", 1, "above", std::nullopt},
                                  StyleCase{"simple-harmony-3rds", 2, "both", std::nullopt},
                                  StyleCase{"simple-harmony-3rds", 2, "below", std::nullopt}}) {
        const PlanPipelineRequest request = fixture_request(style, climb);
        AdapterOperations recording = engine_adapter_operations();
        // Only this one operation is replaced; the rest of the table is the engine's own.
        recording.output_adapter_interval_family_export_validation_reopen = &recording_reopen;
        g_reopens.clear();
        const AdapterRunOutput reopened = chain_run(request, recording);
        const std::vector<ReopenRecord> records = g_reopens;
        ASSERT_FALSE(records.empty()) << style.voices << "v " << style.side;
        bool flagged = false, changed = false;
        // One run can reach the reopen step more than once. It is enough that some call was handed
        // errors and some call changed the voices, but the limit on errors applies to each record.
        for (const ReopenRecord& r : records) {
            flagged = flagged || r.handed_errors > 0;
            changed = changed || r.changed;
            EXPECT_LE(r.left_errors, r.handed_errors) << style.voices << "v " << style.side;
            // A lower score is better. The strict comparison is made only for changed voices,
            // since an untouched result may simply keep its score.
            if (r.changed) {
                EXPECT_LT(r.left_score, r.handed_score) << style.voices << "v " << style.side;
            }
        }
        EXPECT_TRUE(flagged) << style.voices << "v " << style.side << ": the first answer should fail validation";
        EXPECT_TRUE(changed) << style.voices << "v " << style.side << ": the reopen should find a better state";
        // The second run uses the table without the recorder, so equal voices also show that
        // recording did not affect the result.
        EXPECT_EQ(chain_run(request, engine_adapter_operations()).voices, reopened.voices) << "same seed, same voices";
    }
}

}  // namespace
