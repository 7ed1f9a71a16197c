/*
 * Checks how two voices over a melody are priced and searched again. The cost tests hand single
 * pairs to the cost functions, where a rejected pair costs infinity, so they look at finiteness
 * rather than exact amounts. The later tests run the steps that change voices in place, on a slot
 * whose window matches the notes' start and length, and then inspect the resulting pitches.
 */
#include "engine/adapters/full_chords/chord_tone_integrity_pair_steps.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/chain/adapter_bounds.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine::full_chords {
namespace {

const double kInf = std::numeric_limits<double>::infinity();

// The root has to be a pitch class already, because it enters the chord unreduced while the third
// and fifth are wrapped. Root 10 gives 10, 2 and 5.
SlotHarmony triad(double root, double melody) {
    SlotHarmony h;
    h.chord_pcs = {root, pitch_class(root + 4), pitch_class(root + 7)};
    h.has_root = h.has_fifth = h.third_rule = true;
    h.root_pc = root;
    h.third_pc = h.chord_pcs[1];
    h.fifth_pc = h.chord_pcs[2];
    h.melody_pitch = melody;
    h.preferred_offsets = preferred_offsets_below(melody);
    h.widest_offset = h.preferred_offsets.back();
    return h;
}

PairCostContext context(const SlotHarmony& h, double p0, double p1) {
    PairCostContext c{h, {}, 0.0, p0, p1, {}, {}, {}, {}, false};
    const bool mc = is_chord_pc(h, h.melody_pitch);
    if (mc) c.melody_chord_tones.push_back(pitch_class(h.melody_pitch));
    // Two voices add two chord tones at most, so the target is 3 when the melody supplies one
    // itself and 2 otherwise.
    c.target = std::min(3.0, mc ? 3.0 : 2.0);
    return c;
}

TEST(ChordToneIntegrityPairs, PairCostRejections) {
    const SlotHarmony c60 = triad(0, 60);
    const PairCostContext at60 = context(c60, 64, 69);
    struct Case {
        const char* name;
        double a, b;
        bool allowed;
    };
    // The pitches are judged against a melody at 60. In the last row 69 is outside C major, so a
    // finite cost does not require both pitches to be chord tones.
    for (const Case& c : {Case{"a minor third apart", 64, 67, false}, Case{"a tritone apart", 63, 69, false},
                          Case{"two above the melody", 62, 70, false}, Case{"a major seventh over the melody", 64, 71, false},
                          Case{"a minor ninth over the melody", 73, 79, false}, Case{"clean", 64, 69, true}}) {
        EXPECT_EQ(std::isfinite(upper_pair_cost(at60, c.a, c.b)), c.allowed) << c.name;
    }
    // Fourteen over the melody is far but admitted (it pays a reach term).
    EXPECT_TRUE(std::isfinite(upper_pair_cost(at60, 74, 79)));

    const SlotHarmony c72 = triad(0, 72);
    const PairCostContext at72 = context(c72, 76, 84);
    for (const Case& c : {Case{"four apart without the tight third", 76, 80, false},
                          Case{"a major seventh apart", 76, 87, false}, Case{"a minor ninth apart", 76, 89, false},
                          Case{"a fifth apart", 76, 83, false},  // 83 is a semitone under the melody's octave
                          Case{"a fourth apart", 79, 84, true}}) {
        EXPECT_EQ(std::isfinite(upper_pair_motion_cost(at72, c.a, c.b)), c.allowed) << c.name;
    }
    PairCostContext leap = at72;
    // The pair 79 and 84 was admitted just above, so the infinite cost comes from the previous
    // note alone: 79 - 67 = 12.
    leap.previous0 = 67.0;  // voice 0 would leap an octave from its previous note
    EXPECT_EQ(upper_pair_motion_cost(leap, 79, 84), kInf);
}

TEST(ChordToneIntegrityPairs, TightThirdUnderAHighMelody) {
    // All three pairs in this test lie 4 and 7 over their melody and so 3 apart, a distance
    // rejected above for a melody at 60. What changes between them is the melody's height: 82 is
    // admitted, 86 and 78 are not.
    const SlotHarmony bb = triad(10, 82);  // B-flat major, the melody on its root
    const PairCostContext c = context(bb, 86, 89);
    EXPECT_TRUE(is_high_melody_tight_third_pair(c, 86, 89));
    EXPECT_TRUE(std::isfinite(upper_pair_motion_cost(c, 86, 89)));
    const SlotHarmony high = triad(2, 86);
    EXPECT_FALSE(is_high_melody_tight_third_pair(context(high, 90, 93), 90, 93));  // melody above 85
    const SlotHarmony low = triad(6, 78);
    EXPECT_EQ(upper_pair_motion_cost(context(low, 82, 85), 82, 85), kInf);  // melody under 79
}

struct Slot {
    std::string side = "above";
    AdapterBounds bounds = build_adapter_bounds(std::nullopt, std::nullopt, std::nullopt, std::string("above"),
                                                std::string("basic-triads"), 2.0);
    SlotHarmony harmony;
    std::optional<std::vector<double>> scale;
    IntegrityRegisters registers;
    // registers.record points at this object's own bounds, so the Slot has to outlive its views,
    // and a copy would still point at the first one's bounds.
    explicit Slot(double melody) : harmony(triad(0, melody)) {
        registers.record = &bounds;
        registers.side_kind = parse_side(side);
        registers.voice_count = 2;
        registers.upper_voice_count = 2;
        registers.lowest_voice_floor = bounds.bass_floor;
        registers.default_floor = 40;
    }
    IntegritySlot view() const { return {harmony, {0, 1}, scale, registers, 2, false, true, 0}; }
};

std::vector<Voice> pair(double a, double b) {
    return {Voice{"a", {Note{a, 0, 1, std::nullopt, std::nullopt}}}, Voice{"b", {Note{b, 0, 1, std::nullopt, std::nullopt}}}};
}

TEST(ChordToneIntegrityPairs, SoundPairsStayOthersAreSearchedAgain) {
    const Slot s(72);
    // With the melody on the root, 76 and 91 add the third and the fifth, 15 apart. 73 in the
    // second pair lies a semitone over the melody.
    std::vector<Voice> sound = pair(76, 91);
    check_and_research_pair(sound, s.view());
    EXPECT_EQ(sound[0].notes[0].pitch, 76);
    EXPECT_EQ(sound[1].notes[0].pitch, 91);

    std::vector<Voice> rubbing = pair(73, 79);
    check_and_research_pair(rubbing, s.view());
    const double a = rubbing[0].notes[0].pitch, b = rubbing[1].notes[0].pitch;
    EXPECT_GT(a, 72);
    EXPECT_GT(b, a);
    for (double p : {a, b}) {
        // The melody 72 has pitch class 0, so for a pitch above it the remainder equals the pitch
        // class: 76 gives 4 for both.
        const double pc = pitch_class(p), r = std::fmod(p - 72, 12.0);
        EXPECT_TRUE(pc == 0 || pc == 4 || pc == 7) << p;
        EXPECT_TRUE(r != 1 && r != 11 && r != 6) << p;
    }

    const Slot low(55);  // two upper voices spread wide over a low melody come closer
    // 72 and 79 lie 17 and 24 over the melody at 55. The step has to bring them down to at most 67
    // and 72.
    std::vector<Voice> wide = pair(72, 79);
    tighten_wide_upper_pair(wide, low.view());
    EXPECT_LE(wide[0].notes[0].pitch - 55, 12);
    EXPECT_LE(wide[1].notes[0].pitch - 55, 17);
}

}  // namespace
}  // namespace cantor::engine::full_chords
