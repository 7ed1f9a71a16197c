/*
 * Works in two stages: the melody alone is cut into segments and its highest notes marked, then
 * voices sounding above a marked note are dropped to a chord tone under it. The marks travel
 * either as a mask or as windows of one note each, and the second stage accepts both. The name
 * peak_yield_window covers the function that builds the mask and also a plain forward to the voice
 * pass; the parameters tell them apart.
 */
#include "engine/adapters/cross_style/output_adapter_peak_yield.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cantor::engine {

std::vector<bool> peak_yield_window(const std::vector<Note>& melody, const std::vector<std::size_t>& boundaries,
                                    double windowBeats) {
    const std::size_t n = melody.size();
    std::vector<bool> mask(n, false);
    if (n == 0) return mask;
    std::vector<std::pair<std::size_t, std::size_t>> segments;
    std::vector<std::size_t> cuts;
    for (std::size_t b : boundaries)
        if (b < n) cuts.push_back(b);
    std::stable_sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // The choice looks at the list as given, not at the cuts. Boundaries that all lie past the end
    // therefore make one segment of the whole melody and do not fall back to time windows.
    if (!boundaries.empty()) {
        std::size_t first = 0;
        for (std::size_t e : cuts) {
            if (e < first) continue;
            // A boundary is the last note of its segment: eight notes with boundary 3 give 0..3
            // and 4..7.
            segments.emplace_back(first, e);
            first = e + 1;
        }
        if (first < n) segments.emplace_back(first, n - 1);
    } else if (!(windowBeats > 0)) {
        // Zero, negative and NaN lengths land here, which also keeps them out of the division
        // below.
        segments.emplace_back(0, n - 1);
    } else {
        std::size_t first = 0;
        while (first < n) {
            // Windows lie on a fixed grid from beat 0: with 16 beats, a note at 15.5 is in window
            // 0 and one at 16 in window 1.
            const double w = std::floor(melody[first].start / windowBeats);
            std::size_t last = first;
            while (last + 1 < n && std::floor(melody[last + 1].start / windowBeats) == w) ++last;
            segments.emplace_back(first, last);
            first = last + 1;
        }
    }
    for (const auto& [first, last] : segments) {
        double top = -std::numeric_limits<double>::infinity();
        for (std::size_t i = first; i <= last; ++i)
            if (melody[i].pitch > top) top = melody[i].pitch;
        // Notes that tie for the top are all marked.
        for (std::size_t i = first; i <= last; ++i)
            if (melody[i].pitch == top) mask[i] = true;
    }
    return mask;
}

std::vector<PeakWindow> output_adapter_peak_yield(const std::vector<Note>& melody,
                                                  const std::vector<std::size_t>& phraseBoundaryIndices,
                                                  double windowBeats) {
    std::vector<PeakWindow> windows;
    const auto mask = peak_yield_window(melody, phraseBoundaryIndices, windowBeats);
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i]) windows.push_back({i, i});
    return windows;
}

void output_adapter_peak_yield(std::vector<Voice>& voices, const PeakYieldContext& context) {
    if (!context.enabled || context.melody.empty() || voices.empty()) return;
    // A given mask takes precedence, and the windows are then ignored.
    std::vector<bool> mask = context.peaks;
    if (mask.empty()) {
        mask.assign(context.melody.size(), false);
        for (const PeakWindow& w : context.windows)
            for (std::size_t i = w.first; i <= w.last && i < mask.size(); ++i) mask[i] = true;
    }
    std::size_t slots = std::min({mask.size(), context.chordPitchClassesByPosition.size(), context.melody.size()});
    for (const Voice& v : voices) slots = std::min(slots, v.notes.size());
    for (std::size_t i = 0; i < slots; ++i) {
        if (!mask[i] || context.chordPitchClassesByPosition[i].empty()) continue;
        const double m = context.melody[i].pitch;
        for (std::size_t j = 0; j < voices.size(); ++j) {
            if (m >= voices[j].notes[i].pitch) continue;
            std::optional<double> best;
            for (double c : context.chordPitchClassesByPosition[i]) {
                double l = std::fmod(std::fmod(c, 12.0) + 12.0, 12.0);
                // An infinite melody pitch would keep the climb below from ever ending.
                if (!std::isfinite(l) || !std::isfinite(m)) continue;
                while (l < m) l += 12;
                // The climb stops at or above m, so one octave less is the highest pitch of the
                // class strictly under it: for m = 72, class 0 gives 60 and class 7 gives 67.
                l -= 12;
                if (l < 21) continue;
                // Live pitches are compared, so voices dropped earlier in this slot count too.
                // After one takes 67 under 72, the next must choose another tone.
                bool held = false;
                for (std::size_t k = 0; k < voices.size(); ++k)
                    if (k != j && voices[k].notes[i].pitch == l) held = true;
                if (held) continue;
                if (!best || l > *best) best = l;
            }
            // If no tone is free at 21 or above, the voice stays over the peak.
            if (best) voices[j].notes[i].pitch = *best;
        }
    }
}

void peak_yield_window(std::vector<Voice>& voices, const PeakYieldContext& context) {
    output_adapter_peak_yield(voices, context);
}

}  // namespace cantor::engine
