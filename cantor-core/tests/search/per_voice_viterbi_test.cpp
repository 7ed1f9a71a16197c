/*
 * Searches one voice at a time for a path of pitches through the chord slots of a harmonic
 * skeleton. The early tests cover the building blocks: scale steps, then the candidate lists for
 * diatonic intervals, melody intervals, pedals, melodic lines and chord tones. The later ones run
 * the whole search and check sides, durations, fallbacks and parallels. Searches use a seeded
 * random source so that results repeat, and most assert a property of the voices, such as lying
 * above the melody, rather than an exact path.
 */
#include "engine/search/per_voice_viterbi.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/voice_leading/parallel_motion.hpp"

using namespace cantor::engine;

namespace {

const std::vector<double> kCMajor{0, 2, 4, 5, 7, 9, 11};

// Reduces each candidate to its first pitch, keeping the order, since the tests below check the
// order of candidates as well as their pitches.
std::vector<double> pitches(const std::vector<Voicing>& list) {
    std::vector<double> out;
    for (const auto& v : list) out.push_back(v.pitches.at(0));
    return out;
}

// Steps count scale tones, not semitones: 64 up two passes 65 and reaches 67. From 61, which is
// outside the scale, the count starts at the next scale tone, so two steps lead through 62 to 64.
// An empty scale has no tones to count and throws.
TEST(DiatonicStep, Examples) {
    struct Case {
        double pitch, steps, expected;
    };
    const std::vector<Case> cases = {{64, 2, 67}, {64, -2, 60}, {71, 2, 74}, {61, 2, 64}, {60, -2, 57}, {72, -2, 69}};
    for (const auto& c : cases) EXPECT_EQ(diatonic_step(c.pitch, c.steps, kCMajor), c.expected) << c.pitch << " " << c.steps;
    EXPECT_THROW(diatonic_step(64, 2, {}), EngineInvariantError);
}

// Two steps under 64 is 60, and its lower octave 48 follows. The upper octave 72 is within the
// range but on the wrong side of the melody, so it is absent. Turning variants on inserts the
// scale neighbours 59 and 62 directly after the main pitch.
TEST(DiatonicCandidates, SidesVariantsAndFallback) {
    const auto plain = diatonic_interval_candidates(64, kCMajor, 2, Side::Below, {48, 72}, 0, {}, "I", false, 2, false,
                                                    std::nullopt, false);
    EXPECT_EQ(pitches(plain), (std::vector<double>{60, 48}));
    const auto variants = diatonic_interval_candidates(64, kCMajor, 2, Side::Below, {48, 72}, 0, {}, "I", true, 2, false,
                                                       std::nullopt, false);
    EXPECT_EQ(pitches(variants), (std::vector<double>{60, 59, 62, 48}));
    // Three steps above 65 is 71, a tritone of 6 semitones. The alternative interval 7 adds 72
    // beside it, and both return an octave higher.
    const auto tritone = diatonic_interval_candidates(65, kCMajor, 3, Side::Above, {48, 84}, 0, {}, "I", false, 2, false,
                                                      std::vector<double>{7}, false);
    EXPECT_EQ(pitches(tritone), (std::vector<double>{71, 72, 84, 83}));
    // Two steps under 50 would be 47, below the range minimum of 48. The octave above it, 59, is
    // taken instead, although it lies over the melody, together with its scale neighbours.
    const auto flipped = diatonic_interval_candidates(50, kCMajor, 2, Side::Below, {48, 67}, 0, {}, "I", false, 2, false,
                                                      std::nullopt, false);
    EXPECT_EQ(pitches(flipped), (std::vector<double>{59, 57, 60}));
    // With the last argument true the side outweighs the range: 91 is kept although the range ends
    // at 79, which is itself under the melody's 88.
    const auto strictHigh = diatonic_interval_candidates(88, kCMajor, 2, Side::Above, {48, 79}, 0, {}, "I", false, 2, false,
                                                         std::nullopt, true);
    EXPECT_EQ(pitches(strictHigh), (std::vector<double>{91}));
    EXPECT_THROW(diatonic_interval_candidates(64, {}, 2, Side::Below, {48, 72}, 0, {}, "I", true, 2, false, std::nullopt,
                                              false),
                 EngineInvariantError);
}

// Offsets from 72 give 69, 68, 64 and 63, and 63 goes because its pitch class 3 is not allowed.
// For a voice above, the same intervals are mirrored upwards, so 60 gives 64, 68 and 69.
TEST(MelodyIntervalCandidates, SidesNeighboursAndThirds) {
    const std::vector<double> allowed{0, 2, 4, 5, 7, 9, 11, 8};
    EXPECT_EQ(pitches(melody_interval_candidates(72, allowed, {-3, -4, -8, -9}, {48, 74}, 0, {}, "I", {0, 4, 7}, 2,
                                                 Side::Below)),
              (std::vector<double>{69, 68, 64}));
    EXPECT_EQ(pitches(melody_interval_candidates(60, allowed, {-3, -4, -8, -9}, {48, 74}, 0, {}, "I", {0, 4, 7}, 2,
                                                 Side::Above)),
              (std::vector<double>{64, 68, 69}));
    // A neighbour at 60 under an upper voice keeps the candidates at least 2 above it.
    EXPECT_EQ(pitches(melody_interval_candidates(60, allowed, {-3, -4, -8, -9}, {48, 74}, 0, {60}, "I", {0, 4, 7}, 2,
                                                 Side::Above)),
              (std::vector<double>{64, 68, 69}));
    // The voice already placed at 66 forces this one to 64 or lower, a gap of at least 2, which
    // removes 69 and 68.
    EXPECT_EQ(pitches(melody_interval_candidates(72, allowed, {-3, -4, -8, -9}, {48, 74}, 0, {66}, "I", {0, 4, 7}, 2,
                                                 Side::Below)),
              (std::vector<double>{64}));
    std::vector<Voicing> thirds;
    add_chord_third_candidates(thirds, "major", 7, 76, {48, 79}, 0, {}, kCMajor, 2, Side::Below, "V");
    EXPECT_EQ(pitches(thirds), (std::vector<double>{59, 71}));
    std::vector<Voicing> clashing;
    // The third of this chord has pitch class 11. Against a melody of 72 even 59 is refused, 13
    // semitones away, so the semitone clash is judged across octaves.
    add_chord_third_candidates(clashing, "major", 7, 72, {48, 79}, 0, {}, kCMajor, 2, Side::Below, "V");
    EXPECT_TRUE(clashing.empty());
}

// Pedal candidates are a root and its fifth and are not held to the voice range, as 36 under a
// minimum of 40 shows. A pedal octave of 1 keeps the root at 36 but puts the fifth below it at 31.
TEST(SlotCandidates, PedalMelodicLineAndChordTones) {
    SlotTargets pedal;
    pedal.strategy = "pedal-voice";
    EXPECT_EQ(pitches(per_voice_slot_candidates("I", 0, false, 72, {40, 60}, 0, {}, kCMajor, pedal)),
              (std::vector<double>{36, 43}));
    pedal.pedalOctave = 1;
    EXPECT_EQ(pitches(per_voice_slot_candidates("I", 0, false, 72, {40, 60}, 0, {}, kCMajor, pedal)),
              (std::vector<double>{36, 31}));
    pedal.pedalOctave = 4;
    EXPECT_EQ(pitches(per_voice_slot_candidates("I", 9, true, 72, {40, 60}, 0, {}, kCMajor, pedal)),
              (std::vector<double>{45, 52}));

    SlotTargets line;
    line.strategy = "melodic-line";
    line.melodicWindow = 5;
    line.minMelodySpacing = 3;
    const std::vector<double> all{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // The window of 5 around 70 starts at 65, and the minimum spacing of 3 ends the list at 67.
    EXPECT_EQ(pitches(per_voice_slot_candidates("I", 0, false, 70, {48, 72}, 0, {}, all, line)),
              (std::vector<double>{65, 66, 67}));

    SlotTargets chord;
    const auto tones = per_voice_slot_candidates("I", 0, false, 64, {48, 67}, 2, {}, kCMajor, chord);
    // Of the chord tones in 48 to 67, 64 and 67 are not below the melody. 52 is also missing; it
    // has the same pitch class as the melody's 64.
    EXPECT_EQ(pitches(tones), (std::vector<double>{48, 55, 60}));
    EXPECT_EQ(tones[0].root, 0);
    EXPECT_EQ(tones[0].quality, "major");
    EXPECT_EQ(tones[1].inversion, 2);
    for (double p : pitches(per_voice_slot_candidates("I", 0, false, 72, {40, 84}, 0, {60}, kCMajor, chord))) {
        EXPECT_LE(p, 58);
    }
    chord.side = Side::Above;
    // Both settings are needed for the next check, where the voice has to stay at least 2 above
    // the other voice at 60, not just above the melody.
    chord.aboveWithOthers = true;
    for (double p : pitches(per_voice_slot_candidates("I", 0, false, 50, {40, 84}, 0, {60}, kCMajor, chord))) {
        EXPECT_GE(p, 62);
    }
}

// Gives every slot the same plain chord state, so the cases differ in position and chord name
// alone. The rhythm value matters for the last slot, whose length cannot be read from a following
// one.
HarmonicSkeleton skeleton_of(std::vector<std::pair<double, std::string>> slots, double rhythm = 1) {
    HarmonicSkeleton sk;
    sk.tonic = 0;
    sk.harmonicRhythm = rhythm;
    for (auto& [pos, chord] : slots) sk.skeleton.push_back(ChordState{pos, chord, "tonic", false, 1, "root", {}});
    return sk;
}

std::vector<Note> melody_of(std::vector<double> pitches) {
    std::vector<Note> out;
    for (std::size_t i = 0; i < pitches.size(); ++i) out.push_back(Note{pitches[i], double(i), 1, std::nullopt, {}});
    return out;
}

// The shared starting point has four slots, four melody notes one unit apart, and ranges for up to
// three voices. Tests that ask for more voices or other sides must adjust the ranges themselves.
PerVoiceInput input_of(double voices, Side side = Side::None) {
    PerVoiceInput in;
    in.melody = melody_of({72, 74, 76, 72});
    in.skeleton = skeleton_of({{0, "I"}, {1, "V"}, {2, "I"}, {3, "I"}});
    in.scalePitchClasses = kCMajor;
    in.voiceCount = voices;
    in.side = side;
    in.voiceRanges = {{55, 71}, {48, 67}, {40, 60}};
    return in;
}

// With no voices to search, the chord states are still produced. V is spelled 67 71 62, its pitch
// classes 7, 11 and 2 each placed in the octave starting at 60.
TEST(PerVoiceViterbi, VoiceCountsSidesAndShapes) {
    RandomSource random = RandomSource::seeded(7);
    const auto none = per_voice_viterbi(input_of(0), random);
    EXPECT_TRUE(none.voices.empty());
    EXPECT_EQ(none.relaxationLevel, 0);
    ASSERT_EQ(none.chordStates.size(), 4u);
    EXPECT_EQ(none.chordStates[1].voicing, (std::vector<double>{67, 71, 62}));

    // With both sides in use and three voices, voice 0 goes over the melody and the other two
    // under it, so the first range has to reach beyond the melody's top note of 76.
    PerVoiceInput both = input_of(3, Side::Both);
    both.voiceRanges = {{73, 90}, {55, 71}, {40, 60}};
    const auto r = per_voice_viterbi(both, random);
    ASSERT_EQ(r.voices.size(), 3u);
    for (std::size_t s = 0; s < 4; ++s) {
        EXPECT_GT(r.voices[0].notes.at(s).pitch, both.melody[s].pitch);
        EXPECT_LT(r.voices[1].notes.at(s).pitch, both.melody[s].pitch);
        EXPECT_LT(r.voices[2].notes.at(s).pitch, both.melody[s].pitch);
    }
    EXPECT_EQ(r.voices[2].voiceIndex, 2);
    EXPECT_EQ(r.voices[0].notes[3].duration, 1);  // harmonic rhythm for the last slot
}

// A slot's own melody note duration takes precedence over the distance to the next slot, so slot 0
// lasts 0.5. The last slot takes the harmonic rhythm of 2.
TEST(PerVoiceViterbi, DurationsFallbackAndFixedVoice) {
    RandomSource random = RandomSource::seeded(7);
    PerVoiceInput in = input_of(1);
    in.skeleton.skeleton[0].melodyNoteDuration = 0.5;
    in.skeleton.harmonicRhythm = 2;
    // The fixed line at 55 and the ceiling at 67 bound the searched voice, which must stay within
    // 58 to 65. Fixed voices do not appear in the result, so it holds one voice with index 0.
    in.fixedVoices = std::vector<std::vector<double>>{{55, 55, 55, 55}};
    in.ceilingPitches = std::vector<double>{67, 67, 67, 67};
    const auto r = per_voice_viterbi(in, random);
    ASSERT_EQ(r.voices.size(), 1u);
    EXPECT_EQ(r.voices[0].voiceIndex, 0);
    EXPECT_EQ(r.voices[0].notes[0].duration, 0.5);
    EXPECT_EQ(r.voices[0].notes[3].duration, 2);
    for (const auto& n : r.voices[0].notes) {
        EXPECT_GT(n.pitch, 57);
        EXPECT_LT(n.pitch, 66);
    }
    PerVoiceInput short_ranges = input_of(2);
    // Two voices need two ranges; a shorter list ends the search with an error.
    short_ranges.voiceRanges = {{55, 71}};
    EXPECT_THROW(per_voice_viterbi(short_ranges, random), EngineInvariantError);
}

// Slots and melody notes need not coincide. The note at 2 ends at 3 and the next begins at 6, so
// the slot at 2 closes a phrase, as does the last slot. Position 3 is the one weak beat. Progress
// at position 6 is 6/7 because the final note ends at 7.
TEST(PerVoiceGuidance, AnchorsAndBeats) {
    const auto sk = skeleton_of({{0, "I"}, {2, "V"}, {3, "I"}, {6, "I"}});
    std::vector<Note> melody = {{72, 0, 1, {}, {}}, {74, 1, 1, {}, {}}, {76, 2, 1, {}, {}}, {72, 6, 1, {}, {}}};
    const auto g = build_per_voice_guidance(sk, {}, melody);
    EXPECT_EQ(*g.phraseEndFlags, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(*g.strongBeatFlags, (std::vector<bool>{true, true, false, true}));
    ASSERT_EQ(g.phraseProgress->size(), 4u);
    EXPECT_DOUBLE_EQ((*g.phraseProgress)[3], 6.0 / 7.0);
}

}  // namespace

namespace {

TEST(PerVoiceViterbi, UpperVoiceFallbackStaysAboveTheMelody) {
    // No pitch of the range lies above the melody, so every slot takes the fallback candidate.
    RandomSource random = RandomSource::seeded(3);
    PerVoiceInput in = input_of(1, Side::Above);
    in.voiceRanges = {{40, 50}};
    const auto r = per_voice_viterbi(in, random);
    ASSERT_EQ(r.voices.size(), 1u);
    for (std::size_t s = 0; s < 4; ++s) EXPECT_EQ(r.voices[0].notes.at(s).pitch, in.melody[s].pitch + 12) << s;
    PerVoiceInput below = input_of(1, Side::Below);
    below.voiceRanges = {{80, 90}};
    // The fallback under the melody lies exactly this far below it, so a melody of 72 gives 65
    // even though the range is 80 to 90.
    below.profile.maxVoiceSpacing = 7;
    const auto b = per_voice_viterbi(below, random);
    for (std::size_t s = 0; s < 4; ++s) EXPECT_EQ(b.voices[0].notes.at(s).pitch, below.melody[s].pitch - 7) << s;
}

// The side is Below in every case, yet the placement in the line's own settings decides. An absent
// placement binds the line below, while an unknown word such as "sideways" acts like a free one.
TEST(PerVoiceViterbi, MelodicLineWithoutPlacementLiesBelow) {
    // Every pitch of the range lies above the melody: a line bound below it can only fall back
    // under the melody, a free or upper one takes the range.
    struct Case {
        std::optional<std::string> placement;
        bool above;
    };
    const Case cases[] = {{std::nullopt, false}, {"below", false}, {"either", true}, {"above", true}, {"sideways", true}};
    for (const auto& c : cases) {
        RandomSource random = RandomSource::seeded(5);
        PerVoiceInput in = input_of(1, Side::Below);
        in.melody = melody_of({72, 72, 72, 72});
        in.voiceRanges = {{74, 90}};
        in.profile.candidateStrategy = "melodic-line";
        // The configuration is optional and has to exist before its placement can be set.
        in.profile.melodicLineConfig = MelodicLineConfig{};
        in.profile.melodicLineConfig->placement = c.placement;
        const auto r = per_voice_viterbi(in, random);
        ASSERT_EQ(r.voices.size(), 1u);
        for (const auto& note : r.voices[0].notes) {
            EXPECT_EQ(note.pitch > 72, c.above) << c.placement.value_or("absent") << " " << note.pitch;
        }
    }
}

}  // namespace

namespace {

// Parallel fifths and octaves between a searched voice and another line, slot by slot.
int parallels_with(const GeneratedVoice& voice, const std::vector<double>& other) {
    int k = 0;
    for (std::size_t s = 1; s < voice.notes.size() && s < other.size(); ++s) {
        k += is_parallel_perfect(voice.notes[s - 1].pitch, other[s - 1], voice.notes[s].pitch, other[s]) ? 1 : 0;
    }
    return k;
}

TEST(PerVoiceViterbi, AFillUnderAForbiddingProfileMakesNoParallelWithTheVoiceAbove) {
    // The fill between a fixed bass and the shell's top voice: stepping C4-D4 under G4-A4 makes
    // fifths with the top, which only a profile that forbids parallels steers round.
    const std::vector<double> top = {67, 69, 71, 67};
    struct Case {
        const char* name;
        bool allowParallels;
        int parallelsWithTop;
    };
    const std::vector<Case> cases = {{"forbidding profile", false, 0}, {"allowing profile", true, 1}};
    for (const auto& c : cases) {
        PerVoiceInput in;
        in.melody = melody_of({72, 72, 74, 72});
        in.skeleton = skeleton_of({{0, "I"}, {1, "ii"}, {2, "V"}, {3, "I"}});
        in.scalePitchClasses = kCMajor;
        in.voiceCount = 1;
        // This narrow range leaves few choices: 60 on I, then 57 or 62 on ii. From 60 to 62 under
        // 67 to 69 the fifth is kept, whereas 57 lies an octave under 69 and breaks the parallel.
        in.voiceRanges = {{57, 63}};
        in.profile.allowParallelPerfects = c.allowParallels;
        in.profile.parallelPerfectPenalty = -200;
        // The high step bonus makes 60 to 62 attractive, so the allowing profile takes it and
        // shows one parallel. The forbidding case then proves that the penalty of 200 outweighs a
        // real pull.
        in.profile.stepwiseBonus = 25;
        in.profile.candidateStrategy = "chord-based";
        in.fixedVoices = std::vector<std::vector<double>>{{48, 53, 43, 48}};
        in.ceilingPitches = top;
        RandomSource random = RandomSource::seeded(7);
        const auto r = per_voice_viterbi(in, random);
        ASSERT_EQ(r.voices.size(), 1u) << c.name;
        EXPECT_EQ(parallels_with(r.voices[0], top), c.parallelsWithTop) << c.name;
    }
}

TEST(PerVoiceViterbi, CloseVoicesBelowFindAWayRoundTheMelodysOctave) {
    // Three close voices below the melody: the lowest finds no melody interval under the other two
    // and falls back to the octave below the melody; a profile that forbids parallels is offered
    // the planned chord's tones beside it.
    const std::vector<double> tune = {72, 74, 76, 77, 76, 74, 72, 71, 72};
    struct Case {
        const char* name;
        bool allowParallels;
        bool parallelsWithTheMelody;
    };
    const std::vector<Case> cases = {{"forbidding profile", false, false}, {"allowing profile", true, true}};
    for (const auto& c : cases) {
        PerVoiceInput in;
        in.melody = melody_of(tune);
        in.skeleton = skeleton_of(
            {{0, "I"}, {1, "V"}, {2, "I"}, {3, "IV"}, {4, "I"}, {5, "V"}, {6, "I"}, {7, "V"}, {8, "I"}});
        in.scalePitchClasses = kCMajor;
        in.voiceCount = 3;
        in.side = Side::Below;
        in.voiceRanges = {{60, 76}, {55, 72}, {48, 67}};
        in.profile.allowParallelPerfects = c.allowParallels;
        in.profile.parallelPerfectPenalty = -200;
        in.profile.candidateStrategy = "melody-interval";
        in.profile.preferredIntervals = std::vector<double>{-3, -4, -8, -9};
        // This limit also sets how far under the melody the fallback lies. At 12, two fallbacks in
        // a row, such as 60 and 62 under 72 and 74, form parallel octaves.
        in.profile.maxVoiceSpacing = 12;
        RandomSource random = RandomSource::seeded(7);
        const auto r = per_voice_viterbi(in, random);
        ASSERT_EQ(r.voices.size(), 3u) << c.name;
        int k = 0;
        for (const auto& v : r.voices) k += parallels_with(v, tune);
        // The total over the three voices is compared as zero or not zero, so the allowing case
        // does not depend on an exact number of parallels.
        EXPECT_EQ(k > 0, c.parallelsWithTheMelody) << c.name;
    }
}

}  // namespace
