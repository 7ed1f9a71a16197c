// Small tests the adapter chain decides stages by, and the pieces of the candidate search that
// re-voices one note of a slot in the quartal two-voice "both" and smooth-pop three-voice "above"
// finalisations. All read their inputs and change nothing.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_bounds.hpp"
#include "engine/adapters/shared/adapter_machine_clear_stages.hpp"
#include "engine/records/musical_records.hpp"

namespace cantor::engine {

// A "near_unison_competition" finding that is not advisory.
bool has_hard_near_unison_finding(const std::vector<StageFinding>& findings);

// True at the first melody note (slot first + i) where the two highest voices sounding there
// (voices with a note at that index) crowd it: the top under the melody by less than 3, or by 3 or
// more with the second under 5 below the top.
bool below_pair_crowds_melody(const std::vector<Note>& melody, const std::vector<Voice>& voices, std::size_t first);

// x strictly between low and high, at least floor, not over the above ceiling, in the allowed set
// (absent: any), and neither a harsh interval within an octave of `reference` nor a second within
// a fourth of it.
bool inner_candidate_allowed(double x, double low, double high, double floor, const AdapterBounds& bounds,
                             const std::optional<std::vector<double>>& allowed, double reference);

// Each chord class at octaves o - 2 .. o + 1 of the octave reference, in that order, where
// inner_candidate_allowed accepts it.
std::vector<double> chord_octave_candidates(const std::vector<double>& chord, double octave_reference, double low,
                                            double high, double floor, const AdapterBounds& bounds,
                                            const std::optional<std::vector<double>>& allowed, double reference);

// The candidates under both highs, within [floor, ceiling], in the allowed set, and more than an
// octave from `reference` or off its harsh intervals; in order.
std::vector<double> lower_candidates(std::vector<double> candidates, double high_1, double high_2, double floor,
                                     double ceiling, const std::optional<std::vector<double>>& allowed,
                                     double reference);

// Stable ascending by 8 x fit of |R - x| to 7, 8, 9, 12 plus 1.2 |x - P|.
void sort_by_close_interval_fit(std::vector<double>& candidates, double reference, double current);
// Stable ascending by 12 x fit of |R - x| to 7, 8, 9, 10, 12 plus 1.2 |x - P|.
void sort_by_wide_interval_fit(std::vector<double>& candidates, double reference, double current);

}  // namespace cantor::engine
