// Ceiling, candidates, slot score, transition cost and orderings of the smooth-pop pair-above
// transition, which re-voices two voices above the melody with the sequence optimiser.
#pragma once
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "engine/chain/adapter_candidate_orderings.hpp"

namespace cantor::engine {

struct PairAboveRun {
    double pair_ceiling = 84.0;     // the pair's standard ceiling
    double pair_high_limit = 96.0;  // second limit of the raised ceiling
    double lower_limit = 40.0;
    std::optional<std::vector<double>> scale;  // distinct pitch classes; absent allows all
    // What each pair of parts (the melody and the two voices) moving in parallel fifths or octaves adds
    // to a transition, and a pair more than an octave apart to its slot: 0 where the style allows
    // parallels.
    double parallel_price = 0.0;
};

// PitchPair (chain/adapter_candidate_orderings): (lower, upper) here.

// The standard ceiling while a spaced pair fits under it, else the raised bound when it leaves room.
double pair_above_ceiling(const PairAboveRun& run, double m, const std::optional<PitchPair>& current);

// Candidate key of one voice; `other` is the reference pitch the voice moves from, when known.
struct TransitionKeyContext {
    double m = 0.0;
    bool upper = false;
    double limit = 0.0;
    double soft = 84.0;
    const std::vector<double>* tones = nullptr;
    const std::vector<double>* intervals = nullptr;
    double x0 = 0.0;
    std::optional<double> other;
};
double pair_transition_candidate_key(double x, const TransitionKeyContext& c);
double pair_motion_cost(double d);

// Keeps, in order, low <= x <= high, x != m, x >= r1 - 16 with the floor flag (else x > r1), a
// clean distance above r2 unless the clash flag is set, and the allowed classes.
void filter_transition_candidates(std::vector<double>& list, double low, double high, double m, bool floor_flag,
                                  double r1, bool clash_flag, double r2, const std::optional<std::vector<double>>& allowed);
// Stable sort by |x - x0|, the place of |x - r| mod 12 in the preference (9 when absent) and 2 off the chord.
void sort_by_interval_preference(std::vector<double>& list, double r, const std::vector<double>& preference,
                                 const std::vector<double>& tones, double x0);

struct PairSlot {
    std::optional<double> root;
    std::optional<double> third;
    std::optional<double> fifth;
    std::vector<double> chord_pitch_classes;
    std::vector<PitchPair> pairs;
    std::size_t slot = 0;
    double melody_pitch = 0.0;
    double start = 0.0;
    PitchPair current_pair{0.0, 0.0};
    bool below_allowed = false;
};

// 1 to 18 pitches for voice 0 (lower) or 1 (upper), best first.
std::vector<double> pair_voice_candidates(const PairAboveRun& run, int voice, double own, double other, double m,
                                          const std::vector<double>& chord, std::optional<double> root,
                                          std::optional<double> third, std::optional<double> fifth, bool below_allowed,
                                          std::optional<double> previous_own, const PitchPair& current);

// Slot score of a pair against the slot's inputs (the shared pair-above pair cost); +infinity forbids.
double pair_slot_score(const PairAboveRun& run, double lo, double hi, const PairSlot& slot);
// The optimiser's node cost: NaN scores the slot's current pair, otherwise the pair at that position.
double pair_slot_cost(const PairAboveRun& run, const std::vector<PairSlot>& slots, double candidate,
                      std::size_t slot_index);
double pair_transition_cost(const PairAboveRun& run, const std::vector<PairSlot>& slots, double previous,
                            double current, std::size_t previous_index, std::size_t current_index);

void pair_candidate_order(const PairAboveRun& run, std::vector<PitchPair>& pairs, const PairSlot& slot);
// The lower voice's replacement pitches, preferring a fifth, sixth or octave from the melody.
void lower_voice_pitch_order(std::vector<double>& pitches, double m, double p, const std::vector<double>& tones);

}  // namespace cantor::engine
