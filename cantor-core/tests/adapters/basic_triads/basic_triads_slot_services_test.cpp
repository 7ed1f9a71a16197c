/*
 * Checks three kinds of slot helper: scoring and ordering candidate pitches, where the lower score
 * comes first, finding the pitch a voice holds in a time window, and turning chosen pitches back
 * into notes. The tests build their orders, voices and windows by hand and share no state.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/basic_triads/basic_triads_slot_services.hpp"
#include "engine/base/engine_error.hpp"

namespace {

using namespace cantor::engine;
using List = std::vector<double>;

Note note(double pitch, double start, double duration) { return Note{pitch, start, duration, std::nullopt, std::nullopt}; }

TEST(BasicTriadsSlotServices, Scores) {
    const AboveVoiceOrder near{60, 67, 0, 3, true};
    EXPECT_EQ(above_voice_candidate_score(near, 64), 4);
    EXPECT_EQ(above_voice_candidate_score(near, 69), 9 + 10 + 80);
    const AboveVoiceOrder over{70, 67, 1, 3, false};
    EXPECT_EQ(above_voice_candidate_score(over, 67), 3 + 10 * 6 + 400) << "middle voice, at the melody";
    EXPECT_EQ(above_voice_candidate_score(AboveVoiceOrder{70, 60, 2, 3, false}, 79), 9) << "last voice fits 19";

    const BelowStackOrder top{{0, 4, 7}, 72, 0, 65};
    EXPECT_EQ(below_stack_voice_candidate_score(top, 67), 2);
    EXPECT_DOUBLE_EQ(below_stack_voice_candidate_score(top, 70), 5 + 40 + 16 + 1.8 * 3);

    const TwoVoiceBothOrder both{67, {0, 4, 7}, 60, true};
    EXPECT_EQ(two_voice_both_candidate_score(both, 64), 4);
    EXPECT_EQ(two_voice_both_candidate_score(both, 66), 60 + 6 + 32 + 260);

    // Against near, 64 scores 4 and 69 scores 99, so the list is sorted in place by rising score.
    List c{69, 64, 64.0, 60};
    above_voice_candidate_order(c, near);
    EXPECT_EQ(c, List({60, 64, 64, 69})) << "equal scores keep their order";
}

TEST(BasicTriadsSlotServices, SlotWindows) {
    const std::vector<Voice> voices = {
        {"v", {note(60, 0, 1), note(62, 1, 0), note(64, 2, 2), note(65, 2.5, 1), note(67, 5.2, 0.5), note(69, 5.5, 0.2)}},
        {"empty", {}}};
    // Window i runs from starts[i] to ends[i]. By 3, both 64 (2 to 4) and 65 (2.5 to 3.5) have
    // begun; by 5 nothing is sounding, so 67 at 5.2 wins over 69 at 5.5.
    const List starts{1, 1.005, 3, 5}, ends{2, 1.5, 4, 6};
    const auto pitches = voice_pitch_in_slot_windows(voices, 0, starts, ends, 0, 4);
    EXPECT_EQ(pitches[0], 62.0) << "a note ending at the window's start does not overlap; duration 0 is 0.01";
    EXPECT_EQ(pitches[1], 62.0);
    EXPECT_EQ(pitches[2], 65.0) << "of two begun notes the later-starting one";
    EXPECT_EQ(pitches[3], 67.0) << "of notes still to come the earliest";
    EXPECT_EQ(voice_pitch_in_slot_windows(voices, 1, starts, ends, 0, 2),
              (std::vector<std::optional<double>>{std::nullopt, std::nullopt}));
    EXPECT_THROW(voice_pitch_in_slot_windows(voices, 0, starts, ends, 3, 5), EngineInvariantError);

    // The 1 is the first slot to fill: 60 takes the window from 2 to 2 and 62 the one from 2 to 3.
    const auto notes = notes_from_slot_pitches({60, 62}, 1, {0, 2, 2}, {1, 2, 3}, 0.7);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].start, 2);
    EXPECT_EQ(notes[0].duration, 0.01) << "an empty window makes a 0.01 note";
    EXPECT_EQ(notes[1].duration, 1);
    EXPECT_EQ(notes[1].velocity, 0.7);

    // Without voice indices the fallback 7 comes back; with both voices the empty one pulls the
    // minimum to 0.
    EXPECT_EQ(min_note_count_of_voices(voices, {}, 7), 7u);
    EXPECT_EQ(min_note_count_of_voices(voices, {0, 1}, 7), 0u);
}

}  // namespace
