// The scoring side of the close-harmony clean-up of two voices below the melody: candidates per
// voice, the pair price and the pair tests. Voice 0 is the upper voice, voice 1 the lower.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/records/style_identity.hpp"

namespace cantor::engine::close_2v_below {

struct BelowPairContext {
    Side side = Side::Below;
    double bottom_voice_floor = 28.0;
    double voice_floor = 40.0;
    double ceiling = 127.0;  // the side limit for voices below the melody
    std::optional<std::vector<double>> scale_set;
};

std::vector<double> close_2v_below_voice_candidates(std::size_t voice, double x, double m,
                                                    const std::vector<double>& chord, const BelowPairContext& context);
double close_2v_below_pair_cost(double u, double l, double u0, double l0, double m, const std::vector<double>& chord,
                                const std::optional<std::vector<double>>& scale_set);
double close_2v_below_transition_cost(double pu, double pl, double u, double l);
bool low_close_pair(double u, double l);
bool third_missing(double u, double l, double m, const std::vector<double>& chord);

}  // namespace cantor::engine::close_2v_below
