// The thirds final pass for two voices below the melody ("simple-harmony-3rds", side "below"): the
// near (first) voice a third under the melody, the far voice a third or a tenth under it, re-chosen
// by a slot table and a whole-sequence search, a re-choice of every slot, a repair of clashes of
// the far voice with the melody, capped leap windows and a search for close thirds stacks. Also
// its candidate lists, costs and pair orders.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/adapters/thirds/final_pass_simple_harmony_3rds_2v_both.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's rows set; the defaults are the pass's own.
struct SimpleHarmony3rds2vBelowParams {
    double upper_floor = 40.0;
};

void final_pass_simple_harmony_3rds_2v_below(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

struct ThirdsBelowBounds {
    double ceiling = 84.0;
    double upper_floor = 40.0;  // the near voice's floor over melodies above 62
    double lower_floor = 28.0;  // the far voice's floor over melodies above 62
    std::optional<std::vector<double>> scale;
};

double thirds_below_leap_cost(double d);
double thirds_below_voice_floor(bool upper, double melody, const ThirdsBelowBounds& bounds);
// Keeps, in order, the pitches in [floor, ceiling], strictly under the melody and in the scale.
void filter_thirds_below_candidates(std::vector<double>& pitches, double floor, double ceiling, double melody,
                                    const std::optional<std::vector<double>>& scale);
double thirds_below_candidate_cost(double x, double melody, bool far, double current, std::optional<double> previous,
                                   const std::vector<double>& chord);
// 1 to 20 pitches of one voice, cheapest first.
std::vector<double> thirds_below_voice_candidates(bool upper, double current, double other, double melody,
                                                  const std::vector<double>& chord, std::optional<double> root,
                                                  std::optional<double> fifth, std::optional<double> previous,
                                                  const ThirdsBelowBounds& bounds);
// +infinity unless lower < upper < melody.
double thirds_below_pair_cost(const PitchPair& pair, const PitchPair& current, double melody,
                              const std::vector<double>& chord, std::optional<double> root, std::optional<double> fifth,
                              double time, const ThirdsBelowBounds& bounds);
double thirds_below_pair_transition_cost(const PitchPair& from, const PitchPair& to);
double thirds_below_repair_score(const PitchPair& pair, const PitchPair& current, const std::optional<PitchPair>& previous,
                                 const std::optional<PitchPair>& next, const std::vector<double>& chord);
double lower_clash_repair_score(const PitchPair& pair, const PitchPair& current, const std::optional<PitchPair>& previous,
                                const std::optional<PitchPair>& next, const std::vector<double>& chord, double melody);
bool is_thirds_below_pair(double upper, double lower, double melody);
bool is_close_thirds_below_stack(double upper, double lower, double melody);
double close_thirds_below_stack_cost(const PitchPair& pair, double melody, const PitchPair& current,
                                     const std::optional<PitchPair>& previous, const std::optional<PitchPair>& next,
                                     const std::vector<double>& chord);

// The slot's fixed inputs to the pair cost.
struct BelowPairCostInputs {
    PitchPair current;
    double melody = 0.0;
    std::vector<double> chord;
    std::optional<double> root;
    std::optional<double> fifth;
    double time = 0.0;
};
// Drops this thread's remembered slot candidate lists (the below pass then works every slot out).
void forget_thirds_below_slot_candidates();

bool compare_thirds_below_pairs_by_cost(const PitchPair& a, const PitchPair& b, const BelowPairCostInputs& slot,
                                        const ThirdsBelowBounds& bounds);
// Smoother move from `previous` first; moves within 0.000001 by pair cost.
bool compare_thirds_below_pairs_by_transition(const PitchPair& a, const PitchPair& b, const PitchPair& previous,
                                              const BelowPairCostInputs& slot, const ThirdsBelowBounds& bounds);

}  // namespace cantor::engine
