/*
 * Checks the helpers for re-voicing one slot: the tests that call for a new voicing, the filters
 * that collect replacement pitches, and the orders that rank them.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/shared/slot_revoicing_search.hpp"
#include "support/voice_fixtures.hpp"

namespace {

using namespace cantor::engine;
using cantor::engine::testing::note;
using cantor::engine::testing::voices_at;

TEST(SlotRevoicingSearch, HardNearUnisonFinding) {
    EXPECT_TRUE(has_hard_near_unison_finding({{"spacing", false}, {"near_unison_competition", false}}));
    EXPECT_FALSE(has_hard_near_unison_finding({{"near_unison_competition", true}})) << "advisory";
    EXPECT_FALSE(has_hard_near_unison_finding({{"near_unison_competition_2", false}})) << "only the exact code";
}

TEST(SlotRevoicingSearch, BelowPairCrowdsTheMelody) {
    const std::vector<Note> melody{note(72, 0)};
    struct Case {
        std::string name;
        std::vector<std::vector<double>> voices;
        bool expected;
    };
    // The gap runs from the melody at 72 to the higher voice, whichever is listed first: in the
    // second case that is 67, not 64. At a gap of 5 the spread decides, 3 crowding the melody and
    // 7 not.
    const std::vector<Case> cases = {
        {"gap 2", {{70}, {60}}, true},
        {"gap 5, spread 3", {{64}, {67}}, true},
        {"gap 5, spread 7", {{67}, {60}}, false},
        {"one voice sounding", {{70}, {}}, false},
        {"melody under the top", {{74}, {73}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(below_pair_crowds_melody(melody, voices_at(c.voices), 0), c.expected) << c.name;
}

TEST(SlotRevoicingSearch, CandidateFilters) {
    AdapterBounds bounds;
    bounds.above_ceiling = 84;
    const std::optional<std::vector<double>> any;
    for (auto [x, ok] : {std::pair{66.0, false}, std::pair{70.0, false}, std::pair{69.0, true}, std::pair{60.0, true}})
        EXPECT_EQ(inner_candidate_allowed(x, 40, 80, 40, bounds, any, 72), ok) << x;
    EXPECT_EQ(chord_octave_candidates({0, 9}, 62, 50, 72, 40, bounds, any, 72), (std::vector<double>{60, 57, 69}))
        << "octaves o - 2 .. o + 1 per class, strictly between 50 and 72";
    // Against the reference of 72, 66 is a tritone under, 71 a semitone under and 80 above, so
    // these three go. The survivors keep their input order.
    EXPECT_EQ(lower_candidates({59, 66, 71, 64, 80}, 72, 75, 40, 84, any, 72), (std::vector<double>{59, 64}))
        << "13 away passes whatever its remainder";
}

TEST(SlotRevoicingSearch, IntervalFitOrders) {
    std::vector<double> close{65, 60, 64};
    sort_by_close_interval_fit(close, 72, 64);
    EXPECT_EQ(close, (std::vector<double>{64, 65, 60}));
    // 62 lies 10 under the reference: a fit for the wide order (key 2.4), not for the close one
    // (8 + 2.4), where 60 (an octave, key 4.8) goes first.
    std::vector<double> wide{60, 62};
    // Both two-note lists start in the reverse of the expected order, so a sort that did nothing
    // would fail.
    sort_by_wide_interval_fit(wide, 72, 64);
    EXPECT_EQ(wide, (std::vector<double>{62, 60}));
    std::vector<double> narrow{62, 60};
    sort_by_close_interval_fit(narrow, 72, 64);
    EXPECT_EQ(narrow, (std::vector<double>{60, 62}));
}

}  // namespace
