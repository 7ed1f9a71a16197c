/*
 * Turns a melody's pitch span and a profile's strategies into one clamped pitch range per added
 * voice. The public entry hands its arguments to layout, which tries its rules in a fixed order
 * and returns from the first that matches. A two-sided request is either laid out directly from
 * the listed intervals or split into one call per side, so the recursion goes one level deep. The
 * helpers above layout turn double counts into bounded sizes and keep ranges inside the register.
 * Nothing is shared between calls except constants.
 */
#include "engine/records/tier2_types.hpp"

#include <cmath>

namespace cantor::engine {
namespace {

constexpr double kDefaultPadding = 4;
constexpr double kMinimumWidth = 14;
constexpr double kDiatonicPadding = 6;
constexpr double kDiatonicStep = 5;
// Equals 2 * 2 + 1, the offset that a target interval of 2 would give.
constexpr double kDefaultDiatonicOffset = 5;
constexpr double kAboveStep = 5;
// Semitones from the melody, signed for voices below; layout negates them for voices above.
const std::vector<double> kDefaultOffsets = {-3, -8, -12};
const VoiceRange kDefaultTable[] = {{60, 79}, {55, 74}, {48, 67}, {40, 60}, {36, 55}, {33, 52}};
const VoiceRange kMelodyIntervalTable[] = {{55, 69}, {50, 64}, {47, 62}};

// Voice count truncated toward zero, NaN as 0 (kept as a double: a huge count must not overflow).
double truncated(double n) { return std::isnan(n) ? 0 : std::trunc(n); }

// How many of a list of `length` entries a count takes: all but the last |t| for a negative t.
std::size_t slice_count(double n, std::size_t length) {
    const double t = truncated(n);
    const double len = static_cast<double>(length);
    // With three entries, a count of 2.9 takes 2, 5 takes 3, -1 takes 2 and -5 takes 0.
    const double m = t < 0 ? std::max(t + len, 0.0) : std::min(t, len);
    return static_cast<std::size_t>(m);
}

// A non-negative slot count, limited to kTier2MaxSlots.
std::size_t bounded_count(double t) {
    // Written as a negated test so that NaN also ends here with 0.
    if (!(t > 0)) return 0;
    // The limit is tested before the cast because converting a double too large for size_t is
    // undefined.
    return t >= static_cast<double>(kTier2MaxSlots) ? kTier2MaxSlots : static_cast<std::size_t>(t);
}

// The comparison is false for NaN, so NaN passes through both clamps.
double clamp_low(double a) { return a < kTier2RegisterFloor ? kTier2RegisterFloor : a; }
double clamp_high(double b) { return b > kTier2RegisterCeiling ? kTier2RegisterCeiling : b; }

// A slot that clamping left with min above max keeps only the register edge it was pushed to.
VoiceRange settled(VoiceRange slot) {
    if (slot.min > slot.max) {
        // Bounds 90..95 clamp to 90..84 and become 84..84; bounds 20..30 clamp to 40..30 and
        // become 40..40.
        const double edge = slot.min >= kTier2RegisterCeiling ? slot.max : slot.min;
        slot.min = edge;
        slot.max = edge;
    }
    return slot;
}

VoiceRange clamp_slot(double a, double b) { return settled({clamp_low(a), clamp_high(b)}); }

bool is(const std::optional<std::string>& text, const char* value) { return text && *text == value; }

std::vector<VoiceRange> layout(double lo, double hi, const VoiceLeadingProfile& profile, double n,
                               Side side, const std::optional<double>& above_count) {
    std::vector<VoiceRange> slots;
    const double t = truncated(n);

    // 1. Both sides.
    if (side == Side::Both && n >= 2) {
        if (profile.voiceIntervals && is(profile.candidateStrategy, "diatonic-interval")) {
            const auto& intervals = *profile.voiceIntervals;
            const std::size_t k = bounded_count(t);
            for (std::size_t i = 0; i < k; ++i) {
                std::optional<double> v;
                // A voice beyond the end of the list uses the shared target interval, and without
                // one the default offset.
                if (i < intervals.size()) {
                    v = intervals[i];
                } else if (profile.targetDiatonicInterval) {
                    v = *profile.targetDiatonicInterval;
                }
                double d = v ? 2 * *v + 1 : kDefaultDiatonicOffset;
                // Voice 0 goes above the melody and the rest below. For a melody 60..72 and
                // intervals {2, 2}, the slots are 59..83 and 49..73.
                if (i > 0) d = -d;
                slots.push_back(clamp_slot(lo + d - kDiatonicPadding, hi + d + kDiatonicPadding));
            }
            return slots;
        }
        const double a = above_count.value_or(1);
        // The upper slots come first in the result: a count of 3 with one above gives one upper
        // slot, then the lower ones.
        slots = layout(lo, hi, profile, a, Side::Above, std::nullopt);
        const auto below = layout(lo, hi, profile, n - a, Side::Below, std::nullopt);
        slots.insert(slots.end(), below.begin(), below.end());
        return slots;
    }

    // 2. Melody-relative ranges.
    if (is(profile.voiceRangeStrategy, "melody-relative")) {
        // An absent list means the defaults, but a list that is present and empty gives no slots.
        const std::vector<double>& offsets = profile.voiceOffsets ? *profile.voiceOffsets : kDefaultOffsets;
        const double padding = profile.voiceRangePadding.value_or(kDefaultPadding);
        const bool above = side == Side::Above;
        const std::size_t m = std::min(slice_count(n, offsets.size()), kTier2MaxSlots);
        for (std::size_t i = 0; i < m; ++i) {
            const double o = above ? -offsets[i] : offsets[i];
            VoiceRange slot{clamp_low(lo + o - padding), clamp_high(hi + o + padding)};
            if (slot.max - slot.min < kMinimumWidth) {
                if (above) {
                    const double widened = slot.max - kMinimumWidth;
                    // Narrow slots grow toward the melody: down from the top when above, up from
                    // the bottom when below. A melody of 60..60 with offset -3 gives 53..61 below,
                    // widened to 53..67. The register edge can stop the growth short of the
                    // minimum width, and the NaN test keeps a NaN bound from turning into that
                    // edge.
                    slot.min = std::isnan(widened) || widened > kTier2RegisterFloor ? widened : kTier2RegisterFloor;
                } else {
                    const double widened = slot.min + kMinimumWidth;
                    slot.max = std::isnan(widened) || widened < kTier2RegisterCeiling ? widened : kTier2RegisterCeiling;
                }
            }
            slots.push_back(settled(slot));
        }
        return slots;
    }

    // 3. Diatonic interval, one side: each further voice 5 semitones further from the melody.
    if (is(profile.candidateStrategy, "diatonic-interval")) {
        const bool above = side == Side::Above;
        double e = profile.targetDiatonicInterval ? 2 * *profile.targetDiatonicInterval + 1 : kDefaultDiatonicOffset;
        if (!above) e = -e;
        const std::size_t k = bounded_count(t);
        for (std::size_t i = 0; i < k; ++i) {
            const double step = kDiatonicStep * static_cast<double>(i);
            // With a target interval of 2, the centres lie at -5, -10 and -15 below, or 5, 10 and
            // 15 above.
            const double c = above ? e + step : e - step;
            slots.push_back(clamp_slot(lo + c - kDiatonicPadding, hi + c + kDiatonicPadding));
        }
        return slots;
    }

    // 4. Default slots above; a fractional count rounds up.
    if (side == Side::Above) {
        for (std::size_t f = 0; static_cast<double>(f) < n && f < kTier2MaxSlots; ++f) {
            const double shift = kAboveStep * static_cast<double>(f);
            // A melody of 60..72 gives 59..84 and then 64..84, since the upper bounds 85 and 90
            // are clamped.
            slots.push_back(clamp_slot(lo + shift - 1, hi + shift + 13));
        }
        return slots;
    }

    // 5. and 6. Fixed tables below; the melody range is not used.
    if (is(profile.candidateStrategy, "melody-interval")) {
        const std::size_t m = slice_count(n, std::size(kMelodyIntervalTable));
        slots.assign(kMelodyIntervalTable, kMelodyIntervalTable + m);
        return slots;
    }
    // A count above the table's length is cut to it, so this rule yields at most six slots.
    const std::size_t m = slice_count(n, std::size(kDefaultTable));
    slots.assign(kDefaultTable, kDefaultTable + m);
    return slots;
}

}  // namespace

std::vector<VoiceRange> build_tier2_voice_slots(double melody_lowest, double melody_highest,
                                                const VoiceLeadingProfile& profile, double voice_count,
                                                Side placement, const std::optional<double>& above_voice_count) {
    return layout(melody_lowest, melody_highest, profile, voice_count, placement, above_voice_count);
}

}  // namespace cantor::engine
