#include "engine/voice_leading/part_order.hpp"

#include <algorithm>
#include <cmath>

namespace cantor::engine {

std::vector<std::size_t> parts_high_to_low(const SoundingGrid& grid) {
    struct Mean {
        std::size_t part;
        bool empty;
        double pitch;
    };
    std::vector<Mean> means;
    for (std::size_t p = 0; p < grid.parts.size(); ++p) {
        double sum = 0.0;
        std::size_t count = 0;
        for (const Note& note : *grid.parts[p]) {
            if (std::isnan(note.pitch)) continue;
            sum += note.pitch;
            ++count;
        }
        means.push_back(Mean{p, count == 0, count == 0 ? 0.0 : sum / static_cast<double>(count)});
    }
    std::stable_sort(means.begin(), means.end(), [](const Mean& a, const Mean& b) {
        if (a.empty != b.empty) return b.empty;
        return a.pitch > b.pitch;
    });
    std::vector<std::size_t> order;
    order.reserve(means.size());
    for (const Mean& m : means) order.push_back(m.part);
    return order;
}

bool keeps_side(double before, double after, double other_before, double other_after, bool reads_higher) {
    if (std::isnan(before) || std::isnan(after) || std::isnan(other_before) || std::isnan(other_after)) return true;
    auto side = [](double a, double b) { return a > b ? 1 : a < b ? -1 : 0; };
    const int was = side(before, other_before), is = side(after, other_after);
    if (was != 0) return is == was;
    return is == 0 || is == (reads_higher ? 1 : -1);
}

std::size_t spacing_faults(std::span<const double> pitches, std::span<const std::size_t> top_down) {
    std::size_t wide = 0;
    for (std::size_t i = 0; i + 2 < top_down.size(); ++i) {
        const double upper = pitches[top_down[i]], lower = pitches[top_down[i + 1]];
        if (!std::isnan(upper) && !std::isnan(lower) && upper - lower > 12.0) ++wide;
    }
    return wide;
}

}  // namespace cantor::engine
