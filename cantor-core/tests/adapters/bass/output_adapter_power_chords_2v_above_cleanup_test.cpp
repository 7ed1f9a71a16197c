/*
 * Checks the pricing, candidate, motion and path-search helpers for two voices above a melody,
 * then the cleanup adapter that rewrites those voices. A PairCandidate joins one pitch for each
 * voice with a cost and the melody pitch, and a PairPath strings such pairs over time. An infinite
 * cost means that a choice is refused, while finite costs are compared with worked sums. The fast
 * path search is held against a plain one on hand-made and seeded random lists. The adapter tests
 * go through an AdapterContext that points at a melody owned by the test.
 */
#include "engine/adapters/bass/output_adapter_power_chords_2v_above_cleanup.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "engine/adapters/bass/power_above_pairs.hpp"
#include "support/adapter_context.hpp"
#include "support/voice_fixtures.hpp"

namespace cantor::engine {
namespace {

using testing::note;
using testing::set_side;
using testing::set_style;
using testing::voices_at;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The parameters put the melody before the cost, while the aggregate takes the cost third and the
// melody fourth. Both flags use a strict comparison, so a voice on the melody, or one with a NaN
// pitch, does not count as above.
PairCandidate pair(double x, double y, double m, double cost = 0.0) { return {x, y, cost, m, x > m, y > m}; }

TEST(PowerAbovePairCost, PricesTheShapesAndRefusesBrokenPairs) {
    CandidateSettings settings;
    settings.scale_present = true;
    settings.scale_pcs = {0, 2, 4, 5, 7, 9, 11};
    const std::vector<double> chord{0, 4, 7};
    struct Case { const char* name; double x, y, s; double expected; };
    // With the melody at 60, the pitches 67 and 72 lie 7 and 12 over it. 69 is in the scale list,
    // so its refusal rests on the interval of 9 and not on the key. The last case reuses the first
    // pair but asks for one voice above where there are two.
    const std::vector<Case> cases{
        {"fifth under octave", 67, 72, 2, -90},
        {"octave under two octaves", 72, 84, 2, -124},
        {"equal pitches", 67, 67, 2, kInf},
        {"first above second", 72, 67, 2, kInf},
        {"sixth is no allowed class", 67, 69, 2, kInf},
        {"above count must match the shape count", 67, 72, 1, kInf},
    };
    for (const Case& c : cases) {
        // Exact comparison covers the refused cases too: infinity equals infinity, whereas a
        // tolerance check would subtract the two and get NaN.
        EXPECT_EQ(pair_cost(settings, c.x, c.y, c.x, c.y, 60, chord, c.s, false), c.expected) << c.name;
    }
    // One voice doubling the melody is allowed under one shape but pays for it.
    const double doubled = pair_cost(settings, 60, 67, 60, 67, 60, chord, 1, false);
    EXPECT_TRUE(std::isfinite(doubled));
    EXPECT_GT(doubled, 700.0);
}

TEST(PowerAbovePairCost, LeapPenaltySteps) {
    // The points sit on both sides of the jumps at 10, 13 and 19. They fit slopes of 12, 20 and 60
    // a semitone: 72 + 2 * 12 = 96, 280 + 5.5 * 20 = 390 and 460 + 5 * 60 = 760.
    const std::vector<std::pair<double, double>> cases{{9.99, 0},  {10, 72},    {12, 96},  {13, 280},
                                                       {18.5, 390}, {19, 460}, {24, 760}};
    for (const auto& [d, expected] : cases) EXPECT_DOUBLE_EQ(leap_penalty(d), expected) << d;
    // Both voices leaping 13 pay both penalties and the joint surcharge on top of the motion.
    const double both = pair_transition_cost(pair(67, 79, 60), pair(80, 92, 60));
    // The motion terms give 10.66 and 10.14, so with the 800 of penalties and surcharge the total
    // is 820.8.
    EXPECT_DOUBLE_EQ(both, 0.82 * 13 + 0.78 * 13 + 280 + 280 + 240);
}

TEST(PowerAboveMotion, JoinsOverAnOctaveAreRefused) {
    const PairPath path{pair(67, 79, 60), pair(67, 79, 60), pair(67, 79, 60)};
    // The second voice would jump from 79 to 92, which is 13, so the run is refused although the
    // first voice moves by just 1. In the next check both voices move 5 into the run and 5 out of
    // it, giving 20.
    EXPECT_EQ(run_motion_cost(1, {pair(68, 92, 60)}, path), kInf);
    EXPECT_EQ(run_motion_cost(1, {pair(72, 84, 60)}, path), 20.0);
    // A run at the end has no join after it.
    EXPECT_EQ(run_motion_cost(2, {pair(72, 91, 60)}, path), 17.0);
    // The jump of 13 in the second voice overrides the candidate's own finite cost of 5.
    EXPECT_EQ(neighbour_leap_cost(1, pair(67, 92, 60, 5), path), kInf);
    // The first voice goes from 67 to 80 and back, two leaps of 13, and the second voice rests on
    // 79. That the voices cross here does not matter, because the profile measures distances
    // between neighbours.
    const LeapProfile lp = leap_profile(1, pair(80, 79, 60), path);
    EXPECT_EQ(lp.big_leaps, 2.0);
    EXPECT_EQ(lp.max_leap, 13.0);
    EXPECT_EQ(lp.leap_sum, 26.0);
}

TEST(PowerAboveCandidates, KeepOnlyFifthsAndOctavesInRange) {
    CandidateSettings settings;
    settings.ceiling_pitch = 90;
    const auto list = octave_fifth_voice_candidates(settings, 70, 60, {0, 4, 7}, 2, false, 66.0, std::nullopt);
    ASSERT_FALSE(list.empty());
    EXPECT_LE(list.size(), 20u);
    for (double p : list) {
        EXPECT_NE(p, 60.0);
        EXPECT_LE(p, 90.0);
        // The class comes from the absolute distance, so under the melody it is mirrored: 53 would
        // pass with 7, while 55 would fail with 5.
        const double c = std::fmod(std::fabs(p - 60.0), 12.0);
        EXPECT_TRUE(c == 0.0 || c == 7.0) << p;
    }
    // The fifth above is the best candidate; the present pitch (a minor seventh) is gone.
    EXPECT_EQ(list.front(), 67.0);
    EXPECT_EQ(std::count(list.begin(), list.end(), 70.0), 0);
}

TEST(PowerAboveShapes, IdealPairs) {
    struct Case { const char* name; double x, y, s; bool ideal; };
    // Interval classes alone do not decide this. The first and third pairs both hold a class 7
    // under a class 0, yet 67 with 84 is ideal and 79 with 84 is not. The last two cases use one
    // pair to show that the shape count must match the voices above.
    const std::vector<Case> cases{
        {"fifth and two octaves", 67, 84, 2, true}, {"octave and twelfth", 72, 79, 2, true},
        {"twelfth and two octaves", 79, 84, 2, false}, {"one above with one shape", 48, 67, 1, true},
        {"one above with two shapes", 48, 67, 2, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_ideal_pair(pair(c.x, c.y, 60), c.s), c.ideal) << c.name;
}

TEST(PowerAboveWindow, OctaveBetweenFifthsIsCountedOnce) {
    const PairPath path{pair(67, 79, 60), pair(72, 84, 60), pair(67, 79, 60)};
    const PairCandidate window[3] = {path[0], path[1], path[2]};
    // Both voices go from class 7 to class 0 and back, yet the pattern counts once for the pair.
    // The leap sum does count each voice: two joins of 5 semitones in two voices make 20.
    const WindowScore s = window_score(std::nullopt, window, std::nullopt, 0, path);
    EXPECT_EQ(s.patterns, 1.0);
    EXPECT_EQ(s.leap_sum, 20.0);
    EXPECT_EQ(s.big_leaps, 0.0);
}

// The plain search the fast one must match: every predecessor priced, in index order.
std::optional<LayeredPath> plain_pair_path(const std::vector<std::vector<PairCandidate>>& lists) {
    std::vector<std::size_t> sizes;
    for (const auto& list : lists) sizes.push_back(list.size());
    // The callbacks take slot t, predecessor j and candidate k. The transition reads lists[t - 1],
    // so it may be asked for from the second slot on but not for the first.
    return layered_best_path(
        sizes, [&](std::size_t t, std::size_t k) { return lists[t][k].cost; },
        [&](std::size_t t, std::size_t j, std::size_t k) { return pair_transition_cost(lists[t - 1][j], lists[t][k]); },
        0.0, 0.0);
}

// Compares the choices as well as the total, so a different pick among equal totals also fails.
// The bit comparison tells 0.0 from -0.0 and lets identical NaN totals match, which a plain
// comparison of doubles would not do.
void expect_same_path(const std::vector<std::vector<PairCandidate>>& lists, const std::string& name) {
    const auto plain = plain_pair_path(lists);
    const auto fast = cheapest_pair_path(lists);
    ASSERT_EQ(fast.has_value(), plain.has_value()) << name;
    // Past the assertion both results are present or both are absent, so this return keeps the
    // lines below from reading an empty optional.
    if (!plain) return;
    EXPECT_EQ(fast->choice, plain->choice) << name;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(fast->total), std::bit_cast<std::uint64_t>(plain->total)) << name;
}

TEST(PowerAbovePairPath, FastSearchMatchesThePlainOne) {
    // Ordered comparisons with NaN are false, so a search that sorts or prunes by cost can go
    // astray where a plain scan passes over the entry. The cases put NaN in costs and in pitches,
    // some beside a tempting cost of -500.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { const char* name; std::vector<std::vector<PairCandidate>> lists; };
    const std::vector<Case> cases{
        {"no slots", {}},
        {"an empty slot", {{pair(67, 79, 60)}, {}, {pair(67, 79, 60)}}},
        {"one candidate a slot", {{pair(67, 79, 60, 3)}, {pair(69, 81, 62, 1)}, {pair(71, 83, 64, 2)}}},
        {"equal totals keep the earliest predecessor and end",
         {{pair(67, 79, 60), pair(67, 79, 60), pair(72, 84, 60)}, {pair(67, 79, 60), pair(67, 79, 60)}}},
        // Both reach -30: the cheaper predecessor is scanned first, yet the earlier index wins.
        {"an equal total through a cheaper later predecessor",
         {{pair(67, 79, 60, 10), pair(72, 84, 60, -14)}, {pair(67, 79, 60)}}},
        {"NaN costs are passed over",
         {{pair(67, 79, 60, nan), pair(72, 84, 60, 4)}, {pair(67, 79, 60, nan), pair(74, 86, 62, 2)}}},
        {"a NaN pitch never wins",
         {{pair(nan, 79, 60, -500), pair(72, 84, 60, 4)}, {pair(74, 86, 62, 2), pair(nan, 86, 62, -500)}}},
        {"every cost NaN", {{pair(67, 79, 60, nan)}, {pair(67, 79, 60, nan)}}},
        {"infinite costs", {{pair(67, 79, 60, kInf), pair(72, 84, 60, 1)}, {pair(74, 86, 62, kInf)}}},
    };
    for (const Case& c : cases) expect_same_path(c.lists, c.name);

    // Long lists of fifths and octaves over a moving melody, with costs far apart and tied.
    std::mt19937 random(50);
    // The generator's sequence is fixed by the standard, and values are reduced with % instead of
    // a library distribution, so the same lists arise on each platform and a failing trial number
    // can be reproduced.
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<std::vector<PairCandidate>> lists(12);
        for (auto& list : lists) {
            const double m = 55.0 + static_cast<double>(random() % 14);
            const std::size_t size = 1 + random() % 64;
            for (std::size_t k = 0; k < size; ++k) {
                // The first voice ranges from 12 under the melody to 27 over it, and the second
                // from the same pitch to 23 higher, so voices under the melody and equal pitches
                // can occur too.
                const double x = m + static_cast<double>(random() % 40) - 12.0;
                const double y = x + static_cast<double>(random() % 24);
                // Odd trials draw from eight costs between 0 and 0.7, which makes ties likely and
                // tests the tie order. Even trials spread from -200 to 2799.
                const double cost = trial % 2 ? static_cast<double>(random() % 8) * 0.1
                                              : static_cast<double>(random() % 3000) - 200.0;
                list.push_back(pair(x, y, m, cost));
            }
        }
        expect_same_path(lists, "random trial " + std::to_string(trial));
    }
}

// The context stores the address of the melody, so the caller's vector must outlive it. The tests
// also keep style and side in named strings for as long as the context is used.
AdapterContext above_context(const std::string& style, const std::string& side, const std::vector<Note>& melody) {
    AdapterContext c;
    set_style(c, style);
    set_side(c, side);
    c.melody = &melody;
    c.params = PowerChords2vAboveParams{.floor = 40.0, .ceiling = 108.0};
    return c;
}

std::vector<Note> melody_of(const std::vector<double>& pitches) {
    std::vector<Note> m;
    for (std::size_t i = 0; i < pitches.size(); ++i) m.push_back(note(pitches[i], static_cast<double>(i)));
    return m;
}

TEST(PowerChords2vAbove, GatesLeaveTheVoicesAlone) {
    const auto melody = melody_of({60, 62, 64});
    const std::string style = "simple-harmony-octaves-fifths";
    const std::string other = "close-harmony";
    const std::string above = "above";
    const std::string both = "both";
    const auto before = voices_at({{63, 65, 66}, {70, 71, 75}});
    // Each entry breaks one gate: the style, the side, then the voice count. The count of 3
    // exceeds the two voices present, so that call must stop before it indexes a third.
    for (const auto& [ctx, count] : {std::pair{above_context(other, above, melody), 2u},
                                     std::pair{above_context(style, both, melody), 2u},
                                     std::pair{above_context(style, above, melody), 3u}}) {
        auto voices = before;
        output_adapter_power_chords_2v_above_cleanup(voices, count, ctx);
        EXPECT_EQ(voices, before);
    }
}

TEST(PowerChords2vAbove, RewritesPitchesOntoFifthsAndOctavesOnly) {
    const auto melody = melody_of({60, 62, 64, 65, 67, 65, 64, 62});
    const std::string style = "simple-harmony-octaves-fifths";
    const std::string above = "above";
    // None of the notes paired with a melody note starts a fifth or octave class over it, so each
    // has to change. The first voice has a ninth note with no melody or partner.
    auto voices = voices_at({{63, 66, 70, 69, 71, 70, 68, 66, 50}, {70, 73, 75, 76, 78, 76, 75, 73}});
    const auto before = voices;
    output_adapter_power_chords_2v_above_cleanup(voices, 2, above_context(style, above, melody));
    ASSERT_EQ(voices[0].notes.size(), before[0].notes.size());
    for (std::size_t i = 0; i < melody.size(); ++i) {
        const double m = melody[i].pitch;
        for (const Voice& v : voices) {
            EXPECT_GT(v.notes[i].pitch, m);
            const double c = std::fmod(std::fabs(v.notes[i].pitch - m), 12.0);
            EXPECT_TRUE(c == 0.0 || c == 7.0) << i;
            EXPECT_EQ(v.notes[i].start, before[0].notes[i].start);
        }
        EXPECT_LT(voices[0].notes[i].pitch, voices[1].notes[i].pitch);
        if (i > 0) {
            EXPECT_LE(std::fabs(voices[0].notes[i].pitch - voices[0].notes[i - 1].pitch), 12.0);
        }
    }
    EXPECT_EQ(voices[0].notes.back().pitch, 50.0);  // beyond the shorter voice: untouched
}

TEST(PowerChords2vAbove, ACleanFifthAndOctaveLineStays) {
    const auto melody = melody_of({60, 62, 64, 62});
    const std::string style = "simple-harmony-octaves-fifths";
    const std::string above = "above";
    // The voices sit 7 and 19 over each melody note and move by 2 with it, so an already perfect
    // line must come back unchanged.
    auto voices = voices_at({{67, 69, 71, 69}, {79, 81, 83, 81}});
    const auto before = voices;
    output_adapter_power_chords_2v_above_cleanup(voices, 2, above_context(style, above, melody));
    EXPECT_EQ(voices, before);
}

}  // namespace
}  // namespace cantor::engine
