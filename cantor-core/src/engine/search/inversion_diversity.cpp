/*
 * Splits candidate voicings into three inversion buckets and takes from them in two rounds under
 * one shrinking budget. The first round gives each bucket its guaranteed minimum, and the second
 * shares out the rest by weight, starting in each bucket where the first round stopped. Voicings
 * are taken from the front, so input order decides which ones survive.
 */
#include "engine/search/inversion_diversity.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/base/engine_error.hpp"
#include "engine/base/js_numeric.hpp"

namespace cantor::engine {

std::array<std::vector<Voicing>, 3> categorizeByInversion(const std::vector<Voicing>& candidates) {
    std::array<std::vector<Voicing>, 3> buckets;
    for (const auto& candidate : candidates) {
        const double inversion = candidate.inversion;
        const double bucket = inversion >= 3.0 ? 2.0 : inversion;
        if (bucket == 0.0 || bucket == 1.0 || bucket == 2.0) {
            buckets[static_cast<std::size_t>(bucket)].push_back(candidate);
            continue;
        }
        invariant_failed("!categorizeByInversion: inversion " + shortest_number_text(inversion) + " \xE2\x86\x92 bucket " +
                         shortest_number_text(bucket) +
                         " is a TS TypeError (buckets.get(bucket) is undefined) \xE2\x80\x94 invalid input on both sides");
    }
    return buckets;
}

std::vector<Voicing> diversify_by_inversion(const std::vector<Voicing>& candidates,
                                            const InversionDiversityParams& params) {
    double budget = params.targetCount;
    std::vector<Voicing> result;
    if (budget >= static_cast<double>(candidates.size())) {
        result.reserve(candidates.size());
        for (const auto& c : candidates) result.push_back(c);
        return result;
    }
    auto buckets = categorizeByInversion(candidates);
    std::array<std::size_t, 3> taken{0, 0, 0};
    for (std::size_t k = 0; k < 3; ++k) {
        // The budget shrinks from bucket to bucket, so a small target can leave the later ones
        // with nothing: with full buckets, a target of 30 and a minimum of 20 give 20, 10 and 0.
        const double t = std::min({static_cast<double>(buckets[k].size()), params.minPerInversion, budget});
        const std::size_t count = t > 0.0 ? static_cast<std::size_t>(t) : 0;
        for (std::size_t i = 0; i < count; ++i) result.push_back(buckets[k][i]);
        taken[k] = count;
        budget -= static_cast<double>(count);
    }
    if (budget <= 0.0) return result;
    const std::array<double, 3> weights{params.rootPositionWeight, 1.0, 0.8};
    const double total = params.rootPositionWeight + 1.8;
    for (std::size_t k = 0; k < 3 && budget > 0.0; ++k) {
        const std::size_t left = buckets[k].size() - taken[k];
        if (left == 0) continue;
        // Each share is cut from what the previous bucket left. With the defaults and enough
        // candidates, 140 remain after the first round and the shares are 63 of 140, 23 of 77 and
        // 13 of 54, so 159 voicings come back for a target of 200.
        double share = std::floor(weights[k] / total * budget);
        share = std::min(share, static_cast<double>(left));
        const std::size_t count = share > 0.0 ? static_cast<std::size_t>(share) : 0;
        for (std::size_t i = 0; i < count; ++i) result.push_back(buckets[k][taken[k] + i]);
        taken[k] += count;
        budget -= share;
    }
    return result;
}

}  // namespace cantor::engine
