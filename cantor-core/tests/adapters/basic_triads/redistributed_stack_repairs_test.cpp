// The redistributed family's local repairs: which slots each one examines and what it may write.
#include "engine/adapters/basic_triads/redistributed_stack_repairs.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace cantor::engine;
using namespace cantor::engine::redistributed;

Note note(double pitch, double start) { return Note{pitch, start, 1.0, std::nullopt, std::nullopt}; }

// A short passage with one stack per slot, slot i starting at time i. Voices are filled in the
// index order of a stack (lower, upper, bass), so voices[v] and stack[v] are the same part.
struct Passage {
    std::vector<Voice> voices{3};
    RedistributedWork work;

    Passage(const std::vector<RedistributedStack>& stacks, const std::vector<double>& melody,
            const std::vector<SlotLabel>& labels = {{"I", 0.0}}) {
        // The default label at 0.0 stays in force to the end, so a passage without its own labels
        // has one chord throughout. The voices and the tune are filled before frame_slots because
        // it is handed both.
        work.above_ceiling = 96.0;
        work.below_ceiling = 84.0;
        for (std::size_t i = 0; i < stacks.size(); ++i) {
            for (std::size_t v = 0; v < 3; ++v) voices[v].notes.push_back(note(stacks[i][v], double(i)));
        }
        std::vector<Note> tune;
        for (std::size_t i = 0; i < melody.size(); ++i) tune.push_back(note(melody[i], double(i)));
        frame_slots(work, voices, tune, labels);
    }
};

// Counts the voices that move by 12 or more, so an exact octave is already a leap.
std::size_t octave_leaps(const RedistributedStack& a, const RedistributedStack& b) {
    std::size_t n = 0;
    for (std::size_t v = 0; v < 3; ++v) n += std::fabs(a[v] - b[v]) >= 12.0 ? 1 : 0;
    return n;
}

TEST(RedistributedRepairs, AnchorStepsExtendInOrderWithoutRepeats) {
    const std::vector<double> got = extend_with_anchor_steps({60, 99}, 60, 62, 100.0);
    // Each anchor offers 17 steps from -12 to +12, itself included. Around 60 that gives 48, 51,
    // 53 and so on up to 72, with 60 skipped because the list already holds it. Around 62 most
    // steps are taken, so 50 and 66 are the next new ones.
    const std::vector<double> head{60, 99, 48, 51, 53, 55, 56, 57, 58, 59, 61, 62, 63, 64, 65, 67, 69, 72, 50, 66};
    ASSERT_GE(got.size(), head.size());
    EXPECT_EQ(std::vector<double>(got.begin(), got.begin() + head.size()), head);
    for (std::size_t i = 0; i < got.size(); ++i) {
        for (std::size_t j = i + 1; j < got.size(); ++j) { EXPECT_NE(got[i], got[j]); }
    }
    EXPECT_EQ(got.back(), 112.0) << "the third anchor's steps come last";
    // Two equal anchors and no third leave just one set of 17 steps.
    EXPECT_EQ(extend_with_anchor_steps({}, 60, 60, std::nullopt).size(), 17u);
}

TEST(RedistributedRepairs, UpperOctaveLeapIsLedIntoTheNextSlot) {
    struct Case {
        const char* name;
        std::vector<RedistributedStack> stacks;
        std::vector<double> melody;
        bool repaired;
    };
    // A repair needs a voice that crosses the melody by an octave while the melody stays near: 57
    // to 69 over a held 60 qualifies, but 64 to 76 starts above it and does not.
    const std::vector<Case> cases{
        {"lower under the melody jumps an octave over it", {{57, 67, 48}, {69, 72, 48}}, {60, 60}, true},
        {"the melody moves by 4", {{57, 67, 48}, {69, 72, 48}}, {60, 64}, false},
        {"an octave from above the melody to above it is no leap here", {{64, 67, 48}, {76, 79, 48}}, {60, 60}, false},
    };
    for (const Case& c : cases) {
        Passage p(c.stacks, c.melody);
        const std::vector<Voice> before = p.voices;
        repair_upper_octave_leaps(p.voices, p.work);
        EXPECT_EQ(p.voices[kBass], before[kBass]) << c.name << ": the bass is never written";
        EXPECT_EQ(p.voices[kLower].notes[1], before[kLower].notes[1]) << c.name << ": only the earlier slot";
        if (!c.repaired) {
            EXPECT_EQ(p.voices, before) << c.name;
            continue;
        }
        const RedistributedStack fixed = stack_at(p.voices, 0);
        // The repaired case begins with one leap, 57 to 69, so a smaller count means none is left.
        EXPECT_LT(octave_leaps(fixed, stack_at(p.voices, 1)), octave_leaps(c.stacks[0], c.stacks[1])) << c.name;
        EXPECT_GT(fixed.upper, fixed.lower) << c.name;
    }
}

