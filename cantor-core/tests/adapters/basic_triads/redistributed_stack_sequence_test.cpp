// The redistributed family's slot candidates and its whole-passage stack choice.
#include "engine/adapters/basic_triads/redistributed_stack_sequence.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace cantor::engine;
using namespace cantor::engine::redistributed;

const std::vector<double> kC{0, 4, 7};

Note note(double pitch, double start) { return Note{pitch, start, 1.0, std::nullopt, std::nullopt}; }

// Three voices (lower, upper, bass) of one stack per slot; every slot under a C major triad.
struct Passage {
    std::vector<Voice> voices{3};
    RedistributedWork work;

    Passage(const std::vector<RedistributedStack>& stacks, const std::vector<double>& melody) {
        work.above_ceiling = 96.0;
        work.below_ceiling = 84.0;
        for (std::size_t i = 0; i < stacks.size(); ++i) {
            for (std::size_t v = 0; v < 3; ++v) voices[v].notes.push_back(note(stacks[i][v], double(i)));
        }
        std::vector<Note> tune;
        for (std::size_t i = 0; i < melody.size(); ++i) tune.push_back(note(melody[i], double(i)));
        frame_slots(work, voices, tune, {{"I", 0.0}});
    }
};

TEST(RedistributedSlotCandidates, KeepsSoundSlotsAndSearchesTheRest) {
    // Slot 0 and 2 are sound; slot 1 has its bass an octave under the bass before (a leap only);
    // slot 3 has the lower voice under the melody with room above it.
    Passage p({{64, 67, 48}, {64, 67, 36}, {64, 67, 48}, {57, 67, 48}}, {60, 60, 60, 60});
    const std::vector<RedistributedSlot> records = collect_slot_stack_candidates(p.voices, p.work);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].candidate_stacks, std::vector<RedistributedStack>{records[0].current_stack});
    EXPECT_GT(records[1].candidate_stacks.size(), 1u) << "a leap alone opens the search";
    EXPECT_GT(records[2].candidate_stacks.size(), 1u) << "leaping back from slot 1 opens it too";
    EXPECT_GT(records[3].candidate_stacks.size(), 1u) << "a misplaced upper voice";
    for (const RedistributedSlot& r : records) {
        EXPECT_LE(r.candidate_stacks.size(), 18u);
        for (const RedistributedStack& s : r.candidate_stacks) {
            if (s == r.current_stack) continue;
            EXPECT_LT(s.bass, r.melody_pitch);
            EXPECT_GT(s.lower, r.melody_pitch) << "below flags are clear here";
            EXPECT_GT(s.upper, s.lower);
        }
        // Best first: the costs rise along the list.
        for (std::size_t i = 1; i < r.candidate_stacks.size(); ++i) {
            EXPECT_LE(redistributed_stack_cost(p.work, r.candidate_stacks[i - 1], r.current_stack, r.melody_pitch,
                                               r.chord_pitch_classes, r.below_flags),
                      redistributed_stack_cost(p.work, r.candidate_stacks[i], r.current_stack, r.melody_pitch,
                                               r.chord_pitch_classes, r.below_flags));
        }
    }
}

TEST(RedistributedSlotCandidates, SlotsWithoutAChordMakeNoRecord) {
    Passage p({{64, 67, 48}, {64, 67, 48}, {64, 67, 48}}, {60, 60, 60});
    frame_slots(p.work, p.voices, {note(60, 0), note(60, 1), note(60, 2)}, {{"I", 1.0}, {"??", 2.0}});
    const std::vector<RedistributedSlot> records = collect_slot_stack_candidates(p.voices, p.work);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].slot_index, 1u);
}

TEST(RedistributedSequence, WritesOnlyAClearGain) {
    // A sound passage keeps every slot: only the current assignment exists, nothing is written.
    Passage sound({{64, 67, 48}, {64, 67, 48}, {64, 67, 48}}, {60, 60, 60});
    std::vector<Voice> before = sound.voices;
    optimise_stack_sequence(sound.voices, sound.work, collect_slot_stack_candidates(sound.voices, sound.work));
    EXPECT_EQ(sound.voices, before);

    // The lower voice under the melody is lifted, the bass left under it.
    Passage bad({{64, 67, 48}, {57, 67, 48}, {64, 67, 48}}, {60, 60, 60});
    optimise_stack_sequence(bad.voices, bad.work, collect_slot_stack_candidates(bad.voices, bad.work));
    EXPECT_GT(bad.voices[kLower].notes[1].pitch, 60.0);
    EXPECT_LT(bad.voices[kBass].notes[1].pitch, 60.0);
    for (std::size_t v = 0; v < 3; ++v) { EXPECT_EQ(bad.voices[v].notes[1].start, 1.0); }

    // A record whose only candidate is its own stack: the choice is the current voicing, gain 0.
    Passage one({{57, 67, 48}}, {60});
    RedistributedSlot r;
    r.chord_pitch_classes = kC;
    r.current_stack = {57, 67, 48};
    r.candidate_stacks = {r.current_stack};
    r.melody_pitch = 60.0;
    before = one.voices;
    optimise_stack_sequence(one.voices, one.work, {r});
    EXPECT_EQ(one.voices, before);

    // A record without candidates keeps its stack whatever the optimiser answers for it.
    r.candidate_stacks.clear();
    optimise_stack_sequence(one.voices, one.work, {r});
    EXPECT_EQ(one.voices, before);
}

}  // namespace
