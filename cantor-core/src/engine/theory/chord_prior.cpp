/*
 * Maps a root and a quality word to one slot of the compiled unigram table and returns its natural
 * log, with one shared floor for whatever has no slot or no probability.
 */
#include "engine/theory/chord_prior.hpp"

#include <cmath>

#include "engine/base/pitch_class.hpp"
#include "jsmath/jsmath.hpp"

namespace cantor::engine {

std::optional<PriorQuality> prior_quality(std::string_view word) {
    if (word == "maj") return PriorQuality::Maj;
    if (word == "min") return PriorQuality::Min;
    if (word == "dim") return PriorQuality::Dim;
    if (word == "aug") return PriorQuality::Aug;
    return std::nullopt;
}

double prior_log_probability(double root, std::string_view quality) {
    static const double floor_log = js_log(0.0001);
    const double r = pitch_class(root);
    const std::optional<PriorQuality> q = prior_quality(quality);
    // pitch_class keeps a finite root in [0, 12); the bound only guards the table.
    if (std::isnan(r) || r != std::floor(r) || r >= 12.0 || !q) return floor_log;
    // Root 7 with "min" reads slot 7 * 4 + 1 = 29.
    const double p = kPriorUnigram[prior_state(static_cast<int>(r), *q)];
    // An absent state reads 0, whose log would be minus infinity.
    if (!(p > 0.0)) return floor_log;
    return js_log(p);
}

}  // namespace cantor::engine
