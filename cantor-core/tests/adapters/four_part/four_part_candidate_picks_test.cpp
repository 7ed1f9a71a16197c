/*
 * Tests the helpers that narrow a list of voicings or pitches down to what may be used. The inputs
 * are written by hand, and a Piece supplies a state where slot members have to be looked up. The
 * pick tests expect the first admissible entry and not the best one, so the order of each list
 * matters. The last two tests check filters that drop entries from a list.
 */
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/four_part/four_part_candidate_picks.hpp"
#include "four_part_fixture.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::four_part_test;
using List = std::vector<double>;

// Parts run from the top down. An empty value means that no voice sings the part, which differs
// from a pitch of 0.
PartVoicing voicing(std::optional<double> s, std::optional<double> a, std::optional<double> t,
                    std::optional<double> b) {
    PartVoicing v;
    v.parts = {s, a, t, b};
    return v;
}

AssignmentRecord record(Assignment assignment, double harsh, double missing, PartVoicing v = {}) {
    AssignmentRecord r;
    r.assignment = std::move(assignment);
    r.harsh = harsh;
    r.missing = missing;
    r.voicing = v;
    return r;
}

TEST(FourPartAssignmentPicks, ClearOfMelody) {
    Piece p("soprano", 0.0, {{64}, {55}}, {72}, {{0, 4, 7}});
    const std::vector<SlotMember> members = slot_members(*p.state, 0);
    struct Case {
        const char* name;
        std::vector<AssignmentRecord> records;
        std::optional<double> first_voice0;
    };
    // Against the melody at 72, a pitch of 70 is 2 away and refused, while 69.5 is 2.5 away and
    // passes. The limit of missing tones in the call below is 1, so in the last case 67 wins
    // although the record after it misses nothing: list order decides.
    const std::vector<Case> cases = {
        {"one harsh part rejects the record", {record({{0, 64}, {1, 55}}, 1, 0)}, std::nullopt},
        {"exactly a whole tone from the melody is not clear", {record({{0, 70}, {1, 55}}, 0, 0)}, std::nullopt},
        {"two and a half semitones is clear", {record({{0, 69.5}, {1, 55}}, 0, 0)}, 69.5},
        {"a member without a pitch rejects the record", {record({{0, 64}}, 0, 0)}, std::nullopt},
        {"more missing tones than allowed", {record({{0, 64}, {1, 55}}, 0, 2)}, std::nullopt},
        {"the first admissible record wins",
         {record({{0, 64}, {1, 55}}, 1, 0), record({{0, 67}, {1, 60}}, 0, 1), record({{0, 64}, {1, 60}}, 0, 0)},
         67},
    };
    for (const Case& c : cases) {
        const auto pick = first_assignment_clear_of_melody(c.records, 1, members, 72, std::nullopt, std::nullopt,
                                                           std::nullopt);
        EXPECT_EQ(pick ? assigned_to(pick->assignment, 0) : std::nullopt, c.first_voice0) << c.name;
    }
    // With a motion limit of 0 a record whose voicing overlaps the previous one is skipped.
    const PartVoicing previous = voicing(70, 50, std::nullopt, std::nullopt);
    const std::vector<AssignmentRecord> moving = {record({{0, 64}, {1, 55}}, 0, 0, voicing(72, 48, std::nullopt, std::nullopt)),
                                                  record({{0, 65}, {1, 55}}, 0, 0, voicing(72, 66, std::nullopt, std::nullopt))};
    const auto pick = first_assignment_clear_of_melody(moving, 0, members, 72, previous, std::nullopt, 0.0);
    ASSERT_TRUE(pick);
    EXPECT_EQ(assigned_to(pick->assignment, 0), 64.0);
}

