/*
 * Runs the early semitone smoothing pass on short hand-made voices under a melody and compares the
 * pitches it leaves. The pass edits the voices in place, so a setup gets its melody and bounds
 * before context() is taken from it. Two styles see clashes moved; the other two, and a setup
 * without a melody, must come out unchanged.
 */
#include <vector>

#include <gtest/gtest.h>

#include "adapters/cross_style/guard_context.hpp"
#include "engine/adapters/cross_style/output_adapter_early_semitone_smoothing.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::testing;

TEST(EarlySemitoneSmoothing, MovesAClashToTheFirstClearOffset) {
    GuardSetup setup("smooth-pop-chords", "below", 1);
    setup.melody_at({60, 60, 60});
    // 47, a minor ninth under, goes to 46; 71, a major seventh over, finds nothing under the melody
    // within twelve semitones that does not clash; 59 goes to 58, a second, which is no clash.
    auto voices = voices_at({{47, 71, 59}});
    output_adapter_early_semitone_smoothing(voices, 1, setup.context());
    EXPECT_EQ(pitches_of(voices[0]), (std::vector<double>{46, 71, 58}));
}

TEST(EarlySemitoneSmoothing, LowSecondsUnderTheMelodyMoveForGospel) {
    GuardSetup setup("gospel-voicings", "below", 2);
    setup.bass_floor = setup.bounds.bass_floor = 28;
    setup.melody_at({57, 58});
    // The outer list holds one row per voice and the inner list one pitch per melody slot, so 43
    // sounds with 57, and 44 with 58.
    auto voices = voices_at({{52, 52}, {43, 44}});
    output_adapter_early_semitone_smoothing(voices, 2, setup.context());
    EXPECT_EQ(voices[1].notes[0].pitch, 45) << "43 is a second under 57 (reduced 2): +1 is 44, a seventh; +2 is 45";
    EXPECT_EQ(voices[1].notes[1].pitch, 44) << "44, a second under 58, lies over 43: left alone";
}

TEST(EarlySemitoneSmoothing, OtherStylesNoSideOrNoMelodyChangeNothing) {
    // Under 60 a 59 moves to 58 for smooth-pop-chords, so an unchanged 59 here is due to the style
    // alone.
    for (const char* style : {"basic-triads", "close-harmony"}) {
        GuardSetup setup(style, "below", 1);
        setup.melody_at({60});
        auto voices = voices_at({{59}});
        output_adapter_early_semitone_smoothing(voices, 1, setup.context());
        EXPECT_EQ(voices[0].notes[0].pitch, 59) << style;
    }
    GuardSetup setup("smooth-pop-chords", "below", 1);
    auto voices = voices_at({{59}});
    output_adapter_early_semitone_smoothing(voices, 1, setup.context());
    EXPECT_EQ(voices[0].notes[0].pitch, 59) << "no melody";
}

}  // namespace
