// The building blocks of the close-harmony clean-up of three voices below the melody: its costs,
// candidate lists and the chord key that tells held runs apart. Voice 0 is nearest the melody.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine::close_below {

using Stack = std::array<double, 3>;

struct BelowScoring {
    bool scale_known = false;
    std::vector<double> scale_pitch_classes;
    Side side = Side::Below;
    double last_voice_floor = 0.0;
    double other_voice_floor = 0.0;
    double limit = 127.0;  // the side limit for voices below the melody
    std::optional<double> minor_tonic;  // the tonic when the key is minor
};

double below_leap_cost(double d);
double stack_motion_cost(const Stack& from, const Stack& to);
// `chord` is [root, third, fifth] or empty.
double below_stack_cost(const BelowScoring& s, const Stack& c, const Stack& reference, double melody,
                        const std::vector<double>& chord);

std::vector<double> clash_repair_candidates(const BelowScoring& s, std::size_t k, double x, double melody,
                                            const std::vector<double>& chord);
void search_below_stacks(const std::vector<double> (&lists)[3], double melody, const Stack& reference,
                         const std::vector<double>& chord, const BelowScoring& s, Stack& best, double& best_cost);
std::vector<double> leap_repair_candidates(const BelowScoring& s, std::size_t k, double x, double melody,
                                           double previous, std::optional<double> next,
                                           const std::vector<double>& chord);

std::string slot_chord_key(const std::vector<SlotRecord>& slots, double tonic, double time);

}  // namespace cantor::engine::close_below
