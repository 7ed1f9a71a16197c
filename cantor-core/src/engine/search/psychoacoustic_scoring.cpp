/*
 * Rates how well a chord fits one harmonic series by averaging table weights over its distinct
 * pitch classes and keeping the best of twelve rows. The table is needed only once two or more
 * classes are present, so the first such call builds it and later calls share it.
 */
#include "engine/search/psychoacoustic_scoring.hpp"

#include <cmath>

#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/search/viterbi_search_state.hpp"
#include "jsmath/jsmath.hpp"

namespace cantor::engine {

const HarmonicTemplateTable& harmonic_template_table() {
    static const HarmonicTemplateTable table = [] {
        HarmonicTemplateTable t{};
        for (int n = 1; n <= 12; ++n) {
            // Partial 3 gives 12 * log2(3) = 19.02, rounded to 19, so in row 0 it lands on class 7
            // with weight 0.577.
            const double offset = js_round(12.0 * js_log2(static_cast<double>(n)));
            const double weight = 1.0 / std::sqrt(static_cast<double>(n));
            for (int r = 0; r < 12; ++r) {
                const int cls = static_cast<int>(std::fmod(offset + r, 12.0));
                // Partials 1, 2, 4 and 8 share a class; the strongest, here weight 1, stands for
                // them all.
                if (weight > t[r][cls]) t[r][cls] = weight;
            }
        }
        return t;
    }();
    return table;
}

double harmonicity_score(const std::vector<double>& pitches) {
    // Distinct classes in first-seen order, without allocating for ordinary voicings.
    std::array<double, kMaxSearchVoices> small{};
    std::vector<double> big;
    std::size_t count = 0;
    const bool use_small = pitches.size() <= small.size();
    for (double p : pitches) {
        const double c = pitch_class(p);
        bool seen = false;
        for (std::size_t i = 0; i < count; ++i) {
            if ((use_small ? small[i] : big[i]) == c) {
                seen = true;
                break;
            }
        }
        if (seen) continue;
        if (use_small) small[count] = c;
        else big.push_back(c);
        ++count;
    }
    if (count == 0) return 0.0;
    if (count == 1) return 1.0;
    const auto& table = harmonic_template_table();
    double best = 0.0;
    for (int r = 0; r < 12; ++r) {
        double sum = 0.0;
        for (std::size_t i = 0; i < count; ++i) {
            const double c = use_small ? small[i] : big[i];
            // A class failing this test adds nothing yet still counts in the divisor, so it lowers
            // the mean. Classes 0, 4 and 7 in row 0 give (1 + 0.447 + 0.577) / 3 = 0.67.
            if (c >= 0 && c <= 11 && c == std::floor(c)) sum += table[r][static_cast<int>(c)];
        }
        const double mean = sum / static_cast<double>(count);
        best = js_max(best, mean);
    }
    return js_min(1.0, js_max(0.0, best));
}

}  // namespace cantor::engine
