// The thirds final pass for two voices around the melody ("simple-harmony-3rds", side "both"):
// the upper voice a third above the melody, the lower voice a third below it, re-chosen in nine
// stages. Also the pair cost, orderings and list workers those stages rank (upper, lower) pairs
// with; one pair cost serves every stage, with or without the previous slot's motion.
#pragma once
#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/chain/adapter_chain_types.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/theory/voice_motion_cost.hpp"

namespace cantor::engine {

// What the driver's rows set; the defaults are the pass's own.
struct SimpleHarmony3rds2vBothParams {
    double upper_floor = 40.0;
    double upper_register = 96.0;  // an octave over it is the lifted ceiling
};

void final_pass_simple_harmony_3rds_2v_both(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);


// `PitchPair` (chain/adapter_candidate_orderings): first the upper pitch, then the lower.

// The leap curve, motion weights, largest leap and scale set one run of the pass uses.
struct ThirdsCostSettings {
    LeapCostTable leap;
    VoiceMotionCostParams motion;
    double max_leap = 11.0;
    std::optional<std::vector<double>> scale;  // distinct pitch classes; absent: every pitch passes
};

// The built-in settings with the given scale set.
ThirdsCostSettings thirds_cost_settings(std::optional<std::vector<double>> scale);

// The pass's leap cost of a move of d semitones (0 for 0 or a non-finite d; a move of exactly 12
// costs more than one of 13).
double thirds_leap_cost(double d, const ThirdsCostSettings& settings);

// The slot's fixed inputs to the pair cost. `reference` is the pair the slot holds now.
struct DyadCostInputs {
    PitchPair reference;
    double melody = 0.0;
    std::vector<double> chord;  // pitch classes; empty makes every pitch a non-chord tone
    std::optional<double> root;
    std::optional<double> fifth;
    bool below_allowed = false;  // the melody reaches the slot ceiling: the upper voice may sit under it
    double soft_ceiling = 0.0;   // the register's usual upper ceiling
    double hard_ceiling = 0.0;   // the slot ceiling
    double start = 0.0;
};

// The previous slot's parallel-motion candidates of each voice and its melody pitch.
struct PairMotionData {
    std::vector<double> upper;
    std::vector<double> lower;
    double previous_melody = 0.0;
};

// Cost of one pair at one slot; +infinity rejects it (l >= u, l >= m, u <= m off the ceiling, u
// above the slot ceiling). Previous pitches add leap costs; with motion data as well they add the
// motion terms and may soften a tritone span between two smooth thirds.
double thirds_both_pair_cost(const PitchPair& pair, const DyadCostInputs& slot, const ThirdsCostSettings& settings,
                             const std::optional<PitchPair>& previous = std::nullopt,
                             const PairMotionData* motion = nullptr);

// The motion-free form.
double dyad_candidate_cost(const PitchPair& pair, const DyadCostInputs& slot, const ThirdsCostSettings& settings);
bool dyad_cost_less(const PitchPair& a, const PitchPair& b, const DyadCostInputs& slot,
                    const ThirdsCostSettings& settings);
// The same comparison as the sequence stages hand it to their sorts.
bool sequence_pair_cost_less(const PitchPair& a, const PitchPair& b, const DyadCostInputs& slot,
                             const ThirdsCostSettings& settings);

// Leap costs of both moves plus surcharges for octave moves; 0 between equal pairs.
double thirds_both_transition_cost(const PitchPair& from, const PitchPair& to, const ThirdsCostSettings& settings);
// The plain cost plus steep charges for a move of an octave or more.
double thirds_both_strict_transition_cost(const PitchPair& from, const PitchPair& to,
                                          const ThirdsCostSettings& settings);

// Smaller motion from `previous` first; motions within 0.000001 fall back to the pair cost.
bool dyad_motion_then_cost_less(const PitchPair& a, const PitchPair& b, const PitchPair& previous,
                                const DyadCostInputs& slot, const ThirdsCostSettings& settings);
// Smaller strict motion first; within 0.000001 the list order stays.
bool dyad_guarded_motion_less(const PitchPair& a, const PitchPair& b, const PitchPair& previous,
                              const ThirdsCostSettings& settings);

// Cost of a replacement lower pitch x a (compound) third under the melody, with its motion
// against the melody and a look one note ahead when both next pitches are given.
double thirds_both_lower_repair_cost(double x, double melody, double upper, double previous_lower,
                                     double previous_melody, double current_lower, const std::vector<double>& chord,
                                     std::optional<double> next_lower, std::optional<double> next_melody,
                                     const ThirdsCostSettings& settings);

// Cost of a replacement pair with its neighbours fixed; +infinity when a voice would leap more
// than the largest leap to a neighbour.
double thirds_both_repair_pair_cost(const PitchPair& pair, const PitchPair& current, const std::vector<double>& chord,
                                    const std::optional<PitchPair>& previous, const std::optional<PitchPair>& next,
                                    const ThirdsCostSettings& settings);

// One voice's inputs to its candidate filter and key.
struct ThirdsVoiceInputs {
    bool upper = true;
    bool below_allowed = false;
    double melody = 0.0;
    double floor = 0.0;
    double ceiling = 0.0;
    double current = 0.0;
    std::optional<double> previous;
    const std::vector<double>* chord = nullptr;
};

// Keeps, in order, the pitches inside [floor, ceiling], on the voice's side of the melody (strictly)
// and in the scale set when there is one.
void filter_thirds_both_candidates(std::vector<double>& pitches, const ThirdsVoiceInputs& voice,
                                   const std::optional<std::vector<double>>& scale);
// A candidate's cost for the voice: the chain's thirds_both_single_candidate_cost over its inputs.
double thirds_both_candidate_cost(double x, const ThirdsVoiceInputs& voice, const ThirdsCostSettings& settings);

// The built-in settings of the pass's candidate lists.
struct ThirdsCandidateSettings {
    double upper_floor = 40.0;
    double low_floor = 28.0;
    double upper_ceiling = 84.0;  // the register's usual upper ceiling
    double lower_ceiling = 84.0;  // the register's lower ceiling
};

// Up to 28 candidate pitches of one voice at a slot, best first by the candidate key; never empty
// (a clamped third, or at the ceiling a sixth under the melody, when nothing passes the filter).
// With `thirds_only`, the list narrows to the thirds on the voice's side when any are left.
std::vector<double> thirds_both_voice_candidates(const ThirdsCandidateSettings& bounds,
                                                 const ThirdsCostSettings& settings, bool upper, double own,
                                                 double other, double melody, const std::vector<double>& chord,
                                                 std::optional<double> root, std::optional<double> fifth,
                                                 bool at_ceiling, std::optional<double> previous, double ceiling,
                                                 bool thirds_only);

// The pitches a (compound) third from the melody on the voice's side, in order.
std::vector<double> thirds_side_filter(const std::vector<double>& pitches, bool upper, double melody);

// The thirds one voice may keep to the melody at a slot: the contract's compact-split interval
// when it is 3 or 4, else [3, 4].
std::vector<double> thirds_both_interval_list(const std::optional<std::vector<double>>& scale, double melody,
                                              const std::vector<double>& chord, bool above);

// The values equal to 3 or 4, in order.
std::vector<double> keep_third_intervals(const std::vector<double>& intervals);

// Drops, in place, the pairs with a voice more than `max_leap` from a present neighbour pitch.
void retain_pairs_within_leap(std::vector<PitchPair>& pairs, double max_leap, std::optional<double> previous_upper,
                              std::optional<double> previous_lower, std::optional<double> next_upper,
                              std::optional<double> next_lower);

// The melody pitch of each slot start..=end: melody note i, or the note nearest in start to the
// upper voice's note i (the earlier on a tie).
std::vector<double> melody_pitches_for_slots(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                             std::size_t start, std::size_t end);

// Stable merge sort by a "goes before" test that need not be transitive: always ends, keeps the
// list order where the test says neither goes first.
template <typename T, typename Before>
void stable_merge_by(std::vector<T>& items, Before before) {
    const std::size_t n = items.size();
    if (n < 2) return;
    std::vector<T> buffer(items.size());
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n);
            const std::size_t hi = std::min(lo + 2 * width, n);
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) buffer[k++] = before(items[j], items[i]) ? items[j++] : items[i++];
            while (i < mid) buffer[k++] = items[i++];
            while (j < hi) buffer[k++] = items[j++];
        }
        items.swap(buffer);
    }
}

}  // namespace cantor::engine
