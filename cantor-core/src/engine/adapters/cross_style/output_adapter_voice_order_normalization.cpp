/*
 * Ranks the voices by mean pitch on a copy, gathers notes that begin at the same moment, then
 * sorts each gathering's pitches and deals them out from the lowest-ranked voice up. The ranking
 * is taken once, before any pitch moves, and is not redone as the deals shift the means. Only
 * pitches are written; starts, durations and voices beyond the count come back as they were.
 */
#include "engine/adapters/cross_style/output_adapter_voice_order_normalization.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace cantor::engine {

namespace {

// Ascending with NaN after every number: a strict weak order for the stable sorts.
bool before_nan_last(double a, double b) {
    // Two NaNs count as equal and keep their order. With a plain less-than, NaN would tie with
    // every number and the sort would lose its strict weak order.
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

}  // namespace

std::vector<Voice> output_adapter_voice_order_normalization(const std::vector<Voice>& voices, std::size_t count,
                                                            const AdapterContext&) {
    std::vector<Voice> out = voices;
    const std::size_t n = std::min(count, out.size());
    if (n < 2) return out;

    // A voice without notes keeps mean 0 and still takes a rank, but it joins no onset group, so
    // the rank has no effect.
    std::vector<double> mean(n, 0.0);
    for (std::size_t v = 0; v < n; ++v) {
        const auto& notes = out[v].notes;
        if (notes.empty()) continue;
        double sum = 0.0;
        for (const Note& note : notes) sum += note.pitch;
        mean[v] = sum / static_cast<double>(notes.size());
    }
    std::vector<std::size_t> by_height(n);
    for (std::size_t v = 0; v < n; ++v) by_height[v] = v;
    std::stable_sort(by_height.begin(), by_height.end(),
                     [&](std::size_t a, std::size_t b) { return before_nan_last(mean[a], mean[b]); });
    std::vector<std::size_t> height(n);
    // Inverts the sorted list into a rank per voice: by_height {2, 0, 1} becomes height {1, 2, 0}.
    for (std::size_t k = 0; k < n; ++k) height[by_height[k]] = k;

    // Onset groups in the order their start is first met, voice by voice.
    using NoteRef = std::pair<std::size_t, std::size_t>;
    // Starts match only when exactly equal as doubles; nearly equal onsets form separate groups.
    std::map<double, std::size_t> group_of_start;
    std::vector<std::vector<NoteRef>> groups;
    for (std::size_t v = 0; v < n; ++v) {
        for (std::size_t k = 0; k < out[v].notes.size(); ++k) {
            const double start = out[v].notes[k].start;
            // A start that is not a number equals no other start.
            const auto at = std::isnan(start) ? group_of_start.end() : group_of_start.find(start);
            if (at == group_of_start.end()) {
                if (!std::isnan(start)) group_of_start.emplace(start, groups.size());
                groups.push_back({{v, k}});
            } else {
                groups[at->second].emplace_back(v, k);
            }
        }
    }

    for (std::vector<NoteRef>& group : groups) {
        if (group.size() < 2) continue;
        std::vector<double> pitches;
        for (const auto& [v, k] : group) pitches.push_back(out[v].notes[k].pitch);
        std::stable_sort(pitches.begin(), pitches.end(), before_nan_last);
        // Notes of one voice at the same start tie here and stay in note order, so the later one
        // gets the higher pitch. With 65 in the lower voice and 62 in the higher, the lower ends
        // with 62.
        std::stable_sort(group.begin(), group.end(),
                         [&](const NoteRef& a, const NoteRef& b) { return height[a.first] < height[b.first]; });
        for (std::size_t r = 0; r < group.size(); ++r) out[group[r].first].notes[group[r].second].pitch = pitches[r];
    }
    return out;
}

}  // namespace cantor::engine
