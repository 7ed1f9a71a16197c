// Pitch-class and interval arithmetic on MIDI pitches held as 64-bit floats. The one home of the
// pitch-class rule; every engine module reduces pitches through these.
#pragma once
#include <array>
#include <bitset>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <vector>

#include "engine/base/js_numeric.hpp"

namespace cantor::engine {

// x fmod 12 (the sign of the dividend, -0 kept), exactly as std::fmod, with an integer path for
// whole numbers.
inline double fmod12(double x) {
    if (x > -2147483648.0 && x < 2147483648.0) {
        const auto i = static_cast<long>(x);
        if (static_cast<double>(i) == x) {
            const long r = i % 12;
            if (r == 0 && std::signbit(x)) return -0.0;
            return static_cast<double>(r);
        }
    }
    return std::fmod(x, 12.0);
}

// The general form of pitch_class, through std::fmod.
double pitch_class_fmod(double p);

// ((p fmod 12) + 12) fmod 12, fmod truncating toward zero: a finite pitch gives [0, 12), a
// fractional pitch keeps its fraction (60.5 -> 0.5), NaN stays NaN. Whole-number pitches, nearly
// all of them, take an integer path with the same result (0 for -0 and every multiple of 12).
inline double pitch_class(double p) {
    if (p > -2147483648.0 && p < 2147483648.0) {
        const auto i = static_cast<long>(p);
        if (static_cast<double>(i) == p) {
            const long r = i % 12;
            return static_cast<double>(r < 0 ? r + 12 : r);
        }
    }
    return pitch_class_fmod(p);
}

// The key class of a pitch: its nearest whole number (halves away from zero, NaN as 0, beyond the
// 64-bit range saturating) reduced into 0..11. The in-key and final-chord passes use it; the other
// passes use the floating pitch class.
inline int integer_pitch_class(double x) {
    const long long n = x > -4503599627370496.0 && x < 4503599627370496.0 ? llround_finite(x) : round_saturating(x);
    const auto r = static_cast<int>(n % 12);
    return r < 0 ? r + 12 : r;
}

// Interval class of a distance in semitones: min(r, 12 - r) with r = |d| fmod 12, so 0..6;
// the sign of d does not matter (-3 and 9 both give 3). NaN stays NaN.
double interval_class(double d);

// Whether d fmod 12 (the sign of d kept, no folding) is one of the listed remainders: the interval
// tests of the adapters ("a remainder of 1, 6 or 11").
bool interval_remainder_in(double d, std::initializer_list<double> remainders);

// Circular distance between two pitch classes: min(|a - b|, 12 - |a - b|), no reduction first.
// Callers pass classes in [0, 12).
double pitch_class_distance(double a, double b);

// The pitch class of each pitch, same order and length.
std::vector<double> pitch_classes(std::span<const double> pitches);

// The same, read through a borrowed view (the name the adapters use).
inline std::vector<double> pitch_classes_of(std::span<const double> pitches) { return pitch_classes(pitches); }

// The distinct pitch classes of the pitches in order of first appearance (exact equality; NaN
// classes are never equal to anything, so each NaN is kept).
std::vector<double> distinct_pitch_classes(std::span<const double> pitches);

// The whole octaves (a multiple of 12) that move a group of pitches spanning lowest..highest into
// MIDI's 0..127 the shortest way: 0 when the group is inside, or when it is wider than the range
// or not finite (its pitches then move one by one, pitch_in_midi_range).
double midi_range_octave_shift(double lowest, double highest);

// The pitch moved by whole octaves into 0..127, the shortest way; a pitch inside, or not finite,
// is unchanged.
double pitch_in_midi_range(double pitch);

// Exact-equality membership of a value in a short list written out at the call ("a remainder
// of 1, 6 or 11"); NaN is never a member.
inline bool one_of(double value, std::initializer_list<double> values) {
    for (double v : values) {
        if (v == value) return true;
    }
    return false;
}

// Exact-equality membership of a value in a list (NaN is never a member). Inline: the stack
// searches call it for every candidate.
inline bool contains_value(std::span<const double> values, double value) {
    for (double v : values) {
        if (v == value) return true;
    }
    return false;
}

// Whether the pitch's class is one of `classes` (pitch classes, compared exactly): a chord tone when
// they are a chord's.
inline bool is_chord_tone(std::span<const double> classes, double pitch) {
    return contains_value(classes, pitch_class(pitch));
}

// A list of distinct values in order of first addition, with contains_value's equality (NaN is
// never a member, so each NaN is added). The candidate builders add hundreds of pitches a slot:
// whole numbers from -512 to 511 are looked up by a bit each, any other value by a scan.
class DistinctValues {
public:
    // Adds the value unless an equal one is held.
    void add(double value) {
        if (value >= -512.0 && value < 512.0) {
            // In range the truncation is defined; a value equal to it is a whole number.
            const int whole = static_cast<int>(value);
            if (static_cast<double>(whole) == value) {
                const auto bit = static_cast<std::size_t>(whole + 512);
                if (whole_[bit]) return;
                whole_[bit] = true;
                values_.push_back(value);
                return;
            }
        }
        if (others_ > 0 && contains_value(values_, value)) return;
        ++others_;
        values_.push_back(value);
    }
    // Room for n values, for a builder that knows about how many it adds.
    void reserve(std::size_t n) { values_.reserve(n); }
    const std::vector<double>& values() const { return values_; }
    std::vector<double> take() { return std::move(values_); }

private:
    std::vector<double> values_;
    std::bitset<1024> whole_;
    std::size_t others_ = 0;  // values held outside the bits
};

// distinct_pitch_classes of a few pitches, held in place for the stack costs that read one per
// candidate; add() appends a class unless an equal one is held. Room for N classes.
template <std::size_t N>
class InPlacePitchClasses {
public:
    template <std::size_t M>
        requires(M <= N)
    explicit InPlacePitchClasses(const std::array<double, M>& pitches) {
        for (double p : pitches) add(pitch_class(p));
    }
    void add(double pc) {
        if (!contains_value(view(), pc)) values_[count_++] = pc;
    }
    std::span<const double> view() const { return {values_.data(), count_}; }

private:
    std::array<double, N> values_{};
    std::size_t count_ = 0;
};

}  // namespace cantor::engine
