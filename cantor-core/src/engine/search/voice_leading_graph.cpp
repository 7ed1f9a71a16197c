#include "engine/search/voice_leading_graph.hpp"

#include <algorithm>
#include <cmath>


namespace cantor::engine {

namespace {
// False when a NaN is present: the distance is then NaN, which makes every path through it lose.
bool sort_pitches(std::vector<double>& v) {
    for (double x : v) {
        if (std::isnan(x)) return false;
    }
    std::sort(v.begin(), v.end());
    return true;
}
}  // namespace

double voice_leading_distance(const std::vector<double>& a, const std::vector<double>& b,
                              std::vector<double>& scratch_a, std::vector<double>& scratch_b) {
    if (a.empty() || b.empty()) return 0.0;
    scratch_a.assign(a.begin(), a.end());
    scratch_b.assign(b.begin(), b.end());
    if (!sort_pitches(scratch_a) || !sort_pitches(scratch_b)) return std::nan("");
    const std::size_t k = std::min(scratch_a.size(), scratch_b.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < k; ++i) sum += std::fabs(scratch_a[i] - scratch_b[i]);
    const double missing = std::fabs(static_cast<double>(a.size()) - static_cast<double>(b.size()));
    return sum + 12.0 * missing;
}

double voice_leading_distance(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> sa, sb;
    return voice_leading_distance(a, b, sa, sb);
}

VoiceLeadingGraph build_voice_leading_graph(std::vector<std::vector<Voicing>> candidates) {
    return VoiceLeadingGraph{std::move(candidates)};
}

}  // namespace cantor::engine
