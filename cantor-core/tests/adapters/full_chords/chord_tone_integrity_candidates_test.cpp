/*
 * Tests the functions that list possible pitches for a voice at one slot, given the melody pitch,
 * the chord and the register limits. Registers supplies the limits, a CandidateSlot joins them to
 * a melody pitch and chord, and each function returns pitches in an order the exact comparisons
 * treat as significant. The tests cover stacks below the melody, named roles, pairs of voices and
 * intervals above the melody.
 */
#include "engine/adapters/full_chords/chord_tone_integrity_candidates.hpp"

#include <gtest/gtest.h>

namespace cantor::engine::full_chords {
namespace {

// Floor 48 for every voice, upper ceiling base 84, default ceiling 84.
struct Registers {
    // side is declared first because the constructor moves the text into it and then parses the
    // member. r.record points at this object's own bounds, so a copied Registers would still refer
    // to the original; build one per test and leave it in place.
    std::string side;
    AdapterBounds bounds;
    IntegrityRegisters r;
    Registers(std::string s, double voices, double upper) : side(std::move(s)) {
        bounds.above_ceiling = 84;
        bounds.below_ceiling = 84;
        bounds.side = parse_side(side);
        bounds.voice_count = voices;
        r.record = &bounds;
        r.side_kind = parse_side(side);
        r.voice_count = voices;
        r.lowest_voice_index = -1;
        r.upper_voice_count = upper;
        r.lowest_voice_floor = 48;
        r.default_floor = 48;
    }
};

const std::vector<double> kC{0, 4, 7};
const std::optional<std::vector<double>> kNoScale;

TEST(ChordToneIntegrityCandidates, BelowStackRanksAndKeepsTheCloseOnes) {
    const Registers reg("below", 3, 0);
    std::vector<Voice> voices{Voice{"v", {Note{60, 0, 1, std::nullopt, std::nullopt}}}};
    // Under a melody of 72, 67 and 64 are 5 and 8 semitones away and stay, while 60 is 12 away and
    // drops out.
    const CandidateSlot at72{reg.r, 72, kC, kNoScale};
    // Costs 67: 7, 64: 12, 60: 40, 55: 85, 52: 112, 48: 148; from melody 65 only pitches 10 below stay.
    EXPECT_EQ(below_stack_candidate_lists(voices, {{0, 0}}, at72)[0], (std::vector<double>{67, 64}));
    voices[0].notes[0].pitch = 52;
    const CandidateSlot at64{reg.r, 64, kC, kNoScale};
    // Under 64 the chord tones down to the floor of 48 are 60, 55, 52 and 48. Only 60 and 55 lie
    // within 10 semitones, so more than two results show that the limit is off.
    const std::vector<double> low = below_stack_candidate_lists(voices, {{0, 0}}, at64)[0];
    EXPECT_GT(low.size(), 2u);  // no proximity rule under 65
    for (double x : low) EXPECT_LT(x, 64);
}

TEST(ChordToneIntegrityCandidates, RoleListsFollowTheirTables) {
    const Registers reg("above", 3, 2);
    const CandidateSlot slot{reg.r, 72, kC, kNoScale};
    const std::vector<double> offsets{5, 7, 9, 12, 15};
    const RoleFacts facts{false, false, offsets, 15};
    // The near role may take either side: the list starts with the current 76, reaches the ceiling
    // of 84 and the floor of 48, and leaves out the melody's own 72.
    EXPECT_EQ(role_candidate_pitches("near", 0, 76, slot, facts),
              (std::vector<double>{76, 79, 67, 64, 84, 60, 55, 52, 48}));
    const RoleFacts above_only{false, true, offsets, 15};
    for (double x : role_candidate_pitches("upper", 1, 76, slot, above_only)) EXPECT_GT(x, 72);
    for (double x : role_candidate_pitches("foundation", 2, 60, slot, facts)) {
        EXPECT_LT(x, 72);
        EXPECT_LE(72 - x, 15);
    }
    // The third clash lifts the upper role's ceiling from a melody of 77: 96 instead of 84.
    const CandidateSlot high{reg.r, 80, kC, kNoScale};
    const RoleFacts clash{true, false, offsets, 15};
    const std::vector<double> lifted = role_candidate_pitches("upper", 1, 88, high, clash);
    EXPECT_TRUE(std::find(lifted.begin(), lifted.end(), 91.0) != lifted.end());
    // The current pitch gets no exemption in this role: 88 is passed in, yet without the clash
    // nothing over 84 may be listed.
    for (double x : role_candidate_pitches("upper", 1, 88, high, facts)) EXPECT_LE(x, 84);
}

TEST(ChordToneIntegrityCandidates, PairMembersAndIntervalCandidates) {
    const Registers reg("above", 2, 2);
    const CandidateSlot at60{reg.r, 60, kC, kNoScale};
    VoiceSlotNote lower;
    lower.pitch = 64;
    EXPECT_EQ(pair_member_candidates(at60, lower, 0), (std::vector<double>{64, 67, 72}));
    VoiceSlotNote higher;
    higher.voice = 1;
    higher.pitch = 72;
    EXPECT_EQ(pair_member_candidates(at60, higher, 1), (std::vector<double>{72, 67, 76, 64}));
    const CandidateSlot at90{reg.r, 90, kC, kNoScale};
    // The ceiling of 84 is under the melody at 90, so no new pitch is possible. The voice's own
    // pitch is still returned, which keeps the list from being empty.
    EXPECT_EQ(pair_member_candidates(at90, lower, 0), (std::vector<double>{64}));  // nothing fits above

    const std::vector<double> t0{3, 4, 5, 7, 9, 12}, t1{7, 8, 9, 10, 12, 14, 17};
    const CandidateSlot at72{reg.r, 72, kC, kNoScale};
    EXPECT_EQ(upper_interval_candidates(at72, false, 0, 76, t0), (std::vector<double>{76, 79, 84, 88}));
    const CandidateSlot at80{reg.r, 80, kC, kNoScale};
    EXPECT_EQ(upper_interval_candidates(at80, true, 1, 88, t1), (std::vector<double>{88, 91, 96, 84}));
    // Without the clash flag 91 and 96 fall away as they exceed 84, but the current 88 stays at
    // the front, unlike in the role lists.
    EXPECT_EQ(upper_interval_candidates(at80, false, 1, 88, t1), (std::vector<double>{88, 84}));

    const CandidateSlot at96{reg.r, 96, kC, kNoScale};
    // The chord tones over 96 and up to 108 are 100, 103 and 108. Targets 99 and 101 lie a
    // semitone either side of 100, and the target of 90 must not bring in a pitch at or under the
    // melody. Callers cannot assume that the entries are unique.
    const std::vector<double> placed = upper_chord_tone_pitches(at96, 90, {99, 101, 103, 104, 105, 106, 108, 90}, kC);
    for (double x : placed) {
        EXPECT_GT(x, 96);
        EXPECT_LE(x, 108);
    }
    EXPECT_GT(std::count(placed.begin(), placed.end(), 100.0), 1);  // reached from two targets, listed twice
}

}  // namespace
}  // namespace cantor::engine::full_chords
