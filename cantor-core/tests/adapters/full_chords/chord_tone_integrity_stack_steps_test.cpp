/*
 * Exercises the steps that re-voice three or more voices together, the coverage step, and the cost
 * function behind their search. Each slot test builds a C major slot, runs one step on the voices
 * in place and compares the pitches before and after. Faulty input must end on clean chord tones
 * in the right order, and input outside a step's conditions must come back unchanged. The cost
 * test calls the function directly and reads the best combination recorded in the search state.
 */
#include "engine/adapters/full_chords/chord_tone_integrity_stack_steps.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/chain/adapter_bounds.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine::full_chords {
namespace {

Note note(double pitch) { return Note{pitch, 0, 1, std::nullopt, std::nullopt}; }

// One slot over C major with the melody given, registers as the chain builds them for basic-triads.
struct Slot {
    std::string side;
    AdapterBounds bounds;
    SlotHarmony harmony;
    std::optional<std::vector<double>> scale;
    IntegrityRegisters registers;

    // The bounds come first because the registers take the bass index and floor from them, and
    // harmony.widest_offset is read from the offsets set one line earlier. registers.record points
    // at this object's bounds, so the Slot has to outlive its views and should not be copied.
    Slot(std::string s, double melody, std::size_t voices, double upper) : side(std::move(s)) {
        bounds = build_adapter_bounds(upper, std::nullopt, std::nullopt, side, std::string("basic-triads"),
                                      static_cast<double>(voices));
        harmony.chord_pcs = {0, 4, 7};
        harmony.has_root = harmony.has_fifth = harmony.third_rule = true;
        harmony.third_pc = 4;
        harmony.fifth_pc = 7;
        harmony.melody_pitch = melody;
        harmony.preferred_offsets = preferred_offsets_below(melody);
        harmony.widest_offset = harmony.preferred_offsets.back();
        registers.record = &bounds;
        registers.side_kind = parse_side(side);
        registers.voice_count = static_cast<double>(voices);
        registers.lowest_voice_index = bounds.bass_voice_index;
        registers.upper_voice_count = upper;
        registers.lowest_voice_floor = bounds.bass_floor;
        registers.default_floor = 40;
    }
    IntegritySlot view(std::size_t voices) const {
        // The window 0 to 1 matches the notes made by note(), which start at 0 and last 1. The
        // flag after the voice count is true just for "both" with a single voice above the melody.
        return {harmony, {0, 1}, scale, registers, voices, side == "both" && registers.upper_voice_count == 1.0, true, 0};
    }
};

std::vector<Voice> voices_at(const std::vector<double>& pitches) {
    std::vector<Voice> out;
    for (double p : pitches) out.push_back(Voice{"v", {note(p)}});
    return out;
}

std::vector<double> pitches(const std::vector<Voice>& voices) {
    std::vector<double> out;
    // A silent voice yields NaN, which equals nothing, not even itself, so it cannot slip through
    // an equality check.
    for (const Voice& v : voices) out.push_back(v.notes.empty() ? std::nan("") : v.notes[0].pitch);
    return out;
}

bool clean_chord_tone(double p, double m) {
    // The absolute distance makes the test work on both sides of the melody, and the remainder
    // catches compound intervals: 13 folds to 1. The plain distance is tested too, because a
    // unison would otherwise pass with remainder 0.
    const double pc = pitch_class(p), r = std::fmod(std::fabs(p - m), 12.0);
    return (pc == 0 || pc == 4 || pc == 7) && r != 1 && r != 11 && std::fabs(p - m) > 2;
}

TEST(ChordToneIntegrityStack, BelowStackTakesTheFirstThreeUnderTheMelody) {
    const Slot four("below", 72, 4, 0);
    // Not strictly falling and off the chord: voices 0-2 are re-voiced, the lowest voice (3) is not.
    std::vector<Voice> voices = voices_at({66, 66, 55, 41});
    revoice_below_stack(voices, four.view(4));
    const std::vector<double> got = pitches(voices);
    EXPECT_GT(got[0], got[1]);
    EXPECT_GT(got[1], got[2]);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(clean_chord_tone(got[i], 72)) << got[i];
    // 41 has pitch class 5, outside C major, so its staying put shows that the lowest voice is
    // left out of this step rather than accepted by it.
    EXPECT_EQ(got[3], 41);

    // Only two voices under the melody: nothing to stack.
    std::vector<Voice> two_under = voices_at({76, 79, 66, 66});
    revoice_below_stack(two_under, four.view(4));
    EXPECT_EQ(pitches(two_under), (std::vector<double>{76, 79, 66, 66}));

    // Under a melody below 65 a wide stack of chord tones passes: no spread test there.
    const Slot low("below", 60, 3, 0);
    // The pitch classes are 7, 4 and 0. The voices span 55 - 36 = 19 semitones, with a gap of 16
    // between the lower two.
    std::vector<Voice> wide = voices_at({55, 52, 36});
    revoice_below_stack(wide, low.view(3));
    EXPECT_EQ(pitches(wide), (std::vector<double>{55, 52, 36}));
}

TEST(ChordToneIntegrityStack, ThreeVoiceGroupsComeOutOnTheirSides) {
    // "both" with one voice up: voice 1 sits over the melody but belongs under it by its index.
    const Slot both("both", 67, 3, 1);
    std::vector<Voice> voices = voices_at({76, 69, 55});
    revoice_three_voice_groups(voices, both.view(3));
    const std::vector<double> got = pitches(voices);
    EXPECT_GT(got[0], 67);
    EXPECT_LT(got[1], 67);
    EXPECT_LT(got[2], 67);
    for (double p : got) EXPECT_TRUE(clean_chord_tone(p, 67)) << p;

    std::vector<Voice> silent = voices_at({76, 69, 55});
    silent[2].notes.clear();  // a voice without a note at the slot turns the step off
    revoice_three_voice_groups(silent, both.view(3));
    EXPECT_EQ(silent[1].notes[0].pitch, 69);
}

TEST(ChordToneIntegrityStack, ThreeRolesRebuildAFaultySlot) {
    const Slot above("above", 72, 3, 2);
    // Near and upper over the melody within reach, the foundation under it on the chord: kept.
    std::vector<Voice> clean = voices_at({76, 79, 60});
    revoice_three_roles(clean, above.view(3));
    EXPECT_EQ(pitches(clean), (std::vector<double>{76, 79, 60}));

    // A semitone over the melody and the foundation above it: rebuilt by role, whatever the pitches.
    std::vector<Voice> faulty = voices_at({73, 79, 74});
    revoice_three_roles(faulty, above.view(3));
    const std::vector<double> got = pitches(faulty);
    EXPECT_GT(got[1], got[0]);
    EXPECT_LT(got[2], 72);
    EXPECT_LT(got[2], got[0]);
    for (double p : got) EXPECT_TRUE(clean_chord_tone(p, 72)) << p;

    std::vector<Voice> silent = voices_at({73, 79, 74});
    // 73 is still a semitone over the melody, yet it stays, because voice 1 has no note in the
    // slot and the step needs all three roles.
    silent[1].notes.clear();
    revoice_three_roles(silent, above.view(3));
    EXPECT_EQ(silent[0].notes[0].pitch, 73);
}

TEST(ChordToneIntegrityStack, LowestVoiceUnderTwoUpperVoices) {
    const Slot above("above", 72, 3, 2);
    struct Case {
        const char* name;
        std::vector<double> voices;
        bool moves;
    };
    // The upper voices are the same in each row, so the lowest voice decides. 65 is seven under 72
    // but outside the chord, while 67 is five under and on it. 71 and 61 are 1 and 11 under. 56 is
    // off the chord as well, but at 16 under it lies past the widest offset and is left alone.
    const std::vector<Case> cases{
        {"a non-chord tone a fifth below moves", {76, 79, 65}, true},
        {"a chord tone a fifth below stays", {76, 79, 67}, false},
        {"a semitone below moves", {76, 79, 71}, true},
        {"a major seventh below moves", {76, 79, 61}, true},
        {"beyond the widest offset is not examined", {76, 79, 56}, false},
    };
    for (const Case& c : cases) {
        std::vector<Voice> voices = voices_at(c.voices);
        replace_lowest_voice_below_melody(voices, above.view(3));
        const double p = voices[2].notes[0].pitch;
        EXPECT_EQ(p != c.voices[2], c.moves) << c.name;
        if (c.moves) {
            EXPECT_LT(p, 72) << c.name;
            EXPECT_TRUE(clean_chord_tone(p, 72)) << c.name;
        }
    }
}

TEST(ChordToneIntegrityStack, StackCostRejections) {
    const std::vector<double> melody_tones, chord{0, 4, 7}, starting{64, 67};
    // Position is the voice's zero-based place within its own group and size is that group's
    // length, so both two-voice lists use positions 0 and 1 with size 2.
    auto placed = [](double pitch, bool lower, double position, double size) {
        VoiceSlotNote n;
        n.pitch = pitch;
        n.lower = lower;
        return PlacedVoiceSlotNote{n, {3, 4, 5, 7, 9}, position, size};
    };
    const std::vector<PlacedVoiceSlotNote> two_upper{placed(64, false, 0, 2), placed(67, false, 1, 2)};
    const std::vector<PlacedVoiceSlotNote> two_lower{placed(57, true, 0, 2), placed(52, true, 1, 2)};
    struct Case {
        const char* name;
        const std::vector<PlacedVoiceSlotNote>* combined;
        std::vector<double> combination;
        bool kept;
    };
    // The pitches are judged against a melody at 60 and stand in the same order as the placed
    // voices. The kept upper pair, 67 and 72, lies 7 and 12 over the melody; the kept lower pair,
    // 55 and 48, lies 5 and 12 under it.
    const std::vector<Case> cases{
        {"same pitch twice", &two_upper, {67, 67}, false},
        {"upper voice two above the melody", &two_upper, {62, 67}, false},
        {"upper voice a minor ninth above", &two_upper, {73, 79}, false},
        {"upper voice a tritone above", &two_upper, {66, 72}, false},
        {"upper voices four apart", &two_upper, {64, 68}, false},
        {"upper voices out of order", &two_upper, {72, 67}, false},
        {"upper voices a fourth apart", &two_upper, {67, 72}, true},
        {"lower voice above the melody", &two_lower, {64, 55}, false},
        {"lower voices two apart low down", &two_lower, {57, 55}, false},
        {"lower voices a fourth apart", &two_lower, {55, 48}, true},
    };
    for (const Case& c : cases) {
        // Each row gets a fresh search with the best cost at infinity, so a pair kept in one row
        // cannot hide a later one. A rejected combination leaves the cost infinite; an accepted
        // one becomes the best.
        StackSearch s{melody_tones, chord, 2, starting, 60, 0.0, 7.0, 4.0, *c.combined, 2, 15,
                      std::numeric_limits<double>::infinity(), starting};
        stack_voicing_cost(c.combination, s);
        EXPECT_EQ(std::isfinite(s.best_cost), c.kept) << c.name;
        if (c.kept) {
            EXPECT_EQ(s.best, c.combination) << c.name;
        }
    }
}

TEST(ChordToneIntegrityStack, CoverageLeavesTwoChordTonesUnderANonChordMelody) {
    const Slot above("above", 74, 2, 2);  // D over C major: two voices can cover two chord tones at best
    // 79 and 84 have pitch classes 7 and 0. The third is missing, but with D in the melody adding
    // no chord tone, another pair could not cover more than two either.
    std::vector<Voice> voices = voices_at({79, 84});
    revoice_for_chord_coverage(voices, above.view(2));
    EXPECT_EQ(pitches(voices), (std::vector<double>{79, 84}));

    // 79 and 91 are both pitch class 7, so they cover one chord tone between them. The check asks
    // for two different pitch classes and leaves the choice open.
    std::vector<Voice> doubled = voices_at({79, 91});  // one chord tone twice: re-voiced to cover two
    revoice_for_chord_coverage(doubled, above.view(2));
    EXPECT_NE(pitch_class(doubled[0].notes[0].pitch), pitch_class(doubled[1].notes[0].pitch));
}

}  // namespace
}  // namespace cantor::engine::full_chords
