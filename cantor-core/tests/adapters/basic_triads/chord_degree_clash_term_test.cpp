/*
 * Checks the term that rewards or charges a stack pitch by its chord degree, its move from a
 * reference pitch and its relation to the melody; negative results are bonuses.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/chord_degree_clash_term.hpp"

namespace {

using namespace cantor::engine;

TEST(StackClashCostOptional, BonusesAndPenaltiesOfTheChordDegree) {
    const std::vector<double> c_major{0, 4, 7};
    struct Case {
        std::string name;
        double candidate, reference, melody, expected;
    };
    const std::vector<Case> cases = {
        {"a kept root under a melody on the fifth", 60, 60, 67, -4 + 6},
        {"a third a semitone from the melody", 64, 60, 65, 14},
        {"a third that does not rub", 64, 60, 72, -10},
        {"an octave move doubling the melody's root", 72, 60, 60, 6 + 10 - 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stack_clash_cost_optional(0.0, 7.0, c_major, c.candidate, c.reference, c.melody), c.expected)
            << c.name;
    }
    // The same three pitches cost 14 in the table above, so an empty chord switches the whole term
    // off.
    EXPECT_EQ(stack_clash_cost_optional(0.0, 7.0, {}, 64, 60, 65), 0) << "no chord classes";
}

}  // namespace
