// The building blocks of the close-harmony passes with three voices above the melody: the triad at
// a time, the stack cost and search, the per-voice candidates and the sequence smoothing costs.
// Voice 0 is the top voice, voice 2 the one nearest the melody; a stack is (top, middle, bottom).
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"
#include "engine/chain/adapter_label_chords.hpp"

namespace cantor::engine::close_above {

using Stack = std::array<double, 3>;
using Triad = std::optional<std::array<double, 3>>;
using ScaleSet = std::optional<std::vector<double>>;

// [root, third, fifth] of the last chord slot, in list order, begun by time + 0.01 whose numeral
// names a triad (a slot without a start always counts and lifts the bar of later ones).
Triad chord_triad_pcs_at_time(const std::vector<SlotRecord>& slots, double tonic, double time);
// The same through an index of the slots built once per pass.
Triad chord_triad_pcs_at_time(const LabelChordIndex& chords, double time);

// Signed distance x <= 8 whose |x| mod 12 is 1, 6 or 11.
bool harsh_distance(double x);
bool missing_third(const Stack& stack, double melody, const Triad& triad);
bool high_register(double melody, double bottom, double limit);

double close_3v_above_voicing_cost(const Stack& stack, const Stack& reference, double melody, bool high,
                                   const Triad& triad, const ScaleSet& scale);
// The cheapest stack of the lists in list order (each voice over the melody and at most the one
// before), replacing `best` only on a saving over a millionth. Bounded, it scores in full only the
// stacks AboveParts cannot rule out; the choice is the same.
void close_3v_above_voicing_search(const std::array<std::vector<double>, 3>& lists, const Stack& reference,
                                   double melody, bool high, const Triad& triad, const ScaleSet& scale, Stack& best,
                                   double& best_cost, bool bounded);

// close_3v_above_voicing_cost's terms for one slot, grouped by the pitches they read. For an
// ordered stack the three voices' parts, the two neighbouring pairs' and the rest (the outer pair,
// the chord's third) sum to the cost up to rounding (the additions run in another order).
class AboveParts {
public:
    AboveParts(const Stack& reference, double melody, bool high, const Triad& triad, const ScaleSet& scale);
    double voice(std::size_t k, double x) const;
    double upper(double top, double middle) const;
    double lower(double middle, double bottom) const;
    double rest(const Stack& stack) const;  // at least zero

private:
    const Stack& reference_;
    double melody_;
    bool high_;
    const Triad& triad_;
    const ScaleSet& scale_;
};

// The smoothing's stacks of one slot: the 64 cheapest of the lists' ordered stacks and of the
// current stack moved by one or two octaves (within `limit`, over the melody), in that order (the
// earlier of equal costs first); then the current stack and the moved ones not among them.
// Bounded, with finite pitches, it scores in full only the stacks the parts cannot rule out; the
// list is the same.
std::vector<Stack> close_3v_above_ranked_stacks(const std::array<std::vector<double>, 3>& lists, const Stack& current,
                                                double melody, bool high, const Triad& triad, const ScaleSet& scale,
                                                double limit, bool bounded);

// The register the candidates of one voice must keep to.
struct AboveRange {
    double last_voice_index = -1.0;
    double last_voice_floor = 0.0;
    double other_voice_floor = 0.0;
    double limit = 127.0;  // the side limit for voices above the melody
};

std::vector<double> close_3v_above_voicing_candidates(std::size_t k, double x, double melody, bool high,
                                                      const Triad& triad, const AboveRange& range,
                                                      const ScaleSet& scale);

double close_3v_above_voicing_transition_cost(const Stack& from, const Stack& to);

// The step pass's cost of a voicing of any number of voices against the slot's current one.
double close_3v_above_step_cost(const std::vector<double>& voicing, const std::vector<double>& reference,
                                double melody, const Triad& triad);
// Depth-first over one list per voice, each voice strictly below the one before; the first of
// equal costs stays. Partial voicings that cannot beat the best so far are cut, which never
// changes the voicing found.
void close_3v_above_step_search(const std::vector<std::vector<double>>& lists, const std::vector<double>& reference,
                                double melody, const Triad& triad, std::vector<double>& best, double& best_cost);
std::vector<double> slot_pitches(const std::vector<Voice>& voices, std::size_t i);

// Under a melody above the register: stacks wholly under it, and their candidates.
double close_3v_above_stack_cost(const Stack& stack, const Stack& reference, double melody,
                                 const std::vector<double>& scale, const Triad& triad);
std::vector<double> close_3v_above_stack_candidates(std::size_t k, double x, double melody, const Triad& triad,
                                                    const std::vector<double>& scale, double floor, double limit);

// Over the melody, with leaps to the neighbouring stacks weighed in.
double close_3v_above_clash_cost(const Stack& stack, const Stack& reference, double melody,
                                 const std::optional<Stack>& previous, const std::optional<Stack>& next);
std::vector<double> close_3v_above_clash_candidates(std::size_t k, double x, double melody,
                                                    const std::vector<double>& scale, double floor, double limit);

// The distinct pitch classes of a scale list; absent for no list or an empty one.
ScaleSet scale_set_of(const std::vector<double>* scale);

}  // namespace cantor::engine::close_above
