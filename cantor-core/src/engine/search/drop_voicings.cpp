/*
 * Lowers chosen notes of each chord by an octave and puts the pitches back into registral order.
 * The voice-level function gathers the notes that share an index, ranks them highest first, hands
 * the bare pitches to the pitch-level function and writes the answer back by rank.
 */
#include "engine/search/drop_voicings.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/base/engine_error.hpp"

namespace cantor::engine {

namespace {

void sort_highest_first(std::vector<double>& pitches) {
    // A NaN would break the ordering that the sort relies on, so it has to be caught first.
    for (double p : pitches) {
        if (std::isnan(p)) invariant_failed("finite pitches");
    }
    std::stable_sort(pitches.begin(), pitches.end(), [](double a, double b) { return a > b; });
}

}  // namespace

std::vector<double> drop_voicing_pitches(const std::vector<double>& pitches, const std::string& spacingMode) {
    std::vector<double> out = pitches;
    if (out.size() < 2 || spacingMode == "close") return out;
    if (spacingMode == "drop2") {
        // The index names a rank, so the input must be highest first: 72, 67, 64, 60 becomes 72,
        // 55, 64, 60 and is sorted at the end to 72, 64, 60, 55.
        out[1] -= 12;
    } else if (spacingMode == "drop3") {
        if (out.size() >= 3) out[2] -= 12;
    } else if (spacingMode == "drop2and4") {
        out[1] -= 12;
        if (out.size() >= 4) out[3] -= 12;
    }
    for (double& p : out) {
        if (p < 24) p = 24;
    }
    sort_highest_first(out);
    return out;
}

std::vector<Voice> apply_drop_voicing(const std::vector<Voice>& voices, const std::string& spacingMode) {
    std::vector<Voice> out = voices;
    if (out.size() < 2 || spacingMode == "close") return out;
    std::size_t longest = 0;
    for (const auto& v : out) longest = std::max(longest, v.notes.size());
    std::vector<std::pair<std::size_t, double>> pairs;
    std::vector<double> sorted;
    for (std::size_t d = 0; d < longest; ++d) {
        pairs.clear();
        for (std::size_t v = 0; v < out.size(); ++v) {
            if (d < out[v].notes.size()) pairs.emplace_back(v, out[v].notes[d].pitch);
        }
        if (pairs.size() < 2) continue;
        for (const auto& [v, pitch] : pairs) {
            if (std::isnan(pitch)) invariant_failed("finite pitches");
        }
        std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        sorted.clear();
        for (const auto& pr : pairs) sorted.push_back(pr.second);
        const std::vector<double> dropped = drop_voicing_pitches(sorted, spacingMode);
        // Rank j goes back to the voice that held rank j before the drop, so voices keep their
        // order among themselves. Voices with no note at this index take no part.
        for (std::size_t j = 0; j < pairs.size(); ++j) out[pairs[j].first].notes[d].pitch = dropped[j];
    }
    return out;
}

}  // namespace cantor::engine
