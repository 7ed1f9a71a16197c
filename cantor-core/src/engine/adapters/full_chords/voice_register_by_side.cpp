/*
 * Answers how low and how high one added voice may go at a given melody pitch. The ceilings start
 * from a default and are raised through std::max, so a rule can widen the range but not narrow it.
 * The floors come from step tables that sink as the melody sinks. Nothing is stored between calls:
 * each answer depends on the RegisterContext alone.
 */
#include "engine/adapters/full_chords/voice_register_by_side.hpp"

#include <algorithm>

namespace cantor::engine {

namespace {

// t1 / t2 / t3 / t4 -> f1 / f2 / f3 / f4, else `above`; a NaN melody matches no step.
double ladder(double m, std::initializer_list<double> steps, std::initializer_list<double> floors, double above) {
    // The two lists advance together, so they need equal length, and the steps must rise because
    // the first match wins. With steps 45, 48, 52, 55 and floors 35, 36, 37, 38, a melody at 50
    // gives 37.
    auto f = floors.begin();
    for (double t : steps) {
        if (m <= t) return *f;
        ++f;
    }
    return above;
}

}  // namespace

// Each rule offers the melody pitch plus a margin, held under a cap. For two voices above a melody
// at 84, voice 0 gets min(100, 93) = 93 and the other min(108, 98) = 98, unless the default is
// higher.
double upper_voice_ceiling_for_high_melody(const RegisterContext& q) {
    const double d = q.default_ceiling, m = q.melody_pitch, a = q.voice_index, n = q.voice_count;
    if (q.allow_under_melody || q.side == Side::None) return d;
    if (q.side == Side::Above && n == 2.0) {
        if (m >= 84.0) return a == 0.0 ? std::max(d, std::min(100.0, m + 9.0)) : std::max(d, std::min(108.0, m + 14.0));
        if (m >= 79.0) return std::max(d, std::min(96.0, m + 14.0));
        if (m >= 72.0) return std::max(d, std::min(88.0, m + 14.0));
        return d;
    }
    if (q.side == Side::Above && n == 1.0) {
        if (m >= 95.0) return std::max(d, std::min(108.0, m + 9.0));
        if (m >= 79.0) return std::max(d, std::min(96.0, m + 9.0));
        return d;
    }
    if (q.side == Side::Both && n == 2.0 && m >= 79.0 && a < q.upper_voice_count) return std::max(d, std::min(96.0, m + 5.0));
    return d;
}

double harmony_voice_ceiling_by_side(const RegisterContext& q) {
    const double r = upper_voice_ceiling_for_high_melody(q);
    const double m = q.melody_pitch, a = q.voice_index, n = q.voice_count, u = q.upper_voice_count;
    const double b = q.upper_ceiling_base;
    const bool flag = q.allow_under_melody;
    if (q.side == Side::Both) {
        if (n == 2.0) {
            if (a < u) return std::max(r, b);
            if (flag) return m >= 96.0 ? std::max(r, 88.0) : r;
            return std::max(r, q.lower_voice_ceiling);
        }
        // With under-melody voices allowed, the first voice beneath the melody (index u) gets more
        // room than those after it: at melody 95 the offers are 94 and 91.
        if (n >= 3.0 && m >= 95.0) {
            if (flag && a > u) return std::max(r, std::min(91.0, m - 1.0));
            if (flag && a == u) return std::max(r, std::min(98.0, m - 1.0));
            if (!flag && a < u) return std::max(r, b + 12.0);
        }
        return r;
    }
    if (q.side == Side::Above) {
        if (n == 1.0 && !flag && m >= 95.0) return std::max({r, std::min(108.0, m + 9.0), b + 14.0});
        if (n >= 3.0 && m >= 95.0) {
            if (flag) return a == 0.0 ? std::max(r, b + 12.0) : std::max(r, std::min(91.0, m - 1.0));
            return std::max(r, b + 12.0);
        }
        return r;
    }
    // The offer stays a semitone under the melody: at 96, voice 0 is offered 95.
    if (q.side == Side::Below && flag) {
        if (n == 1.0 && m >= 95.0) return std::max(r, std::min(96.0, m - 1.0));
        if (n == 2.0 && m >= 93.0 && a == 0.0) return std::max(r, std::min(96.0, m - 1.0));
        if (n >= 3.0 && m >= 96.0 && a == 0.0) return std::max(r, std::min(96.0, m - 1.0));
        if (n >= 3.0 && m >= 96.0 && a == 1.0) return std::max(r, std::min(91.0, m - 1.0));
    }
    return r;
}

RegisterContext lone_voice_register(Side side, double m) {
    RegisterContext q;
    q.side = side;
    q.voice_count = 1.0;
    q.voice_index = 0.0;
    q.lowest_voice_index = 0.0;
    q.upper_voice_count = 0.0;
    q.melody_pitch = m;
    return q;
}

double voice_floor_by_side(const RegisterContext& q) {
    const double m = q.melody_pitch, a = q.voice_index, n = q.voice_count, u = q.upper_voice_count;
    const bool lowest = a == q.lowest_voice_index;
    const double plain = lowest ? q.lowest_voice_floor : q.default_floor;
    const double lf = q.lowest_voice_floor, df = q.default_floor;
    // Above the melody even the lowest voice takes the default floor, so this test comes before
    // the lowest-voice rules.
    if (q.side == Side::Above) return df;
    if (q.side == Side::Below) {
        if (n == 1.0) return ladder(m, {45, 48, 52, 55}, {35, 36, 37, 38}, df);
        if (n == 2.0) {
            return lowest ? ladder(m, {42, 46, 50, 55}, {29, 31, 33, 35}, lf)
                          : ladder(m, {42, 46, 50, 55}, {33, 35, 36, 38}, df);
        }
        if (n >= 3.0) {
            // The lowest voice is tested before index 1, so a voice that is both takes the deeper
            // floors.
            if (lowest) return ladder(m, {45, 48, 52, 55}, {24, 25, 27, 29}, lf);
            if (a == 1.0) return ladder(m, {45, 48, 52, 55}, {29, 31, 35, 36}, df);
            return ladder(m, {45, 48, 52, 55}, {36, 37, 38, 39}, df);
        }
        return plain;
    }
    if (q.side == Side::Both) {
        // A voice above the melody does not follow the melody down; the ladders serve the voices
        // beneath it.
        if (a < u) return plain;
        if (lowest) return ladder(m, {45, 48, 52, 55}, {31, 33, 34, 35}, lf);
        if (n >= 3.0) {
            if (a == u) return ladder(m, {45, 48, 52, 55}, {33, 34, 35, 36}, df);
            return ladder(m, {45, 48, 52}, {37, 38, 39}, df);
        }
        return df;
    }
    return plain;
}

}  // namespace cantor::engine
