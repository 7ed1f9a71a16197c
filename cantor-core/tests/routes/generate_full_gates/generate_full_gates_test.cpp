// Which late passes of generate_full run, and whether tier 1 settles the skeleton's ending, seen
// from outside: every switch runs in a process of its own (see generate_full_gates.cmake), because
// switches are read once per process. A baseline process with no switch set writes its answers
// first; a switched process generates the same requests and compares. Where the pass's gate holds
// the switch must change some note; where the gate is closed (style, voice count, placement, empty
// melody, no final chord plan), or where the style-rules guard writes what the pass would, the answer
// must stay the same, byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/routes/generate_full.hpp"
#include "engine/routes/tier1_orchestrator.hpp"
#include "engine/records/generation_results.hpp"
#include "engine/records/record_json.hpp"
#include "support/generation_requests.hpp"

namespace cantor::engine {
namespace {

struct GateRequest {
    std::string id;
    std::string style;
    double voices;
    std::optional<std::string> placement;
    std::vector<double> melody;
    std::optional<std::string> pace = std::nullopt;
    std::optional<double> above = std::nullopt;
    std::string skeletonMode = "melody-aligned";
    std::string durationMode = "normal";
};

std::vector<double> sample() { return testing::sample_melody_pitches(); }
std::vector<double> high() { return {76, 77, 79, 81, 79, 77, 76, 74, 72, 74, 76, 77, 79, 76, 74, 72}; }
std::vector<double> low() {
    std::vector<double> pitches = sample();
    for (double& p : pitches) p -= 7.0;
    return pitches;
}
std::vector<double> lower() {
    std::vector<double> pitches = sample();
    for (double& p : pitches) p -= 14.0;
    return pitches;
}
std::vector<double> top() {
    std::vector<double> pitches = sample();
    for (double& p : pitches) p += 24.0;
    return pitches;
}
// The sample melody an octave and a half lower, where three voices below are crowded near the floor.
std::vector<double> lowest() {
    std::vector<double> pitches = sample();
    for (double& p : pitches) p -= 18.0;
    return pitches;
}
// Two octaves lower, where the three voices below lie close in the bass's register.
std::vector<double> two_octaves_down() {
    std::vector<double> pitches = sample();
    for (double& p : pitches) p -= 24.0;
    return pitches;
}
// Ends on a tone the held last chord lacks, so the planner keeps a final chord plan.
std::vector<double> open_ending() { return {77, 72, 62, 69, 62, 71, 64, 60, 67, 71, 71, 62}; }
// Ends on C, which the melody-aligned planner harmonises with IV.
std::vector<double> plagal_ending() { return {60, 62, 64, 65, 67, 69, 67, 65, 64, 62, 64, 65, 69, 67, 65, 72}; }

const std::vector<GateRequest>& gate_requests() {
    static const std::vector<GateRequest> requests = {
        {"triads_1_both", "basic-triads", 1, "both", sample()},
        {"triads_1_both_high", "basic-triads", 1, "both", high()},
        {"triads_2_above", "basic-triads", 2, "above", sample()},
        {"triads_2_above_high", "basic-triads", 2, "above", high()},
        {"triads_2_above_low", "basic-triads", 2, "above", low()},
        {"triads_2_both", "basic-triads", 2, "both", sample()},
        {"triads_3_both_two_above", "basic-triads", 3, "both", sample(), std::nullopt, 2.0},
        {"triads_2_below_high", "basic-triads", 2, "below", high()},
        {"triads_3_below_low", "basic-triads", 3, "below", low()},
        {"triads_3_below_lowest", "basic-triads", 3, "below", lowest()},
        {"triads_3_below_two_octaves_down", "basic-triads", 3, "below", two_octaves_down()},
        {"triads_3_above_high", "basic-triads", 3, "above", high()},
        {"triads_3_below_lower", "basic-triads", 3, "below", lower()},
        {"triads_3_unplaced_low", "basic-triads", 3, std::nullopt, low()},
        {"triads_empty", "basic-triads", 2, "both", {}},
        {"triads_held_ending", "basic-triads", 2, "below", open_ending(), "held"},
        {"triads_busy_ending", "basic-triads", 2, "below", open_ending()},
        {"triads_held_ending_phrase_planner", "basic-triads", 2, "below", open_ending(), "held", std::nullopt,
         "rhythmic"},
        {"pedal_held_ending", "pedal-bass", 2, "below", open_ending(), "held"},
        {"pedal_3_below_low", "pedal-bass", 3, "below", low()},
        {"pedal_2_below_legato", "pedal-bass", 2, "below", sample(), std::nullopt, std::nullopt, "melody-aligned",
         "legato"},
        {"close_2_below", "close-harmony", 2, "below", sample()},
        {"close_2_above", "close-harmony", 2, "above", sample()},
        {"close_2_both", "close-harmony", 2, "both", sample()},
        {"gospel_2_below", "gospel-voicings", 2, "below", sample()},
        {"quartal_2_below", "quartal-voicings", 2, "below", sample()},
        {"thirds_1_below", "simple-harmony-3rds", 1, "below", sample()},
        {"thirds_2_both", "simple-harmony-3rds", 2, "both", sample()},
        {"thirds_1_unplaced", "simple-harmony-3rds", 1, std::nullopt, sample()},
        {"sixths_1_above", "simple-harmony-6ths", 1, "above", sample()},
        {"sixths_1_above_top", "simple-harmony-6ths", 1, "above", top()},
        {"sixths_1_both", "simple-harmony-6ths", 1, "both", sample()},
        {"fifths_1_below", "simple-harmony-octaves-fifths", 1, "below", sample()},
        {"open_thirds_1_below", "open-harmony-3rds", 1, "below", sample()},
        {"triads_plagal_ending", "basic-triads", 2, "below", plagal_ending()},
        {"pedal_plagal_ending", "pedal-bass", 1, "below", plagal_ending()},
    };
    return requests;
}

// `covered`: the gate holds and the pass acts, but the style-rules guard, which keeps the voices under a
// melody below F3 on tones of the planned chord and off a semitone from it, writes the same notes without it.
// `same`: the switch changes how the answer is reached, never the answer.
enum class Expect { runs, skipped, covered, same };

struct GateRow {
    const char* switchName;
    Expect expect;
    std::vector<std::string> requests;
};

// Per switch: requests where the pass's gate holds and the pass visibly acts, requests where
// one of its conditions fails although the pass would change them if it ran, and requests where the
// pass acts but a later stage writes the same answer without it.
const std::vector<GateRow>& gate_rows() {
    using enum Expect;
    static const std::vector<GateRow> rows = {
        {"CW_NO_MELODY_TRANSPARENCY", runs, {"triads_2_above", "triads_3_both_two_above"}},
        {"CW_NO_MELODY_TRANSPARENCY", skipped, {"close_2_above"}},
        {"CW_NO_CONTOUR_REVOICE", runs, {"triads_3_below_lowest"}},
        {"CW_NO_CONTOUR_REVOICE", skipped, {"triads_1_both_high", "close_2_above"}},
        // Over the high melody every lift would pass the voice above; over the low one some stay under it.
        {"CW_NO_CROWDING", runs, {"triads_2_above_low"}},
        {"CW_NO_CROWDING", skipped, {"close_2_above"}},
        {"CW_NO_CROWDING_LONE_SKIP", runs, {"triads_2_both"}},
        {"CW_NO_CROWDING_LONE_SKIP", skipped, {"triads_1_both", "close_2_both"}},
        // Over the sample melody two voices above lose nothing without it: the style-rules guard fills
        // the same hollow chords at the end.
        {"CW_NO_CHORD_COVERAGE", runs, {"triads_2_above_high", "triads_2_below_high"}},
        {"CW_NO_CHORD_COVERAGE", skipped, {"close_2_below", "gospel_2_below"}},
        {"CW_NO_ROOT_BASS", runs, {"triads_2_both", "triads_3_below_lowest"}},
        {"CW_NO_ROOT_BASS", skipped, {"gospel_2_below"}},
        {"CW_PEAK_YIELD", runs, {"triads_2_both"}},
        {"CW_PEAK_YIELD", skipped, {"triads_1_both", "triads_2_above", "triads_3_below_lower", "close_2_both"}},
        {"CW_NO_BASS_GUARD", runs, {"gospel_2_below"}},
        {"CW_NO_BASS_GUARD", skipped, {"quartal_2_below", "pedal_held_ending"}},
        // Without the pass the lowest voice takes F2 under the melody's E flat 3, off the planned G major:
        // the guard puts it back on G2 and takes the top voice off the octaves that would follow.
        {"CW_NO_BASS_GUARD", covered, {"triads_3_below_lower"}},
        {"CW_NO_LIL_RESPREAD", runs, {"triads_3_below_two_octaves_down"}},
        {"CW_NO_LIL_RESPREAD", skipped, {"triads_3_unplaced_low", "pedal_3_below_low"}},
        // Without the pass an upper voice keeps C4, a major seventh over the melody's C sharp 3: the guard
        // writes the respread's pitches.
        {"CW_NO_LIL_RESPREAD", covered, {"triads_3_below_lowest"}},
        // Ending on C6, the voice above may only move up to the ceiling of the voices above.
        {"CW_NO_INTERVAL_ENDING_HOME", runs, {"thirds_1_below", "sixths_1_above", "sixths_1_above_top"}},
        {"CW_NO_INTERVAL_ENDING_HOME", skipped,
         {"thirds_2_both", "thirds_1_unplaced", "sixths_1_both", "fifths_1_below", "open_thirds_1_below"}},
        // The planner keeps a final chord plan only for a held or moderate pace in the chord styles.
        {"CW_NO_FINAL_NOTE_CHORD", runs, {"triads_held_ending"}},
        // Legato notes overlap their repeats, which the trimming shortens.
        {"CW_NO_LEGATO_REPEAT_TRIM", runs, {"pedal_2_below_legato"}},
        {"CW_NO_FINAL_NOTE_CHORD", skipped,
         {"triads_busy_ending", "triads_held_ending_phrase_planner", "pedal_held_ending", "triads_empty"}},
        // The tier-1 stage settles the skeleton's ending under a final tonic, except under the drone.
        {"CW_NO_ENDING_RESOLVE", runs, {"triads_plagal_ending"}},
        {"CW_NO_ENDING_RESOLVE", skipped, {"pedal_plagal_ending"}},
        // The style-rules guard reads everything afresh rather than keep what it read until the texture
        // changes: where it mends most (low melodies, voices on both sides) the answers stay the same.
        {"CW_NO_GUARD_READS", same,
         {"triads_3_below_lowest", "triads_3_below_two_octaves_down", "triads_3_below_lower", "pedal_3_below_low",
          "close_2_both", "thirds_2_both", "gospel_2_below", "quartal_2_below"}},
    };
    return rows;
}

PlanPipelineRequest build(const GateRequest& g) {
    PlanPipelineRequest request = testing::style_request(g.style, g.voices, g.melody, g.placement, 42.0);
    request.input.harmonicPace = g.pace;
    request.input.aboveVoiceCount = g.above;
    request.input.skeletonMode = g.skeletonMode;
    request.input.durationMode = g.durationMode;
    return request;
}

const GateRequest& find_request(const std::string& id) {
    for (const auto& g : gate_requests()) {
        if (g.id == id) return g;
    }
    throw std::runtime_error("no gate request " + id);
}

std::string answer_text(const GateRequest& g) {
    auto answer = generate_full(build(g));
    if (!answer) return "error: " + answer.error();
    return generate_response_to_json(*answer);
}

std::filesystem::path answer_path(const std::string& id) {
    return std::filesystem::path(LUMIVOX_GATE_ANSWERS) / (id + ".json");
}

// Added-voice notes whose pitch or length differs; nothing when the voices' shapes differ.
std::optional<int> changed_notes(const std::string& before, const std::string& after) {
    const auto a = parse_json_value(before);
    const auto b = parse_json_value(after);
    if (!a || !b) return std::nullopt;
    const Json& va = a->at("output").at("voices");
    const Json& vb = b->at("output").at("voices");
    if (va.size() != vb.size()) return std::nullopt;
    int changed = 0;
    for (std::size_t v = 0; v < va.size(); ++v) {
        const Json& na = va[v].at("notes");
        const Json& nb = vb[v].at("notes");
        if (na.size() != nb.size()) return std::nullopt;
        for (std::size_t k = 0; k < na.size(); ++k) {
            if (na[k].at("pitch") != nb[k].at("pitch") || na[k].at("duration") != nb[k].at("duration")) ++changed;
        }
    }
    return changed;
}

TEST(GateBaseline, WritesTheAnswersWithNoSwitchSet) {
    std::filesystem::create_directories(LUMIVOX_GATE_ANSWERS);
    for (const auto& g : gate_requests()) {
        const std::string text = answer_text(g);
        ASSERT_EQ(text.rfind("error: ", 0), std::string::npos) << g.id << ": " << text;
        std::ofstream(answer_path(g.id), std::ios::binary | std::ios::trunc) << text;
    }
}

// The switches of the rows that this process's environment names; a switch counts as set only
// when its value is exactly "1", so a process with other values expects no change anywhere.
TEST(GateSwitch, ChangesExactlyTheRequestsWhoseGateHolds) {
    std::map<std::string, bool> present;
    for (const auto& row : gate_rows()) {
        if (const char* value = std::getenv(row.switchName)) present[row.switchName] = std::string(value) == "1";
    }
    ASSERT_FALSE(present.empty()) << "no switch of the gate table is set in this process";
    for (const auto& row : gate_rows()) {
        const auto it = present.find(row.switchName);
        if (it == present.end()) continue;
        const bool expectChange = it->second && row.expect == Expect::runs;
        for (const auto& id : row.requests) {
            std::ifstream file(answer_path(id), std::ios::binary);
            ASSERT_TRUE(file) << answer_path(id) << " is missing: the baseline entry writes it";
            std::stringstream baseline;
            baseline << file.rdbuf();
            const std::string switched = answer_text(find_request(id));
            if (expectChange) {
                const auto changed = changed_notes(baseline.str(), switched);
                ASSERT_TRUE(changed.has_value()) << row.switchName << " " << id << ": the voices' shape changed";
                EXPECT_GT(*changed, 0) << row.switchName << " should change " << id;
            } else {
                EXPECT_EQ(switched, baseline.str()) << row.switchName << " should leave " << id << " alone";
            }
        }
    }
}

// In every switched process: the chord under the final C is the planner's IV only where the ending
// switch is exactly "1"; everywhere else the tier-1 stage has made it I.
TEST(GateSwitch, TheEndingSwitchKeepsThePlannersChordUnderTheFinalTonic) {
    const char* value = std::getenv("CW_NO_ENDING_RESOLVE");
    const bool off = value && std::string(value) == "1";
    const PlanPipelineRequest request = build(find_request("triads_plagal_ending"));
    const auto tier1 = tier1_orchestrator(request.input, {}, request.phrases, request.phraseDetection, false);
    ASSERT_TRUE(tier1) << tier1.error();
    std::string last;
    for (const ChordState& s : tier1->skeleton.skeleton) {
        if (s.position <= request.input.melodyNotes.back().start + 1e-6) last = s.chord;
    }
    EXPECT_EQ(last, off ? "IV" : "I");
}

}  // namespace
}  // namespace cantor::engine
