/*
 * Works out a new pitch ceiling for one voice from the melody pitch, the side, the voice count and
 * the voice's index. The rules are stateless and independent of each other: each tests the melody
 * against thresholds, highest first where there are several, and mostly leaves the final choice to
 * raise. When no rule matches, the incoming ceiling is returned.
 */
#include "engine/chain/adapter_register_raises.hpp"

#include <algorithm>
#include <cmath>

namespace cantor::engine {

namespace {

// The cap limits the target, not the ceiling: raise(84, 88, 95) gives 88, but a ceiling of 90
// stays 90.
double raise(double ceiling, double cap, double target) { return std::max(ceiling, std::min(cap, target)); }

}  // namespace

bool voice_outside_upper_group(const AdapterBounds& bounds, double voice_index) {
    return voice_is_below(bounds, voice_index);
}

// Voice 1 gets a lower cap and a larger offset than voice 0. With three voices, m = 90, c = 76 and
// r = 84, voice 0 gets min(84, 85) = 84, voice 1 gets min(81, 81) = 81 and voice 2 keeps 76.
double below_ceiling_raise_for_high_melody(std::optional<double> voice_index, Side side,
                                           double voice_count, double m, double c, double r) {
    if (side != Side::Below || !(m >= 88.0)) return c;
    if (voice_count == 1.0) return raise(c, r, m - 5.0);
    if (voice_count == 2.0) return voice_index && *voice_index == 0.0 ? raise(c, r, m - 5.0) : c;
    if (voice_count == 3.0 && voice_index) {
        if (*voice_index == 0.0) return raise(c, r, m - 5.0);
        if (*voice_index == 1.0) return raise(c, r - 3.0, m - 9.0);
    }
    return c;
}

double high_melody_ceiling_raise(std::optional<double> above_voice_count, Side side, double a,
                                 double b, double m, double c, double r, bool lower_group) {
    if (lower_group) {
        if (side == Side::Below || m < 88.0) return c;
        // The first term leads for lower melodies, the second above 90: m = 88 compares 85 with
        // 84, m = 92 compares 86 with 88.
        return std::max({c, std::min(86.0, m - 3.0), std::min(96.0, m - 4.0)});
    }
    if (side == Side::Below) return c;
    double k;
    // k is the size of the upper group. A finite count is truncated and held within 0..a, so 2.7
    // of 4 voices gives 2; an infinite or NaN count is treated as absent.
    if (above_voice_count && std::isfinite(*above_voice_count)) k = std::max(0.0, std::min(a, std::trunc(*above_voice_count)));
    else if (side == Side::Above) k = a;
    else k = 1.0;
    double k2;
    if (side == Side::Above) k2 = k == 0.0 ? a : k;
    else if (side == Side::Both) k2 = k;
    else return c;
    const double n = std::max(1.0, k2);
    if (b >= n) return c;
    const bool above = side == Side::Above, both = side == Side::Both;
    // This case returns before the final 108 limit: from m = 105 on, m + 7 is at least 112, so the
    // result is 112.
    if (above && b == 1.0 && n >= 2.0 && a == 2.0 && m >= 105.0)
        return std::max(std::min(108.0, std::max(c, r + 16.0)), std::min(112.0, m + 7.0));
    double v;
    // The first match wins, so order matters. With a = 3, b = 1 and n = 2, m = 96 stops here with
    // a target of 108, while m = 95 falls to the a >= 2.0 branch and uses r + 20.
    if (a >= 3.0 && n >= 2.0 && b == 1.0 && m >= 96.0) v = raise(c, 113.0, m + 12.0);
    else if (above && b == 0.0 && n == 1.0 && m >= 87.0) v = m < 90.0 ? raise(c, 92.0, m + 5.0) : raise(c, 112.0, m + 5.0);
    else if (a >= 2.0 && m >= 90.0) v = std::max(c, (a >= 3.0 && n >= 2.0 && b == 1.0) ? r + 20.0 : r + 16.0);
    else if (both && b == 0.0 && n == 1.0 && m >= 87.0) v = raise(c, 92.0, m + 5.0);
    else if (b == 0.0 && n >= 2.0 && m >= 88.0) v = raise(c, 97.0, m + 4.0);
    else if (b == 0.0 && n >= 2.0 && m >= 82.0) v = raise(c, 91.0, m + 5.0);
    else if (b == 1.0 && n >= 2.0 && m >= 88.0) v = raise(c, 97.0, m + 7.0);
    else if (b == 1.0 && n >= 2.0 && m >= 82.0) v = raise(c, 93.0, m + 9.0);
    else if (b == 1.0 && n >= 2.0 && m >= 76.0) v = raise(c, 90.0, m + 9.0);
    else if (m < 80.0) v = c;
    else v = raise(c, 90.0, m + 5.0);
    // The caps of 112 and 113 in the branches above still end at 108 here.
    return std::min(108.0, v);
}

double above_ceiling_raise_for_melody_register(Side side, double count, double index, double m, double c,
                                               double r) {
    if (side != Side::Above) return c;
    if (count == 1.0) {
        if (m >= 95.0) return raise(c, 108.0, m + 7.0);
        if (m >= 90.0) return raise(c, 106.0, m + 5.0);
        if (m >= 84.0) return raise(c, r + 4.0, m + 4.0);
        return c;
    }
    if (count == 2.0 && index == 1.0) {
        if (m >= 84.0) return raise(c, 108.0, m + 9.0);
        if (m >= 76.0) return raise(c, r, m + 11.0);
        if (m >= 68.0) return raise(c, r, m + 16.0);
        return c;
    }
    if (count == 2.0 && index == 0.0) {
        if (m >= 84.0) return raise(c, 106.0, m + 5.0);
        if (m >= 76.0) return raise(c, r - 8.0, m + 7.0);
        return c;
    }
    return c;
}

double side_ceiling_for_melody_register(Side side, double count, double m, double c, bool lower_group) {
    if (side == Side::Above && count == 1.0 && !lower_group && m >= 95.0) return raise(c, 100.0, m + 4.0);
    if (side == Side::Both && count == 2.0) return lower_group ? raise(c, 108.0, m - 3.0) : raise(c, 108.0, m + 5.0);
    return c;
}

double ceiling_for_high_melody_by_mode(double m, double c, std::uint8_t mode) {
    if (m < 84.0) return c;
    static const double kOffset[4] = {4.0, 7.0, 10.0, 12.0};
    static const double kCap[4] = {96.0, 93.0, 90.0, 88.0};
    // Modes above 3 share the last entry. Offsets and caps are paired so that each mode reaches
    // its cap at m = 100, such as 100 - 7 = 93 for mode 1.
    const std::uint8_t i = mode > 3 ? 3 : mode;
    return raise(c, kCap[i], m - kOffset[i]);
}

}  // namespace cantor::engine
