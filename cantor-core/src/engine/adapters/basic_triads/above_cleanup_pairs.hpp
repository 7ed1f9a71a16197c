// Candidate pitches, pair scores, pair ranking and the sequence callbacks of the basic-triads
// clean-up for two voices above the melody (voice 0 the lower, voice 1 the upper). Shared by its
// per-slot passes; everything here is pure over the values it is given.
#pragma once
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "engine/adapters/basic_triads/slot_chord_summary.hpp"
#include "engine/adapters/basic_triads/basic_triads_pair_score.hpp"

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

// Moving one voice to x while the lower voice and the melody stay: +infinity outside (lower,
// ceiling], outside the scale, harsh within 8 of either, or leaping an octave or more beyond the
// leap the voice already makes.
struct MoveEnvironment {
    double lower = 0.0;
    double melody = 0.0;
    double ceiling = 0.0;
    const std::optional<std::vector<double>>* scale_pitch_classes = nullptr;
    std::optional<double> previous, next;
    std::optional<double> previous_limit, next_limit;
    double current = 0.0;
    const std::vector<double>* chord_pitch_classes = nullptr;
};
double single_voice_move_cost(const MoveEnvironment& env, double x);

// False when disabled; else is_harsh_pitch_class_pair(melody, x, chord, flag, reference).
struct HarshnessEnvironment {
    bool disabled = false;
    double melody = 0.0;
    const std::vector<double>* chord_pitch_classes = nullptr;
    bool flag = false;
    double reference = 0.0;
};
bool is_harsh_with_melody(const HarshnessEnvironment& env, double pitch_class);

// ---- Candidate filters, orderings and list operations of the passes ----

// (low, high], in the scale.
std::vector<double> keep_scale_candidates_in_range(const std::vector<double>& list, double low, double high,
                                                   const std::optional<std::vector<double>>& scale);

// `low` is the voice's previous pitch and `high` its next one, `reference` its current pitch and
// `anchor` the melody (the upper-candidate context of the clean-up).
struct BoundedOrder {
    std::optional<double> low, high;
    double reference = 0.0;
    double anchor = 0.0;
};
// 18 x the distance of p - anchor to 7..9, 10 x |p - reference|, and the pulls of the bounds.
void sort_candidates_by_bounded_distance(std::vector<double>& list, const BoundedOrder& env);
// The same with 22 x the distance to 7, 8, 9 or 12.
void sort_candidates_by_bounded_interval(std::vector<double>& list, const BoundedOrder& env);
void sort_candidates_near_third_above(std::vector<double>& list, double reference);
void sort_candidates_near_fifth_above(std::vector<double>& list, double reference);

// The pitch class of `pitch` in the five octaves around floor(reference / 12).
std::vector<double> octave_placements(double pitch, double reference);
double min_distance_to_values(double x, std::initializer_list<double> values);
// Items of `a` equal to some item of `b` (NaN equals nothing).
double count_members(const std::vector<double>& a, const std::vector<double>& b);
std::vector<double> collect_pitches_except(const std::vector<double>* first, const std::vector<double>& second,
                                           double excluded);

}  // namespace cantor::engine::two_above
