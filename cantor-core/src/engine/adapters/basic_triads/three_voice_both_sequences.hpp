// The whole-line passes of the basic-triads three-voice both-sides clean-up: the top and middle
// voices re-planned together, then the bass alone, each through the sequence optimiser.
#pragma once
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "engine/adapters/basic_triads/three_voice_both_services.hpp"

namespace cantor::engine::three_voice_both {

using Pair = std::pair<double, double>;  // top, middle

// 1 to 8 pitches of one voice by octaves and small steps around x, nearest first (6 for the top
// and the bass, 8 for the middle); [x] when the window keeps none.
std::vector<double> sequence_voice_candidates(const BothCleanupWork& work, std::size_t voice, double x, double m,
                                              bool above);

// The ranking key of a candidate pair: motion from the current pair, the shared stack score over
// the sounding bass, chord, scale and side faults, missing chord tones that do not clash with the
// melody and a clash with the voiced third.
double upper_pair_cost(const BothCleanupWork& work, const Pair& pair, const Pair& current, double bass, double m,
                       const std::vector<double>& chord, std::optional<double> root);

// The kPairCap cheapest top and middle pairs of one slot around the current pair (the current one
// among them), by upper_pair_cost.
std::vector<Pair> upper_pair_candidates(const BothCleanupWork& work, const Pair& current, double bass, double m,
                                        const std::vector<double>& chord, std::optional<double> root);
// Drops this thread's remembered slot pair lists (upper_pair_slots then works every slot out).
void forget_upper_pair_candidates();

// The price of moving one voice d semitones: linear, with steps at a seventh and at the octave.
double sequence_motion_price(double d, double weight);

struct UpperPairSlot {
    std::optional<double> root;
    std::vector<double> chord;
    std::vector<Pair> pairs;
    std::vector<double> pair_costs;  // upper_pair_node_cost of each pair
    double current_cost = 0.0;       // and of the current pair
    std::size_t note = 0;
    double bass = 0.0;
    double melody = 0.0;
    Pair current;
};

struct BassSlot {
    std::optional<double> root;
    std::vector<double> chord;
    std::vector<double> candidates;
    std::size_t note = 0;
    double top = 0.0;
    double middle = 0.0;
    double melody = 0.0;
    double current = 0.0;
};

std::vector<UpperPairSlot> upper_pair_slots(const std::vector<Voice>& voices, const BothCleanupWork& work);
double upper_pair_node_cost(const BothCleanupWork& work, const std::vector<UpperPairSlot>& records, double value,
                            std::size_t k);
double upper_pair_transition_cost(const std::vector<UpperPairSlot>& records, double u, double w, std::size_t p,
                                  std::size_t c);

std::vector<BassSlot> bass_slots(const std::vector<Voice>& voices, const BothCleanupWork& work);
double bass_node_cost(const BothCleanupWork& work, const std::vector<BassSlot>& records, double value, std::size_t k);
double bass_transition_cost(const std::vector<BassSlot>& records, double u, double w, std::size_t p, std::size_t c);

}  // namespace cantor::engine::three_voice_both