TEST(FourPartCandidatePicks, PlacedCandidates) {
    // 64 lies 8 under 72 and 4 over 60, so it clears both. It stands last, so the pick has to pass
    // over two refusals.
    EXPECT_EQ(first_clear_of_two({{61, 0}, {66, 0}, {64, 0}}, 72, 60)->pitch, 64)
        << "61 is harsh with 72 and 66 with 60 (a tritone within eight semitones)";
    EXPECT_FALSE(first_clear_of_two({}, 72, 60));

    // Alto melody 64: the soprano above it is placed; the next voicing holds one parallel.
    PlacementLimits l;
    l.melody = 64;
    l.voicing = voicing(71, 64, 55, 48);
    l.part = kSoprano;
    l.chord_pcs = {0, 4, 7};
    l.missing = 0;
    l.next = voicing(72, 65, 57, 53);
    // The last value matches the parallel that the starting voicing already makes: 71/64 goes to
    // 72/65, two fifths with both parts rising.
    l.base = {0, 0, 0, 1};
    struct Case {
        const char* name;
        double pitch;
        bool taken;
    };
    // Distance from the alto at 64 decides: 71 is 7 above, 76 is 12 above, 73 is 9 above. From 73
    // the soprano falls to 72 while the alto rises, so no parallel arises.
    const std::vector<Case> cases = {
        {"a fifth above the melody is perfect", 71, false},
        {"an octave above the melody is perfect", 76, false},
        {"a sixth above keeps order and adds no parallel", 73, true},
        {"below the alto breaks the part order", 62, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(first_non_perfect_admissible({{c.pitch, 0}}, l).has_value(), c.taken) << c.name;
    PlacementLimits missing = l;
    // With 73 on top the voicing sounds classes 1, 4, 7 and 0, so class 9 is the one missing tone;
    // adding class 2 makes it two.
    missing.chord_pcs = {0, 4, 7, 9};
    EXPECT_TRUE(first_non_perfect_admissible({{73, 0}}, missing)) << "one missing tone more than the limit passes";
    missing.chord_pcs = {0, 4, 7, 9, 2};
    EXPECT_FALSE(first_non_perfect_admissible({{73, 0}}, missing)) << "two more do not";
    EXPECT_TRUE(first_admissible_candidate({{71, 0}}, l)) << "a perfect interval is admissible when only harsh ones are not";
}

TEST(FourPartCandidatePicks, FirstAdmissibleAfterThePreviousSlot) {
    // Soprano melody 65 -> 67; the alto at 66 rises over the melody's previous pitch.
    PlacementLimits limits;
    limits.melody = 67;
    limits.previous = voicing(65, 60, 55, 48);
    limits.voicing = voicing(67, 66, 55, 48);
    limits.part = kAlto;
    limits.chord_pcs = {0, 4, 7};
    // This count needs both voicings set first. The alto at 66 stands over the previous soprano at
    // 65, which is the 1 overlap a candidate has to remove; 64 does so.
    limits.base.overlaps_before = count_voice_overlaps(limits.previous, limits.voicing);
    ASSERT_EQ(limits.base.overlaps_before, 1.0);
    const auto first = [&](List pitches) -> std::optional<double> {
        std::vector<Candidate> c;
        for (double p : pitches) c.push_back({p, 0.0});
        const std::optional<Candidate> got = first_admissible_after_previous(c, limits);
        return got ? std::optional<double>(got->pitch) : std::nullopt;
    };
    EXPECT_EQ(first({66, 68, 62, 64}), 64) << "the overlap must fall; 68 breaks the order; 62 drops the third";
    EXPECT_EQ(first({66}), std::nullopt);
}

TEST(FourPartCandidatePicks, FollowOnAssignmentsNeedFewerOverlaps) {
    // The tenor at 58 stands over the reference alto at 57, which is 1 overlap. A tenor at 59
    // still has 1 and is no gain; at 53 there is none.
    AssignmentRecord current = record({}, 0, 0, voicing(72, 60, 58, std::nullopt));
    const PartVoicing reference = voicing(70, 57, 55, std::nullopt);
    std::vector<AssignmentRecord> records = {
        record({{0, 59}}, 0, 0, voicing(72, 60, 59, std::nullopt)),   // tenor still over the reference alto
        record({{0, 53}}, 0, 0, voicing(72, 60, 53, std::nullopt)),   // clear
        record({{0, 53}}, 1, 0, voicing(72, 60, 53, std::nullopt)),   // harsher than the current record
        record({{0, 61}}, 0, 0, voicing(72, 60, 61, std::nullopt)),   // out of part order
    };
    const auto kept = retain_follow_on_assignments(records, current, reference, 1, 0);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].voicing.parts[kTenor], 53.0);
}

TEST(FourPartCandidatePicks, LowerVoiceMovesWithoutParallels) {
    // Soprano melody 72 -> 74 over alto 60 -> 62 and tenor; the tenor at the first slot is moved.
    Piece p("soprano", 0.0, {{64, 65}, {57, 55}}, {72, 74}, {{0, 4, 7}, {2, 7, 11}});
    // Every note here fills exactly one slot, so looking up members cuts nothing and the indices
    // taken for slot 0 still hold after slot 1 is read. Both lists are passed by address below and
    // must outlive that call.
    const std::vector<SlotMember> ls = slot_members(*p.state, 0), ln = slot_members(*p.state, 1);
    const std::vector<MotionTriple> triples = {{60, 64, 53}};  // the alto moved 60 -> 64 over a tenor at 53
    // 57 fails because 60 over 53 and 64 over 57 are both fifths. The pitches 60, 59 and 58 lie 4,
    // 5 and 6 under 64.
    std::vector<Candidate> list = {{57, 0}, {60, 0}, {59, 0}, {58, 0}, {70, 0}};
    keep_candidates_without_parallels(list, *p.state, {62, 64, &triples, 0, 1, &ls, &ln});
    List kept;
    for (const Candidate& c : list) kept.push_back(c.pitch);
    // 57 makes parallel fifths under the alto's move; 70 is above both caps.
    EXPECT_EQ(kept, (List{60, 59, 58}));
}

}  // namespace
