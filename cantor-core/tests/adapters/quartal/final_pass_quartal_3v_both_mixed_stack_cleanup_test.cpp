#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/quartal/final_pass_quartal_3v_both_mixed_stack_cleanup.hpp"
#include "quartal_test_support.hpp"

namespace {

using namespace cantor::engine;
using quartal_test::ContextHolder;
using quartal_test::voice_of;

TEST(QuartalMixedStack, FloorsAndAdmissibility) {
    ContextHolder h({60}, {{0.0, "I", {}}}, 3);
    h.context.lower = 28.0;
    MixedStackPitchTest t{&h.context, std::nullopt};
    EXPECT_EQ(mixed_stack_voice_floor(t, 1, 47), 36.0);
    EXPECT_EQ(mixed_stack_voice_floor(t, 2, 47), 31.0);
    EXPECT_EQ(mixed_stack_voice_floor(t, 1, 53), 40.0);
    EXPECT_EQ(mixed_stack_voice_floor(t, 2, 53), 31.0);
    for (std::size_t v = 0; v < 3; ++v) EXPECT_FALSE(mixed_stack_pitch_admissible(t, v, 60, 60)) << v;
    t.scale = std::vector<double>{0, 2, 4, 5, 9, 11};  // no G
    EXPECT_FALSE(mixed_stack_pitch_admissible(t, 1, 55, 60));
    EXPECT_TRUE(mixed_stack_pitch_admissible(t, 1, 57, 60));
}

TEST(QuartalMixedStack, CandidateCostTerms) {
    const std::vector<double> chord{0, 4, 7};
    const MixedStackCostInputs bottom{&chord, 2, 0.0, 7.0, true, 72, 60};
    EXPECT_EQ(mixed_stack_candidate_cost(60, bottom), -18.0);
    EXPECT_EQ(mixed_stack_candidate_cost(55, bottom), 5.0 - 8.0);
    const MixedStackCostInputs middle{&chord, 1, 0.0, 7.0, true, 72, 60};
    EXPECT_EQ(mixed_stack_candidate_cost(60, middle), 0.0);
    const MixedStackCostInputs top{&chord, 0, 0.0, 7.0, false, 72, 76};
    // Both off the chord; 2 above the melody crowds it (10), 3 above does not.
    EXPECT_EQ(mixed_stack_candidate_cost(74, top) - mixed_stack_candidate_cost(75, top), 1.0 + 10.0);
}

TEST(QuartalMixedStack, VoicingAndTransitionCosts) {
    ContextHolder h({60}, {{0.0, "I", {}}}, 3);
    const MixedStackPitchTest t{&h.context, std::nullopt};
    const MixedStackChord c_major{0.0, 7.0, {0, 4, 7}};
    EXPECT_TRUE(std::isinf(mixed_stack_voicing_cost(t, {76, 72, 60}, {76, 72, 60}, 72, c_major)));
    EXPECT_TRUE(std::isinf(mixed_stack_voicing_cost(t, {76, 60, 64}, {76, 60, 64}, 72, c_major)));
    const MixedVoicing v{76, 67, 60};
    EXPECT_NEAR(mixed_stack_voicing_cost(t, v, {76, 68, 60}, 72, c_major) - mixed_stack_voicing_cost(t, v, v, 72, c_major),
                1.6, 1e-9);
    // Three small moves with a still melody: -6 three times and -10.
    EXPECT_DOUBLE_EQ(mixed_stack_transition_cost(v, 72, {77, 68, 61}, 72), -28.0);
}

TEST(QuartalMixedStack, ClashingSlotsAreRepaired) {
    const std::vector<double> melody{72, 74, 72};
    ContextHolder h(melody, {{0.0, "I", {}}}, 3);
    h.context.lower = 28.0;
    // The middle voice a semitone under the melody, the lower pair a semitone apart.
    std::vector<Voice> voices{voice_of({79, 79, 79}), voice_of({71, 73, 71}), voice_of({70, 72, 70})};
    final_pass_quartal_3v_both_mixed_stack_cleanup(voices, 3, h.context);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_GT(voices[0].notes[k].pitch, melody[k]) << k;
        EXPECT_LE(voices[1].notes[k].pitch, melody[k] - 4) << k;
        EXPECT_LT(voices[2].notes[k].pitch, voices[1].notes[k].pitch) << k;
    }
}

}  // namespace

