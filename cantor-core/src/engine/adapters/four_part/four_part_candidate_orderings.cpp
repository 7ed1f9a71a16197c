#include "engine/adapters/four_part/four_part_candidate_orderings.hpp"

#include <algorithm>
#include <cmath>

#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/register_pitch_candidates.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

double below_hotspot_candidate_cost(const BelowHotspotOrder& o, double x) {
    const double d = o.anchor - x, e = o.neighbour - x;
    double key = std::fabs(x - o.previous);
    if (!contains_value(pitch_classes_of(o.allowed_pitches), pitch_class(x))) key += 36.0;
    if (pitch_class(x) == o.avoided_class) key += 460.0;
    if (x <= 52.0 && interval_remainder_in(std::fabs(x - o.anchor), {1.0, 2.0, 10.0, 11.0})) key += 180.0;
    if (d < 12.0) key += 260.0;
    else if (d > 30.0) key += (d - 30.0) * 14.0;
    else key += std::fabs(d - 18.0) * 4.0;
    if (e < 4.0) key += 220.0;
    else if (e < 7.0) key += 36.0;
    else if (e > 16.0) key += (e - 16.0) * 12.0;
    return key;
}

void below_hotspot_candidate_order(std::vector<double>& candidates, const BelowHotspotOrder& o) {
    stable_order_by_cost(candidates, [&](double x) { return below_hotspot_candidate_cost(o, x); });
}

double basic_triads_redistributed_candidate_cost(const RedistributedOrder& o, double x) {
    double key = register_candidate_cost(o.anchor, o.previous, o.below, o.wide, o.near,
                                         o.allowed_pitch_classes, x);
    if (o.guide) key += 0.25 * std::fabs(x - *o.guide);
    return key;
}

double quartal_2v_below_candidate_cost(const Quartal2vBelowOrder& o, double x) {
    const double w = o.melody - x;
    const bool k0 = o.voice == 0;
    double key = 0.0;
    if (!contains_value(o.allowed_pitch_classes, pitch_class(x))) key += o.voice == 1 ? 26.0 : 18.0;
    key += (k0 ? 1.25 : 0.9) * std::fabs(x - o.previous);
    const bool high = o.melody >= 88.0;
    if (k0 && !high) {
        key += 18.0 * interval_fit(w, {5, 7});
        if (w < 4.0) key += (4.0 - w) * 36.0 + 170.0;
        if (w == 8.0) key += 42.0;
        if (w >= 10.0 && w <= 12.0) key += (w - 10.0) * 44.0 + 72.0;
        if (w > 12.0) key += (w - 12.0) * 24.0 + 180.0;
        if (w == 5.0 || w == 7.0) key -= 56.0;
    } else if (k0) {
        key += 20.0 * interval_fit(w, {7, 8, 9, 12});
        if (w < 6.0) key += (6.0 - w) * 96.0 + 260.0;
        if (w > 12.0) key += (w - 12.0) * 60.0 + 220.0;
        if (w >= 7.0 && w <= 9.0) key -= 64.0;
        if (w == 12.0) key -= 28.0;
    } else {
        key += 9.0 * interval_fit(w, high ? std::vector<double>{12, 14, 17, 19} : std::vector<double>{12, 14, 17});
        if (!high && w < 8.0) key += (8.0 - w) * 30.0 + 120.0;
        if (high && w < 10.0) key += (10.0 - w) * 42.0 + 160.0;
        if (w > 17.0) key += (w - 17.0) * 20.0 + 96.0;
        if (x < 33.0) key += (33.0 - x) * 10.0 + 52.0;
        if (w >= 11.0 && w <= 14.0) key -= 26.0;
        if (high && w >= 12.0 && w <= 19.0) key -= 12.0;
    }
    if (k0 && o.interval_flag && w <= 12.0 && interval_remainder_in(w, {1.0, 6.0, 11.0})) key += 1400.0;
    if (o.voice == 1 && o.first_class && o.second_class) {
        const double pc = pitch_class(x);
        if (pc != *o.first_class && pc != *o.second_class) key += pc == pitch_class(o.melody) ? 4.0 : 12.0;
    }
    return key;
}

void quartal_2v_below_candidate_order(std::vector<double>& candidates, const Quartal2vBelowOrder& o) {
    stable_order_by_cost(candidates, [&](double x) { return quartal_2v_below_candidate_cost(o, x); });
}

void four_part_pair_move_order(std::vector<FourPartPairMove>& moves, const std::vector<Voice>& voices) {
    const auto pitch = [&](std::size_t v, std::size_t n) {
        check_invariant(v < voices.size() && n < voices[v].notes.size(), "move names a note");
        const double p = voices[v].notes[n].pitch;
        check_invariant(std::isfinite(p), "pitches are finite");
        return p;
    };
    const auto distance = [&](const FourPartPairMove& m) {
        return std::fabs(pitch(m.first_voice, m.first_note) - pitch(m.second_voice, m.second_note));
    };
    for (const FourPartPairMove& m : moves) distance(m);
    stable_sort_by(moves, [&](const FourPartPairMove& a, const FourPartPairMove& b) {
        if (a.priority != b.priority) return a.priority < b.priority;
        return distance(a) < distance(b);
    });
}

void four_part_imperfect_first_order(std::vector<double>& candidates, double reference, double target) {
    for (double x : candidates) check_invariant(std::isfinite(x), "pitches are finite");
    const auto perfect = [&](double x) { return interval_remainder_in(std::fabs(reference - x), {0.0, 7.0}); };
    stable_sort_by(candidates, [&](double a, double b) {
        const bool pa = perfect(a), pb = perfect(b);
        if (pa != pb) return !pa;
        return std::fabs(a - target) < std::fabs(b - target);
    });
}

}  // namespace cantor::engine
