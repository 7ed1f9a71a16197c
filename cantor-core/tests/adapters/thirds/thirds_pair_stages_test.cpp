/*
 * Checks when a newly found sequence of voice pairs may replace the current one. The helper fixes
 * the search costs so that the outcome of the search is known beforehand, which leaves only the
 * final decision to keep or drop it under test. That decision weighs the pairs that are not close
 * stacks, the size of the moves between slots and the height over the melody.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/thirds/thirds_pair_stages.hpp"

namespace {

using namespace cantor::engine;
using Pairs = std::vector<PitchPair>;

// Two-slot searches over a melody on 60 where the first candidate always wins: a pair is a close
// stack when its voices lie a minor third apart, and its distance is its height over the melody.
std::optional<Pairs> search(const Pairs& current, const Pairs& first_candidates, bool wider_move_mends_two) {
    // Slot k reads first_candidates[k], so that list must be at least as long as current.
    std::vector<ThirdsStackSlot> stacks;
    for (std::size_t k = 0; k < current.size(); ++k) {
        ThirdsStackSlot st;
        st.note = k;
        st.melody = 60.0;
        st.current = current[k];
        st.candidates = {first_candidates[k], current[k]};
        stacks.push_back(st);
    }
    // The first candidate costs 0, anything else 100, and moves between slots cost nothing, so no
    // other path can be cheaper.
    return close_thirds_stack_sequence(
        stacks,
        [](const ThirdsStackSlot& st, const PitchPair& p, const std::optional<PitchPair>&,
           const std::optional<PitchPair>&) { return p == st.candidates[0] ? 0.0 : 100.0; },
        [](std::size_t, const PitchPair&, std::size_t, const PitchPair&) { return 0.0; },
        [](const PitchPair& p, double) { return p.second - p.first == 3.0; },
        [](const PitchPair& p, double m) { return (p.first - m) + (p.second - m); },
        {.wider_move_mends_two = wider_move_mends_two});
}

TEST(CloseThirdsStackSequence, KeepsOnlyWhatMendsStacksWithoutWorseLeaps) {
    struct Case {
        std::string name;
        Pairs current;
        Pairs found;
        bool wider_move_mends_two;
        bool kept;
    };
    // 64 and 70 lie 6 apart and count as off a stack; 64 and 67 lie 3 apart and do not. Going from
    // 64, 67 to 69, 72 moves each voice by 5 where the current pairs stood still, which only the
    // wider rule accepts; going to 76, 79 moves them by 12. In the last row the heights are 11 and
    // 13 in either order, so the sums tie at 24 and the current pairs stay.
    const std::vector<Case> cases = {
        {"fewer off a stack, no move larger: kept", {{64, 70}, {64, 70}}, {{64, 67}, {64, 67}}, false, true},
        {"fewer off, a larger move: dropped", {{64, 70}, {64, 70}}, {{64, 67}, {69, 72}}, false, false},
        {"the wider rule lets two off take a larger move under an octave", {{64, 70}, {64, 70}},
         {{64, 67}, {69, 72}}, true, true},
        {"the wider rule needs two off", {{64, 70}, {64, 67}}, {{64, 67}, {69, 72}}, true, false},
        {"the wider rule never lets in an octave leap", {{64, 70}, {64, 70}}, {{64, 67}, {76, 79}}, true, false},
        {"as many off and nearer the melody: kept", {{67, 70}, {67, 70}}, {{64, 67}, {64, 67}}, false, true},
        {"as many off and higher: dropped", {{64, 67}, {64, 67}}, {{67, 70}, {67, 70}}, false, false},
        {"as many off and as near: dropped", {{64, 67}, {65, 68}}, {{65, 68}, {64, 67}}, false, false},
    };
    for (const Case& c : cases) {
        const std::optional<Pairs> got = search(c.current, c.found, c.wider_move_mends_two);
        EXPECT_EQ(got.has_value(), c.kept) << c.name;
        if (got) {
            EXPECT_EQ(*got, c.found) << c.name;
        }
    }
}

TEST(CloseThirdsStackSequence, NoSlotsNoSequence) {
    // No slots give no result at all, not an empty sequence, even under the wider rule.
    EXPECT_FALSE(search({}, {}, true).has_value());
}

}  // namespace
