/*
 * Checks the step that replaces single voices, with the melody at 72 over C major. A helper turns
 * a list of pitches into one-note voices, runs the step in place and returns the new pitches, so
 * each row reads as before and after. The rows separate chord tones, which stay, from non-chord
 * tones, whose fate depends on clashes and on the side.
 */
#include "engine/adapters/full_chords/chord_tone_integrity_voice_steps.hpp"

#include <gtest/gtest.h>

#include "engine/chain/adapter_bounds.hpp"

namespace cantor::engine::full_chords {
namespace {

Note note(double pitch) { return Note{pitch, 0, 1, std::nullopt, std::nullopt}; }

struct Slot {
    std::string side;
    AdapterBounds bounds;
    SlotHarmony harmony;
    std::optional<std::vector<double>> scale;
    IntegrityRegisters registers;

    Slot(std::string s, double melody, std::size_t voices) : side(std::move(s)) {
        bounds = build_adapter_bounds(std::nullopt, std::nullopt, std::nullopt, side, std::string("basic-triads"),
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
        // On "above" every voice counts as an upper one, on "both" just one does, and on "below"
        // none.
        registers.upper_voice_count = side == "above" ? static_cast<double>(voices) : side == "both" ? 1.0 : 0.0;
        registers.lowest_voice_floor = bounds.bass_floor;
        registers.default_floor = 40;
    }
    // Only the first five members are given here; the remaining ones take their defaults.
    IntegritySlot view(std::size_t voices) const { return {harmony, {0, 1}, scale, registers, voices}; }
};

std::vector<double> run_replacement(const Slot& s, std::vector<double> pitches) {
    std::vector<Voice> voices;
    for (double p : pitches) voices.push_back(Voice{"v", {note(p)}});
    replace_clashing_voices(voices, s.view(voices.size()));
    std::vector<double> out;
    for (const Voice& v : voices) out.push_back(v.notes[0].pitch);
    return out;
}

TEST(ChordToneIntegrityReplacement, OnlyClashingNonChordTonesMove) {
    // Melody 72 over C major.
    struct Case {
        const char* name;
        std::string side;
        std::vector<double> voices;
        std::vector<double> expected;
    };
    // In the first row 65 moves to 60, an octave under the melody. In the second, 70 is two under
    // the melody and a tritone over 64, and neither counts as a clash. In the third, 84 ends above
    // voice 1 at 79, so this step does not keep the voices in order.
    const std::vector<Case> cases{
        // 64 is a chord tone and stays although 65 rubs it; 65 goes to the cheapest clean chord tone.
        {"chord tone stays, its clashing neighbour moves", "below", {64, 65}, {64, 60}},
        {"non-chord tone clashing with nothing stays", "below", {70, 64, 55}, {70, 64, 55}},
        // Two voices above: every non-chord tone is re-placed; 76 would crowd 79, so the octave wins.
        {"two above re-places any non-chord tone", "above", {74, 79}, {84, 79}},
    };
    for (const Case& c : cases) {
        const Slot slot(c.side, 72, c.voices.size());
        EXPECT_EQ(run_replacement(slot, c.voices), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace cantor::engine::full_chords
