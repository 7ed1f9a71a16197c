// Passes of power chords and bass that the output adapter chain calls at the steps its tables give.
// Each changes the added voices in place and reads only the context fields its call lists.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/adapters/bass/power_below_costs.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

void output_adapter_power_chords_below_family(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);
void power_below_register_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// What the one-voice steps share: the bass floor, the voice ceiling and the scale set.
struct PowerBelowSettings {
    double bass_floor = 28.0;  // NaN: the window starts a fifth under the melody
    double ceiling = 96.0;
    std::optional<std::vector<double>> scale;

    double low(double m) const;
    double high(double m) const;
    bool in_scale(double c) const;
    // The scale as the candidate filters' class test: off without a scale.
    ChordTest scale_test() const;
    // The candidate cost of the one-voice steps (+infinity when inadmissible).
    double unary(double c, double h, double m) const;
};

// The spot-repair price of c for a note at h under melody pitch m; +infinity when inadmissible.
double power_below_spot_cost(const PowerBelowSettings& settings, double c, double h, double m);

// At most 10 pitches a fourth or an octave (plain or compound) under m, in the window and the
// scale, best first.
std::vector<double> power_below_pitch_candidates(const PowerBelowSettings& settings, double v, double m,
                                                 const std::optional<std::vector<double>>& chord_tones);

// The register pass's prices for a pair (upper, lower) under melody pitch m.
struct PowerBelowChord {
    std::optional<double> root;
    std::optional<double> fifth;
    std::vector<double> classes;
};

struct PowerPairState {
    double upper = 0.0;
    double lower = 0.0;
    double cost = 0.0;
    double melody_pitch = 0.0;
};

struct PowerBelowRegister {
    double bass_floor = 28.0;
    double ceiling = 96.0;
    std::optional<std::vector<double>> scale;

    double floor(std::size_t voice, double m) const;
};

std::vector<double> power_below_register_candidates(const PowerBelowRegister& reg, std::size_t voice, double current,
                                                    double m);
double power_below_pair_cost(const PowerBelowRegister& reg, double cu, double cl, double ou, double ol, double m,
                             const PowerBelowChord& chord);
double power_below_transition_cost(const PowerPairState& p, const PowerPairState& n);

}  // namespace cantor::engine
