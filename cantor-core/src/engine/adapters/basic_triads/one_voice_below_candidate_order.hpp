// How the basic-triads clean-up of one voice below the melody narrows and orders the candidate
// pitches of a note: the window filter and the order key (smaller first, stable).
#pragma once
#include <optional>
#include <vector>

namespace cantor::engine::one_voice_below_order {

using Classes = std::optional<std::vector<double>>;

// The candidates x, in order, with low <= x <= high, x != m and (with a scale) pc(x) in it.
std::vector<double> keep_below_candidates(const std::vector<double>& candidates, double low, double high, double m,
                                          const Classes& scale);

struct BelowOrderInputs {
    double melody = 0.0;
    double current = 0.0;              // r
    bool chord_tone_below = false;     // a chord tone lies a consonant interval under the melody in range
    Classes chord;
    std::optional<double> root;
    std::optional<double> fifth;
};

double below_candidate_order_key(const BelowOrderInputs& in, double x);

// Ascending by key, stable; a key that is not a number compares equal to everything.
void below_candidate_order(std::vector<double>& candidates, const BelowOrderInputs& in);

}  // namespace cantor::engine::one_voice_below_order
