/*
 * Pins the two-voice voicing step from its parts up to whole paths: chord tones and candidate
 * pitches per slot, the score of a lower and upper pitch, then joint_voicing rewriting the voices
 * in place. The helpers give melody and voices the same default starts, so note i of each belongs
 * to slot i.
 */
#include "engine/counterpoint/joint_voicing.hpp"

#include <gtest/gtest.h>

using namespace cantor::engine;

namespace {

const std::vector<double> kCMajor{0, 2, 4, 5, 7, 9, 11};

// With no starts given, note i starts at beat i and lasts one beat; otherwise starts needs an
// entry for each pitch, since it is indexed without a check.
std::vector<Note> notes(std::vector<double> pitches, std::vector<double> starts = {}) {
    std::vector<Note> out;
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        Note n;
        n.pitch = pitches[i];
        n.start = starts.empty() ? double(i) : starts[i];
        n.duration = 1;
        out.push_back(n);
    }
    return out;
}

std::vector<Voice> pair_of(std::vector<double> lower, std::vector<double> upper) {
    return {Voice{"voice-0", notes(lower)}, Voice{"voice-1", notes(upper)}};
}

// Chords are indexed by slot, like the melody notes; the range 40 to 100 leaves the tests room
// above their melodies.
JointVoicingContext context(std::vector<double> melody, std::vector<std::optional<std::vector<double>>> chords) {
    JointVoicingContext c;
    c.melody = notes(melody);
    c.scalePitchClasses = kCMajor;
    c.chordPitchClasses = std::move(chords);
    c.high = 100;
    c.tonic = 0;
    c.low = 40;
    return c;
}

TEST(JointVoicing, SlotChordTonesAndOptions) {
    const auto tones = slot_chord_tones(0, {std::vector<double>{7, 11, 2}}, 0);
    EXPECT_EQ(tones.root, 7);
    EXPECT_EQ(tones.third, 11);
    EXPECT_EQ(tones.fifth, 2);
    // With no chord for slot 3, a major triad on the tonic stands in: 2, 2+4, 2+7.
    const auto fallback = slot_chord_tones(3, {}, 2);
    EXPECT_EQ(fallback.pitchClasses, (std::vector<double>{2, 6, 9}));
    EXPECT_EQ(voice_pitch_options({0, 4}, false, 0, kCMajor, 58, 66), (std::vector<double>{60, 64}));
    // Passing steps two either side of the anchor, scale permitting, after the chord tones.
    EXPECT_EQ(voice_pitch_options({0}, true, 64, kCMajor, 58, 66), (std::vector<double>{60, 62, 65}));
}

TEST(JointVoicing, PairScores) {
    auto c = context({60, 60}, {std::vector<double>{0, 4, 7}, std::vector<double>{0, 4, 7}});
    // Slot 1 starts on beat 2 (weak): span 14 costs -10, the interval class 2 another -40.
    EXPECT_DOUBLE_EQ(joint_pair_score(67, 81, 1, c), -50);
    // Slot 0 is strong: a complete triad with the melody earns 30.
    EXPECT_DOUBLE_EQ(joint_pair_score(64, 67, 0, c), 30);
}

TEST(JointVoicing, SingleSlotTakesTheFirstBestPair) {
    // Neither 74 nor 77 is a tone of the C major chord, so both must move: to 76 (E) and 79 (G),
    // above melody 72.
    auto voices = pair_of({74}, {77});
    joint_voicing(voices, 2, context({72}, {std::vector<double>{0, 4, 7}}));
    EXPECT_EQ(voices[0].notes[0].pitch, 76);
    EXPECT_EQ(voices[1].notes[0].pitch, 79);
    EXPECT_EQ(voices[0].notes[0].start, 0);
}

TEST(JointVoicing, OnlyForTwoVoices) {
    auto voices = pair_of({74, 76}, {77, 79});
    voices.push_back(Voice{"voice-2", notes({50, 52})});
    const auto before = voices;
    joint_voicing(voices, 3, context({72, 72}, {}));
    EXPECT_EQ(voices, before);
    // Empty voices beside a one-note melody must come back empty, without a note being read or
    // added.
    auto none = pair_of({}, {});
    joint_voicing(none, 2, context({72}, {}));
    EXPECT_TRUE(none[0].notes.empty());
}

TEST(JointVoicing, PathStaysSmoothAboveTheMelody) {
    auto voices = pair_of({64, 65, 64, 62}, {67, 69, 67, 65});
    const auto ctx = context({60, 62, 60, 59}, {std::vector<double>{0, 4, 7}, std::vector<double>{5, 9, 0},
                                                std::vector<double>{0, 4, 7}, std::vector<double>{7, 11, 2}});
    joint_voicing(voices, 2, ctx);
    // Checks rules instead of exact pitches: the lower voice stays above the melody, the upper at
    // least a minor third over it, and the lower leaps at most a fifth.
    for (std::size_t t = 0; t < 4; ++t) {
        const double P = voices[0].notes[t].pitch, R = voices[1].notes[t].pitch;
        EXPECT_GT(P, ctx.melody[t].pitch) << t;
        EXPECT_GE(R - P, 3) << t;
        if (t > 0) {
            EXPECT_LE(std::fabs(P - voices[0].notes[t - 1].pitch), 7) << t;
        }
    }
}

}  // namespace
