/*
 * Finds repeats in a melody by sliding a window over it, reducing each position to its pitch steps
 * and scoring later windows against earlier ones. Both visiting searches build the same window
 * list first, and find_repeated_motifs only collects what one of them reports. The windows passed
 * to a visitor or filter are references into that local list and end with the search, so a
 * callback that keeps one must copy it.
 */
#include "engine/theory/motivic_memory.hpp"

#include <cmath>

namespace cantor::engine {

std::vector<double> successive_intervals(const std::vector<double>& pitches) {
    std::vector<double> out;
    for (std::size_t i = 1; i < pitches.size(); ++i) out.push_back(pitches[i] - pitches[i - 1]);
    return out;
}

double motif_similarity(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return 0.0;
    if (a.empty()) return 1.0;
    double sum = 0.0;
    for (std::size_t l = 0; l < a.size(); ++l) {
        double d = std::fabs(a[l] - b[l]);
        // A step difference counts for at most 24, so one wild leap cannot push the score below 0.
        // NaN fails the comparison, and the inner test passes it on to the sum instead of scoring
        // it as 24. Steps {2, 2} against {2, 5} give 1 - 3 / 48 = 0.9375.
        sum += d < 24.0 ? d : (std::isnan(d) ? d : 24.0);
    }
    return 1.0 - sum / (24.0 * static_cast<double>(a.size()));
}

namespace {

std::vector<MotifWindow> motif_windows(const std::vector<Note>& melody, double window_length) {
    std::vector<MotifWindow> windows;
    const double n = static_cast<double>(melody.size());
    if (window_length > n || window_length < 2.0 || std::isnan(window_length)) return windows;
    for (std::size_t c = 0; static_cast<double>(c) <= n - window_length; ++c) {
        // With 5 notes and a length of 2.5, c runs from 0 to 2 and each window holds two notes.
        double end = std::trunc(static_cast<double>(c) + window_length);
        std::size_t stop = end < n ? static_cast<std::size_t>(end) : melody.size();
        std::vector<double> pitches;
        for (std::size_t i = c; i < stop; ++i) pitches.push_back(melody[i].pitch);
        windows.push_back({successive_intervals(pitches), melody[c].start, static_cast<double>(c)});
    }
    return windows;
}

}  // namespace

void for_each_repeated_motif(const std::vector<Note>& melody, double window_length, double threshold,
                             const MotifMatchVisitor& visit) {
    const std::vector<MotifWindow> windows = motif_windows(melody, window_length);
    for (std::size_t j = 1; j < windows.size(); ++j) {
        for (std::size_t k = 0; k < j; ++k) {
            double similarity = motif_similarity(windows[k].intervals, windows[j].intervals);
            if (threshold <= similarity) visit(windows[k], windows[j], similarity);
        }
    }
}

bool for_each_strongest_motif(const std::vector<Note>& melody, double window_length, double threshold,
                              const MotifPairFilter& accept, const MotifMatchVisitor& visit) {
    const std::vector<MotifWindow> windows = motif_windows(melody, window_length);
    bool matched = false;
    for (std::size_t j = 1; j < windows.size(); ++j) {
        const MotifWindow* strongest = nullptr;
        // Has meaning only once strongest is set, so a similarity of 0 can still win when the
        // threshold allows it.
        double best = 0.0;
        for (std::size_t k = 0; k < j; ++k) {
            const double similarity = motif_similarity(windows[k].intervals, windows[j].intervals);
            // Negated so that a NaN similarity is skipped too.
            if (!(threshold <= similarity)) continue;
            matched = true;
            // The filter is asked only about a pair that would take the lead. The strict
            // comparison keeps the earliest of equals: 0.8, 0.9, 0.9, all accepted, leaves the
            // second window.
            if ((strongest && !(similarity > best)) || !accept(windows[k], windows[j])) continue;
            strongest = &windows[k];
            best = similarity;
            if (best >= 1.0) break;  // the same shape: no later window can do better
        }
        if (strongest) visit(*strongest, windows[j], best);
    }
    return matched;
}

std::vector<MotifMatch> find_repeated_motifs(const std::vector<Note>& melody, double window_length, double threshold) {
    std::vector<MotifMatch> matches;
    for_each_repeated_motif(melody, window_length, threshold,
                            [&](const MotifWindow& first, const MotifWindow& second, double similarity) {
                                matches.push_back({first, second, similarity});
                            });
    return matches;
}

}  // namespace cantor::engine
