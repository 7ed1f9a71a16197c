// The building blocks of the close-harmony clean-up of three voices below the melody: its costs,
// candidate lists and the chord key that tells held runs apart. Voice 0 is nearest the melody.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"
#include "engine/chain/adapter_label_chords.hpp"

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
// The cheapest stack of the lists in list order (each voice under the melody and the one before),
// replacing `best` only on a saving over a millionth. Bounded, it scores in full only the stacks
// BelowParts cannot rule out; the choice is the same.
void search_below_stacks(const std::array<std::vector<double>, 3>& lists, double melody, const Stack& reference,
                         const std::vector<double>& chord, const BelowScoring& s, Stack& best, double& best_cost,
                         bool bounded);

// below_stack_cost's terms for one stack search, grouped by the pitches they read. For an ordered
// stack the three voices' parts, the two neighbouring pairs' and the rest (the outer pair, the
// chord's third) sum to the cost up to rounding (the additions run in another order).
class BelowParts {
public:
    BelowParts(const BelowScoring& scoring, const Stack& reference, double melody, const std::vector<double>& chord);
    double voice(std::size_t k, double x) const;
    double upper(double top, double middle) const;
    double lower(double middle, double bottom) const;
    double rest(const Stack& stack) const;  // at least zero

private:
    const BelowScoring& scoring_;
    const Stack& reference_;
    double melody_;
    const std::vector<double>& chord_;
    double outside_chord_ = 0.0;
    std::array<double, 3> floor_{};
};
std::vector<double> leap_repair_candidates(const BelowScoring& s, std::size_t k, double x, double melody,
                                           double previous, std::optional<double> next,
                                           const std::vector<double>& chord);

// The sorted triad classes at the time as text ("" without a triad): held runs compare them.
std::string slot_chord_key(const LabelChordIndex& chords, double time);
std::string slot_chord_key(const std::vector<SlotRecord>& slots, double tonic, double time);

}  // namespace cantor::engine::close_below
