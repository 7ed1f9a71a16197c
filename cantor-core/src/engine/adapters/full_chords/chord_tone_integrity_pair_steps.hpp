// The two-voice steps of the chord-tone integrity pass: a wide upper pair over a low melody is
// drawn closer, and a pair that is not sound above the melody is searched again (under a high
// melody on side "above" also as a pair split around the melody). Also the pair costs they rank by.
#pragma once
#include <optional>
#include <vector>

#include "engine/adapters/full_chords/chord_tone_integrity_voice_steps.hpp"

namespace cantor::engine::full_chords {

void tighten_wide_upper_pair(std::vector<Voice>& voices, const IntegritySlot& slot);
void check_and_research_pair(std::vector<Voice>& voices, const IntegritySlot& slot);

// What the pair costs read of the slot and of the pair being replaced.
struct PairCostContext {
    const SlotHarmony& harmony;
    std::vector<double> melody_chord_tones;  // [pc(m)] when the melody is a chord tone
    double target = 0.0;
    double p0 = 0.0, p1 = 0.0;
    std::optional<double> previous0, next0, previous1, next1;
    bool third_clash = false;
};
double upper_pair_cost(const PairCostContext& c, double a, double b);
double upper_pair_motion_cost(const PairCostContext& c, double a, double b);
// A third (3 or 4 apart) right above a chord-tone melody of 79 to 85 that still covers the target.
bool is_high_melody_tight_third_pair(const PairCostContext& c, double a, double b);

}  // namespace cantor::engine::full_chords