namespace {

// A small deterministic generator for the tables of slots below.
struct Draw {
    unsigned long long state;
    int below(int n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((state >> 33) % static_cast<unsigned long long>(n));
    }
};

struct MixedSlotCase {
    double melody;
    MixedVoicing current;
    std::array<std::vector<double>, 3> lists;
    MixedStackChord chord;
    std::optional<std::vector<double>> scale;
};

// Slots around melodies from 40 to 84 (the low-register rules included): distinct pitches on and
// across both sides of the melody, a fractional one now and then, chords with and without root and
// fifth, with and without a scale.
std::vector<MixedSlotCase> mixed_slot_cases(int count) {
    Draw d{20261229};
    std::vector<MixedSlotCase> cases;
    for (int n = 0; n < count; ++n) {
        MixedSlotCase c;
        c.melody = 40.0 + d.below(45);
        const double m = c.melody;
        c.current = {m + 1 + d.below(12), m - 1 - d.below(12), m - 3 - d.below(18)};
        for (std::size_t v = 0; v < 3; ++v) {
            const int size = 4 + d.below(30);
            for (int i = 0; i < size; ++i) {
                const double x = v == 0 ? m - 4 + d.below(28) : m - 28 + d.below(31);
                if (std::find(c.lists[v].begin(), c.lists[v].end(), x) == c.lists[v].end()) c.lists[v].push_back(x);
            }
            if (d.below(12) == 0) c.lists[v].push_back(c.lists[v].front() + 0.5);
        }
        const double root = d.below(12);
        c.chord.tones = {root, std::fmod(root + 3 + d.below(2), 12.0), std::fmod(root + 7, 12.0)};
        if (d.below(3) == 0) c.chord.tones.push_back(std::fmod(root + 10, 12.0));
        if (d.below(4) != 0) c.chord.root = root;
        if (d.below(3) != 0) c.chord.fifth = std::fmod(root + 7, 12.0);
        if (d.below(3) == 0) c.scale = std::vector<double>{0, 2, 4, 5, 7, 9, 11};
        cases.push_back(std::move(c));
    }
    return cases;
}

TEST(QuartalMixedStack, PartsSumToTheVoicingCost) {
    ContextHolder h({60}, {{0.0, "I", {}}}, 3);
    h.context.lower = 28.0;
    Draw d{7};
    for (const MixedSlotCase& c : mixed_slot_cases(200)) {
        const MixedStackPitchTest t{&h.context, c.scale};
        const MixedStackParts parts(t, c.current, c.melody, c.chord);
        for (int i = 0; i < 20; ++i) {
            const MixedVoicing v{c.lists[0][d.below(int(c.lists[0].size()))], c.lists[1][d.below(int(c.lists[1].size()))],
                                 c.lists[2][d.below(int(c.lists[2].size()))]};
            const double cost = mixed_stack_voicing_cost(t, v, c.current, c.melody, c.chord);
            if (!std::isfinite(cost)) continue;
            const double sum = parts.voice(0, v[0]) + parts.voice(1, v[1]) + parts.voice(2, v[2]) +
                               parts.upper(v[0], v[1]) + parts.lower(v[1], v[2]) + parts.missed(v[0], v[1], v[2]);
            EXPECT_NEAR(sum, cost, 1e-9) << c.melody << " " << v[0] << " " << v[1] << " " << v[2];
        }
    }
}

TEST(QuartalMixedStack, BoundedSearchesChooseAsThePlainOnes) {
    ContextHolder h({60}, {{0.0, "I", {}}}, 3);
    h.context.lower = 28.0;
    for (const MixedSlotCase& c : mixed_slot_cases(400)) {
        const MixedStackPitchTest t{&h.context, c.scale};
        const double base = mixed_stack_voicing_cost(t, c.current, c.current, c.melody, c.chord);
        EXPECT_EQ(mixed_stack_repair_voicing(t, c.lists, c.current, base, c.melody, c.chord, true),
                  mixed_stack_repair_voicing(t, c.lists, c.current, base, c.melody, c.chord, false))
            << c.melody;
        EXPECT_EQ(mixed_stack_ranked_voicings(t, c.lists, c.current, c.melody, c.chord, true),
                  mixed_stack_ranked_voicings(t, c.lists, c.current, c.melody, c.chord, false))
            << c.melody;
    }
}

}  // namespace
