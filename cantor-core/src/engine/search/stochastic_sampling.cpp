/*
 * Supplies random values, from a seeded generator or a borrowed one, and turns lists of scores
 * into choices. A draw runs from the scores through the softmax to a running sum that is compared
 * with one random value. The only state that changes is the source's own, so the same seed and the
 * same order of draws give the same choices.
 */
#include "engine/search/stochastic_sampling.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "engine/base/engine_error.hpp"

namespace cantor::engine {

RandomSource RandomSource::seeded(std::uint32_t state) { return RandomSource(Form::Seeded, state, nullptr); }

RandomSource RandomSource::injected(RandomGenerator* generator) {
    return RandomSource(Form::Injected, 0, generator);
}

// Relies on unsigned arithmetic wrapping modulo 2^32. The added constant is odd, so the state
// passes through all 2^32 values before it repeats.
std::uint32_t mulberry32_next(std::uint32_t& state) {
    state += 0x6D2B79F5u;
    std::uint32_t t = state;
    t = (t ^ (t >> 15)) * (t | 1u);
    t = t ^ (t + (t ^ (t >> 7)) * (t | 61u));
    return t ^ (t >> 14);
}

double RandomSource::getRandom() {
    if (form_ == Form::Seeded) {
        const std::uint32_t r = mulberry32_next(state_);
        return static_cast<double>(r) * 2.3283064365386963e-10;
    }
    if (generator_ == nullptr) {
        invariant_failed("unseeded getRandom(): production entropy not injected (parity paths must seed)");
    }
    return generator_->getRandom();
}

double getRandom(RandomGenerator& source) { return source.getRandom(); }

std::vector<double> top_k_indices(const std::vector<double>& scores, double k) {
    std::vector<std::size_t> order(scores.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Highest first; NaN scores sort as if lowest so the order stays a strict weak ordering.
    auto key = [&](std::size_t i) { return std::isnan(scores[i]) ? -INFINITY : scores[i]; };
    // The stable sort is what keeps equal scores in index order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) > key(b); });
    std::size_t keep = order.size();
    // Written as a negated test so that a NaN k keeps nothing, like a negative one. A fractional k
    // is cut down: 2.7 keeps 2.
    if (!(k >= 0)) keep = 0;
    else if (k < static_cast<double>(keep)) keep = static_cast<std::size_t>(k);
    std::vector<double> out;
    out.reserve(keep);
    for (std::size_t i = 0; i < keep; ++i) out.push_back(static_cast<double>(order[i]));
    return out;
}

}  // namespace cantor::engine

#include "jsmath/jsmath.hpp"

namespace cantor::engine {

std::vector<double> softmax_with_temperature(const std::vector<double>& values, double temperature) {
    if (values.empty()) return {};
    if (values.size() == 1) return {1.0};
    double M = -INFINITY;
    for (double v : values) {
        // Once a NaN is seen M stays NaN, and so does every resulting probability.
        if (std::isnan(v) || std::isnan(M)) M = NAN;
        else if (v > M) M = v;
    }
    const double T = (std::isnan(temperature) || temperature < 1e-10) ? (std::isnan(temperature) ? NAN : 1e-10)
                                                                          : temperature;
    std::vector<double> w;
    w.reserve(values.size());
    double sum = 0.0;
    for (double v : values) {
        // With finite values the exponent is at most 0, so the largest value contributes exactly 1
        // and the exponential cannot overflow.
        const double e = js_exp((v - M) / T);
        w.push_back(e);
        sum += e;
    }
    for (double& e : w) e = e / sum;
    return w;
}

double sample_softmax_index(const std::vector<double>& values, double temperature, RandomGenerator& random) {
    if (values.empty()) return -1;
    if (values.size() == 1) return 0;
    const std::vector<double> probabilities = softmax_with_temperature(values, temperature);
    const double r = random.getRandom();
    double running = 0.0;
    for (std::size_t i = 0; i < probabilities.size(); ++i) {
        running += probabilities[i];
        if (running > r) return static_cast<double>(i);
    }
    // Reached when rounding leaves the sum at or below r, or when the probabilities are NaN and no
    // comparison holds.
    return static_cast<double>(probabilities.size() - 1);
}

}  // namespace cantor::engine
