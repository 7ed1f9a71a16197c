/*
 * Exercises the fallback for three voices under a very high melody, and the two-voice plan beside
 * it. The fallback returns whether it replaced the voices; on false they must be exactly as
 * before. The gate cases each break one or more conditions, starting from a shared melody and
 * voices that lie under it.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/quartal/output_adapter_quartal_extreme_top_3v_fallback.hpp"
#include "quartal_test_support.hpp"

namespace {

using namespace cantor::engine;
using quartal_test::ContextHolder;
using quartal_test::voice_of;

// Six positions with a lowest pitch of 98, above the top of 96 set in the tests; the gate cases
// swap in 95 or shorten the voices to break this.
const std::vector<double> kHighMelody{98, 100, 101, 99, 103, 98};

// The voices run parallel to the melody at 7, 12 and 19 under it, so they start strictly below it
// in every slot.
std::vector<Voice> three_below() {
    return {voice_of({91, 93, 94, 92, 96, 91}), voice_of({86, 88, 89, 87, 91, 86}), voice_of({79, 81, 82, 80, 84, 79})};
}

TEST(QuartalExtremeTop, GatesLeaveTheVoices) {
    struct Case {
        std::string name, side;
        std::vector<double> melody;
        std::size_t notes;
        bool voice_above;
    };
    const std::vector<Case> cases = {
        {"lowest melody 95", "both", {98, 100, 95, 99, 103, 98}, 6, false},
        {"five positions", "both", kHighMelody, 5, false},
        {"a voice note at the melody", "both", kHighMelody, 6, true},
        {"side above with every gate passed: no error, no change", "above", kHighMelody, 6, false},
        {"side above with lowest melody 95", "above", {98, 100, 95, 99, 103, 98}, 6, false},
    };
    for (const Case& c : cases) {
        ContextHolder h(c.melody, {{0.0, "I", {}}}, 3);
        h.side = c.side;
        h.rebind();
        h.context.params = QuartalExtremeTopParams{.floor = 40.0, .top = 96.0};
        std::vector<Voice> voices = three_below();
        // Only the voices are cut, to five notes; the melody keeps its six, so the number of
        // positions depends on the voices.
        for (Voice& v : voices) v.notes.resize(c.notes);
        // Being level with the melody is enough to fail; the note need not rise above it.
        if (c.voice_above) voices[0].notes[2].pitch = c.melody[2];
        const std::vector<Voice> before = voices;
        EXPECT_FALSE(quartal_extreme_top_3v_fallback(voices, 3, h.context)) << c.name;
        EXPECT_EQ(voices, before) << c.name;
    }
}

TEST(QuartalExtremeTop, BothSidesResultPassesItsShape) {
    ContextHolder h(kHighMelody, {{0.0, "I", {}}, {3.0, "IV", {}}}, 3);
    h.context.params = QuartalExtremeTopParams{.floor = 40.0, .top = 96.0};
    h.bounds.above_ceiling = 108.0;
    h.bounds.below_ceiling = 84.0;
    std::vector<Voice> voices = three_below();
    const std::vector<Voice> before = voices;
    // Either outcome is accepted. A refusal must leave no trace, and a success must give one voice
    // over the melody and two in descending order under it.
    if (!quartal_extreme_top_3v_fallback(voices, 3, h.context)) {
        EXPECT_EQ(voices, before);
        return;
    }
    for (std::size_t s = 0; s < kHighMelody.size(); ++s) {
        const double a = voices[0].notes[s].pitch, b = voices[1].notes[s].pitch, c = voices[2].notes[s].pitch;
        EXPECT_GT(a, kHighMelody[s]);
        EXPECT_LT(b, kHighMelody[s]);
        EXPECT_LT(c, b);
        EXPECT_LE(a, 127);
    }
}

TEST(QuartalExtremeTop, TwoVoicePlanGates) {
    ContextHolder h(kHighMelody, {{0.0, "I", {}}}, 3);
    h.context.params = QuartalExtremeTopParams{.floor = 40.0, .top = 96.0};
    std::vector<Voice> voices = three_below();
    const std::vector<Voice> before = voices;
    EXPECT_FALSE(quartal_extreme_top_two_voice_plan(voices, 3, h.context)) << "three voices";
    EXPECT_EQ(voices, before);
    EXPECT_TRUE(voices_below_melody(voices, h.melody));
    // With no voices there is nothing to break the condition, so the answer is true.
    EXPECT_TRUE(voices_below_melody({}, h.melody));
    // A voice without notes still gets a record, which keeps the records in step with the voice
    // list.
    EXPECT_EQ(voice_note_records({Voice{"empty", {}}, voices[0]}).size(), 2u);
}

}  // namespace
