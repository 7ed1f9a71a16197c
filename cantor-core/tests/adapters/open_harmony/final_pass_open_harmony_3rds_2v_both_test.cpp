/*
 * Checks the final pass for two voices around the melody in open thirds, along with the cost and
 * candidate functions for its voice pairs. Standard mode puts the upper voice a third over the
 * melody and the lower an octave under it; inverted mode puts the upper on an octave of the melody
 * and the lower a third under it. The function tests pass a context built from fixed limits, while
 * the pass tests use PassRun, which supplies the same limits through bounds and parameters. Voices
 * are edited in place, and voice 0 is the upper one.
 */
#include "engine/adapters/open_harmony/final_pass_open_harmony_3rds_2v_both.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/voice_fixtures.hpp"

namespace {

using namespace cantor::engine;
using cantor::engine::testing::note;
using cantor::engine::testing::voices_at;

// The expected cost of a forbidden pair. EXPECT_DOUBLE_EQ accepts two infinities of the same sign
// as equal.
constexpr double kInf = std::numeric_limits<double>::infinity();

OpenThirdsContext standard() { return open_thirds_context("standard", std::nullopt, 108, 84, 28, 40); }
OpenThirdsContext inverted() { return open_thirds_context("inverted", std::nullopt, 108, 84, 28, 40); }

TEST(OpenThirdsPairCost, PricesTheShapeAndForbidsWrongSides) {
    struct Case {
        std::string name;
        OpenThirdsContext ctx;
        OpenThirdsPair pair;
        // In all rows but the second this equals the pair, so the distance term drops out and the
        // other terms can be read alone.
        OpenThirdsPair reference;
        // Absent when there is no earlier pair, which leaves out the leap terms.
        std::optional<OpenThirdsPair> previous;
        double melody;
        bool at_top;
        double expected;
    };
    // The second row is one semitone from its reference, at 0.9 a semitone. In the leap row each
    // voice moves 12 and pays 54 + 7.8 + 760 = 821.8; twice that plus 260 for leaping together
    // makes 1903.6. The last row sets the top flag and is still infinite: the flag lets the upper
    // voice under the melody but does not let the voices cross.
    const std::vector<Case> cases = {
        {"standard major third and octave cost nothing", standard(), {64, 48}, {64, 48}, std::nullopt, 60, false, 0},
        {"distance from the reference", standard(), {64, 48}, {63, 48}, std::nullopt, 60, false, 0.9},
        {"the minor third fits as well", standard(), {63, 48}, {63, 48}, std::nullopt, 60, false, 0},
        {"inverted: a lower voice under 10 below pays 1200", inverted(), {72, 57}, {72, 57}, std::nullopt, 60, false,
         1200},
        {"melody at the top: only the span term", standard(), {68, 64}, {68, 64}, std::nullopt, 76, true, 180},
        {"both voices leap an octave", standard(), {76, 60}, {76, 60}, OpenThirdsPair{64, 48}, 72, false,
         2 * (54 * 1 + 0.65 * 12 + 760) + 260},
        {"lower on the melody is forbidden", standard(), {64, 60}, {64, 60}, std::nullopt, 60, false, kInf},
        {"upper at the melody without the top flag is forbidden", standard(), {60, 48}, {60, 48}, std::nullopt, 60,
         false, kInf},
        {"lower above upper is forbidden", standard(), {50, 52}, {50, 52}, std::nullopt, 60, true, kInf},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(open_thirds_pair_cost(c.ctx, c.pair, c.reference, c.previous, c.melody, c.at_top), c.expected)
            << c.name;
}

TEST(OpenThirdsVoiceCandidates, ListsTheExactShapeFirst) {
    struct Case {
        std::string name;
        OpenThirdsContext ctx;
        int voice;
        double current;
        double melody;
        bool at_top;
        std::vector<double> expected;
    };
    // The order matters, as the lists are compared element by element. With the current note at
    // 64, 64 comes before 63; with it at 55, 56 comes before 57. In the last row an octave under
    // 25 is 13, below the floor of 28, so 28 is offered even though it is over the melody.
    const std::vector<Case> cases = {
        {"standard upper: the two thirds above, the nearer first", standard(), 0, 64, 60, false, {64, 63}},
        {"standard lower: only the octave below", standard(), 1, 48, 60, false, {48}},
        {"inverted upper: octaves of the melody", inverted(), 0, 70, 60, false, {72, 84}},
        {"inverted lower: the thirds below", inverted(), 1, 55, 60, false, {56, 57}},
        {"a melody under the lower floor falls back to the floor", standard(), 1, 20, 25, false, {28}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(open_thirds_voice_candidates(c.ctx, c.voice, c.current, c.melody, c.at_top, std::nullopt),
                  c.expected)
            << c.name;
}

TEST(OpenThirdsVoiceCandidates, AllowedSetExcludingEverythingGivesTheFallback) {
    // No whole pitch has class 0.5, so this set rejects every candidate. The function must still
    // return one pitch, here the current 64, and not an empty list.
    const OpenThirdsContext ctx = open_thirds_context("standard", std::vector<double>{0.5}, 108, 84, 28, 40);
    EXPECT_EQ(open_thirds_voice_candidates(ctx, 0, 64, 60, false, std::nullopt), std::vector<double>{64});
}

TEST(OpenThirdsVoiceCandidates, MelodyAtTheTopLetsTheUpperVoiceGoBelow) {
    const OpenThirdsContext ctx = open_thirds_context("standard", std::nullopt, 84, 84, 28, 40);
    // Over 106 even a minor third is 109, past 108. The upper ceiling of 84 in this context does
    // not decide the matter: 100 is over it too and does not count as the top.
    ASSERT_TRUE(open_thirds_melody_at_top(ctx, 106));
    EXPECT_FALSE(open_thirds_melody_at_top(ctx, 100)) << "a third above still fits under 108";
    EXPECT_FALSE(open_thirds_melody_at_top(ctx, 70));
    const std::vector<double> list = open_thirds_voice_candidates(ctx, 0, 100, 106, true, std::nullopt);
    bool below = false;
    for (double c : list) {
        // Candidates stay less than two octaves under the melody, so each must be over 82.
        EXPECT_GT(c, 106 - 24);
        below = below || c <= 106;
    }
    EXPECT_TRUE(below);
}

// The same limits as in standard() and inverted(); the fourth one, 40, reaches the pass as
// inner_floor in PassRun.
AdapterBounds bounds() {
    AdapterBounds b;
    b.above_ceiling = 108;
    b.below_ceiling = 84;
    b.bass_floor = 28;
    return b;
}

// The context points at this object's melody and plan, so a run is built in place and not copied.
// The mode arrives as a view, and callers pass literals or strings that outlive the run.
struct PassRun {
    std::vector<Note> melody;
    AdapterBounds plan = bounds();
    AdapterContext context;
    explicit PassRun(const std::vector<double>& pitches, std::optional<std::string_view> mode = "standard") {
        for (std::size_t i = 0; i < pitches.size(); ++i) melody.push_back(note(pitches[i], static_cast<double>(i)));
        context.melody = &melody;
        context.bounds = &plan;
        context.lower = plan.bass_floor;
        context.params = OpenThirds2vBothParams{.inner_floor = 40.0};
        context.voicing_mode = mode;
    }
};

TEST(OpenThirdsPass, RepairsSlotsToTheModeShape) {
    PassRun standard_run({60, 62, 64});
    std::vector<Voice> voices = voices_at({{64, 67, 71}, {48, 55, 52}});
    final_pass_open_harmony_3rds_2v_both(voices, 2, standard_run.context);
    // The thirds over 62 are 65 and 66, and 66 is nearer to the old 67. Below, 62 - 12 gives 50.
    EXPECT_EQ(voices[0].notes[1].pitch, 66) << "a fifth above becomes the nearer third";
    EXPECT_EQ(voices[1].notes[1].pitch, 50) << "the lower voice takes the octave";
    EXPECT_EQ(voices[0].notes[0].pitch, 64) << "a sound slot stays";
    EXPECT_EQ(voices[1].notes[0].pitch, 48);

    PassRun inverted_run({60, 62, 64}, "inverted");
    // These voices have the standard shape, 4 over and 12 under each melody note, so every slot
    // has to change for the inverted mode.
    std::vector<Voice> inv = voices_at({{64, 66, 68}, {48, 50, 52}});
    final_pass_open_harmony_3rds_2v_both(inv, 2, inverted_run.context);
    for (std::size_t i = 0; i < 3; ++i) {
        const double m = inverted_run.melody[i].pitch;
        EXPECT_EQ(std::fmod(inv[0].notes[i].pitch - m, 12.0), 0.0) << "upper on the melody's octave at " << i;
        // Together with the check above this rules out a unison, which would also leave a
        // remainder of 0.
        EXPECT_GT(inv[0].notes[i].pitch, m);
        const double below = m - inv[1].notes[i].pitch;
        EXPECT_TRUE(below == 3 || below == 4) << "lower a third below at " << i;
    }
}

TEST(OpenThirdsPass, InvertedEndsASixthUnderAFinalTonic) {
    // The list starts on the tonic, not on the lowest class, because one case below gives no tonic
    // and relies on the first entry.
    const std::vector<double> d_minor{2, 4, 5, 7, 9, 10, 0};
    const std::vector<double> c_major{0, 2, 4, 5, 7, 9, 11};
    struct Case {
        const char* name;
        std::string mode;
        std::vector<double> melody;
        std::vector<std::vector<double>> voices;  // upper, lower: already in the mode's shape
        std::optional<double> tonic;
        std::vector<double> scale;
        OpenThirdsPair last;  // the pair under the last melody note afterwards
    };
    // In the first case the melody ends on 62, and 53 is 9 under it: pitch class 5, the third of
    // the D minor chord. The plain inverted shape would have kept 58. In C major 64 is 8 under 72,
    // and its class 4 is the major third. The case ending on 64 is off the tonic 2, so 60 stays.
    const std::vector<Case> cases = {
        {"D-D-Bb in D minor ends D-D-F", "inverted", {65, 64, 62}, {{77, 76, 74}, {62, 60, 58}}, 2, d_minor, {74, 53}},
        {"in a major key the lower voice takes the major third", "inverted", {76, 74, 72},
         {{88, 86, 84}, {72, 71, 69}}, 0, c_major, {84, 64}},
        {"without a tonic the scale's first entry stands in", "inverted", {65, 64, 62}, {{77, 76, 74}, {62, 60, 58}},
         std::nullopt, d_minor, {74, 53}},
        {"a melody ending off the tonic keeps the third below", "inverted", {65, 62, 64}, {{77, 74, 76}, {62, 58, 60}},
         2, d_minor, {76, 60}},
        {"the standard orientation keeps its octave below", "standard", {65, 64, 62}, {{69, 67, 65}, {53, 52, 50}}, 2,
         d_minor, {65, 50}},
    };
    for (const Case& c : cases) {
        PassRun run(c.melody, c.mode);
        run.context.tonic = c.tonic;
        run.context.scale = &c.scale;
        std::vector<Voice> voices = voices_at(c.voices);
        final_pass_open_harmony_3rds_2v_both(voices, 2, run.context);
        const std::size_t last = c.melody.size() - 1;
        EXPECT_EQ((OpenThirdsPair{voices[0].notes[last].pitch, voices[1].notes[last].pitch}), c.last) << c.name;
        // The chain calls the pass again later: its repair must not take the ending back.
        const std::vector<Voice> once = voices;
        final_pass_open_harmony_3rds_2v_both(voices, 2, run.context);
        EXPECT_EQ(voices, once) << c.name;
        // Only the ending may change: the earlier slots were already in shape and must come
        // through both runs untouched.
        for (std::size_t i = 0; i < last; ++i) {
            EXPECT_EQ(voices[0].notes[i].pitch, c.voices[0][i]) << c.name << " upper at " << i;
            EXPECT_EQ(voices[1].notes[i].pitch, c.voices[1][i]) << c.name << " lower at " << i;
        }
    }
}

TEST(OpenThirdsPass, LeavesWhatItHasNoReasonToTouch) {
    PassRun empty({});
    std::vector<Voice> voices = voices_at({{70, 71}, {40, 41}});
    const std::vector<Voice> before = voices;
    final_pass_open_harmony_3rds_2v_both(voices, 2, empty.context);
    EXPECT_EQ(voices, before) << "an empty melody";

    // Voices of different lengths: only the shared slots are examined.
    PassRun run({60, 62});
    // The melody and the lower voice have two notes, so the upper voice's 99 has no slot to be
    // judged in. The shared slots are already in shape, at 65 - 62 = 3 and 62 - 50 = 12.
    std::vector<Voice> uneven = voices_at({{64, 65, 99}, {48, 50}});
    final_pass_open_harmony_3rds_2v_both(uneven, 2, run.context);
    EXPECT_EQ(uneven[0].notes[2].pitch, 99);
    EXPECT_EQ(uneven[0].notes[1].pitch, 65);
}

TEST(OpenThirdsPass, KeepsTheShapeThroughAMelodyLeap) {
    PassRun run({60, 72, 60});
    // All three slots start in the exact standard shape, so any change comes from the cost of
    // leaping with the melody.
    std::vector<Voice> voices = voices_at({{64, 76, 64}, {48, 60, 48}});
    final_pass_open_harmony_3rds_2v_both(voices, 2, run.context);
    for (std::size_t i = 0; i < 3; ++i) {
        const double m = run.melody[i].pitch;
        EXPECT_EQ(m - voices[1].notes[i].pitch, 12) << i;
        const double above = voices[0].notes[i].pitch - m;
        EXPECT_TRUE(above == 3 || above == 4) << i;
    }
    // From 64 to 76 is a full octave, from 64 to 75 only 11. The lower voice has no such choice,
    // since an octave under 72 is 60, and it leaps 12.
    EXPECT_EQ(voices[0].notes[1].pitch, 75) << "the upper voice takes the minor third to step less";
}

}  // namespace
