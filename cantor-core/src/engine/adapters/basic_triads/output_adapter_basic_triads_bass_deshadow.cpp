// A lowest voice that doubles the melody's pitch class under it moves to the chord root, under the
// melody and the middle voice and clear of semitones and tritones against the voices above.
#include "engine/adapters/basic_triads/output_adapter_basic_triads_bass_deshadow.hpp"
#include "engine/adapters/basic_triads/bass_deshadow_helpers.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace bass_deshadow {

// The pitches of class c from the first at or above `low` up to `high`, ascending. Bounds that are
// not finite give nothing (an open bound would never end the list).
std::vector<double> class_pitches_between(double c, double low, double high) {
    std::vector<double> out;
    if (!std::isfinite(low) || !std::isfinite(high)) return out;
    double v = pitch_class(c);
    if (std::isnan(v)) return out;
    if (v < low) v += 12.0 * std::ceil((low - v) / 12.0);
    while (v < low) v += 12.0;  // the division can land one short
    for (; v <= high; v += 12.0) out.push_back(v);
    return out;
}

}  // namespace bass_deshadow

namespace {

double interval_class(double a, double b) {
    const double e = std::fmod(std::fabs(a - b), 12.0);
    return std::min(e, 12.0 - e);
}

}  // namespace

void output_adapter_basic_triads_bass_deshadow(std::vector<Voice>& voices, std::size_t count,
                                               const AdapterContext& context) {
    if (context.style != StyleId::BasicTriads && context.style != StyleId::GospelVoicings) return;
    if (!context.melody || context.melody->empty() || count != 3 || voices.size() < 3) return;
    const std::vector<Note>& melody = *context.melody;
    const double floor = context.lower.value_or(0.0);
    std::size_t n = melody.size();
    for (std::size_t v = 0; v < 3; ++v) n = std::min(n, voices[v].notes.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!context.roots || i >= context.roots->size() || std::isnan((*context.roots)[i])) continue;
        const double h = melody[i].pitch, root = pitch_class((*context.roots)[i]);
        if (pitch_class(h) == root) continue;
        std::vector<std::pair<std::size_t, double>> entries;
        for (std::size_t v = 0; v < 3; ++v) entries.emplace_back(v, voices[v].notes[i].pitch);
        stable_order_by(entries, [](const auto& a, const auto& b) { return a.second < b.second; });
        const auto [k, t] = entries[0];
        const double m = entries[1].second, top = entries[2].second;
        if (!(t < h && pitch_class(t) == pitch_class(h))) continue;
        const double limit = std::min(h - 3.0, m - 3.0);
        std::optional<double> best;
        double best_distance = std::numeric_limits<double>::infinity();
        for (double b : bass_deshadow::class_pitches_between(root, floor, limit)) {
            const auto clashes = [b](double p) {
                const double ic = interval_class(b, p);
                return ic == 1.0 || ic == 6.0;
            };
            if (clashes(h) || clashes(m) || clashes(top)) continue;
            const double d = std::fabs(b - t);
            if (d < best_distance) best = b, best_distance = d;
        }
        if (best) voices[k].notes[i].pitch = *best;
    }
}

}  // namespace cantor::engine
