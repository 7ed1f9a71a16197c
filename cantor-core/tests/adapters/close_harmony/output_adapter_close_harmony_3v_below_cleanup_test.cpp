/*
 * Exercises the cleanup of three voices kept below a melody, together with the leap, motion and
 * stack costs and the pruned search. The cleanup tests write slots as stacks from the top voice
 * down, let the adapter change the voices in place and read the slots back; where several repairs
 * would do, they assert order and the absent clash instead of exact pitches. The search tests draw
 * many slots and hold the split cost and the pruned search against the plain forms.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/close_harmony/close_3v_below_parts.hpp"
#include "engine/adapters/close_harmony/output_adapter_close_harmony_3v_below_cleanup.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "support/adapter_context.hpp"
#include "support/stack_slot_cases.hpp"

using cantor::engine::testing::set_side;
using cantor::engine::testing::set_style;

namespace {

using namespace cantor::engine;
using namespace cantor::engine::close_below;
using List = std::vector<double>;

std::vector<Voice> voices_of(const std::vector<List>& stacks) {
    std::vector<Voice> v(3);
    for (std::size_t i = 0; i < stacks.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k)
            v[k].notes.push_back(Note{stacks[i][k], static_cast<double>(i), 1.0, 0.8, std::nullopt});
    return v;
}

List slot_of(const std::vector<Voice>& v, std::size_t i) {
    return {v[0].notes[i].pitch, v[1].notes[i].pitch, v[2].notes[i].pitch};
}

struct BelowFixture {
    std::vector<Note> melody;
    std::vector<SlotRecord> slots{{0.0, "I", {}}};
    AdapterBounds bounds;
    std::string style = "close-harmony";
    std::string side = "below";
    BelowFixture() { bounds.below_ceiling = 84; }
    void melody_of(const List& pitches) {
        melody.clear();
        for (std::size_t i = 0; i < pitches.size(); ++i)
            melody.push_back(Note{pitches[i], static_cast<double>(i), 1.0, 0.8, std::nullopt});
    }
    AdapterContext context() const {
        AdapterContext c;
        c.melody = &melody;
        c.records = slots;
        c.tonic = 0.0;
        set_style(c, style);
        set_side(c, side);
        c.bounds = &bounds;
        c.lower = 28.0;
        c.params = CloseHarmony3vBelowParams{.other_voice_floor = 40.0};
        return c;
    }
};

TEST(Close3vBelowCosts, LeapBandsMotionAndPairTerms) {
    EXPECT_NEAR(below_leap_cost(8.999), 1.2 * 8.999, 1e-12);
    // The band starts at 9 inclusive: at 1.2 a semitone the cost would be 10.8, but the charge is
    // already 152.3.
    EXPECT_NEAR(below_leap_cost(9), 152.3, 1e-9);
    EXPECT_NEAR(below_leap_cost(12), 489.2, 1e-9);
    EXPECT_NEAR(below_leap_cost(24), 1090.4, 1e-9);
    // All three voices fall an octave, so 489.2 counts with a total weight of 3.75, which makes
    // 1834.5. Fixed surcharges add another 1460, for 3294.5 in all.
    EXPECT_NEAR(stack_motion_cost({60, 55, 48}, {72, 67, 60}), 3.75 * 489.2 + 220 + 260 + 300 + 420 + 260, 1e-9);
    BelowScoring s;
    const double base = below_stack_cost(s, {55, 50, 40}, {55, 50, 40}, 70, {});
    const double doubled = below_stack_cost(s, {55, 43, 40}, {55, 43, 40}, 70, {});
    const double two_octaves = below_stack_cost(s, {60, 36, 30}, {60, 36, 30}, 70, {});
    // An octave between two voices, 55 over 43, or two octaves, 60 over 36, must still give a
    // finite price, so such stacks remain comparable.
    EXPECT_TRUE(std::isfinite(base) && std::isfinite(doubled) && std::isfinite(two_octaves));
    EXPECT_GT(below_stack_cost(s, {72, 60, 48}, {72, 60, 48}, 70, {}) - below_stack_cost(s, {68, 60, 48}, {68, 60, 48}, 70, {}),
              2000.0);
    // V is 7, 11, 2 in chord order, but the key lists the classes in ascending order, so it does
    // not depend on which tone is the root.
    EXPECT_EQ(slot_chord_key({{0.0, "V", {}}}, 0, 0), "2,7,11");
    EXPECT_EQ(slot_chord_key({}, 0, 0), "");
}

TEST(Close3vBelowCleanup, CleanSlotStaysClashingSlotsRepaired) {
    BelowFixture f;
    f.melody_of({79});
    std::vector<Voice> clean = voices_of({{76, 72, 64}});
    output_adapter_close_harmony_3v_below_cleanup(clean, 3, f.context());
    EXPECT_EQ(slot_of(clean, 0), (List{76, 72, 64}));

    // The middle voice a tritone under the melody.
    f.melody_of({79});
    std::vector<Voice> tritone = voices_of({{76, 73, 64}});
    output_adapter_close_harmony_3v_below_cleanup(tritone, 3, f.context());
    const List after = slot_of(tritone, 0);
    EXPECT_TRUE(after[0] < 79 && after[1] < after[0] && after[2] < after[1]);
    EXPECT_NE(std::fmod(79 - after[1], 12.0), 6.0);

    for (const char* side : {"above", "both"}) {
        f.side = side;
        std::vector<Voice> v = voices_of({{76, 73, 64}});
        output_adapter_close_harmony_3v_below_cleanup(v, 3, f.context());
        EXPECT_EQ(slot_of(v, 0), (List{76, 73, 64})) << side;
    }
    f.side = "below";
    std::vector<Voice> two = voices_of({{76, 73, 64}});
    output_adapter_close_harmony_3v_below_cleanup(two, 2, f.context());
    EXPECT_EQ(slot_of(two, 0), (List{76, 73, 64}));
}

TEST(Close3vBelowCleanup, LeapsSmoothedAndHeldRunsUnified) {
    BelowFixture f;
    f.melody_of({79, 79, 79, 79, 79});
    // A, A, B, A, B under one held note and one chord: one voicing for all five.
    std::vector<Voice> run = voices_of({{76, 72, 64}, {76, 72, 64}, {76, 67, 60}, {76, 72, 64}, {76, 67, 60}});
    output_adapter_close_harmony_3v_below_cleanup(run, 3, f.context());
    for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(slot_of(run, i), slot_of(run, 0)) << i;

    f.melody_of({79, 81, 79});
    // Melody and chord change at each slot, so these three are not a held run to be given one
    // voicing.
    f.slots = {{0.0, "I", {}}, {1.0, "IV", {}}, {2.0, "I", {}}};
    std::vector<Voice> leap = voices_of({{76, 72, 64}, {77, 72, 53}, {76, 72, 64}});
    output_adapter_close_harmony_3v_below_cleanup(leap, 3, f.context());
    EXPECT_LT(std::fabs(leap[2].notes[1].pitch - leap[2].notes[0].pitch), 12.0);
}

TEST(Close3vBelowCleanup, SemitoneNudge) {
    BelowFixture f;
    f.slots = {};
    f.melody_of({72});
    // A minor ninth between the outer voices (67 and 54) is nudged; no chord, so the smallest move wins.
    std::vector<Voice> v = voices_of({{67, 60, 54}});
    output_adapter_close_harmony_3v_below_cleanup(v, 3, f.context());
    const List after = slot_of(v, 0);
    for (std::size_t a = 0; a < 3; ++a)
        for (std::size_t b = a + 1; b < 3; ++b) {
            // All three pairs are measured, since curing 67 against 54 could start a rub with the
            // 60 between them. One and thirteen semitones are caught; 25 is not.
            const double d = std::fabs(after[a] - after[b]);
            EXPECT_FALSE(d <= 13 && std::fmod(d, 12.0) == 1.0) << after[a] << " " << after[b];
        }
}

}  // namespace

namespace {

using cantor::engine::testing::Draw;
using cantor::engine::testing::stack_slot_cases;
using cantor::engine::testing::StackSlotCase;

BelowScoring drawn_below_scoring(const StackSlotCase& c, int n) {
    BelowScoring s;
    s.last_voice_floor = 28.0;
    s.other_voice_floor = 40.0;
    s.limit = 84.0;
    if (c.scale) {
        s.scale_known = true;
        s.scale_pitch_classes = *c.scale;
    }
    if (n % 4 == 0) s.minor_tonic = c.tones[0];
    return s;
}

// An empty list stands for no chord, in every seventh case. With the minor tonic set in every
// fourth, case 0 has the tonic without a chord and case 4 has both.
List triad_of(const StackSlotCase& c, int n) { return n % 7 == 0 ? List{} : List{c.tones[0], c.tones[1], c.tones[2]}; }

TEST(CloseBelowStackSearch, PartsSumToTheCost) {
    Draw d{9};
    int n = 0;
    for (const StackSlotCase& c : stack_slot_cases(200, true)) {
        const BelowScoring s = drawn_below_scoring(c, n);
        // The index advances only here, after the scoring has used it, so scoring and chord belong
        // to the same case.
        const List chord = triad_of(c, n++);
        const BelowParts parts(s, c.current, c.melody, chord);
        for (int i = 0; i < 20; ++i) {
            // Braces fix the evaluation order from left to right, so the draws fall to the voices
            // in a set order.
            const Stack v{c.lists[0][d.below(int(c.lists[0].size()))], c.lists[1][d.below(int(c.lists[1].size()))],
                          c.lists[2][d.below(int(c.lists[2].size()))]};
            // A stack that is not strictly descending under the melody is skipped, so the sum is
            // claimed only for stacks in order.
            if (!(v[0] < c.melody && v[1] < v[0] && v[2] < v[1])) continue;
            const double cost = below_stack_cost(s, v, c.current, c.melody, chord);
            // Three terms see one voice, two see neighbouring voices, and the last sees the whole
            // stack, so it alone can hold what ties the outer two together.
            const double sum = parts.voice(0, v[0]) + parts.voice(1, v[1]) + parts.voice(2, v[2]) +
                               parts.upper(v[0], v[1]) + parts.lower(v[1], v[2]) + parts.rest(v);
            EXPECT_NEAR(sum, cost, 1e-9) << c.melody << " " << v[0] << " " << v[1] << " " << v[2];
        }
    }
}

TEST(CloseBelowStackSearch, BoundedChoiceIsThePlainOne) {
    int n = 0;
    for (const StackSlotCase& c : stack_slot_cases(400, true)) {
        const BelowScoring s = drawn_below_scoring(c, n);
        const List chord = triad_of(c, n++);
        const double current = below_stack_cost(s, c.current, c.current, c.melody, chord);
        Stack bounded = c.current, plain = c.current;
        double bounded_cost = current, plain_cost = current;
        search_below_stacks(c.lists, c.melody, c.current, chord, s, bounded, bounded_cost, true);
        // Differs from the call above in the last flag and in the copies it updates. The results
        // are compared exactly, so pruning may neither drop the winner nor change how ties are
        // resolved.
        search_below_stacks(c.lists, c.melody, c.current, chord, s, plain, plain_cost, false);
        EXPECT_EQ(bounded, plain) << c.melody;
        EXPECT_EQ(bounded_cost, plain_cost) << c.melody;
    }
}

}  // namespace
