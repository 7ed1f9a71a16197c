/*
 * Picks fixed lists of semitone offsets from a group flag, voice index and voice count, and
 * separately prices a leap from a tier table. The first list function answers for counts up to two
 * itself and hands every other count to the _b variant, so the two agree from three voices up.
 */
#include "engine/theory/interval_candidates.hpp"

#include <cmath>

namespace cantor::engine {

std::vector<double> upper_offset_candidates_b(bool group_flag, double voice_index, double voice_count) {
    const bool above_zero = !(voice_index <= 0);
    if (voice_count <= 1) {
        if (group_flag) return {7, 8, 9, 10, 12, 14, 17};
        return {3, 4, 5, 7, 9, 12};
    }
    if (voice_count == 2) {
        if (above_zero) return {7, 8, 9, 10, 12, 14, 17};
        if (group_flag) return {3, 4, 5, 7, 9, 12};
        return {3, 4, 5, 7, 9};
    }
    if (voice_index <= 0) {
        if (group_flag) return {3, 4, 5, 7};
        return {3, 4, 5, 7, 9};
    }
    if (voice_index == 1) {
        if (group_flag) return {7, 8, 9, 10, 12};
        return {7, 8, 9, 10, 12, 14};
    }
    // Reached by index 2 and up, but also by 0.5 or NaN, which match neither test above; the group
    // flag has no effect here.
    return {12, 14, 17, 19};
}

std::vector<double> upper_offset_candidates(bool group_flag, double voice_index, double voice_count) {
    const bool above_zero = !(voice_index <= 0);
    if (voice_count <= 1) {
        if (group_flag) return {5, 7, 8, 9, 12, 14, 17};
        return {3, 4, 5, 7, 9, 12};
    }
    if (voice_count == 2) {
        if (group_flag) return above_zero ? std::vector<double>{7, 8, 9, 10, 12, 14, 17} : std::vector<double>{3, 4, 5, 7, 9, 12};
        return above_zero ? std::vector<double>{7, 8, 9, 10, 12, 14} : std::vector<double>{3, 4, 5, 7, 9};
    }
    return upper_offset_candidates_b(group_flag, voice_index, voice_count);
}

double tiered_leap_cost(double size, const LeapCostTable& table, double scale) {
    // A signed downward move such as -5 costs nothing, so callers must pass a magnitude.
    if (!(size > 0.0) || !std::isfinite(size)) return 0.0;
    const LeapCostTier* chosen = nullptr;
    for (const LeapCostTier& tier : table.tiers) {
        if (tier.start <= size && (!chosen || tier.start > chosen->start)) chosen = &tier;
    }
    double cost;
    if (chosen) {
        // With start 5, no anchor, slope 0.5, base 2 and extra rate 0.1, size 7 costs 1 + 2 + 0.7
        // = 3.7; the extra rate covers the whole size, not just the part past the anchor.
        cost = (size - chosen->anchor.value_or(chosen->start)) * chosen->slope + chosen->base +
               chosen->extra_rate.value_or(0.0) * size;
    } else {
        cost = table.default_rate ? *table.default_rate * size : 0.0;
    }
    // Needs exact equality, and is added before scaling.
    if (table.special_adjustment && *table.special_adjustment != 0.0 && size == table.special_size.value_or(12.0)) {
        cost += *table.special_adjustment;
    }
    return scale * cost;
}

}  // namespace cantor::engine
