#include "engine/adapters/bass/output_adapter_bass_guard.hpp"

#include <gtest/gtest.h>

#include "support/voice_fixtures.hpp"

#include <cmath>

#include "engine/adapters/cross_style/slot_chord_at_time.hpp"

namespace cantor::engine {
namespace {

using testing::note;
using testing::voices_at;

BassGuardContext context(std::vector<double> melody, std::vector<VoicedChord> chords) {
    BassGuardContext c;
    for (std::size_t i = 0; i < melody.size(); ++i) c.melody.push_back(note(melody[i], static_cast<double>(i)));
    c.chordStates = std::move(chords);
    c.enabled = true;
    return c;
}

TEST(BassGuard, MovesANonChordToneBassToANearbyChordTone) {
    struct Case { const char* name; std::vector<std::vector<double>> lines; std::vector<double> melody;
                  std::vector<double> expected_low; };
    const std::vector<Case> cases{
        {"chord tone stays even doubled", {{67, 67}, {48, 48}}, {72, 72}, {48, 48}},
        {"bass at or above melody stays", {{74}, {73}}, {72}, {73}},
        // D under a C chord: the nearer C (50 -> 48) wins
        {"nearer root", {{67}, {50}}, {72}, {48}},
        // B 47: the nearer C (48) sits a semitone from the voice on 49, so the lower C (36) is taken
        {"semitone clash takes the other octave", {{49}, {47}}, {72}, {36}},
        {"nothing qualifies", {{29}, {27}}, {72}, {27}},
    };
    for (const Case& c : cases) {
        auto voices = voices_at(c.lines);
        output_adapter_bass_guard(voices, context(c.melody, {{0, "I", {}, 0}}));
        const std::size_t low = voices[0].notes[0].pitch <= voices[1].notes[0].pitch ? 0 : 1;
        std::vector<double> got;
        for (const Note& n : voices[low].notes) got.push_back(n.pitch);
        EXPECT_EQ(got, c.expected_low) << c.name;
    }
}

TEST(BassGuard, OfTwoVoicesInUnisonTheLowerOneMoves) {
    // Voices run from the top down: moving the upper one of a unison under the other would cross them.
    struct Case { const char* name; const char* chord; std::vector<std::vector<double>> lines;
                  std::vector<double> melody; std::vector<std::vector<double>> expected; };
    const std::vector<Case> cases{
        {"two voices", "I", {{50}, {50}}, {72}, {{50}, {48}}},
        {"the two lower of three", "I", {{64}, {50}, {50}}, {72}, {{64}, {50}, {48}}},
        // E under the melody's F in a chord of F: the F an octave down, then the F over E
        {"under a low melody", "IV", {{40, 43}, {40, 40}}, {41, 45}, {{40, 43}, {29, 41}}},
    };
    for (const Case& c : cases) {
        auto voices = voices_at(c.lines);
        output_adapter_bass_guard(voices, context(c.melody, {{0, c.chord, {}, 0}}));
        std::vector<std::vector<double>> got;
        for (const Voice& v : voices) {
            got.emplace_back();
            for (const Note& n : v.notes) got.back().push_back(n.pitch);
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(BassGuard, RefusesParallelFifths) {
    // Upper voice 64 -> 67; bass 45 -> 49 (no tone of I). C at 48 would rise 3 with the upper voice
    // into a twelfth: refused, so the upper C (60) is taken.
    auto voices = voices_at({{64, 67}, {45, 49}});
    output_adapter_bass_guard(voices, context({76, 76}, {{0, "vi", {}, 0}, {1, "I", {}, 0}}));
    EXPECT_EQ(voices[1].notes[0].pitch, 45);
    EXPECT_EQ(voices[1].notes[1].pitch, 60);
}

TEST(SlotChordAtTime, PicksTheSlotAndItsTriad) {
    const std::vector<ChordSlot> slots{{"I", {}, 0, 0}, {"V", {}, 4, 0}, {"x", {2, 5, 9, 2}, 8, 0}};
    struct Case { double t; std::vector<double> pcs; };
    for (const Case& c : {Case{-3, {0, 4, 7}}, Case{3.995, {7, 11, 2}}, Case{9, {2, 5, 9}}})
        EXPECT_EQ(slot_chord_at_time(slots, c.t, 0, 0).pitch_classes, c.pcs) << c.t;
    EXPECT_TRUE(slot_chord_at_time({}, 0, 0, 0).pitch_classes.empty());
    const std::vector<ChordSlot> untimed{{"ii", {}, NAN, 0}, {"vii°", {}, NAN, 0}};
    EXPECT_EQ(slot_chord_at_time(untimed, 0, 5, 0).pitch_classes, (std::vector<double>{11, 2, 5}));
}

TEST(SlotChordIndex, AnswersAsEachLookUp) {
    // One index over a list answers every time as a fresh look-up does, whether the slots rise, come
    // out of order, or carry no times at all.
    struct Case {
        const char* name;
        std::vector<ChordSlot> slots;
    };
    const std::vector<Case> cases = {
        {"rising", {{"I", {}, 0, 0}, {"IV", {}, 2, 0}, {"V", {}, 4, 0}, {"vi", {}, 6, 0}}},
        {"out of order", {{"V", {}, 4, 0}, {"I", {}, 0, 0}, {"vi", {}, 6, 0}, {"IV", {}, 2, 0}}},
        {"some untimed", {{"I", {}, 0, 0}, {"ii", {}, NAN, 0}, {"V", {}, 4, 0}}},
        {"untimed", {{"ii", {}, NAN, 0}, {"vii°", {}, NAN, 0}, {"x", {2, 5, 9}, NAN, 0}}},
    };
    for (const Case& c : cases) {
        const SlotChordIndex index(c.slots);
        for (std::size_t k = 0; k < 9; ++k) {
            const double t = 0.75 * static_cast<double>(k) - 1.0;
            const SlotChord want = slot_chord_at_time(c.slots, t, k, 2);
            const SlotChord got = index.at(t, k, 2);
            EXPECT_EQ(got.pitch_classes, want.pitch_classes) << c.name << " at " << t;
            EXPECT_EQ(got.root, want.root) << c.name << " at " << t;
            EXPECT_EQ(got.quality, want.quality) << c.name << " at " << t;
        }
    }
}

}  // namespace
}  // namespace cantor::engine
