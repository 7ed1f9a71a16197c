/*
 * Cuts a melody into runs of one register band and sums up each by time span and median pitch. One
 * pass compares each note with the first of the open run and closes the run when the band changes.
 */
#include "engine/theory/melody_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cantor::engine {

// Each bound belongs to the band above it, so 48 is "low"; NaN fails every test and gives
// "veryHigh".
const char* register_band(double pitch) {
    if (pitch < 48) return "veryLow";
    if (pitch < 55) return "low";
    if (pitch < 72) return "middle";
    if (pitch < 79) return "high";
    return "veryHigh";
}

double median_pitch(std::vector<double> pitches) {
    if (pitches.empty()) return 0.0;
    // A plain < would not order NaN consistently, which the sort requires.
    std::stable_sort(pitches.begin(), pitches.end(), [](double a, double b) {
        if (std::isnan(a)) return false;
        if (std::isnan(b)) return true;
        return a < b;
    });
    std::size_t n = pitches.size();
    if (n % 2 == 1) return pitches[n / 2];
    return (pitches[n / 2 - 1] + pitches[n / 2]) * 0.5;
}

std::vector<MelodyRegisterSegment> melody_register_segments(const std::vector<Note>& melody) {
    std::vector<MelodyRegisterSegment> segments;
    std::size_t first = 0;
    auto close = [&](std::size_t end_index) {
        std::vector<double> pitches;
        for (std::size_t i = first; i < end_index; ++i) pitches.push_back(melody[i].pitch);
        // Last in list order, so a longer earlier note may sound past the segment's end.
        const Note& last = melody[end_index - 1];
        segments.push_back({register_band(melody[first].pitch), melody[first].start, last.start + last.duration,
                            median_pitch(std::move(pitches))});
    };
    for (std::size_t i = 1; i < melody.size(); ++i) {
        if (std::strcmp(register_band(melody[i].pitch), register_band(melody[first].pitch)) != 0) {
            close(i);
            first = i;
        }
    }
    // The loop closes a run only at a band change, so the final one is still open.
    if (!melody.empty()) close(melody.size());
    return segments;
}

}  // namespace cantor::engine
