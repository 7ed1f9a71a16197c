/*
 * Checks the limits a melody sets on the voices around it: which added notes clash with it, how
 * high or low a voice may go, which side of it a voice keeps, and how many chord tones find room
 * under a low melody. The free functions are tried on single pitches first, then MelodyBound on a
 * short melody with a scale. The last test holds MelodyPitchSet and ScaleClasses to the answers of
 * the plain functions, walked over the same notes, so a change to either side shows up as a
 * difference.
 */
#include "engine/voice_leading/melody_bound.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/base/pitch_class.hpp"
#include "engine/voice_leading/chord_sounding.hpp"

namespace cantor::engine {
namespace {

// Pitch classes from the tonic up. 10 (B flat) is in and 6 (F sharp) is not, which the clash rows
// rest on.
const std::vector<double> kFMajor = {5, 7, 9, 10, 0, 2, 4};

TEST(MelodyBound, TheHarmonysOwnChromaticNoteClashesWithADiatonicMelodyNote) {
    struct Case {
        const char* name;
        double added, melody;
        // Both need a semitone between the notes, octaves aside. A clash also needs the added note
        // off the scale and the melody note on it, so 67 against 66 is no clash;
        // semitone_off_scale is content with either note off the scale.
        bool clash, off_scale;  // chromatic_clash, semitone_off_scale
    };
    const std::vector<Case> cases = {
        {"F sharp over the melody's F natural", 66, 65, true, true},
        {"F sharp a diminished octave under it", 54, 65, true, true},
        {"F sharp a minor ninth over it", 78, 65, true, true},
        {"G under the melody's chromatic F sharp: the melody's own sound", 67, 66, false, true},
        {"F under a chromatic F sharp: the diatonic neighbour", 53, 66, false, true},
        {"E against F: two scale tones", 64, 65, false, false},
        {"a whole tone off the scale is no semitone", 68, 66, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chromatic_clash(c.added, c.melody, kFMajor), c.clash) << c.name;
        EXPECT_EQ(semitone_off_scale(c.added, c.melody, kFMajor), c.off_scale) << c.name;
    }
    EXPECT_FALSE(chromatic_clash(66, 65, {})) << "without a scale nothing clashes";
    EXPECT_FALSE(chromatic_clash(NAN, 65, kFMajor));
}

TEST(MelodyBound, CeilingsOverTheMelody) {
    struct Case {
        const char* name;
        // The rows agree with one order of steps: raise cap to high + room, but by this to no more
        // than 108, then hold the result to low + 24. For 88, 84, 90, 12 that is 102, under the
        // limit of 108; for 112, 80, 80, 0 the limit of 104 wins.
        double cap, low, high, room, expected;
    };
    const std::vector<Case> cases = {
        {"the style's ceiling under the bound stands", 88, 72, 72, 12, 88},
        {"two octaves over the lowest melody note it meets", 100, 60, 72, 0, 84},
        {"a ceiling with too little room gives way, to 108 at most", 88, 84, 90, 12, 102},
        {"never over 108 where the style's ceiling is not", 96, 100, 100, 12, 108},
        {"a ceiling the style lifts to 112 over a melody at 105 keeps its number", 112, 105, 105, 0, 112},
        {"and still keeps within two octaves of the melody", 112, 80, 80, 0, 104},
    };
    for (const Case& c : cases) EXPECT_EQ(ceiling_above_melody(c.cap, c.low, c.high, c.room), c.expected) << c.name;
    // 90 + 24 = 114 is cut to 108, while 70 + 24 = 94 stands. Without a melody pitch only the
    // fixed 108 is left.
    EXPECT_EQ(ceiling_over_melody(90), 108);
    EXPECT_EQ(ceiling_over_melody(70), 94);
    EXPECT_EQ(ceiling_over_melody(NAN), 108);
}

TEST(MelodyBound, FloorsUnderTheMelody) {
    EXPECT_EQ(floor_under_melody(60), 36) << "two octaves under the melody";
    // 40 - 24 = 16 is raised to 24, the same floor that a missing melody pitch gets.
    EXPECT_EQ(floor_under_melody(40), 24) << "never under 24";
    EXPECT_EQ(floor_under_melody(NAN), 24);
    EXPECT_EQ(floor_below_melody(40, 45), 24) << "under a low melody the style's floor gives way";
    EXPECT_EQ(floor_below_melody(40, 60), 40) << "over F3 it stands";
}

TEST(MelodyBound, SidesAndSoundingNotes) {
    // The melody drops from 72 to 55 at time 1 and ends at 2. A voice held from 0 to 2 meets both
    // notes, so its side and its ceiling must satisfy the two together: 60 is over 55 yet under
    // 72, and the ceiling is 55 + 24 = 79.
    const std::vector<Note> melody = {{72, 0, 1, std::nullopt, std::nullopt}, {55, 1, 1, std::nullopt, std::nullopt}};
    const MelodyBound bound(melody, kFMajor);
    EXPECT_TRUE(bound.keeps_side(76, 0, 1, true));
    EXPECT_FALSE(bound.keeps_side(76, 0, 2, false)) << "held over the dip it lies over both notes";
    EXPECT_FALSE(bound.keeps_side(60, 0, 2, true)) << "under the first note it sounds with";
    EXPECT_EQ(bound.ceiling(0, 2), 79) << "two octaves over the dip";
    EXPECT_EQ(bound.sounding(1.5)->pitch, 55);
    // Past the end of the melody there is no note to point to, so callers must test for null
    // before reading a pitch.
    EXPECT_EQ(bound.sounding(3), nullptr);
    EXPECT_TRUE(bound.clashes(73, 0)) << "C sharp against the melody's C";
    EXPECT_FALSE(bound.clashes(73, 1)) << "against G, no semitone";
}

// The chord tones a voice placed below finds between 24 and a low melody, and how many voices give way over
// it; at a phrase end the chord's fifth may not stand lowest (a 6/4), so it is room only over another tone.
TEST(MelodyBound, ChordTonesUnderALowMelody) {
    // Bit c stands for pitch class c, so {7, 11, 2} sets bits 7, 11 and 2.
    const auto bits = [](std::initializer_list<int> classes) {
        std::uint16_t b = 0;
        for (int c : classes) b |= static_cast<std::uint16_t>(1u << c);
        return b;
    };
    const std::uint16_t g_major = bits({7, 11, 2}), c_major = bits({0, 4, 7}), b_diminished = bits({11, 2, 5});
    struct Case {
        const char* name;
        double melody;
        // not_lowest holds the classes barred from being the lowest tone; 0 bars none. A barred
        // class still counts once a permitted tone lies under it, as 31 does over 24 below a
        // melody at 36.
        std::uint16_t chord, not_lowest;
        // The voices left over when each free tone takes one voice, never less than 0: three
        // voices with one tone leave 2, and nine tones leave 0.
        std::size_t tones, giving_way_of_three;
    };
    // Room runs from 24 up to, but not including, the melody, and leaves out tones a semitone from
    // it, octaves aside. For A major under 36 the candidates are 25, 28 and 33: 25 is 11 semitones
    // off and drops out, 28 is the barred fifth with nothing under it, so 33 alone remains.
    const std::vector<Case> cases = {
        {"G major under G1: D1 alone", 31, g_major, 0, 1, 2},
        {"at a phrase end D1 would stand G major on its fifth", 31, g_major, bits({2}), 0, 3},
        {"at a phrase end under C2 the fifth G1 lies over C1: it counts", 36, c_major, bits({7}), 3, 0},
        {"under C1 nothing", 24, c_major, 0, 0, 3},
        {"G major under D sharp 1: D1 a semitone from it is no room", 27, g_major, 0, 0, 3},
        {"at a phrase end A major under C2: C sharp 1 a semitone from it stands no fifth on it, A1 alone", 36,
         bits({9, 1, 4}), bits({4}), 1, 2},
        {"a melody with room leaves every voice under it", 60, c_major, 0, 9, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chord_tones_under_melody(c.melody, c.chord, c.not_lowest), c.tones) << c.name;
        EXPECT_EQ(voices_giving_way_over_melody(3, c.melody, c.chord, c.not_lowest), c.giving_way_of_three) << c.name;
    }
    // Under the double stop F sharp 1 + A1 the melody's own F sharp 1 is no room: D major leaves D1 alone.
    const std::vector<double> f_sharp1 = {30};
    // D major offers 26 and 30 below 33. 30 is already a melody pitch, so one tone is left and one
    // of two voices gives way.
    EXPECT_EQ(chord_tones_under_melody(33, bits({2, 6, 9}), 0, 30, f_sharp1), 1u);
    EXPECT_EQ(voices_giving_way_over_melody(2, 33, bits({2, 6, 9}), 0, 30, f_sharp1), 1u);
    // The fifth comes back as a mask, ready to pass as not_lowest. It may lie 6, 7 or 8 semitones
    // over the root, and a chord without one yields 0, which bars nothing.
    EXPECT_EQ(fifth_of_chord(7, g_major), bits({2}));
    EXPECT_EQ(fifth_of_chord(11, b_diminished), bits({5})) << "a diminished fifth";
    EXPECT_EQ(fifth_of_chord(0, bits({0, 4, 8})), bits({8})) << "an augmented fifth";
    EXPECT_EQ(fifth_of_chord(0, bits({0, 4})), 0) << "a chord without its fifth";
}

// The last chord of a tune ending on the tonic under a low melody stands on its fifth only where neither its
// root nor its third lies free between 24 and the melody.
TEST(MelodyBound, ALowEndingOnItsFifthWhereItsRootOrThirdLiesFree) {
    const std::uint16_t a_minor = (1u << 9) | (1u << 0) | (1u << 4), f_major = (1u << 5) | (1u << 9) | (1u << 0);
    struct Case {
        const char* name;
        double lowest, melody;
        int root;
        std::uint16_t chord;
        bool on_fifth;
    };
    // Under 33 the pitch 24 is a free third of A minor, so standing on 28 is reported. Under 29 F
    // major has no such choice: its root and third fall at 17 and 21, below 24, or at 29 and 33,
    // not below the melody.
    const std::vector<Case> cases = {
        {"E1 under A1, C1 free: a bare fourth", 28, 33, 9, a_minor, true},
        {"C1 under A1: the third", 24, 33, 9, a_minor, false},
        {"E2 under A2, A1 and C2 free", 40, 45, 9, a_minor, true},
        {"C1 under F1: only the fifth lies under it", 24, 29, 5, f_major, false},
        {"E3 under A3: the melody is not low", 52, 57, 9, a_minor, false},
        {"the melody lowest", 33, 33, 9, a_minor, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stands_on_fifth_over_free_ground(c.lowest, c.melody, c.root, c.chord), c.on_fifth) << c.name;
}

// The melody pitches sounding together, read as a set, answer every look-up as a walk of them does: over chords
// of melody notes (a double stop, a cluster, pedalled notes of one class, a fractional and an infinite pitch), in
// a key and without one, for every pitch a voice may take and those off the grid.
TEST(MelodyBound, APitchSetAnswersAsAWalkOfItsPitches) {
    // The empty chord must answer no to every look-up. 36 given twice must count twice, although
    // the set of classes gains nothing from it.
    const std::vector<std::vector<double>> chords = {
        {},
        {64},
        {55, 59},
        {48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71, 72},
        {36, 48, 60, 72, 84, 36},
        {61, 66.5},
        {60, INFINITY},
        {0, 127},
    };
    // Pitches off the grid come first: NaN equals nothing, -0.0 equals the 0 in the last chord,
    // and -3, 130 and 200.25 fall outside 0 to 127. The loop then adds every whole pitch in that
    // range.
    std::vector<double> pitches = {NAN, INFINITY, -INFINITY, 60.5, 61.49, -0.0, -3, 130, 200.25};
    for (double p = 0; p <= 127; ++p) pitches.push_back(p);
    for (const std::vector<double>& scale : {kFMajor, std::vector<double>{}}) {
        // Declared outside the chord loop, so the key outlives each set built on it.
        const ScaleClasses key(scale);
        for (const std::vector<double>& chord : chords) {
            MelodyPitchSet set(key);
            for (double m : chord) set.add(m);
            // Sorted and without repeats, this is the form in which the two look-ups that also
            // take the exact pitches receive them.
            std::vector<double> walked = chord;
            std::sort(walked.begin(), walked.end());
            walked.erase(std::unique(walked.begin(), walked.end()), walked.end());
            EXPECT_EQ(set.count(), chord.size());
            // These starting values are also the answers expected of an empty set: lowest
            // +infinity, highest -infinity.
            double lowest = INFINITY, highest = -INFINITY;
            std::uint16_t classes = 0;
            for (double m : chord) {
                lowest = std::min(lowest, m);
                highest = std::max(highest, m);
                classes |= static_cast<std::uint16_t>(1u << integer_pitch_class(m));
            }
            EXPECT_EQ(set.lowest(), lowest);
            EXPECT_EQ(set.highest(), highest);
            EXPECT_EQ(set.classes(), classes);
            for (double p : pitches) {
                const auto any = [&](auto holds) { return std::any_of(chord.begin(), chord.end(), holds); };
                SCOPED_TRACE(::testing::Message() << "pitch " << p << " over " << chord.size() << " notes, scale "
                                                  << scale.size());
                EXPECT_EQ(set.semitone_from_any(p), any([&](double m) { return semitone_beside_line(p, m); }));
                EXPECT_EQ(set.chromatic_clash_with_any(p), any([&](double m) { return chromatic_clash(p, m, scale); }));
                EXPECT_EQ(set.semitone_against_any(p, walked), any([&](double m) { return semitone_against_melody(p, m); }));
                // Holding a pitch means exact equality: 66.5 is held only by 66.5, and infinity is
                // found in the chord that contains it.
                EXPECT_EQ(set.holds(p, walked), any([&](double m) { return m == p; }));
                // ScaleClasses must agree with the function that reads the raw scale, the empty
                // one included.
                for (double m : chord) EXPECT_EQ(key.chromatic_clash(p, m), chromatic_clash(p, m, scale));
            }
        }
    }
}

}  // namespace
}  // namespace cantor::engine
