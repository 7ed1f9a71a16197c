/*
 * Turns side, style, voice count and, in some cases, the upper-group size and melody extremes into
 * one record of register limits. The text overload only parses its side and style and hands over
 * to the enum overload, which starts from the struct's defaults and lets a single style branch
 * overwrite some of them. The query functions below read nothing but that record, so the counts
 * and side copied into it also decide which voices belong to the upper group.
 */
#include "engine/chain/adapter_bounds.hpp"

#include <algorithm>
#include <cmath>

namespace cantor::engine {

namespace {

// A missing upper-group size counts as one voice, which matches the fallback of 1 in
// in_upper_group for Side::Both.
bool absent_or_one(const std::optional<double>& g) { return !g || *g == 1.0; }
// A missing value equals nothing, so it falls through to the last alternative of a chain.
bool equals(const std::optional<double>& g, double v) { return g && *g == v; }

// min(hi, max(lo, x)) with NaN passing through, as the table's clamp asks.
double clamp_nan(double x, double lo, double hi) {
    // Without this test std::max(lo, NaN) would return lo and turn an unknown pitch into a real
    // ceiling.
    if (std::isnan(x)) return x;
    return std::min(hi, std::max(lo, x));
}

}  // namespace

// The parsed arguments have enum types, so this call selects the other overload and does not
// recurse.
AdapterBounds build_adapter_bounds(std::optional<double> above_voice_count, std::optional<double> highest_melody_pitch,
                                   std::optional<double> lowest_melody_pitch, const std::optional<std::string>& side,
                                   const std::optional<std::string>& style_id, double voice_count) {
    return build_adapter_bounds(above_voice_count, highest_melody_pitch, lowest_melody_pitch,
                                parse_side(side ? &*side : nullptr), parse_style_id(style_id ? &*style_id : nullptr),
                                voice_count);
}

// Fields that no branch assigns keep their defaults: both ceilings 84, bass floor 28. Counts are
// doubles compared exactly, so a fractional count matches none of the == cases.
AdapterBounds build_adapter_bounds(std::optional<double> above_voice_count, std::optional<double> highest_melody_pitch,
                                   std::optional<double> lowest_melody_pitch, Side side, StyleId style,
                                   double voice_count) {
    AdapterBounds b;
    b.above_voice_count = above_voice_count;
    b.side = side;
    b.voice_count = voice_count;
    const double n = voice_count;
    const auto& g = above_voice_count;
    const bool above = b.side == Side::Above, below = b.side == Side::Below, both = b.side == Side::Both;
    // Voices are indexed from 0, so the bass is the last one: three voices below give index 2. A
    // lone voice, or voices only above, give -1.
    b.bass_voice_index = ((below || both) && n >= 2.0) ? n - 1.0 : -1.0;

    auto style_is = [&](StyleId id) { return style == id; };

    if (style_is(StyleId::FourPartSatb)) {
        if ((above && n == 2.0) || (both && n == 2.0)) b.above_ceiling = 88.0;
        else if (above && n == 3.0 && equals(g, 2.0)) b.above_ceiling = 108.0;
        else if (both && n == 3.0) b.above_ceiling = absent_or_one(g) ? 96.0 : equals(g, 2.0) ? 108.0 : 84.0;
        b.below_ceiling = 100.0;
        if (above) b.bass_floor = 28.0;
        else if (below && n == 2.0) b.bass_floor = 43.0;
        else b.bass_floor = 36.0;
    } else if (style_is(StyleId::BasicTriads)) {
        // With three voices above, the ceiling follows the melody unless two are in the upper
        // group: a top note of 80 gives 96, 60 gives 76 raised to 84, and 100 gives 116 cut to
        // 108.
        if (above && n == 3.0) {
            if (equals(g, 2.0)) b.above_ceiling = 108.0;
            else b.above_ceiling = highest_melody_pitch ? clamp_nan(*highest_melody_pitch + 16.0, 84.0, 108.0) : 108.0;
        } else if (both && n == 2.0) {
            b.above_ceiling = 88.0;
        } else if (both && n == 3.0) {
            b.above_ceiling = absent_or_one(g) ? 96.0 : equals(g, 2.0) ? 108.0 : 84.0;
        }
        b.below_ceiling = 84.0;
        // Only the split with two upper voices lets the melody lift the floor: a lowest note of 60
        // gives 48, while 40 gives 28 and is held at 36.
        if (above) b.bass_floor = 28.0;
        else if (below && n == 2.0) b.bass_floor = 43.0;
        else if (both && n == 3.0 && equals(g, 2.0))
            b.bass_floor = lowest_melody_pitch ? std::max(36.0, *lowest_melody_pitch - 12.0) : 36.0;
        else b.bass_floor = 36.0;
    } else if (style_is(StyleId::SmoothPopChords)) {
        // The voice count is tested first, so a single voice below gets 28, not 43.
        if (n < 2.0 || above) b.bass_floor = 28.0;
        else if (below) b.bass_floor = 43.0;
        else b.bass_floor = 40.0;
    } else if (style_is(StyleId::SimpleHarmony3rds)) {
        // The ceiling does not rise steadily with the count: 100, 108, then 96 from three voices
        // on. Counts such as 0 or 2.5 split off here too: 0 gives 84 and 2.5 gives 84.
        if (above) b.above_ceiling = n == 1.0 ? 100.0 : n == 2.0 ? 108.0 : n >= 3.0 ? 96.0 : 84.0;
        else if (both && n == 2.0) b.above_ceiling = 88.0;
        if (below && (n == 1.0 || n == 2.0)) b.below_ceiling = 96.0;
    } else if (style_is(StyleId::SimpleHarmony6ths)) {
        b.above_ceiling = (above && n == 1.0) ? 108.0 : 96.0;
        if (below && n == 2.0) b.below_ceiling = 96.0;
    } else if (style_is(StyleId::SimpleHarmonyOctavesFifths)) {
        b.above_ceiling = 108.0;
        b.below_ceiling = above ? 84.0 : 96.0;
    } else if (style_is(StyleId::OpenHarmony3rds)) {
        if (both && n == 2.0) b.above_ceiling = 88.0;
    } else if (style_is(StyleId::QuartalVoicings)) {
        if (above) {
            if (n == 3.0) b.above_ceiling = highest_melody_pitch ? clamp_nan(*highest_melody_pitch + 18.0, 84.0, 108.0) : 108.0;
            else b.above_ceiling = 88.0;
        } else if (both && n == 2.0) {
            b.above_ceiling = 88.0;
        } else if (both && n == 3.0) {
            b.above_ceiling = absent_or_one(g) ? 96.0 : equals(g, 2.0) ? 88.0 : 84.0;
        }
        if (below && n >= 3.0) b.bass_floor = 38.0;
    } else if (style_is(StyleId::CloseHarmony)) {
        if (above) b.above_ceiling = 88.0;
        else if (both && n == 2.0) b.above_ceiling = 96.0;
        else if (both && n == 3.0) b.above_ceiling = absent_or_one(g) ? 100.0 : 84.0;
    } else if (style_is(StyleId::GospelVoicings)) {
        if (above) b.above_ceiling = 88.0;
        else if (both && n == 3.0) b.above_ceiling = 88.0;
        b.bass_floor = (above || n < 2.0) ? 28.0 : 36.0;
    } else if (style_is(StyleId::Counterpoint)) {
        if (above && n == 1.0) b.above_ceiling = 108.0;
        if (n == 1.0) b.below_ceiling = 108.0;
    }
    // A style without a branch returns the defaults plus the copied inputs and the bass index.
    return b;
}

double ceiling_for_side(const AdapterBounds& bounds, Side side) {
    return side == Side::Above ? bounds.above_ceiling : bounds.below_ceiling;
}

namespace {

// The upper group is the first voices by index. With Side::Both and a size of 2, indices 0 and 1
// are upper and 2 is lower.
bool in_upper_group(const AdapterBounds& b, double index) {
    if (b.side == Side::Both) return index < b.above_voice_count.value_or(1.0);
    if (b.side == Side::Above) {
        const double count = b.voice_count;
        const double above = b.above_voice_count.value_or(count);
        // std::min(count, NaN) would return count and put all voices in the group, and with two
        // zero counts a negative index would still pass the comparison.
        if (std::isnan(count) || std::isnan(above) || (count == 0.0 && above == 0.0)) return false;
        return index < std::min(count, above);
    }
    return false;
}

}  // namespace

bool voice_is_below(const AdapterBounds& bounds, double voice_index) { return !in_upper_group(bounds, voice_index); }

Side side_of_voice(const AdapterBounds& bounds, double voice_index) {
    return in_upper_group(bounds, voice_index) ? Side::Above : Side::Below;
}

// This and ceiling_if_below mirror each other, so a caller can use its flag in either sense
// without negating it.
double ceiling_if_above(const AdapterBounds& bounds, bool above) { return above ? bounds.above_ceiling : bounds.below_ceiling; }

double ceiling_if_below(const AdapterBounds& bounds, bool below) { return below ? bounds.below_ceiling : bounds.above_ceiling; }

}  // namespace cantor::engine
