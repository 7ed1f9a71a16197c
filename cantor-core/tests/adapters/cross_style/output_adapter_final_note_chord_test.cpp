/*
 * Checks how the last melody note is harmonised, first through the two scoring functions and then
 * through the pass that uses the final chord. The scoring tests feed lists of id and pitch pairs
 * and compare whole structs of counts. The pass tests edit voices in place and read both the new
 * pitches and the report, which tells moved, held and unresolved notes apart.
 */
#include "engine/adapters/cross_style/output_adapter_final_note_chord.hpp"

#include <gtest/gtest.h>

#include "engine/adapters/cross_style/final_sonority_checks.hpp"

namespace cantor::engine {
namespace {

using S = std::vector<SonorityEntry>;
// The melody takes part in a sonority as one more entry under this reserved id, so it counts for
// gaps, parallels and chord tones as a voice does.
constexpr double M = kMelodySonorityId;

Note note(double pitch, double start, double duration = 1.0) { return Note{pitch, start, duration, std::nullopt, std::nullopt}; }

TEST(FinalSonorityChecks, MotionCounts) {
    // The expected counts stand for crossings or unisons, gaps over an octave, hidden fifths,
    // parallels, leading tones and bad leaps, in that order. A gap of 12 passes and 48 to 62,
    // which is 14, counts. Parallel fifths 60-67 to 62-69 score 2, once by voice id and once by
    // height.
    struct Case { const char* name; S previous, next; int tonic; SonorityCounts expected; };
    const std::vector<Case> cases{
        {"unison without history", {}, {{0, 60}, {1, 60}}, 0, {1, 0, 0, 0, 0, 0}},
        {"voices crossed", {{0, 60}, {1, 64}}, {{0, 65}, {1, 62}}, 0, {1, 0, 0, 0, 0, 0}},
        {"crossing needs both histories", {{0, 60}}, {{0, 65}, {1, 62}}, 0, {}},
        {"one wide gap", {}, {{0, 48}, {1, 62}, {M, 72}}, 0, {0, 1, 0, 0, 0, 0}},
        {"octave gaps are fine", {}, {{0, 48}, {1, 60}, {M, 72}}, 0, {}},
        {"hidden fifth with a leap above", {{0, 60}, {M, 67}}, {{0, 65}, {M, 72}}, 0, {0, 0, 1, 2, 0, 0}},
        {"upper part holds", {{0, 60}, {M, 69}}, {{0, 62}, {M, 69}}, 0, {}},
        {"parallel fifths by id and height", {{0, 60}, {1, 67}}, {{0, 62}, {1, 69}}, 0, {0, 0, 0, 2, 0, 0}},
        {"leading tone and augmented second", {{0, 65}}, {{0, 68}}, 9, {0, 0, 0, 0, 1, 1}},
        {"F to G is no bad leap", {{0, 65}}, {{0, 67}}, 9, {}},
        {"tritone and over-octave moves", {{0, 60}, {1, 50}}, {{0, 66}, {1, 64}}, 0, {0, 0, 0, 0, 0, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(sonority_motion_counts(c.previous, c.next, c.tonic), c.expected) << c.name;
}

TEST(FinalSonorityChecks, Coverage) {
    // The root is 0, the third 4 and the fifth 7. Pitches 52, 55 and 64 score in all three fields,
    // since the bass is not C and no C sounds. With C only in the melody just the bass field
    // scores, and a lone missing G scores just the last.
    struct Case { const char* name; S sonority; double melody; ChordCoverage expected; };
    const std::vector<Case> cases{
        {"full root position", {{0, 48}, {1, 52}, {2, 55}, {M, 72}}, 72, {0, 0, 0}},
        {"third in the bass", {{0, 52}, {1, 55}, {M, 72}}, 72, {1, 0, 0}},
        {"nothing below the melody", {{0, 76}, {M, 72}}, 72, {0, 0, 1}},
        {"root missing", {{0, 52}, {1, 55}, {M, 64}}, 64, {1, 1, 1}},
        {"fifth missing", {{0, 48}, {1, 64}, {M, 72}}, 72, {0, 0, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(final_chord_coverage(c.sonority, c.melody, 0, 4, 7), c.expected) << c.name;
}

TEST(FinalNoteChord, ChordToneMovesOnlyForBetterCoverage) {
    // E4 under a final C5 becomes a C below the melody: the root in the bass beats E's coverage.
    std::vector<Voice> voices{Voice{"v", {note(64, 0), note(64, 1)}}};
    // The final onset is 1. The voice's first note has the same pitch 64 but starts at 0, so it
    // has to stay.
    const std::vector<Note> melody{note(74, 0), note(72, 1)};
    const auto report = output_adapter_final_note_chord(voices, melody, {0, 4, 7}, 0, 0, 35, 105, FinalNoteChordGates{});
    EXPECT_EQ(voices[0].notes[1].pitch, 60);
    EXPECT_EQ(report.notes_changed, 1u);
    EXPECT_EQ(report.kept_complete, 0u);
    EXPECT_EQ(voices[0].notes[0].pitch, 64);
}

TEST(FinalNoteChord, HeldUnisonAndEmptyCases) {
    const std::vector<Note> melody{note(74, 0), note(72, 1)};
    {  // struck earlier and still sounding: never moved, counted as held
        // 62 is outside the chord and sounds from 0 to 2, across the final onset at 1. It offers
        // no choice, so no combination is tried.
        std::vector<Voice> voices{Voice{"v", {note(62, 0, 2)}}};
        const auto r = output_adapter_final_note_chord(voices, melody, {0, 4, 7}, 0, 0, 35, 105, {});
        EXPECT_EQ(voices[0].notes[0].pitch, 62);
        EXPECT_EQ(r.held_non_chord_tones, 1u);
        EXPECT_EQ(r.combinations_tried, 0u);
    }
    {  // unison with the melody and no chord tone: no candidates
        // This note starts together with the final melody note, so it is reported as unresolved
        // and not as held.
        std::vector<Voice> voices{Voice{"v", {note(73, 1)}}};
        const std::vector<Note> m{note(73, 0), note(73, 1)};
        const auto r = output_adapter_final_note_chord(voices, m, {0, 4, 7}, 0, 0, 35, 105, {});
        EXPECT_EQ(r.left_unresolved, 1u);
        EXPECT_EQ(voices[0].notes[0].pitch, 73);
    }
    {  // empty melody
        std::vector<Voice> voices{Voice{"v", {note(61, 1)}}};
        const auto r = output_adapter_final_note_chord(voices, {}, {0, 4, 7}, 0, 0, 35, 105, {});
        EXPECT_EQ(r.combinations_tried, 0u);
    }
}

TEST(FinalNoteChord, SixVoicesStayWithinTheCombinationBound) {
    std::vector<Voice> voices;
    // The last pitches are 41, 46, 51, 56, 61 and 66, of which only 41 is in the chord. With seven
    // chord classes under a melody of 84 the choices multiply quickly: five per voice would
    // already give 15625.
    for (int v = 0; v < 6; ++v) voices.push_back(Voice{"v", {note(40.0 + 5 * v, 0), note(41.0 + 5 * v, 1)}});
    const std::vector<Note> melody{note(84, 0), note(84, 1)};
    const auto r = output_adapter_final_note_chord(voices, melody, {0, 2, 4, 5, 7, 9, 11}, 0, 0, 35, 105, {});
    EXPECT_LE(r.combinations_tried, kFinalNoteChordMaxCombinations);
    // A search that gave up at once would also satisfy the upper bound, so at least one
    // combination must be tried.
    EXPECT_GT(r.combinations_tried, 0u);
}

}  // namespace
}  // namespace cantor::engine
