// Repeated motif search: windows of the melody compared by their interval shapes, so that a
// transposed repeat counts as a repeat. Simultaneous voice generation maps the matches onto its
// chord slots.
#pragma once
#include <functional>
#include <vector>

#include "engine/records/musical_records.hpp"

namespace cantor::engine {

struct MotifWindow {
    std::vector<double> intervals;  // signed steps between successive notes of the window
    double startTime = 0.0;         // start of the window's first note
    double index = 0.0;             // position of the window's first note in the melody
    bool operator==(const MotifWindow&) const = default;
};

struct MotifMatch {
    MotifWindow first;   // the earlier window
    MotifWindow second;
    double similarity = 0.0;
    bool operator==(const MotifMatch&) const = default;
};

// Differences of neighbours (empty for fewer than two pitches).
std::vector<double> successive_intervals(const std::vector<double>& pitches);

// 1 - sum(min(|a_l - b_l|, 24)) / (24 L) for shapes of equal length L; 1 for two empty shapes,
// 0 for different lengths. NaN steps give NaN.
double motif_similarity(const std::vector<double>& a, const std::vector<double>& b);

// Every pair of windows of `window_length` notes whose similarity reaches `threshold`, ordered by
// the later window, then the earlier. Empty when the window is longer than the melody or shorter
// than 2; a fractional length shortens the window to its truncated end.
std::vector<MotifMatch> find_repeated_motifs(const std::vector<Note>& melody, double window_length, double threshold);

// The same matches in the same order, handed over one at a time instead of kept: memory grows with
// the melody, not with the number of similar pairs (a repeated tune has nearly all pairs similar).
using MotifMatchVisitor =
    std::function<void(const MotifWindow& first, const MotifWindow& second, double similarity)>;
void for_each_repeated_motif(const std::vector<Note>& melody, double window_length, double threshold,
                             const MotifMatchVisitor& visit);

// Of those matches, only each later window's strongest that `accept` takes: the first earlier
// window of the highest similarity, visited once per later window in the same order. A shape
// matched exactly cannot be beaten, so the rest of its later window's pairs go unread; the long
// melody of a repeated tune stops near its first repeat. Returns whether any pair reached the
// threshold, taken or not.
using MotifPairFilter = std::function<bool(const MotifWindow& first, const MotifWindow& second)>;
bool for_each_strongest_motif(const std::vector<Note>& melody, double window_length, double threshold,
                              const MotifPairFilter& accept, const MotifMatchVisitor& visit);

}  // namespace cantor::engine
