// Candidate pitches, pair scores, pair ranking and the sequence callbacks of the basic-triads
// clean-up for two voices above the melody (voice 0 the lower, voice 1 the upper). Shared by its
// per-slot passes; everything here is pure over the values it is given.
#pragma once
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "engine/adapters/basic_triads/slot_chord_summary.hpp"
#include "engine/theory/basic_triads_pair_score.hpp"

namespace cantor::engine::two_above {

// Built once per call and read by every pass.
struct AboveCleanupEnvironment {
    double pitch_floor = 0.0;
    double pitch_ceiling = 0.0;   // max(upper constant, register upper bound); NaN when either is
    double raised_ceiling = 0.0;  // pitch_ceiling + 12
    std::optional<std::vector<double>> scale_pitch_classes;
};

// The score of one pair (basic_triads_pair_score) against the slot, +infinity when not admitted.
struct PairSlot {
    const AboveCleanupEnvironment& env;
    const SlotChordSummary& chord;
    double melody = 0.0;
    PitchPair current;                       // the pair the score compares against
    std::optional<PitchPair> previous;       // the pair of the slot before, when the caller has one
};
double pair_score(const PairSlot& slot, PitchPair candidate, bool widened);

// Candidate pitches for one voice, ranked by above_candidate_cost, at most 24, never empty (the
// current pitch alone when nothing passes). Widened lets them lie under the melody (at a cost of
// 24) and the upper voice reach the raised ceiling.
std::vector<double> above_voice_candidates(int voice, double current, double other, double melody,
                                           const SlotChordSummary& chord, bool widened,
                                           const AboveCleanupEnvironment& env);
double above_candidate_cost(double x, double melody, double current, double other,
                            const std::vector<double>& melody_intervals, int voice, bool widened,
                            const SlotChordSummary& chord);

// Pairs of one slot, best first, with the slot's chord, its current pair and melody.
struct SlotPairOptions {
    SlotChordSummary chord;
    std::vector<PitchPair> pairs;
    std::size_t slot = 0;
    PitchPair current;
    double melody = 0.0;
    PitchPair fallback;  // what an absent choice (NaN) stands for
};

// Appends the pair and its score (measured against `current`, no previous pair, not widened)
// unless the pair is listed already or its score is not finite.
void push_scored_pair(PitchPair p, const AboveCleanupEnvironment& env, PitchPair current, double melody,
                      const SlotChordSummary& chord, std::vector<PitchPair>& pairs, std::vector<double>& scores);
// Lower score first (beyond 1e-6), else the smaller summed move from the current pair.
bool pair_choice_order(std::size_t i, std::size_t j, const std::vector<double>& scores,
                       const std::vector<PitchPair>& pairs, PitchPair current);
std::vector<PitchPair> take_ranked_pairs(const std::vector<std::size_t>& ranked, std::size_t limit,
                                         const std::vector<PitchPair>& pairs);
std::vector<double> unset_choice_per_slot(const std::vector<SlotPairOptions>& records);

// The pair a choice selects: NaN the fallback, else that candidate (a negative choice is 0).
PitchPair chosen_pair(const SlotPairOptions& record, double choice);
double slot_pair_score(const std::vector<SlotPairOptions>& records, const AboveCleanupEnvironment& env, double choice,
                       std::size_t slot);
double slot_pair_transition_cost(const std::vector<SlotPairOptions>& records, double a, double b, std::size_t i,
                                 std::size_t j);

// Harsh (d <= 8, d mod 12 of 1, 6, 11) and mild (d <= 8, d mod 12 of 2, 10) intervals of a stack.
struct StackMetrics {
    double harsh_total = 0.0;
    double mild_total = 0.0;
    double voices_at_or_below_melody = 0.0;
    double voices_harsh = 0.0;
    double voices_mild = 0.0;
    double harsh_with_melody = 0.0;
    double upper_at_or_below_melody = 0.0;
    double upper_below_melody = 0.0;
};
StackMetrics pair_stack_metrics(double lower, double upper, double melody);

}  // namespace cantor::engine::two_above
