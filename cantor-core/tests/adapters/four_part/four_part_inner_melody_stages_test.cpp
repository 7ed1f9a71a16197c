/*
 * Tests the repair stages for a melody in an inner part, together with some stages for soprano
 * melodies. A test builds a Piece whose voicing has one known fault, runs one stage on its state
 * and reads the voices back, because the stages edit them in place. Other cases hold a voicing
 * that the stage must leave alone, which pins down the layouts and slots it acts on. Piece voices
 * exclude the melody, so full voicings are put together by hand where parts are compared.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/four_part/four_part_slot_members.hpp"
#include "engine/adapters/four_part/four_part_voicing.hpp"
#include "engine/adapters/four_part/output_adapter_four_part_satb_integrity.hpp"
#include "engine/base/pitch_class.hpp"
#include "four_part_fixture.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::four_part_test;
using List = std::vector<double>;

// Folds a distance in either direction into 0 up to 12, so unisons and octaves give 0 and fifths
// or twelfths 7. Inversions stay apart: 11 does not become 1.
double ic(double a, double b) { return std::fmod(std::fabs(a - b), 12.0); }

TEST(FourPartMovesParallelToMelody, ReadsTheVoicesPreviousNoteAgainstTheEarlierMelodyStep) {
    // Melody 60 -> 62 -> 64; the alto voice below sounds 53, 55, 57: its note at slot 1 is member e.
    Piece p("soprano", std::nullopt, {{53, 55, 57}}, {60, 62, 64}, {{0, 4, 7}, {2, 7, 11}, {0, 4, 7}});
    // The member's own note is 55 and the note before it is 53. For s = 2 the melody step in
    // question is 60 to 62, and x is tried in place of 55.
    const SlotMember e = slot_members(*p.state, 1)[0];
    struct Case {
        std::size_t s;
        double x;
        bool parallel;
        const char* why;
    };
    // The distance is taken without sign: 69 is 7 over 62 just as 55 is 7 under it. With 43 the
    // interval is again a fifth (19 semitones), but the voice falls from 53 while the melody
    // rises.
    const std::vector<Case> cases = {
        {2, 55, true, "fifth 60/53 then fifth 62/55, both rising"},
        {2, 43, false, "contrary motion"},
        {2, 53, false, "the voice holds its pitch"},
        {2, 57, false, "a fourth is no perfect interval here"},
        {2, 69, true, "a fifth below, then a fifth above the melody: same class"},
        {1, 55, false, "no slot before the earlier melody note"},
        {4, 55, false, "past the melody"},
    };
    for (const Case& c : cases) EXPECT_EQ(moves_parallel_to_melody(*p.state, c.s, e, c.x), c.parallel) << c.why;
    SlotMember first = e;
    first.note = 0;
    EXPECT_FALSE(moves_parallel_to_melody(*p.state, 2, first, 55)) << "a first note has no previous note";

    // The distances 60/48 and 60/60 are both of the octave class, so it is the melody standing
    // still that rules out a parallel.
    Piece unison("soprano", std::nullopt, {{48, 50}}, {60, 60, 64}, {{0, 4, 7}, {0, 4, 7}, {0, 4, 7}});
    EXPECT_FALSE(moves_parallel_to_melody(*unison.state, 2, slot_members(*unison.state, 1)[0], 60))
        << "a repeated melody note makes no parallel";
    Piece octaves("soprano", std::nullopt, {{48, 50}}, {60, 62, 64}, {{0, 4, 7}, {2, 7, 11}, {0, 4, 7}});
    EXPECT_TRUE(moves_parallel_to_melody(*octaves.state, 2, slot_members(*octaves.state, 1)[0], 50))
        << "octave then octave";
}

TEST(FourPartUpperPartParallels, TheEarlierNoteOfThePartAboveMoves) {
    // Alto melody 64 -> 65 with the soprano an octave above at both slots, both rising.
    Piece p("alto", std::nullopt, {{76, 77}, {55, 57}, {48, 53}}, {64, 65}, {{0, 4, 7}, {5, 9, 0}});
    ASSERT_TRUE(p.state->is_alto_3v);
    repair_upper_part_parallels_over_inner_melody(*p.state);
    EXPECT_EQ(p.at(0, 1), 77) << "the later note stays";
    EXPECT_NE(p.at(0, 0), 76);
    EXPECT_GT(p.at(0, 0), 64);
    const double c = ic(p.at(0, 0), 64);
    EXPECT_TRUE(c != 0 && c != 7) << p.at(0, 0);
    PartVoicing before, after;
    // The melody is not among the voices, so its pitches are put into the alto place by hand;
    // voices 1 and 2 then become tenor and bass.
    before.parts = {p.at(0, 0), 64.0, p.at(1, 0), p.at(2, 0)};
    after.parts = {p.at(0, 1), 65.0, p.at(1, 1), p.at(2, 1)};
    EXPECT_FALSE(has_order_breach(before));
    EXPECT_EQ(count_parallel_perfects(before, after), 0.0);
}

TEST(FourPartUpperPartParallels, LeftAloneWithoutParallelMotion) {
    // Each case leaves the soprano where it is.
    const auto unchanged = [](std::string role, std::optional<double> above, std::vector<List> parts, List melody) {
        Piece p(role, above, parts, melody, {{0, 4, 7}, {5, 9, 0}});
        const std::vector<Voice> before = p.voices;
        repair_upper_part_parallels_over_inner_melody(*p.state);
        return p.voices == before;
    };
    EXPECT_TRUE(unchanged("alto", std::nullopt, {{76, 76}, {55, 57}, {48, 53}}, {64, 64})) << "held melody";
    EXPECT_TRUE(unchanged("alto", std::nullopt, {{76, 72}, {55, 57}, {48, 53}}, {64, 65})) << "contrary motion";
    // The octaves 64/52 and 65/53 do rise together here, but they lie under the melody.
    EXPECT_TRUE(unchanged("soprano", 0.0, {{52, 53}, {45, 48}, {36, 41}}, {64, 65}))
        << "an outer melody has no part above";
    // Tenor melody with the alto a fifth above at both slots, both rising, and no admissible pitch:
    // the chord offers nothing but fifths and octaves inside the alto's window.
    Piece t("tenor", 2.0, {{62, 64}, {67, 69}, {43, 45}}, {55, 57}, {{7, 2}, {9, 4}});
    const std::vector<Voice> before = t.voices;
    t.state->scale_pitch_classes = nullptr;
    repair_upper_part_parallels_over_inner_melody(*t.state);
    EXPECT_EQ(t.voices, before) << "only candidates that lower the parallel count are taken";
}

TEST(FourPartInnerMelodySlotPairs, RunsOnlyForTheInnerLayouts) {
    // Soprano melody with three voices below: not an inner layout.
    Piece outer("soprano", 0.0, {{71, 71}, {66, 66}, {30, 30}}, {72, 74}, {{0, 4, 7}, {2, 7, 11}});
    const std::vector<Voice> before = outer.voices;
    inner_melody_slot_pair_sweep(*outer.state);
    EXPECT_EQ(outer.voices, before);

    // Tenor melody with one voice below: fewer than two voices.
    Piece single("tenor", 0.0, {{30, 30}}, {55, 57}, {{0, 4, 7}, {5, 9, 0}});
    const std::vector<Voice> alone = single.voices;
    inner_melody_slot_pair_sweep(*single.state);
    EXPECT_EQ(single.voices, alone);
}

TEST(FourPartInnerMelodySlotPairs, ParallelsAroundAnAltoMelodyAreBroken) {
    // Alto melody 64 -> 66 with soprano, tenor and bass all in parallel perfects with it.
    Piece p("alto", std::nullopt, {{76, 78}, {57, 59}, {52, 54}}, {64, 66}, {{9, 0, 4}, {11, 2, 6}});
    ASSERT_TRUE(p.state->is_alto_3v);
    // Reads the voices at the time of the call, so the count before the sweep has to be taken
    // before the sweep runs. It starts at 5: the soprano with the three parts below it, and the
    // alto with tenor and bass.
    const auto voicing = [&](std::size_t s, double m) {
        PartVoicing v;
        v.parts = {p.at(0, s), m, p.at(1, s), p.at(2, s)};
        return v;
    };
    const double parallels = count_parallel_perfects(voicing(0, 64), voicing(1, 66));
    inner_melody_slot_pair_sweep(*p.state);
    EXPECT_LT(count_parallel_perfects(voicing(0, 64), voicing(1, 66)), parallels);
    for (std::size_t s = 0; s < 2; ++s) {
        EXPECT_FALSE(has_order_breach(voicing(s, s == 0 ? 64 : 66))) << "slot " << s;
        // The sweep may change pitches but must not cut or add notes.
        EXPECT_EQ(p.voices[0].notes.size(), 2u);
    }
}

TEST(FourPartTenorMelodyClashes, TheLastSopranoLeavesAClashWithTheAlto) {
    // Tenor melody 55 with alto 64 and soprano 75 (a major seventh over the alto) at the last slot.
    Piece p("tenor", 2.0, {{64, 64}, {72, 75}, {43, 43}}, {55, 55}, {{0, 4, 7}, {0, 4, 7}});
    ASSERT_TRUE(p.state->is_tenor_3v);
    repair_tenor_melody_clashes(*p.state);
    EXPECT_EQ(p.at(1, 0), 72) << "only the last slot is checked";
    const double soprano = p.at(1, 1);
    EXPECT_NE(soprano, 75);
    EXPECT_GT(soprano, 64);
    for (double other : {55.0, 64.0}) {
        const double c = ic(soprano, other);
        // A tritone counts as a clash within 8 semitones only, so one of 18 would pass.
        EXPECT_TRUE(c != 1 && c != 11 && !(std::fabs(soprano - other) <= 8 && c == 6)) << soprano;
    }
    // Without an alto in the voicing (one voice above) nothing is done.
    Piece split("tenor", 1.0, {{75, 75}, {43, 43}}, {64, 64}, {{0, 4, 7}, {0, 4, 7}});
    const std::vector<Voice> before = split.voices;
    repair_tenor_melody_clashes(*split.state);
    EXPECT_EQ(split.voices, before);
}

TEST(FourPartTenorMelodyClashes, TheBassMovesOnlyForARealClash) {
    struct Case {
        double melody;
        double bass;
        std::vector<double> chord;
        bool moves;
        const char* why;
    };
    // The distances to the melody are 13, 7, 6 and 6. The two tritones differ in the chord: 54 is
    // class 6, the third over root 2, while over root 7 the third is class 11.
    const std::vector<Case> cases = {
        {55, 42, {2, 6, 9}, true, "bass a minor ninth under the melody"},
        {55, 48, {0, 4, 7}, false, "bass a fourth under the melody"},
        {60, 54, {2, 6, 9}, true, "bass on the third of D a tritone under a foreign melody"},
        {60, 54, {7, 11, 2}, false, "a tritone to a tone other than the third stays"},
    };
    for (const Case& c : cases) {
        Piece p("tenor", 2.0, {{c.melody + 9}, {c.melody + 16}, {c.bass}}, {c.melody}, {c.chord});
        // The root is set after the Piece was built, so the state has to be built again to see it.
        // The new state replaces the old one, and with it the bass index, which is why that is set
        // once more.
        p.call.roots = {c.chord[0]};
        p.state = build_satb_integrity_state(p.voices, p.call.context());
        p.state->bass_voice_index = 2;
        repair_tenor_melody_clashes(*p.state);
        const double b = p.at(2, 0);
        EXPECT_EQ(b != c.bass, c.moves) << c.why << ": " << b;
        if (c.moves) {
            EXPECT_LT(b, c.melody);
            EXPECT_TRUE(contains_value(c.chord, pitch_class(b))) << b;
        }
    }
}

TEST(FourPartTwoVoiceRevoicing, ForeignTonesMoveOntoTheChord) {
    // Alto melody 64 with the soprano on 74 (no C-major tone) and the tenor on 55.
    Piece alto("alto", std::nullopt, {{74}, {55}}, {64}, {{0, 4, 7}});
    ASSERT_TRUE(alto.state->is_alto_2v);
    // This call runs before the matching one because it must find the foreign 74 still in place
    // and leave it there.
    revoice_two_voice_non_chord_tones(*alto.state, TwoVoiceMelody::kSoprano);
    EXPECT_EQ(alto.at(0, 0), 74) << "the soprano-melody rule leaves an alto layout alone";
    revoice_two_voice_non_chord_tones(*alto.state, TwoVoiceMelody::kAlto);
    for (std::size_t v = 0; v < 2; ++v) EXPECT_TRUE(contains_value(List{0, 4, 7}, pitch_class(alto.at(v, 0))));
    EXPECT_GT(alto.at(0, 0), 64);
    EXPECT_LT(alto.at(1, 0), 64);

    // Soprano melody with two voices below; the second slot is all chord tones and stays.
    Piece soprano("soprano", 0.0, {{66, 67}, {48, 36}}, {72, 76}, {{0, 4, 7}, {0, 4, 7}});
    ASSERT_TRUE(soprano.state->is_soprano_2v);
    revoice_two_voice_non_chord_tones(*soprano.state, TwoVoiceMelody::kSoprano);
    EXPECT_TRUE(contains_value(List{0, 4, 7}, pitch_class(soprano.at(0, 0)))) << soprano.at(0, 0);
    EXPECT_EQ(soprano.at(0, 1), 67);
    EXPECT_EQ(soprano.at(1, 1), 36) << "a slot on chord tones is left, however wide";
}

TEST(FourPartSopranoChordCompletion, AMissingThirdIsSuppliedClearOfTheMelody) {
    // Soprano melody 72 over alto 67, tenor 60 and bass 48: C major without its third.
    Piece p("soprano", 0.0, {{67}, {60}, {48}}, {72}, {{0, 4, 7}});
    p.call.roots = {0.0};
    p.state = build_satb_integrity_state(p.voices, p.call.context());
    p.state->bass_voice_index = 2;
    ASSERT_TRUE(p.state->is_soprano_3v);
    complete_soprano_three_voice_chords(*p.state);
    List classes;
    for (std::size_t v = 0; v < 3; ++v) {
        const double x = p.at(v, 0);
        classes.push_back(pitch_class(x));
        // A voice that supplies the third has to stay more than a whole tone under the melody, so
        // 70 and 71 are ruled out.
        EXPECT_GT(72 - x, 2) << "voice " << v;
    }
    EXPECT_TRUE(contains_value(classes, 4.0));
    EXPECT_GT(p.at(0, 0), p.at(1, 0));
    EXPECT_GT(p.at(1, 0), p.at(2, 0));

    // Complete chords stay; so does a slot whose voices have no room under the melody.
    Piece full("soprano", 0.0, {{67}, {64}, {48}}, {72}, {{0, 4, 7}});
    complete_soprano_three_voice_chords(*full.state);
    EXPECT_EQ(full.at(1, 0), 64);
}

}  // namespace
