#include "engine/adapters/basic_triads/redistributed_voice_candidates.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "engine/adapters/four_part/four_part_candidate_lists.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/theory/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/theory/register_pitch_candidates.hpp"
#include "engine/theory/stable_sort.hpp"

namespace cantor::engine::redistributed {

namespace {

constexpr std::array<double, 26> kWideSteps{-24, -19, -17, -15, -12, -10, -9, -7, -5, -4, -3, -2, -1,
                                            1,   2,   3,   4,   5,   7,   9,   10, 12, 15, 17, 19, 24};
constexpr std::array<double, 16> kNearSteps{-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12};

void add_octave_placements(std::vector<double>& pool, double anchor, const std::vector<double>& chord) {
    const double q = std::floor(anchor / 12.0);
    for (double p : chord) {
        for (double j = -2.0; j <= 2.0; j += 1.0) push_unique_value(pool, (q + j) * 12.0 + p);
    }
}

struct VoiceBounds {
    double low = 0.0;
    double high = 0.0;
};

VoiceBounds voice_bounds(const RedistributedWork& work, std::size_t voice, bool bass, double m) {
    if (bass) return {lowest_voice_floor(m, work.bass_floor), work.below_ceiling};
    const double floor = static_cast<double>(voice) == work.bass_voice_index ? work.bass_floor : work.upper_floor;
    return {floor, work.above_ceiling};
}

// The kept list, or the fallback alone; for the bass the pitches within 15 of the melody first.
std::vector<double> result_or_fallback(std::vector<double> kept, bool bass, double m, double fallback) {
    if (bass) {
        std::vector<double> near = pitches_within_15_of_top(kept, m);
        if (!near.empty()) return near;
    }
    if (kept.empty()) return {fallback};
    return kept;
}

std::vector<double> retain_pool(const std::vector<double>& pitches, bool below, double m,
                                const std::optional<std::vector<double>>& scale) {
    std::vector<double> out = pitches;
    CandidateWindow w;
    w.side = below ? SideRule::kNotEqual : SideRule::kAbove;
    w.reference = m;
    w.classes = pitch_class_test(scale.has_value(), scale, true);
    keep_candidates(out, w);
    return out;
}

}  // namespace

std::vector<double> voice_candidate_filter(const std::vector<double>& pool, double low, double high, bool bass,
                                           bool below, double m, const std::optional<std::vector<double>>& scale) {
    std::vector<double> out = pool;
    if (bass || !below) {
        collect_sided_optional_pc(out, low, high, m, !bass, scale.has_value(), scale);
        return out;
    }
    CandidateWindow w;
    w.low = low;
    w.high = high;
    w.side = SideRule::kNotEqual;
    w.reference = m;
    w.classes = pitch_class_test(scale.has_value(), scale, true);
    keep_candidates(out, w);
    return out;
}

double voice_candidate_sort_key(double x, double c, std::optional<double> neighbour, double m, bool bass,
                                std::size_t voice, bool below, const std::vector<double>& chord) {
    double key = std::fabs(x - c);
    if (neighbour) key += 0.25 * std::fabs(x - *neighbour);
    const bool off_chord = !contains_value(chord, pitch_class(x));
    if (bass) {
        const double d = m - x;
        key += 26.0 * std::max(0.0, x - m + 5.0) + 10.0 * interval_fit(d, voice_distance_table(voice, true, false));
        if (d <= 3.0 && m <= 54.0) key += 180.0;
        if (d > 15.0) key += 42.0 * (d - 15.0) + 220.0;
        if (off_chord) key += 35.0;
        return key;
    }
    key += 8.0 * interval_fit(std::fabs(x - m), voice_distance_table(voice, false, below));
    if (below) {
        if (m < x && x < m + 3.0) key += 90.0;
        if (m - 3.0 < x && x < m) key += 150.0;
    }
    if (off_chord) key += 45.0;
    return key;
}

double widened_candidate_sort_key(double x, double anchor, std::optional<double> second_anchor,
                                  const RedistributedStack& current, std::size_t voice) {
    const bool bass = voice == kBass;
    const double a = std::fabs(x - anchor);
    double key = std::fabs(x - current[voice]) + 0.4 * voice_leap_cost(a, bass);
    if (a == 12.0) key += 120.0;
    if (second_anchor) {
        const double o = std::fabs(x - *second_anchor);
        key += 0.22 * voice_leap_cost(o, bass);
        if (o == 12.0) key += 80.0;
    }
    return key;
}

std::vector<double> pitches_within_15_of_top(const std::vector<double>& pitches, double m) {
    std::vector<double> out;
    for (double p : pitches) {
        if (m - p <= 15.0) out.push_back(p);
    }
    return out;
}

std::vector<double> retain_lower_pool(const std::vector<double>& pitches, const BelowFlags& flags, double m,
                                      const std::optional<std::vector<double>>& scale) {
    return retain_pool(pitches, flags[kLower], m, scale);
}

std::vector<double> retain_upper_pool(const std::vector<double>& pitches, const BelowFlags& flags, double m,
                                      const std::optional<std::vector<double>>& scale) {
    return retain_pool(pitches, flags[kUpper], m, scale);
}

std::vector<RedistributedStack> take_stacks_by_index(const std::vector<std::size_t>& sorted, std::size_t n,
                                                     const std::vector<RedistributedStack>& stacks) {
    std::vector<RedistributedStack> out;
    const std::size_t count = std::min(n, sorted.size());
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.push_back(stacks[sorted[i]]);
    return out;
}

std::vector<double> redistributed_voice_candidates(const RedistributedWork& work, std::size_t voice, double c,
                                                   double m, const std::vector<double>& chord, bool bass, bool below,
                                                   std::optional<double> neighbour) {
    std::vector<double> pool{c};
    for (double step : kWideSteps) push_unique_value(pool, c + step);
    if (neighbour) {
        for (double step : kWideSteps) push_unique_value(pool, *neighbour + step);
    }
    for (double t : voice_distance_table(voice, bass, below)) {
        if (bass) {
            push_unique_value(pool, m - t);
            continue;
        }
        push_unique_value(pool, m + t);
        if (below) push_unique_value(pool, m - t);
    }
    std::vector<double> anchors;
    if (bass) anchors = {c, m - 5.0, m - 7.0, m - 9.0, m - 12.0, m - 15.0};
    else if (below) anchors = {c, m + 3.0, m + 5.0, m + 7.0, m - 3.0, m - 5.0, m - 8.0, m - 12.0};
    else anchors = {c, m + 3.0, m + 5.0, m + 7.0, m + 9.0, m + 12.0};
    for (double s : anchors) add_octave_placements(pool, s, chord);

    const VoiceBounds b = voice_bounds(work, voice, bass, m);
    std::vector<double> kept = voice_candidate_filter(pool, b.low, b.high, bass, below, m, work.scale_pitch_classes);
    stable_sort_by_key(kept, [&](double x) {
        return voice_candidate_sort_key(x, c, neighbour, m, bass, voice, below, chord);
    });
    if (kept.size() > 10) kept.resize(10);
    return result_or_fallback(std::move(kept), bass, m, c);
}

std::vector<double> widened_voice_candidates(const RedistributedWork& work, const std::vector<double>& start,
                                             std::size_t voice, bool bass, bool below, double anchor,
                                             std::optional<double> second_anchor, const RedistributedStack& current,
                                             double m, const std::vector<double>& chord) {
    std::vector<double> pool;
    for (double p : start) push_unique_value(pool, p);
    push_unique_value(pool, anchor);
    if (second_anchor) push_unique_value(pool, *second_anchor);
    for (double step : kNearSteps) {
        push_unique_value(pool, anchor + step);
        if (second_anchor) push_unique_value(pool, *second_anchor + step);
    }
    add_octave_placements(pool, anchor, chord);
    if (second_anchor) add_octave_placements(pool, *second_anchor, chord);

    const VoiceBounds b = voice_bounds(work, voice, bass, m);
    std::vector<double> kept = voice_candidate_filter(pool, b.low, b.high, bass, below, m, work.scale_pitch_classes);
    stable_sort_by_key(kept, [&](double x) {
        return widened_candidate_sort_key(x, anchor, second_anchor, current, voice);
    });
    if (kept.size() > 12) kept.resize(12);
    return result_or_fallback(std::move(kept), bass, m, current[voice]);
}

}  // namespace cantor::engine::redistributed
