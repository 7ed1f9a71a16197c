// The last re-voicing of two quartal voices around the melody (one above, one below): per slot a
// short list of priced (upper, lower) pairs, a sequence search when the current voicing shows
// problems or octave leaps, and a touch-up of an upper voice left harshly under the melody.
// The chain calls it in its final stage.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct Quartal2vBothParams {
    std::array<bool, 2> voice_below{};  // per voice 0 and 1: in the group under the melody
    double floor = 40.0;                // the floor of a voice the bass does not hold
};

void final_pass_quartal_2v_both(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

struct QuartalPairOption {
    double upper = 0.0;
    double lower = 0.0;
    double melody_pitch = 0.0;
    bool above_available = false;
};

// The chord of a slot as the pair cost reads it.
struct QuartalChordTones {
    std::optional<double> root;
    std::optional<double> fifth;
    std::vector<double> pitch_classes;
};

// +infinity for a forbidden pair (lower not under the melody or not under the upper voice, upper
// not above the melody while a clean pitch above was on offer, a pitch outside the scale).
double quartal_2v_both_pair_cost(double upper, double lower, double melody, bool above_available, double u0,
                                 double l0, const QuartalChordTones& chord, const std::vector<double>* scale);

// From the previous record's option to the next one's.
double quartal_2v_both_transition_cost(const QuartalPairOption& from, const QuartalPairOption& to);

}  // namespace cantor::engine
