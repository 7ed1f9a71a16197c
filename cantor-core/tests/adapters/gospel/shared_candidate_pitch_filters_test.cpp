/*
 * Runs the shared pitch filters through one table and checks a small collector of incoming pitches
 * separately. A filter removes the candidates that fail its test from the list it is given, so
 * each row pairs an input list with what should be left. The rows concentrate on missing sets,
 * switched flags and values that sit exactly on a limit.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/gospel/shared_candidate_pitch_filters.hpp"

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

// The filter is a plain function pointer so that filters with different parameters fit one table.
// Only lambdas without captures convert to it, which is why the arguments are written inside each
// lambda.
struct Case {
    std::string name;
    void (*filter)(List&);
    List input;
    List expected;
};

TEST(SharedCandidatePitchFilters, KeepWhatEachTestPasses) {
    // NaN may stand in an input but not in an expected list, since the comparison could then never
    // succeed. Limits set by y are strict: 60 itself is dropped when y is 60.
    const std::vector<Case> cases = {
        {"in range, flag on without a list: nothing",
         [](List& l) { filter_chord_tones_in_range(l, 40, 80, true, std::nullopt); }, {50, 60}, {}},
        {"in range, flag off: every value in range",
         [](List& l) { filter_chord_tones_in_range(l, 40, 80, false, List{}); }, {30, 50, 61, 90}, {50, 61}},
        {"in range, flag on with a list", [](List& l) { filter_chord_tones_in_range(l, 40, 80, true, List{0, 4}); },
         {48, 50, 52, std::nan("")}, {48, 52}},
        {"off the melody, side flag on: both sides of y but never y or the excluded pitch",
         [](List& l) { filter_off_melody_side_chord_tones(l, 40, 80, 55, true, 60, false, std::nullopt); },
         {55, 58, 60, 62}, {58, 62}},
        {"off the melody, side flag off: above y only",
         [](List& l) { filter_off_melody_side_chord_tones(l, 40, 80, 55, false, 60, false, std::nullopt); },
         {55, 58, 60, 62}, {62}},
        {"below in two sets: the required and the optional set",
         [](List& l) { filter_below_in_two_sets(l, 40, 80, 60, List{0, 4, 7}, List{4, 7}); }, {48, 52, 55, 64}, {52, 55}},
        {"below in two sets: no optional set passes all", [](List& l) {
             filter_below_in_two_sets(l, 40, 80, 60, List{0, 4, 7}, std::nullopt);
         }, {48, 50, 52}, {48, 52}},
        {"below with an optional chord: none keeps the whole range below y",
         [](List& l) { filter_below_optional_chord(l, 40, 80, 60, std::nullopt); }, {39, 41, 59, 60}, {41, 59}},
    };
    for (const auto& c : cases) {
        // The table is const and the filter edits its argument, so it works on a copy.
        List list = c.input;
        c.filter(list);
        EXPECT_EQ(list, c.expected) << c.name;
    }
}

TEST(SharedCandidatePitchFilters, EighthWordsAreTheIncomingPitches) {
    // A type local to this test is enough for the collector, which needs only a member called
    // incoming_pitch; other is there to show that further fields are ignored.
    struct Plan {
        double incoming_pitch;
        double other;
    };
    // The result keeps the order of the plans; sorting would put 62 first.
    EXPECT_EQ(collect_eighth_words(std::vector<Plan>{{64, 1}, {62, 2}}), List({64, 62}));
    EXPECT_TRUE(collect_eighth_words(std::vector<Plan>{}).empty());
}

}  // namespace
