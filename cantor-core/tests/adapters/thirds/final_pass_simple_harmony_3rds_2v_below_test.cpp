/*
 * Tests the mirror case, two harmony voices below the melody. Costs, pair tests, candidate lists
 * and repair scores are checked one by one against written-out sums, then the pass runs on whole
 * lines. Pairs are written upper pitch first, so the near voice comes before the far one. The pass
 * keeps tables of slot results between runs, which are shared state: the last test clears them by
 * hand around its runs and compares a run on filled tables with one on empty tables.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapters/thirds/thirds_test_support.hpp"
#include "engine/adapters/thirds/final_pass_simple_harmony_3rds_2v_below.hpp"
#include "support/style_fixture.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;
using List = std::vector<double>;

// The same triad classes serve as the chord in many checks below, with 0 as root and 7 as fifth.
const List kC = {0, 4, 7};

TEST(ThirdsBelowCosts, LeapAndTransition) {
    // The rate is 0.8 a semitone up to 9.99. From 12 on, 1170 is added plus 70 for each further
    // semitone: 13 gives 10.4 + 1240 = 1250.4 and 24 gives 19.2 + 2010 = 2029.2.
    const std::vector<std::pair<double, double>> leaps = {{9, 7.2},      {9.99, 7.992},  {10, 200},
                                                          {11, 222.8},   {12, 1179.6},   {13, 1250.4},
                                                          {24, 2029.2}};
    for (const auto& [d, cost] : leaps) EXPECT_NEAR(thirds_below_leap_cost(d), cost, 1e-9) << d;
    struct Move {
        PitchPair from, to;
        double cost;
    };
    // A tone in both voices costs 4 x 0.8 = 3.2. The last row moves the voices an octave in
    // opposite directions, widening the gap from 5 to 29, and costs the same as the parallel
    // octaves in the second row.
    for (const Move& m : std::vector<Move>{{{67, 60}, {67, 60}, 0},
                                           {{67, 60}, {79, 72}, 2 * 1179.6 + 260 + 220 + 160},
                                           {{67, 60}, {79, 60}, 1179.6 + 120 + 220},
                                           {{67, 60}, {69, 62}, 3.2},
                                           {{57, 52}, {69, 40}, 2 * 1179.6 + 260 + 220 + 160}})
        EXPECT_NEAR(thirds_below_pair_transition_cost(m.from, m.to), m.cost, 1e-9);
}

TEST(ThirdsBelowCosts, PairCostAndTests) {
    // The bounds are the ceiling, the near voice's floor, the far voice's floor and the scale;
    // nullopt leaves the scale open.
    const ThirdsBelowBounds open{84, 40, 28, std::nullopt};
    const auto cost = [&](PitchPair p, double time) {
        // The pair serves as its own reference, so no distance from the reference enters. What
        // remains for (67, 60) is the bonus for the root in the far voice: 28 at starts 0 and 2,
        // half of that at 1.
        return thirds_below_pair_cost(p, p, 72, kC, 0.0, 7.0, time, open);
    };
    EXPECT_DOUBLE_EQ(cost({67, 60}, 0.0), -28);
    EXPECT_DOUBLE_EQ(cost({67, 60}, 2.0), -28);
    EXPECT_DOUBLE_EQ(cost({67, 60}, 1.0), -14);
    // A third between the added voices pays the spacing term 10 x 3 over the sixth.
    const double third = thirds_below_pair_cost({69, 65}, {69, 65}, 72, {}, std::nullopt, std::nullopt, 1, open);
    // An empty chord with neither root nor fifth keeps the chord bonuses out of both sums, so they
    // differ by the spacing term alone: 82 against 52.
    const double sixth = thirds_below_pair_cost({69, 60}, {69, 60}, 72, {}, std::nullopt, std::nullopt, 1, open);
    EXPECT_DOUBLE_EQ(third, 30 + 30 + 22);
    EXPECT_DOUBLE_EQ(sixth, 30 + 22);
    // The rejected pairs are crossed voices, the near voice on the melody, the far voice on the
    // melody, and both voices on one pitch.
    for (const PitchPair& p : std::vector<PitchPair>{{60, 67}, {72, 60}, {67, 72}, {60, 60}})
        EXPECT_TRUE(std::isinf(thirds_below_pair_cost(p, p, 72, kC, 0.0, 7.0, 0, open)));

    EXPECT_TRUE(is_thirds_below_pair(68, 64, 72));
    EXPECT_TRUE(is_thirds_below_pair(69, 65, 72));
    EXPECT_FALSE(is_thirds_below_pair(67, 64, 72));
    // Steps of 4 and then 3 under the melody fail this test, although 3 and then 4 pass two lines
    // up. The close-stack test takes the same shape, as 68 and 65 under 72 show next.
    EXPECT_FALSE(is_thirds_below_pair(56, 53, 60));
    EXPECT_TRUE(is_close_thirds_below_stack(68, 65, 72));
    EXPECT_TRUE(is_close_thirds_below_stack(69, 64, 72));
    // The far voice is 10 under the melody here. In the next line both steps are minor thirds, and
    // 3 + 3 makes a tritone with the melody.
    EXPECT_FALSE(is_close_thirds_below_stack(68, 62, 72));
    EXPECT_FALSE(is_close_thirds_below_stack(69, 66, 72));
}

TEST(ThirdsBelowCandidates, CostFilterAndFallback) {
    EXPECT_NEAR(thirds_below_candidate_cost(56, 60, false, 57, 57, {0, 4, 8}), 1.8, 1e-9);
    EXPECT_NEAR(thirds_below_candidate_cost(28, 40, true, 33, 33, {4}), 21, 1e-9);
    // 58 is the current pitch, has no previous pitch to move from and is in the chord (58 mod 12 =
    // 10). That leaves its place, only 2 under the melody, to pay for.
    EXPECT_NEAR(thirds_below_candidate_cost(58, 60, false, 58, std::nullopt, {10}), 14 + 220, 1e-9);

    List pitches = {40, 50, 59, 60, 70};
    // Floor and ceiling are both inclusive: 40 and 59 stay. With the scale {2} further down only
    // 50 is left, as 50 mod 12 = 2.
    filter_thirds_below_candidates(pitches, 40, 59, 60, std::nullopt);
    EXPECT_EQ(pitches, (List{40, 50, 59}));
    pitches = {40, 50, 59};
    filter_thirds_below_candidates(pitches, 40, 59, 60, List{2});
    EXPECT_EQ(pitches, (List{50}));

    const ThirdsBelowBounds none_in{84, 40, 28, List{0.5}};
    // With a scale no whole pitch fits, the list falls back to one pitch: 4 under the melody for
    // the near voice (true), 64 - 4 = 60, and 12 under it for the far voice, 64 - 12 = 52.
    EXPECT_EQ(thirds_below_voice_candidates(true, 60, 55, 64, kC, 0, 7, std::nullopt, none_in), (List{60}));
    EXPECT_EQ(thirds_below_voice_candidates(false, 55, 60, 64, kC, 0, 7, std::nullopt, none_in), (List{52}));
    // Ceiling under the floor: the floor wins.
    const ThirdsBelowBounds squeezed{30, 40, 28, List{0.5}};
    EXPECT_EQ(thirds_below_voice_candidates(true, 60, 55, 64, kC, 0, 7, std::nullopt, squeezed), (List{40}));
    const ThirdsBelowBounds open{84, 40, 28, std::nullopt};
    const List near = thirds_below_voice_candidates(true, 60, 55, 64, kC, 0, 7, 60, open);
    EXPECT_LE(near.size(), 20u);
    ASSERT_FALSE(near.empty());
    EXPECT_EQ(near[0], 60);
}

TEST(ThirdsBelowCosts, OrdersAndRepairScores) {
    const ThirdsBelowBounds open{84, 40, 28, std::nullopt};
    const BelowPairCostInputs slot{{67, 60}, 72, kC, 0.0, 7.0, 0.0};
    EXPECT_TRUE(compare_thirds_below_pairs_by_cost({67, 60}, {68, 60}, slot, open));
    // The crossed pair costs infinity, so it can't come before a usable one.
    EXPECT_FALSE(compare_thirds_below_pairs_by_cost({60, 67}, {67, 60}, slot, open));
    // Equal steps from (67, 62): up or down a tone in the far voice; the pair cost decides.
    EXPECT_TRUE(compare_thirds_below_pairs_by_transition({67, 60}, {67, 64}, {67, 62}, slot, open));
    EXPECT_FALSE(compare_thirds_below_pairs_by_transition({67, 64}, {67, 60}, {67, 62}, slot, open));

    EXPECT_DOUBLE_EQ(thirds_below_repair_score({67, 60}, {67, 60}, std::nullopt, std::nullopt, kC), 0);
    // The near voice moves from 55 to 67, an octave, whose leap cost 1179.6 enters at a weight of
    // 0.22. Without a neighbouring pair the same score is 0.
    EXPECT_DOUBLE_EQ(thirds_below_repair_score({67, 60}, {67, 60}, PitchPair{55, 60}, std::nullopt, kC),
                     0.22 * 1179.6 + 110);
    EXPECT_DOUBLE_EQ(lower_clash_repair_score({68, 64}, {68, 64}, std::nullopt, std::nullopt, kC, 72), 8 + 10 - 8);
}

TEST(ThirdsBelowPass, MendsAFourthAndTheFarVoiceClash) {
    // Melody C5 over C major: the near voice a fourth under (G) and the far voice a seventh under.
    ThirdsFixture f({72, 72, 72, 72});
    f.side = "below";
    cantor::engine::testing::set_side(f.context, f.side);
    // Only the first slot starts wrong. The others already pass one of the two shape tests, as 3 +
    // 4 or 4 + 3 under the melody, and must still pass after the repair.
    std::vector<Voice> voices = {voice_of({67, 69, 68, 69}), voice_of({61, 65, 65, 65})};
    final_pass_simple_harmony_3rds_2v_below(voices, 2, f.context);
    for (std::size_t i = 0; i < 4; ++i) {
        const double u = voices[0].notes[i].pitch, l = voices[1].notes[i].pitch;
        EXPECT_TRUE(is_thirds_below_pair(u, l, 72) || is_close_thirds_below_stack(u, l, 72)) << i << ": " << u << " " << l;
    }

    // A long line with octave leaps in the far voice at every second slot ends without them.
    List melody, near, far;
    // The far voice swings between 65 and 53, exactly 12, so the strict limit in the check below
    // fails if even one of these leaps is left.
    for (int i = 0; i < 128; ++i) {
        melody.push_back(i % 2 ? 72 : 76);
        near.push_back(i % 2 ? 69 : 72);
        far.push_back(i % 2 ? 53 : 65);
    }
    ThirdsFixture g(melody);
    g.side = "below";
    cantor::engine::testing::set_side(g.context, g.side);
    std::vector<Voice> line = {voice_of(near), voice_of(far)};
    final_pass_simple_harmony_3rds_2v_below(line, 2, g.context);
    for (std::size_t i = 1; i < 128; ++i) {
        EXPECT_LT(std::fabs(line[1].notes[i].pitch - line[1].notes[i - 1].pitch), 12.0) << i;
        EXPECT_LT(line[0].notes[i].pitch, melody[i]) << i;
    }
}

TEST(ThirdsBelowPass, RememberedSlotListsGiveWhatAFreshPassGives) {
    // A pass run after another on different input takes the remembered lists of the slots whose
    // inputs are the same to the bit, and the whole answer of an input the same to the bit; it works
    // the others out: its answer is a fresh pass's.
    const List melody = {76, 79, 77, 74, 72, 71, 67, 69, 72, 76, 74, 71, 67, 65, 64, 60};
    const List near = {72, 76, 74, 71, 67, 67, 64, 65, 69, 72, 71, 67, 64, 62, 60, 57};
    const List far = {67, 72, 69, 67, 64, 62, 59, 60, 65, 67, 67, 62, 59, 57, 55, 52};
    const std::vector<std::string> labels = {"I", "I", "IV", "V", "I", "V", "I", "IV",
                                             "IV", "I", "V", "V", "I", "IV", "I", "I"};
    const List other_scale = {0, 2, 3, 5, 7, 8, 10};
    struct Case {
        std::string name;
        List melody, near, far;
        std::vector<std::string> labels;
        // Not owned: null keeps the fixture's own scale, and other_scale outlives the cases that
        // point to it.
        const List* scale;
        double ceiling = 84, floor = 40, lower = 28;
    };
    List near_moved = near, far_moved = far, zero = far;
    // A moved note changes the inputs of its own slot and also the previous pair of the slot after
    // it, so lists remembered for both must not be reused.
    near_moved[3] = 70;
    far_moved[0] = 60;  // the previous pair of slot 1
    zero[7] = -0.0;
    List melody_moved = melody;
    melody_moved[5] = 74;
    const std::vector<Case> cases = {
        {"the same input", melody, near, far, labels, nullptr},
        {"one near note moved", melody, near_moved, far, labels, nullptr},
        {"the first far note moved", melody, near, far_moved, labels, nullptr},
        {"another melody note", melody_moved, near, far, labels, nullptr},
        {"other chords", melody, near, far, {"vi", "ii", "ii", "iii", "vi", "iii", "vi", "ii",
                                             "ii", "vi", "iii", "iii", "vi", "ii", "vi", "vi"}, nullptr},
        {"another scale", melody, near, far, labels, &other_scale},
        {"a lower ceiling", melody, near, far, labels, nullptr, 68},
        {"a higher floor", melody, near, far, labels, nullptr, 84, 66},
        {"a higher far floor", melody, near, far, labels, nullptr, 84, 40, 60},
        {"-0 for 0 in a pitch", melody, near, far, labels, nullptr},
    };
    // Builds a new fixture on each call, so the remembered tables are all that one run can hand on
    // to the next.
    const auto run = [](const Case& k, const List& lower_line) {
        ThirdsFixture f(k.melody, k.labels);
        f.side = "below";
        set_side(f.context, f.side);
        if (k.scale) f.context.scale = k.scale;
        f.bounds.below_ceiling = k.ceiling;
        f.context.lower = k.lower;
        // Replaces the whole parameter set, with the near voice's floor taken from the case; the
        // far voice's floor goes through the context instead.
        f.context.params = SimpleHarmony3rds2vBelowParams{.upper_floor = k.floor};
        std::vector<Voice> voices = {voice_of(k.near), voice_of(lower_line)};
        final_pass_simple_harmony_3rds_2v_below(voices, 2, f.context);
        return std::vector<List>{pitches_of(voices[0]), pitches_of(voices[1])};
    };
    // Earlier tests in the same process may have filled the tables, so they are emptied before the
    // first run.
    forget_thirds_below_slot_candidates();
    const auto plain = run(cases[0], far);
    std::size_t changed = 0;
    for (const Case& k : cases) {
        // The row is picked by its name, so renaming that case means changing the text here as
        // well.
        const List& lower_line = k.name == "-0 for 0 in a pitch" ? zero : k.far;
        // The order matters: clear, fill the tables from the first input, run the case on them,
        // then clear again and run it alone. Without the second clearing the fresh run would read
        // what the warm one stored.
        forget_thirds_below_slot_candidates();
        (void)run(cases[0], far);
        const auto warm = run(k, lower_line);
        forget_thirds_below_slot_candidates();
        const auto fresh = run(k, lower_line);
        EXPECT_EQ(warm, fresh) << k.name;
        // Counts the cases whose answer moved away from the first input's. If none did, stale
        // lists could go unnoticed, because old and new answers would agree.
        if (fresh != plain) ++changed;
    }
    EXPECT_GE(changed, 6u);  // the table reaches answers that differ from the first input's
    // Leaves the tables empty for tests that run later.
    forget_thirds_below_slot_candidates();
}

}  // namespace
