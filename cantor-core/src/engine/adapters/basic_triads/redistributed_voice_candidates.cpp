/*
 * Builds short pitch lists for a single voice by pooling many guesses, filtering them to the
 * voice's window, side and scale, sorting them and cutting the tail. One builder starts from the
 * current pitch, the previous neighbour and set distances from the melody; the other widens an
 * existing list around one or two anchors. Both share the same bounds and the same fallback, so
 * callers always receive at least one pitch. Sorting has to come before cutting, or good pitches
 * late in the pool would be lost.
 */
#include "engine/adapters/basic_triads/redistributed_voice_candidates.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "engine/adapters/basic_triads/final_machine_clear_rescue_steps.hpp"
#include "engine/adapters/basic_triads/redistributed_family_candidates.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/theory/register_pitch_candidates.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine::redistributed {

namespace {

constexpr std::array<double, 26> kWideSteps{-24, -19, -17, -15, -12, -10, -9, -7, -5, -4, -3, -2, -1,
                                            1,   2,   3,   4,   5,   7,   9,   10, 12, 15, 17, 19, 24};
// These steps stay within an octave of the anchor, while the wide ones reach two octaves either
// way.
constexpr std::array<double, 16> kNearSteps{-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12};

void add_octave_placements(std::vector<double>& pool, double anchor, const std::vector<double>& chord) {
    for (double p : chord) final_rescue::octave_placements(anchor, p, pool);
}

struct VoiceBounds {
    double low = 0.0;
    double high = 0.0;
};

// The bass takes its floor from the melody and stops at the ceiling for the lower side. Another
// voice normally uses the upper floor, but gets the bass floor when its index is the one stored as
// the bass voice.
VoiceBounds voice_bounds(const RedistributedWork& work, std::size_t voice, bool bass, double m) {
    if (bass) return {lowest_voice_floor(m, work.bass_floor), work.below_ceiling};
    const double floor = static_cast<double>(voice) == work.bass_voice_index ? work.bass_floor : work.upper_floor;
    return {floor, work.above_ceiling};
}

// The kept list, or the fallback alone; for the bass the pitches within 15 of the melody first.
std::vector<double> result_or_fallback(std::vector<double> kept, bool bass, double m, double fallback) {
    // The narrowing applies only if it leaves something. With the melody at 60, a bass list of 40
    // and 47 becomes 47 alone, while a list holding just 40 is returned unchanged.
    if (bass) {
        std::vector<double> near = redistributed_candidates::pitches_within_15_of_top(kept, m);
        if (!near.empty()) return near;
    }
    // The fallback is not checked against the window or the scale, so a caller can receive a pitch
    // that breaks either.
    if (kept.empty()) return {fallback};
    return kept;
}

}  // namespace

// The result keeps a pointer to the chord, so the chord must outlive it.
redistributed_candidates::AnchorCostInputs voice_anchor_cost_inputs(double c, std::optional<double> neighbour, double m,
                                                                    bool bass, std::size_t voice, bool below,
                                                                    const std::vector<double>& chord) {
    redistributed_candidates::AnchorCostInputs in;
    in.anchor = m;
    in.target = c;
    in.secondary = neighbour;
    in.below_anchor = bass;
    // True for the upper voice and for the bass; only the lower voice is not a later one.
    in.later_voice = voice != kLower;
    in.either_side = below;
    in.chord = &chord;
    return in;
}

std::vector<double> redistributed_voice_candidates(const RedistributedWork& work, std::size_t voice, double c,
                                                   double m, const std::vector<double>& chord, bool bass, bool below,
                                                   std::optional<double> neighbour) {
    // The pool never holds a value twice, and the stack search relies on that when it looks for
    // repeats of the current stack only.
    std::vector<double> pool{c};
    for (double step : kWideSteps) push_unique_value(pool, c + step);
    if (neighbour) {
        for (double step : kWideSteps) push_unique_value(pool, *neighbour + step);
    }
    // Distances are taken downwards for the bass and upwards for the others, and also mirrored
    // under the melody when the voice may go there. With the melody at 60, a distance of 7 gives
    // 67, plus 53 if below is allowed.
    for (double t : voice_distance_table(voice, bass, below)) {
        if (bass) {
            push_unique_value(pool, m - t);
            continue;
        }
        push_unique_value(pool, m + t);
        if (below) push_unique_value(pool, m - t);
    }
    // Chord tones are placed around the current pitch and around typical distances from the
    // melody, so they enter the pool even when no step lands on them. For a bass under 60 the
    // melody-based anchors are 55, 53, 51, 48 and 45.
    std::vector<double> anchors;
    if (bass) anchors = {c, m - 5.0, m - 7.0, m - 9.0, m - 12.0, m - 15.0};
    else if (below) anchors = {c, m + 3.0, m + 5.0, m + 7.0, m - 3.0, m - 5.0, m - 8.0, m - 12.0};
    else anchors = {c, m + 3.0, m + 5.0, m + 7.0, m + 9.0, m + 12.0};
    for (double s : anchors) add_octave_placements(pool, s, chord);

    const VoiceBounds b = voice_bounds(work, voice, bass, m);
    std::vector<double> kept = redistributed_candidates::collect_in_window_on_side(pool, b.low, b.high, bass, below, m,
                                                                                   work.scale_pitch_classes);
    redistributed_candidates::redistributed_anchor_order(
        kept, voice_anchor_cost_inputs(c, neighbour, m, bass, voice, below, chord));
    // The current pitch has no reserved place and can be cut here. For the bass, the narrowing to
    // pitches near the melody sees only these ten, so a near pitch ranked eleventh is not
    // recovered.
    if (kept.size() > 10) kept.resize(10);
    return result_or_fallback(std::move(kept), bass, m, c);
}

std::vector<double> widened_voice_candidates(const RedistributedWork& work, const std::vector<double>& start,
                                             std::size_t voice, bool bass, bool below, double anchor,
                                             std::optional<double> second_anchor, const RedistributedStack& current,
                                             double m, const std::vector<double>& chord) {
    // The starting list passes through the same filters as the new pitches, so an entry outside
    // the window or the scale drops out again.
    std::vector<double> pool;
    for (double p : start) push_unique_value(pool, p);
    push_unique_value(pool, anchor);
    if (second_anchor) push_unique_value(pool, *second_anchor);
    for (double step : kNearSteps) {
        push_unique_value(pool, anchor + step);
        if (second_anchor) push_unique_value(pool, *second_anchor + step);
    }
    // Unlike the slot lists, this pool gets no distances from the melody; chord tones are sought
    // around the anchors only.
    add_octave_placements(pool, anchor, chord);
    if (second_anchor) add_octave_placements(pool, *second_anchor, chord);

    const VoiceBounds b = voice_bounds(work, voice, bass, m);
    std::vector<double> kept = redistributed_candidates::collect_in_window_on_side(pool, b.low, b.high, bass, below, m,
                                                                                   work.scale_pitch_classes);
    // The order depends on the anchors and the whole current stack, so the ranking of the starting
    // list is not preserved.
    redistributed_candidates::redistributed_motion_order(kept, anchor, second_anchor,
                                                         {current.lower, current.upper, current.bass}, voice);
    if (kept.size() > 12) kept.resize(12);
    // The fallback is read from the current stack by voice number, so the index must be one of the
    // lower, upper or bass positions.
    return result_or_fallback(std::move(kept), bass, m, current[voice]);
}

}  // namespace cantor::engine::redistributed
