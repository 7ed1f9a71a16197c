// A pass of power chords and bass that the output adapter chain calls at the steps its tables give.
// Each changes the added voices in place and reads only the context fields its call lists.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct PowerChordsSingleAboveParams {
    double floor = 40.0;
    double ceiling = 108.0;
};

void output_adapter_power_chords_single_above_cleanup(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// The prices of the one-voice-above clean-up, over one settings record per call.
struct PowerSingleSettings {
    double floor_pitch = 40.0;
    double ceiling_pitch = 108.0;
    std::optional<std::vector<double>> scale_pcs;

    // The highest pitch over melody pitch m; a ceiling that is not a number is ignored.
    double top(double m) const;
};

struct PowerSingleNeighbour {
    double pitch = 0.0;
    std::optional<double> melody_pitch;  // absent counts as the priced position's melody pitch
};

// Whether a fifth or octave (plain or compound) above m fits under the top and in the scale.
bool melody_has_above_shape(const PowerSingleSettings& settings, double m);
void retain_single_above_candidates(const PowerSingleSettings& settings, std::vector<double>& candidates, double m);
// +infinity for a pitch out of range, on the melody, off the scale, or at or below m when the
// melody has a shape above.
double power_chords_single_candidate_cost(const PowerSingleSettings& settings, double x, double h, double m);
double power_chords_single_motion_cost(double px, double pm, double x, double m);
// +infinity unless a is a fifth or octave above m within an octave of both neighbours.
double power_chords_single_neighbour_cost(const PowerSingleSettings& settings, double a, double h, double m,
                                          const std::optional<PowerSingleNeighbour>& previous,
                                          const std::optional<PowerSingleNeighbour>& next);

}  // namespace cantor::engine
