// A pass of power chords and bass that the output adapter chain calls at the steps its tables give.
// Each changes the added voices in place and reads only the context fields its call lists.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's rows set; the default is the pass's own.
struct PowerChords2vBothParams {
    double voice_floor = 40.0;  // the floor of a voice other than the bottom one
};

void output_adapter_power_chords_2v_both_cleanup(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// What the candidates and the pair cost of the both-sides clean-up share within one call.
struct PowerBothSettings {
    double above_ceiling = 84.0;
    double below_ceiling = 84.0;
    double bottom_voice_index = -1.0;
    double bottom_voice_floor = 28.0;
    double voice_floor = 40.0;
    std::optional<std::vector<double>> scale_pcs;
};

struct PowerBothChord {
    std::vector<double> classes;
    std::optional<double> root;
    std::optional<double> fifth;
};

// The melody's fifth and octave on the voice's own side that lie in its band, best first; the
// current pitch alone when none does. Position 0 is the upper voice.
std::vector<double> power_chords_both_voice_candidates(const PowerBothSettings& settings, std::size_t position,
                                                       double current_pitch, double m, const PowerBothChord& chord);

// +infinity unless u is a fifth or octave above m and l a fourth or octave below.
double power_chords_both_pair_cost(const PowerBothSettings& settings, double u, double l, double cu, double cl,
                                   double m, const PowerBothChord& chord);

double power_chords_both_motion_cost(double pu, double pl, double u, double l);

}  // namespace cantor::engine
