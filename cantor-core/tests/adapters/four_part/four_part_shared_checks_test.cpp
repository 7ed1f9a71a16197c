/*
 * Runs the helpers that the four-part repairs share, mostly through tables of named cases whose
 * name or expected text is printed on failure. Number text and the single-pitch test depend on
 * nothing but their arguments. The voicing check judges one candidate against a melody pitch, the
 * sounding parts and an earlier voicing, and the candidate pick applies that check down a list.
 * The hazard test builds a two-slot piece, because a parallel needs both an earlier and a later
 * pitch.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/four_part/four_part_candidate_picks.hpp"
#include "engine/adapters/four_part/four_part_pitch_text.hpp"
#include "engine/adapters/four_part/four_part_slot_cleanups.hpp"
#include "engine/adapters/four_part/four_part_voicing.hpp"
#include "four_part_fixture.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::four_part_test;
using List = std::vector<double>;

TEST(FourPartNumberText, CompactForms) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* text;
    };
    // The edge rows fix the format: negative zero loses its sign, 1e-7 is spelled out without an
    // exponent, and magnitudes beyond 64 bits stop at the signed integer limits.
    const std::vector<Case> cases = {
        {60, "60"},        {-3, "-3"},           {-0.0, "0"},    {60.5, "60.5"},
        {0.1, "0.1"},      {1e-7, "0.0000001"},  {inf, "inf"},   {-inf, "-inf"},
        {std::nan(""), "NaN"}, {1e30, "9223372036854775807"}, {-1e30, "-9223372036854775808"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_number_compact(c.value), c.text) << c.text;
}

TEST(FourPartSlotPitchTest, RejectionRules) {
    const List chord{0, 4, 7}, sounding{0};
    struct Case {
        const char* name;
        bool anchor_flag, second_test, tritone;
        double anchor;
        List pitches;
        double p;
        bool keep;
    };
    // Distances to the anchor fold by octaves: 60 - 11 = 49 leaves 1, a semitone, and 61 - 7 = 54
    // leaves 6, a tritone. Anchor 61 has class 1, so the list {1, 4, 7} contains it and pitch 7 is
    // kept.
    const std::vector<Case> cases = {
        {"nothing set keeps a sounding class out only", false, false, false, 60, chord, 1, true},
        {"a sounding class is out", false, false, false, 60, chord, 12, false},
        {"anchor flag: a semitone from the anchor", true, false, false, 60, chord, 11, false},
        {"anchor flag: the tritone needs the second test", true, false, true, 61, chord, 7, true},
        {"second test: tritone to an anchor outside the list, on the tritone class", false, true, true, 61, chord, 7,
         false},
        {"second test: an anchor among the list excuses the tritone", false, true, true, 61, {1, 4, 7}, 7, true},
        {"second test without the tritone flag: only semitones", false, true, false, 61, chord, 7, true},
    };
    for (const Case& c : cases) {
        SlotPitchTest t;
        t.anchor_flag = c.anchor_flag;
        t.anchor = c.anchor;
        t.pitches = c.pitches;
        t.second_test = c.second_test;
        t.tritone = c.tritone;
        t.tritone_pitch = 7;
        t.excluded = sounding;
        EXPECT_EQ(satb_slot_pitch_test(t, c.p), c.keep) << c.name;
    }
    EXPECT_TRUE(satb_slot_pitch_test(SlotPitchTest{}, 61)) << "empty settings accept every pitch";
}

TEST(FourPartCandidateVoicingCheck, IntervalOrderAndParallels) {
    // Soprano melody 72; alto 64 and tenor 55 sound; the candidate is the alto's.
    PartVoicing v, reference;
    v.parts = {72.0, 64.0, 55.0, std::nullopt};
    reference.parts = {70.0, 60.0, 53.0, std::nullopt};
    struct Case {
        const char* name;
        double p;
        bool ok;
    };
    // Against the melody these give 72 - 65 = 7, 72 - 61 = 11 and 72 - 66 = 6. Pitch 62 is 10
    // below and passes that step, but alto 60 -> 62 over tenor 53 -> 55 keeps a fifth while both
    // rise.
    const std::vector<Case> cases = {
        {"a sixth below", 64, true},
        {"a perfect fifth", 65, false},
        {"a major seventh", 61, false},
        {"a tritone within eight semitones", 66, false},
        {"at the tenor's pitch", 55, false},
        {"parallel fifths with the tenor from the reference", 62, false},
    };
    for (const Case& c : cases) EXPECT_EQ(satb_candidate_voicing_check(72, v, kAlto, reference, c.p), c.ok) << c.name;
    PartVoicing low;
    low.parts = {72.0, std::nullopt, 50.0, std::nullopt};
    EXPECT_TRUE(satb_candidate_voicing_check(72, low, kBass, low, 42)) << "a tritone 30 semitones away passes";
    EXPECT_TRUE(satb_candidate_voicing_check(72, PartVoicing{}, kTenor, PartVoicing{}, 54))
        << "a tritone 18 semitones away passes the interval step";

    // List order decides, not the second field: 65 and 61 fail as in the table above, so 64 is
    // taken before 60 is considered.
    const std::vector<Candidate> list = {{65, 1}, {61, 2}, {64, 3}, {60, 4}};
    const auto first = satb_first_acceptable_candidate(list, {72, v, kAlto, reference});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pitch, 64);
    // With every candidate rejected the result is empty; there is no fallback to the least bad
    // one.
    EXPECT_FALSE(satb_first_acceptable_candidate({{65, 1}}, {72, v, kAlto, reference}));
}

TEST(FourPartParallelHazard, OnlySameDirectionPerfectsToTheSameClass) {
    struct Case {
        const char* name;
        List voice;  // the part under a soprano melody at slots 0 and 1
        List melody;
        bool hazard;
    };
    // The contrary row ends on 74 - 55 = 19, which folds to 7, so it is the same interval class as
    // before and the direction alone clears it.
    const std::vector<Case> cases = {
        {"fifth below, both rising a step", {65, 67}, {72, 74}, true},
        {"the voice holds its pitch", {65, 65}, {72, 74}, false},
        {"fifth then octave", {65, 62}, {72, 74}, false},
        {"contrary motion into the same fifth", {65, 55}, {72, 74}, false},
        {"octave then octave, both rising", {60, 62}, {72, 74}, true},
    };
    for (const Case& c : cases) {
        Piece p("soprano", 0.0, {c.voice}, c.melody, {{0, 4, 7}, {2, 7, 11}});
        const std::vector<SlotMember> earlier = slot_members(*p.state, 0), later = slot_members(*p.state, 1);
        const auto h = satb_parallel_perfect_hazard(earlier, *p.state, c.melody[0], c.melody[1],
                                                    c.melody[1] - c.melody[0], later[0]);
        EXPECT_EQ(h.has_value(), c.hazard) << c.name;
        if (h) {
            EXPECT_EQ(h->previous_note, 0u) << c.name;
            EXPECT_FALSE(h->not_adjacent) << "the alto is next to a soprano melody";
        }
    }
    // Two hazards: the part next to the melody comes first whatever the step sizes.
    Piece p("soprano", 0.0, {{65, 67}, {48, 62}}, {72, 74}, {{0, 4, 7}, {2, 7, 11}});
    // The later slot's members come first here, the reverse of the hazard call above. The lower
    // voice leaps 14 semitones from 24 to 12 under the melody, still octave to octave.
    const auto records = slot_voice_note_records(slot_members(*p.state, 1), slot_members(*p.state, 0), *p.state, 72, 74);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[0].not_adjacent);
    EXPECT_TRUE(records[1].not_adjacent);
}

}  // namespace
