// How the basic-triads clean-up of one voice below the melody narrows and orders the candidate
// pitches of a note: the window filter and the order key (smaller first, stable).
#pragma once
#include <optional>
#include <vector>

#include "engine/chain/adapter_candidate_orderings.hpp"

namespace cantor::engine::one_voice_below_order {

using Classes = std::optional<std::vector<double>>;

// The candidates x, in order, with low <= x <= high, x != m and (with a scale) pc(x) in it.
std::vector<double> keep_below_candidates(const std::vector<double>& candidates, double low, double high, double m,
                                          const Classes& scale);

// The melody, the current pitch, whether a chord tone lies a consonant interval under the melody in
// range (a candidate above then costs more), the chord and its root and fifth.
using BelowOrderInputs = BasicTriads1vBelowCapture;

// Ascending by basic_triads_1v_below_candidate_cost, stable; a key that is not a number compares
// equal to everything.
void below_candidate_order(std::vector<double>& candidates, const BelowOrderInputs& in);

}  // namespace cantor::engine::one_voice_below_order
