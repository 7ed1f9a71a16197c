/*
 * Tests how the voices under a soprano melody are moved to better pitches, from choosing one
 * consonant pitch up to the whole repair pass. Each test builds a Piece from voices, melody and
 * chords, hands its state to the code under test, and reads the moved voices back with p.at(voice,
 * note), so the repair works in place. Where several voicings would be acceptable, the tests check
 * properties such as voice order, parallels or a sounding fifth instead of exact pitches.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/adapters/four_part/four_part_soprano_voice_leading.hpp"
#include "engine/adapters/four_part/four_part_voicing.hpp"
#include "engine/base/pitch_class.hpp"
#include "four_part_fixture.hpp"

namespace {

using namespace cantor::engine;
using namespace cantor::engine::four_part_test;
using List = std::vector<double>;

const List kC{0, 4, 7};
constexpr double kAllBelow = 0.0;

// The reference is 72 over C major throughout. 64 lies 8 semitones under it, a sixth. A cap of 63
// shuts 64 out and leaves 60. A part at 50 limits the span to 62, which again excludes 64, and a
// part at 71 leaves no pitch between itself and 72, so the answer is nullopt and not a fallback
// pitch.
TEST(FourPartConsonantPitchBelow, BoundsAndPreferences) {
    struct Case {
        const char* name;
        std::vector<List> parts;  // the first voice is moved
        std::optional<double> cap;
        std::optional<double> expected;
    };
    const std::vector<Case> cases = {
        {"no part below: a sixth under the melody, on a tone nobody sounds", {{60}}, std::nullopt, 64.0},
        {"the cap rules the sixth out: the octave remains despite its surcharge", {{60}}, 63.0, 60.0},
        {"a part a semitone under the reference leaves no room", {{60}, {71}}, std::nullopt, std::nullopt},
        {"the part below bounds the span to an octave above it", {{60}, {50}}, std::nullopt, 60.0},
    };
    for (const Case& c : cases) {
        Piece p("soprano", kAllBelow, c.parts, {72}, {kC});
        const std::vector<SlotMember> r = satb_slot_voice_notes_by_index(*p.state, 0);
        EXPECT_EQ(satb_consonant_pitch_below(*p.state, r[0], r, 72, kC, c.cap), c.expected) << c.name;
    }
}

// Index 1 exists in the first voice only, so the result is shorter than the voice list. A member
// must therefore be matched by its voice field, not by its position in the result.
TEST(FourPartSlotVoiceNotesByIndex, NamesNoteSWithoutCutting) {
    Piece p("soprano", kAllBelow, {{64, 65}, {55}}, {72, 74}, {kC, kC});
    const std::vector<SlotMember> r = satb_slot_voice_notes_by_index(*p.state, 1);
    ASSERT_EQ(r.size(), 1u) << "a voice with fewer notes has no member";
    EXPECT_EQ(r[0].voice, 0u);
    EXPECT_EQ(r[0].note, 1u);
    EXPECT_EQ(r[0].part, kAlto);
    EXPECT_TRUE(satb_slot_voice_notes_by_index(*p.state, 2).empty());
}

TEST(FourPartSopranoVoiceLeading, ThePartUnderTheMelody) {
    // One voice: only the first phase runs.
    struct Case {
        const char* name;
        double alto;
        double expected;
    };
    // The melody is 72, so the distances are 8 and 4 for the two that stay, and 7, 12, 0 and 13
    // for those that move. Each move lands on 64, the sixth below.
    const std::vector<Case> cases = {
        {"a sixth below stays", 64, 64},       {"a third above stays: the distance is absolute", 76, 76},
        {"a fifth below moves", 65, 64},       {"an octave below moves", 60, 64},
        {"a unison moves", 72, 64},            {"thirteen semitones below moves", 59, 64},
    };
    for (const Case& c : cases) {
        Piece p("soprano", kAllBelow, {{c.alto}}, {72}, {kC});
        repair_soprano_melody_voice_leading(*p.state);
        EXPECT_EQ(p.at(0, 0), c.expected) << c.name;
    }
    Piece alto_melody("alto", std::nullopt, {{65}}, {72}, {kC});
    repair_soprano_melody_voice_leading(*alto_melody.state);
    EXPECT_EQ(alto_melody.at(0, 0), 65) << "only a soprano melody is repaired";

    // The first voice has two notes against one melody note. Its 65 is a fifth under the melody,
    // which the table above shows being moved, so an unchanged 65 means the pass ended early.
    Piece uneven("soprano", kAllBelow, {{65, 65}, {48}}, {72}, {kC});
    repair_soprano_melody_voice_leading(*uneven.state);
    EXPECT_EQ(uneven.at(0, 0), 65) << "a voice with another note count stops the pass before its first phase";
}

TEST(FourPartSopranoVoiceLeading, ParallelOctavesBetweenVoicesAreBroken) {
    // Alto and tenor an octave apart, both rising a tone: parallel octaves.
    Piece p("soprano", kAllBelow, {{67, 69}, {55, 57}, {48, 53}}, {76, 77}, {kC, {5, 9, 0}});
    repair_soprano_melody_voice_leading(*p.state);
    PartVoicing before, after;
    // Parts are listed from the top down with the melody first, since the order check and the
    // parallel count compare parts by position.
    before.parts = {76.0, p.at(0, 0), p.at(1, 0), p.at(2, 0)};
    after.parts = {77.0, p.at(0, 1), p.at(1, 1), p.at(2, 1)};
    EXPECT_EQ(count_parallel_perfects(before, after), 0.0);
    EXPECT_FALSE(has_order_breach(before));
    EXPECT_FALSE(has_order_breach(after));
}

TEST(FourPartSopranoVoiceLeading, MissingChordTones) {
    struct Case {
        const char* name;
        List alto, tenor, bass;
        bool changes;
    };
    // The alto starts at 64 in each case, already a sixth under the melody, so a change has to
    // come from filling the chord. In the second case 72, 64, 60 and 48 give only C and E. In the
    // third, 61 and 49 lie 11 and 23 semitones under 72, and the missing fifth stays missing.
    const std::vector<Case> cases = {
        {"every tone sounds, the bass doubling the root", {64}, {55}, {48}, false},
        {"the fifth is missing", {64}, {60}, {48}, true},
        {"two parts a major seventh from the melody rule out every move", {64}, {61}, {49}, false},
    };
    for (const Case& c : cases) {
        Piece p("soprano", kAllBelow, {c.alto, c.tenor, c.bass}, {72}, {kC});
        repair_soprano_melody_voice_leading(*p.state);
        const List now{p.at(0, 0), p.at(1, 0), p.at(2, 0)};
        const List was{c.alto[0], c.tenor[0], c.bass[0]};
        EXPECT_EQ(now != was, c.changes) << c.name;
        // The third case ends without a fifth, so the checks below hold only for cases that were
        // changed.
        if (!c.changes) continue;
        bool fifth = false;
        for (double x : now) fifth = fifth || pitch_class(x) == 7.0;
        EXPECT_TRUE(fifth) << c.name;
        PartVoicing v;
        v.parts = {72.0, now[0], now[1], now[2]};
        EXPECT_FALSE(has_order_breach(v)) << c.name;
    }
}

}  // namespace
