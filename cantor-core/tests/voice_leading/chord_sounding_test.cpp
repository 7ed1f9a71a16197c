/*
 * Table-driven checks of the functions that judge a vertical, the pitches sounding at one moment.
 * The tests walk rows of pitches, call the functions on each row and label a failure with the
 * row's name or pitch. Pitches are doubles counted in semitones, a class is the pitch modulo 12,
 * and NaN stands for a part at rest. Planned chords go through planned_classes and sounding
 * pitches through sounding_classes, so both reach the chord checks as 16-bit sets of classes.
 */
#include "engine/voice_leading/chord_sounding.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using namespace cantor::engine;

// NaN is unequal to everything, itself included, so a rest can never be matched to a pitch or to
// another rest with ==.
constexpr double kRest = NAN;

TEST(ChordSounding, ReadsAnEventAsAMusicianHearsIt) {
    struct Case {
        const char* name;
        std::vector<double> pitches;
        // Hollow takes at least three sounding parts on at most two classes: {72, 60, 48} counts,
        // {72, 67} does not. A 6/4 takes the three classes of a triad with the fifth lowest: {72,
        // 64, 60, 55} gives classes 0, 4 and 7 over 55 mod 12 = 7.
        bool hollow, six_four;
        // The class of the lowest sounding pitch, 52 mod 12 = 4 for the minor 6/4. Classes run
        // from 0 to 11, which leaves -1 free to mean silence.
        int lowest;
    };
    const std::vector<Case> cases = {
        {"root position triad", {72, 67, 64, 48}, false, false, 0},
        {"root and fifth only", {72, 67, 60, 48}, true, false, 0},
        {"root and third only", {72, 64, 60, 48}, true, false, 0},
        {"one class in three parts", {72, 60, 48}, true, false, 0},
        {"two parts are never hollow", {72, 67}, false, false, 7},
        {"a rest does not count as a part", {72, kRest, 67}, false, false, 7},
        {"fifth lowest is a 6/4", {72, 64, 60, 55}, false, true, 7},
        {"minor 6/4", {69, 60, 57, 52}, false, true, 4},
        {"third lowest is no 6/4", {72, 67, 60, 52}, false, false, 4},
        {"a seventh chord is no triad", {72, 65, 59, 55}, false, false, 7},
        {"nothing sounds", {kRest, kRest}, false, false, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_two_class_sonority(c.pitches), c.hollow) << c.name;
        EXPECT_EQ(is_six_four(c.pitches), c.six_four) << c.name;
        EXPECT_EQ(lowest_class(c.pitches), c.lowest) << c.name;
    }
}

// The guard's hollow chord counts the classes that sound; the planned chord's counts its missing third.
// They part where a stack keeps three classes without the third, or two with it.
TEST(ChordSounding, TheTwoReadingsOfAHollowChord) {
    struct Case {
        const char* name;
        std::vector<double> pitches;  // the melody first
        double third;                 // the planned third's class
        bool two_classes, lacks_third;
    };
    const std::vector<Case> cases = {
        {"root and fifth under a root melody", {72, 67, 48}, 4, true, true},
        {"root, fifth and a seventh: three classes, no third", {72, 67, 58, 48}, 4, false, true},
        {"root doubled under its third: two classes, third there", {76, 60, 48}, 4, true, false},
        {"the melody sounds the third", {64, 60, 55, 48}, 4, false, false},
        {"the melody a semitone above the third excuses it", {65, 60, 55, 48}, 4, false, false},
        {"the melody a semitone below the minor third excuses it", {62, 60, 55, 48}, 3, false, false},
        {"a whole tone from the melody does not", {66, 60, 55, 48}, 4, false, true},
        {"the third in a voice an octave away", {79, 60, 52, 48}, 4, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_two_class_sonority(c.pitches), c.two_classes) << c.name;
        // The melody is handed over apart from the voices because it can excuse a missing third
        // from a semitone away: against a third of 4, a melody on 65 (class 5) does, one on 66
        // (class 6) does not.
        const std::vector<double> voices(c.pitches.begin() + 1, c.pitches.end());
        EXPECT_EQ(voicing_lacks_planned_third(c.third, c.pitches[0], voices), c.lacks_third) << c.name;
        std::vector<double> classes;
        // The reading by classes gets the melody twice, on its own and as the first of the list.
        // That changes no answer, since a melody on the third itself already settles the question.
        for (double p : c.pitches) classes.push_back(std::fmod(p, 12.0));
        EXPECT_EQ(lacks_planned_third(c.third, classes[0], classes), c.lacks_third) << c.name;
    }
}

