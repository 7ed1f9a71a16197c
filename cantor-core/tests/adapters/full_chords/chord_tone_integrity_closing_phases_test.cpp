/*
 * Runs the closing re-voicing steps on one melody note over C major. Voices that already sound
 * well must come back unchanged, while faulty ones must end on chord tones on their side of the
 * melody. The fixture builds bounds and registers and hands them over as one input; the steps
 * rewrite the voices in place, so the tests read pitches back from the same vector. Some cases pin
 * exact pitches, others ask for order, chord membership and freedom from semitones.
 */
#include "engine/adapters/full_chords/chord_tone_integrity_closing_phases.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/pitch_class.hpp"

namespace cantor::engine::full_chords {
namespace {

Note note(double pitch) { return Note{pitch, 0, 1, std::nullopt, std::nullopt}; }

// One melody note over a C major root, registers as the chain builds them for basic-triads.
struct Closing {
    std::string side;
    std::vector<Note> melody;
    OptionalPitchClassLists slots{std::vector<double>{60, 64, 67}};
    std::vector<double> roots{60};
    OptionalTexts qualities{std::string("major")};
    AdapterBounds bounds;
    std::optional<std::vector<double>> scale;
    IntegrityRegisters registers;
    AdapterContext context;

    // The bounds have to be built before the registers, which read the bass index and floor out of
    // them. The body uses side because s has been moved from. registers.record and the context
    // point into this object, so a copied Closing would still refer to the first one's members.
    Closing(std::string s, double m, std::size_t voices, std::optional<double> upper) : side(std::move(s)), melody{note(m)} {
        bounds = build_adapter_bounds(upper, std::nullopt, std::nullopt, side, std::string("basic-triads"),
                                      static_cast<double>(voices));
        registers.record = &bounds;
        registers.side_kind = parse_side(side);
        registers.voice_count = static_cast<double>(voices);
        registers.lowest_voice_index = bounds.bass_voice_index;
        // Without an explicit upper count, "both" gets one voice above the melody and the other
        // sides get none.
        registers.upper_voice_count = upper.value_or(side == "both" ? 1.0 : 0.0);
        registers.lowest_voice_floor = bounds.bass_floor;
        registers.default_floor = 40;
        context.roots = &roots;
        context.qualities = &qualities;
    }
    ClosingInput input() const { return {melody, &slots, context, scale, registers}; }
};

std::vector<Voice> voices_at(const std::vector<double>& pitches) {
    std::vector<Voice> out;
    for (double p : pitches) out.push_back(Voice{"v", {note(p)}});
    return out;
}
std::vector<double> pitches(const std::vector<Voice>& voices) {
    std::vector<double> out;
    for (const Voice& v : voices) out.push_back(v.notes[0].pitch);
    return out;
}

TEST(ChordToneIntegrityClosing, BothSidePair) {
    const Closing c("both", 72, 2, std::nullopt);
    struct Case {
        const char* name;
        std::vector<double> voices, expected;
    };
    // Over 72 (pitch class 0), 76 is the third and 67 the fifth, so together they complete the
    // triad.
    for (const Case& k : {Case{"clean pair stays", {76, 67}, {76, 67}},
                          Case{"lower a semitone under the melody: complete triad, a fourth below", {76, 71}, {76, 67}}}) {
        std::vector<Voice> voices = voices_at(k.voices);
        revoice_both_side_pair(voices, c.input());
        EXPECT_EQ(pitches(voices), k.expected) << k.name;
    }
    const Closing two_up("both", 72, 2, 2.0);  // two voices above by the record: the phase does nothing
    std::vector<Voice> voices = voices_at({76, 71});
    revoice_both_side_pair(voices, two_up.input());
    EXPECT_EQ(pitches(voices), (std::vector<double>{76, 71}));
}

TEST(ChordToneIntegrityClosing, BelowCandidatesRankByPreferredDistance) {
    // Distances are taken from 70. 67 is 3 away, and its offset under the melody, 72 - 67 = 5, is
    // in the preferred list. 64 is 6 away with offset 8, which is not listed, in line with the
    // extra 24 in its key.
    const Closing c("below", 72, 2, std::nullopt);
    const std::vector<double> list =
        below_voice_candidate_pitches(c.registers, c.scale, 0, 70, 72, {0, 4, 7}, {3, 4, 5, 7});
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[0], 67);  // key 3
    EXPECT_EQ(list[1], 64);  // key 6 + 24
    for (double x : list) EXPECT_LT(x, 72);
}

TEST(ChordToneIntegrityClosing, BelowSideVoices) {
    struct Case {
        const char* name;
        double melody;
        std::vector<double> voices;
        std::optional<std::vector<double>> expected;  // absent: only clean chord tones under the melody are asked
    };
    // In the tritone row 66 is six under 72. The fifth, 67, is five under and so within 9, while
    // the root, 60, is twelve under and out of reach.
    const std::vector<Case> cases{
        {"two clean voices stay", 72, {67, 60}, std::vector<double>{67, 60}},
        {"two voices, the upper a semitone under the melody", 72, {71, 60}, std::nullopt},
        {"two voices crossed", 72, {60, 67}, std::nullopt},
        {"one clean voice stays", 72, {67}, std::vector<double>{67}},
        {"one voice a tritone under: root or fifth within 9", 72, {66}, std::vector<double>{67}},
        {"three voices under a high melody, not crossed", 96, {86, 79, 72}, std::vector<double>{86, 79, 72}},
    };
    for (const Case& k : cases) {
        const Closing c("below", k.melody, k.voices.size(), std::nullopt);
        std::vector<Voice> voices = voices_at(k.voices);
        revoice_below_side_voices(voices, voices.size(), c.input());
        const std::vector<double> got = pitches(voices);
        if (k.expected) {
            EXPECT_EQ(got, *k.expected) << k.name;
            continue;
        }
        EXPECT_GT(got[0], got[1]) << k.name;
        for (double p : got) {
            // fmod keeps the sign of its first argument, so comparing with 1 and 11 relies on the
            // pitch being under the melody, which is checked in the same pass. A minor ninth folds
            // to a semitone: 13 gives 1.
            const double pc = pitch_class(p), r = std::fmod(k.melody - p, 12.0);
            EXPECT_LT(p, k.melody) << k.name;
            EXPECT_TRUE(pc == 0 || pc == 4 || pc == 7) << k.name << " " << p;
            EXPECT_TRUE(r != 1 && r != 11) << k.name << " " << p;
        }
    }
    // Voice 0 starts at 82, under voice 1 at 84, so the two are crossed. It may stay or move
    // between 84 and the melody at 96; voice 1 has to keep 84 either way.
    const Closing high("below", 96, 3, std::nullopt);
    std::vector<Voice> crossed = voices_at({82, 84, 72});
    revoice_below_side_voices(crossed, 3, high.input());
    const double top = crossed[0].notes[0].pitch;
    EXPECT_TRUE(top == 82 || (top > 84 && top < 96)) << top;
    EXPECT_EQ(crossed[1].notes[0].pitch, 84);
}

}  // namespace
}  // namespace cantor::engine::full_chords