TEST(RedistributedRepairs, LeapStacksAreReplacedOnlyWhereAVoiceLeaps) {
    Passage calm({{64, 67, 48}, {65, 69, 45}, {64, 67, 48}}, {60, 60, 60});
    const std::vector<Voice> before = calm.voices;
    repair_leap_stacks(calm.voices, calm.work);
    EXPECT_EQ(calm.voices, before) << "no voice moves by 12 or more";

    // Only the bass leaps here, 48 to 36 and back, each time by exactly 12, the smallest move that
    // counts.
    Passage leaping({{64, 67, 48}, {64, 67, 36}, {64, 67, 48}}, {60, 60, 60});
    repair_leap_stacks(leaping.voices, leaping.work);
    const RedistributedStack s1 = stack_at(leaping.voices, 1);
    EXPECT_EQ(octave_leaps(stack_at(leaping.voices, 0), s1), 0u);
    EXPECT_LT(s1.bass, 60.0);
    EXPECT_GT(s1.lower, 60.0);
    EXPECT_GT(s1.upper, s1.lower);
}

TEST(RedistributedRepairs, RepeatedVoicesMoveOverAMovingMelody) {
    struct Case {
        const char* name;
        std::vector<RedistributedStack> stacks;
        std::vector<double> melody;
        std::vector<SlotLabel> labels;
        bool may_change;
    };
    const std::vector<SlotLabel> one_chord{{"I", 0.0}};
    // The second label takes force at slot 1, so the chord changes there even though the three
    // voices hold their pitches.
    const std::vector<SlotLabel> two_chords{{"I", 0.0}, {"V", 1.0}};
    // The first two cases must change. Each of the others breaks one condition: the melody has to
    // move, by less than 6, stay under 76 at the second slot, and keep the same chord.
    const std::vector<Case> cases{
        {"upper and bass stand over a step", {{64, 72, 48}, {64, 72, 48}}, {60, 62}, one_chord, true},
        {"only the bass stands", {{64, 67, 48}, {65, 72, 48}}, {60, 62}, one_chord, true},
        {"a repeated melody note", {{64, 72, 48}, {64, 72, 48}}, {60, 60}, one_chord, false},
        {"a melody leap of 6", {{64, 72, 48}, {64, 72, 48}}, {60, 66}, one_chord, false},
        {"a melody at 76", {{80, 84, 64}, {80, 84, 64}}, {74, 76}, one_chord, false},
        {"the chord changes", {{67, 74, 43}, {67, 74, 43}}, {62, 64}, two_chords, false},
    };
    for (const Case& c : cases) {
        Passage p(c.stacks, c.melody, c.labels);
        const std::vector<Voice> before = p.voices;
        vary_repeated_voices(p.voices, p.work);
        const RedistributedStack now = stack_at(p.voices, 1);
        // The earlier slot is the reference for what counts as repeated, so it must stay as it was
        // even when the later one is rewritten.
        EXPECT_EQ(stack_at(p.voices, 0), c.stacks[0]) << c.name;
        if (!c.may_change) {
            EXPECT_EQ(p.voices, before) << c.name;
            continue;
        }
        ASSERT_NE(now, c.stacks[1]) << c.name;
        const bool upper_repeated = c.stacks[1].upper == c.stacks[0].upper;
        // When the upper voice already moved, the bass is the only one of the two still standing,
        // so a new stack that kept its pitch would cure nothing.
        if (!upper_repeated) { EXPECT_NE(now.bass, c.stacks[1].bass) << c.name << ": only stacks that move the bass"; }
        EXPECT_TRUE(now.upper != c.stacks[0].upper || now.bass != c.stacks[0].bass) << c.name;
        EXPECT_GT(now.lower, c.melody[1]) << c.name;
        EXPECT_LT(now.bass, c.melody[1]) << c.name;
    }
}

}  // namespace
