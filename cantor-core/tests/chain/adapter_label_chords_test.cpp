/*
 * Tests the lookup of the chord in force at a given time in a plan of numerals, and an index over
 * the same plan that must give the same answers. label_chord_at is the reference: first it is
 * checked against known roots, then LabelChordIndex is compared with it over several plans and
 * times. Numerals that are not known are passed over, and a slot counts as reached shortly before
 * its start.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/chord_at_time.hpp"

namespace cantor::engine {
namespace {

TEST(LabelChordAt, TheLastKnownNumeralWithinReachWins) {
    // The plan has an unknown numeral between known ones and two slots that share start 2, so
    // skipping and ties are both covered.
    const std::vector<SlotLabel> plan = {{"I", 0}, {"??", 1}, {"IV", 2}, {"V", 2}, {"vi", 4}};
    struct Case {
        const char* behaviour;
        double time;
        std::optional<double> root;
    };
    const std::vector<Case> cases = {
        {"before the first slot", -1, std::nullopt},
        {"an unknown numeral is passed over", 1.5, 0},
        {"of equal starts the later slot", 2, 7},
        {"a slot 0.01 beat ahead is within reach", 3.99, 9},
        {"NaN time reaches nothing", std::nan(""), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto chord = label_chord_at(plan, c.time, 0);
        EXPECT_EQ(chord ? std::optional<double>(chord->root) : std::nullopt, c.root) << c.behaviour;
    }
    // The classes 7, 11 and 2 are raised by 2: 9, then 13 which wraps to 1, then 4.
    EXPECT_EQ(label_chord_at(plan, 2.5, 2)->tones, (std::vector<double>{9, 1, 4})) << "V over a tonic of 2";
}

// The index answers as the walk, chord and slot, on plans it bisects (rising starts) and on those it walks
// (falling starts, absent or NaN starts).
TEST(LabelChordIndex, AnswersAsTheWalk) {
    const double nan = std::nan("");
    const std::vector<std::vector<SlotRecord>> plans = {
        {},
        {{0.0, "I", {}}, {1.0, "x", {}}, {2.0, "ii", {}}, {2.0, "V", {}}, {6.0, "I", {}}},
        {{4.0, "IV", {}}, {0.0, "I", {}}, {2.0, "V", {}}, {3.0, "vi", {}}},
        {{0.0, "I", {}}, {std::nullopt, "IV", {}}, {3.0, "V", {}}, {1.0, "ii", {}}},
        {{0.0, "I", {}}, {nan, "IV", {}}, {3.0, "V", {}}},
    };
    // Several probes sit at the edge of the reach: 1.99 is 0.01 before the slots at 2, and 5.995
    // is 0.005 before the slot at 6.
    const double probes[] = {-1, -0.01, 0, 0.5, 1.99, 2, 2.5, 3, 4, 5.995, 6, 10, nan};
    for (std::size_t p = 0; p < plans.size(); ++p) {
        std::vector<SlotLabel> labels;
        // A label's start is a plain number, so an absent one becomes 0.0, while a NaN passes
        // through unchanged. The label list can therefore answer differently from its records, and
        // each index is compared with the walk over its own list.
        for (const SlotRecord& r : plans[p]) labels.push_back({r.label, r.position.value_or(0.0)});
        const LabelChordIndex records(plans[p], 5);
        const LabelChordIndex label_index(labels, 5);
        for (double t : probes) {
            const auto expected = label_chord_at(plans[p], t, 5);
            const auto got = records.at(t);
            // A mismatch has to stop the test here, because the lines below dereference both
            // results.
            ASSERT_EQ(got.has_value(), expected.has_value()) << "plan " << p << " at " << t;
            if (got) {
                EXPECT_EQ(got->tones, expected->tones) << "plan " << p << " at " << t;
            }
            const auto expected_label = label_chord_at(labels, t, 5);
            const auto got_label = label_index.at(t);
            ASSERT_EQ(got_label.has_value(), expected_label.has_value()) << "labels of plan " << p << " at " << t;
            if (got_label) {
                EXPECT_EQ(got_label->tones, expected_label->tones) << "labels of plan " << p << " at " << t;
            }
            // The slot itself, not only its chord: plans repeat a numeral at different starts.
            EXPECT_EQ(records.source_at(t),
                      slot_index_at(plans[p], t, ChordAtTime::LatestStarted, [](const SlotRecord& r) { return r.position; },
                                    has_known_numeral<SlotRecord>))
                << "plan " << p << " at " << t;
            EXPECT_EQ(label_index.source_at(t),
                      slot_index_at(labels, t, ChordAtTime::LatestStarted, [](const SlotLabel& l) { return l.position; },
                                    has_known_numeral<SlotLabel>))
                << "labels of plan " << p << " at " << t;
        }
    }
}

}  // namespace
}  // namespace cantor::engine