TEST(ChordSounding, NonChordTonesThatRubAndSetsThatReadAsAnotherChord) {
    const std::uint16_t c_major = planned_classes(std::vector<double>{0, 4, 7});
    const std::uint16_t a_minor = planned_classes(std::vector<double>{9, 0, 4});
    struct Case {
        const char* name;
        std::vector<double> pitches;  // the melody first
        int root;
        std::uint16_t planned;
        // Pairs a semitone or a tritone apart, octaves aside, where a voice holds a tone outside
        // the planned chord. 76 - 65 = 11 counts as a semitone; 73 over 60 counts 0, since the
        // foreign tone is the melody's.
        int severe;
        // Needs an incomplete planned chord: {69, 64, 48} has classes 9, 4 and 0, A minor with no
        // G, while adding 67 to C and E completes C major and gives false.
        bool other_triad;
    };
    const std::vector<Case> cases = {
        {"chord tones only", {72, 64, 55}, 0, c_major, 0, false},
        {"a voice's F a semitone from E", {76, 65, 48}, 0, c_major, 1, false},
        {"a voice's F a tritone from B in the melody", {71, 65, 48}, 0, c_major, 1, false},
        {"the melody's own chromatic tone is not at fault", {73, 60, 48}, 0, c_major, 0, false},
        {"A over C and E reads as A minor", {69, 64, 48}, 0, c_major, 0, true},
        {"A over C and G reads as no other triad", {69, 67, 48}, 0, c_major, 0, false},
        {"the whole planned chord sounds, whatever else does", {69, 67, 64, 48}, 0, c_major, 0, false},
        {"a raised seventh over A minor's C and E reads as C augmented", {68, 64, 48}, 9, a_minor, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(severe_pairs_off_chord(c.pitches, c.planned), c.severe) << c.name;
        EXPECT_EQ(reads_as_another_triad(sounding_classes(c.pitches), c.root, c.planned), c.other_triad) << c.name;
    }
}

TEST(ChordSounding, ASemitoneAgainstTheMelodyWithinTwoOctaves) {
    struct Case {
        double pitch, melody;
        bool expected;
    };
    // Distances of 1, 11, 13 and 23 semitones count; 25 lies past two octaves, 5 and 12 are no
    // semitone, and a rest gives false.
    const std::vector<Case> cases = {
        {71, 72, true}, {61, 72, true}, {59, 72, true}, {49, 72, true}, {47, 72, false}, {67, 72, false}, {60, 72, false}, {kRest, 72, false},
    };
    for (const Case& c : cases) EXPECT_EQ(semitone_against_melody(c.pitch, c.melody), c.expected) << c.pitch;
}

TEST(ChordSounding, ThePlannedChordTonesThatAreMissing) {
    const std::uint16_t c_major = planned_classes(std::vector<double>{0, 4, 7});
    const std::uint16_t g_seventh = planned_classes(std::vector<double>{7, 11, 2, 5});
    const std::uint16_t d_sus = planned_classes(std::vector<double>{2, 7, 9});
    struct Case {
        const char* name;
        std::vector<double> sounding;
        int root;
        std::uint16_t planned;
        // The core is the root and the third. With only E sounding in C major the missing root
        // counts 1, and the missing fifth shows up only in the list below.
        int core_missing;
        std::vector<int> missing;
    };
    const std::vector<Case> cases = {
        {"complete", {72, 67, 64, 48}, 0, c_major, 0, {}},
        {"the third is wanted first", {72, 67, 48}, 0, c_major, 1, {4}},
        {"the fifth before the root", {64, 52}, 0, c_major, 1, {7, 0}},
        {"the seventh after the fifth", {67, 59}, 7, g_seventh, 0, {2, 5}},
        {"a chord without a third counts its root only", {69, 57}, 2, d_sus, 1, {2, 7}},
    };
    for (const Case& c : cases) {
        const std::uint16_t sounding = sounding_classes(c.sounding);
        EXPECT_EQ(missing_chord_core(sounding, c.root, c.planned), c.core_missing) << c.name;
        // Twelve slots hold every class there is. Only the first n are results: the others keep
        // their 0, which would read as the class C, so the comparison stops at n.
        std::array<int, 12> out{};
        const std::size_t n = missing_planned_tones(sounding, c.root, c.planned, out);
        EXPECT_EQ(std::vector<int>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)), c.missing) << c.name;
    }
    EXPECT_EQ(planned_third(0, c_major), 4);
    EXPECT_EQ(planned_third(9, planned_classes(std::vector<double>{9, 0, 4})), 0);
    // Neither 5 nor 6, the thirds over D, is in the chord, hence -1 and not a class.
    EXPECT_EQ(planned_third(2, d_sus), -1);
}

}  // namespace
