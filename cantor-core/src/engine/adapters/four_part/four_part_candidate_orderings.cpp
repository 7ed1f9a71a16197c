/*
 * Ranks candidate pitches and note pairs so that callers can try the best first. The cost
 * functions add up penalties for one pitch, and their order functions sort by that sum; the last
 * two orderings compare directly instead. All of the sorting is stable, so equal entries keep the
 * order the caller gave them.
 */
#include "engine/adapters/four_part/four_part_candidate_orderings.hpp"

#include <algorithm>
#include <cmath>

#include "engine/adapters/basic_triads/redistributed_family_candidates.hpp"
#include "engine/adapters/quartal/output_adapter_quartal_2v_below_cleanup.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

double below_hotspot_candidate_cost(const BelowHotspotOrder& o, double x) {
    double key = std::fabs(x - o.previous);
    const double pc = pitch_class(x);
    // Charged once, however many of the other voices share the class.
    if (std::any_of(o.doubled_pitches.begin(), o.doubled_pitches.end(), [&](double p) { return pitch_class(p) == pc; }))
        key += 36.0;
    if (pc == o.avoided_class) key += 460.0;
    if (x <= 52.0 && interval_remainder_in(std::fabs(x - o.anchor), {1.0, 2.0, 10.0, 11.0})) key += 180.0;
    const double e = o.neighbour - x;
    // Also covers a candidate above the neighbour, where e is negative. Past 16 the charge grows:
    // e = 20 costs 48.
    if (e < 4.0) key += 220.0;
    else if (e < 7.0) key += 36.0;
    else if (e > 16.0) key += 12.0 * (e - 16.0);
    const double d = o.anchor - x;
    // With the anchor at 67, candidate 50 lies 17 below and costs 4, 57 lies only 10 below and
    // costs 260, and 35 lies 32 below and costs 28.
    key += d < 12.0 ? 260.0 : d > 30.0 ? 14.0 * (d - 30.0) : 4.0 * std::fabs(d - 18.0);
    return key;
}

void below_hotspot_candidate_order(std::vector<double>& candidates, const BelowHotspotOrder& o) {
    stable_order_by_cost(candidates, [&](double x) { return below_hotspot_candidate_cost(o, x); });
}

double basic_triads_redistributed_candidate_cost(const RedistributedOrder& o, double x) {
    const redistributed_candidates::AnchorCostInputs in{o.anchor, o.previous, o.guide, o.below, o.wide, o.near, &o.allowed_pitch_classes};
    return redistributed_candidates::redistributed_anchor_cost(in, x);
}

double quartal_2v_below_candidate_cost(const Quartal2vBelowOrder& o, double x) {
    const double u = o.melody, g = u - x;
    double key = contains_value(o.allowed_pitch_classes, pitch_class(x)) ? 0.0 : (o.voice == 1 ? 26.0 : 18.0);
    // Both classes must be known, else this charge is left out.
    if (o.voice == 1 && o.first_class && o.second_class) {
        const double pc = pitch_class(x);
        key += (pc == *o.first_class || pc == *o.second_class) ? 0.0 : pc == pitch_class(u) ? 4.0 : 12.0;
    }
    if (o.voice == 0) {
        key += upper_gap_score(g, u);
        // Large enough to outweigh the class charges above, so such a gap is chosen only when the
        // rest is worse still.
        if (o.interval_flag && g <= 12.0 && interval_remainder_in(g, {1.0, 6.0, 11.0})) key += 1400.0;
        key += 1.25 * std::abs(x - o.previous);
    } else {
        key += lower_gap_score(g, x, u) + 0.9 * std::abs(x - o.previous);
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
    // Checks every move up front: the comparison skips the distance when priorities differ, and a
    // list of one is never compared, so a bad index could otherwise pass unnoticed.
    for (const FourPartPairMove& m : moves) distance(m);
    stable_sort_by(moves, [&](const FourPartPairMove& a, const FourPartPairMove& b) {
        if (a.priority != b.priority) return a.priority < b.priority;
        return distance(a) < distance(b);
    });
}

void four_part_imperfect_first_order(std::vector<double>& candidates, double reference, double target) {
    for (double x : candidates) check_invariant(std::isfinite(x), "pitches are finite");
    // Distance counts in both directions: from 60, the pitches 53, 67 and 72 are perfect and 64 is
    // not.
    const auto perfect = [&](double x) { return interval_remainder_in(std::fabs(reference - x), {0.0, 7.0}); };
    stable_sort_by(candidates, [&](double a, double b) {
        const bool pa = perfect(a), pb = perfect(b);
        if (pa != pb) return !pa;
        return std::fabs(a - target) < std::fabs(b - target);
    });
}

}  // namespace cantor::engine
