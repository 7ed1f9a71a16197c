/*
 * Tests the search for the best single line through a list of candidate pitches per event. A
 * path's total is the sum of node scores, supplied by the test, and move scores, which depend on
 * the step size, the melody's motion and the notes before. Because the node score is 0 unless a
 * case sets it, the expected totals are written as sums of the move scores alone. A search without
 * a usable path gives an empty result, whereas broken input throws.
 */
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/counterpoint/counterpoint_single_voice_path_solver.hpp"
#include "engine/base/engine_error.hpp"

namespace {

using namespace cantor::engine;

const double kNan = std::numeric_limits<double>::quiet_NaN();

struct Case {
    const char* name;
    std::vector<std::vector<double>> candidates;
    std::vector<double> melody;
    std::vector<Side> sides;                  // one per event; below for every event when empty
    std::map<std::pair<double, std::size_t>, double> node;  // (pitch, event) -> score, 0 when absent
    std::optional<SingleVoicePath> expected;
};

// Turns a table row into the two callbacks the solver takes; they refer to the case, which
// outlives the call. The final -22 is the charge for a second repeat in a row.
std::optional<SingleVoicePath> solve(const Case& c) {
    const PathNodeScore node = [&c](double pitch, std::size_t i) {
        const auto it = c.node.find({pitch, i});
        return it == c.node.end() ? 0.0 : it->second;
    };
    // at() throws when a case lists fewer sides than events, so a badly written row can't go
    // unnoticed.
    const PathSideRule side = [&c](std::size_t i) { return c.sides.empty() ? Side::Below : c.sides.at(i); };
    return solve_single_voice_path(c.candidates, node, side, c.melody, -22);
}

TEST(CounterpointSingleVoicePathSolver, ScoresAndChoices) {
    const std::vector<double> still{72, 72, 72};  // oblique motion earns +18 per move
    // A step of up to 2 earns 14, so over a held melody it brings 14 + 18 = 32; going on in the
    // same direction adds 12, hence 44. Holding a pitch under a held melody costs 30 + 25 = 55. In
    // the case with separate repeat states, 60,60 leads at event 1 with 100 - 55 = 45 against 32
    // for 62,60. Its next move then costs 55 + 22 + 26 = 103 and ends at -58, while the other ends
    // at 32 - 55 = -23. Keeping one state per pitch would lose that winner.
    const std::vector<Case> cases = {
        {"one event: best node score, first on a tie", {{60, 62, 64}}, {72}, {}, {{{60, 0}, 1}, {{62, 0}, 5}, {{64, 0}, 5}},
         SingleVoicePath{{62}, 5}},
        {"no events", {}, {}, {}, {}, std::nullopt},
        {"an event without candidates", {{60}, {}}, still, {}, {}, std::nullopt},
        {"every move leaps too far", {{30}, {60, 62}}, still, {}, {}, std::nullopt},
        // -30 per held move, -22 for the second repeat only, -26 for returning to the pitch before last;
        // a moving melody over a held pitch adds nothing.
        {"held over three events", {{60}, {60}, {60}}, {72, 74, 76}, {}, {}, SingleVoicePath{{60, 60, 60}, -108}},
        {"held under a held melody", {{60}, {60}, {60}}, still, {}, {}, SingleVoicePath{{60, 60, 60}, -158}},
        {"steps of 2 in one direction", {{60}, {62}, {64}}, still, {}, {}, SingleVoicePath{{60, 62, 64}, 32 + 44}},
        {"a leap of 5 costs 24 and breaks the contour", {{60}, {62}, {67}}, still, {}, {},
         SingleVoicePath{{60, 62, 67}, 32 - 24 + 18}},
        {"stepping back to the pitch before last", {{60}, {62}, {60}}, still, {}, {},
         SingleVoicePath{{60, 62, 60}, 32 + 14 - 26 + 18}},
        {"a leap of 8 is over the limit on one side", {{60}, {68}}, still, {}, {}, std::nullopt},
        {"a side change allows 9 without penalty", {{60}, {68}}, still, {Side::Below, Side::Above}, {},
         SingleVoicePath{{60, 68}, 18}},
        {"the side change limit is 9", {{60}, {70}}, still, {Side::Below, Side::Above}, {}, std::nullopt},
        {"contrary motion", {{60}, {62}}, {69, 67}, {}, {}, SingleVoicePath{{60, 62}, 14 + 6}},
        {"similar motion", {{60}, {62}}, {70, 71}, {}, {}, SingleVoicePath{{60, 62}, 14 - 20}},
        {"similar motion into a fifth", {{60}, {62}}, {68, 69}, {}, {}, SingleVoicePath{{60, 62}, 14 - 20 - 38}},
        {"similar motion from a fifth into a fifth", {{60}, {62}}, {67, 69}, {}, {},
         SingleVoicePath{{60, 62}, 14 - 20 - 38 - 34}},
        {"from a fifth into a fifth: under both the lower pitch counts up", {{53}, {55}}, {60, 62},
         {Side::Both, Side::Both}, {}, SingleVoicePath{{53, 55}, 14 - 20 - 38 - 34}},
        {"the same line under above reads fourths", {{53}, {55}}, {60, 62}, {Side::Above, Side::Above}, {},
         SingleVoicePath{{53, 55}, 14 - 20}},
        {"a pitch held against a moving melody", {{60}, {60}}, {69, 71}, {}, {}, SingleVoicePath{{60, 60}, -30}},
        {"the best sum beats the best first node", {{60, 67}, {61}}, still, {}, {{{67, 0}, 10}},
         SingleVoicePath{{60, 61}, 32}},
        // 60,60 keeps the repeat flag and pays -22 next; the state reached from 62 does not, and wins.
        {"repeat states are kept apart", {{60, 62}, {60}, {60}}, still, {}, {{{60, 0}, 100}},
         SingleVoicePath{{62, 60, 60}, 32 - 55}},
        {"equal totals keep the first state", {{60, 64}, {62}}, still, {}, {}, SingleVoicePath{{60, 62}, 32}},
        {"equal final states: the first", {{62}, {61, 63}}, still, {}, {}, SingleVoicePath{{62, 61}, 32}},
        {"a node score that is not a number loses to any real path", {{60, 62}, {61}}, still, {}, {{{60, 0}, kNan}},
         SingleVoicePath{{62, 61}, 32}},
        {"only unusable node scores", {{60}, {61}}, still, {}, {{{61, 1}, kNan}}, std::nullopt},
    };
    // Pitches and totals are whole numbers that a double adds without rounding, so exact equality
    // is a fair test.
    for (const auto& c : cases) EXPECT_EQ(solve(c), c.expected) << c.name;
}

// These rows differ from the empty results above: there the input is sound but no path exists,
// here a number the scoring needs is absent or not finite. The expected column stays empty because
// the exception is the whole outcome.
TEST(CounterpointSingleVoicePathSolver, BrokenInputsEndTheRequest) {
    const std::vector<Case> cases = {
        {"a melody pitch per event is missing", {{60}, {62}}, {72}, {}, {}, std::nullopt},
        {"a candidate that is not a number", {{60}, {kNan}}, {72, 72}, {}, {}, std::nullopt},
        {"an infinite candidate", {{60}, {std::numeric_limits<double>::infinity()}}, {72, 72}, {}, {}, std::nullopt},
        {"a melody pitch that is not a number", {{60}, {62}}, {72, kNan}, {}, {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_THROW(solve(c), EngineInvariantError) << c.name;
}

}  // namespace
