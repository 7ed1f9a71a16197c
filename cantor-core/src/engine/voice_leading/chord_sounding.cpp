/*
 * Turns the pitches of one event into a 12-bit mask of pitch classes and judges the sonority by
 * bit tests on it, skipping NaN pitches as rests. read_event collects the mask, the count of
 * sounding parts and the lowest class in one pass, and the hollow-chord and 6/4 tests work from
 * that reading. The triad and missing-tone functions compare a sounding mask with a planned one,
 * and a negative root switches off whatever depends on the root.
 */
#include "engine/voice_leading/chord_sounding.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

bool sounds(double pitch) { return !std::isnan(pitch); }

// Needs a class of 0 or more, since shifting by a negative count is undefined; functions below
// that take a root therefore test its sign first.
std::uint16_t bit(int pitch_class) { return static_cast<std::uint16_t>(1u << pitch_class); }

}  // namespace

std::uint16_t sounding_classes(std::span<const double> pitches) {
    std::uint16_t mask = 0;
    for (double p : pitches) {
        if (sounds(p)) mask |= bit(integer_pitch_class(p));
    }
    return mask;
}

// Goes through the same rounding as the sounding pitches, so the two masks can be compared bit for
// bit.
std::uint16_t planned_classes(std::span<const double> planned_pitch_classes) { return sounding_classes(planned_pitch_classes); }

bool semitone_against_melody(double pitch, double melody_pitch) {
    if (!sounds(pitch) || !sounds(melody_pitch)) return false;
    const double d = std::fabs(pitch - melody_pitch);
    // The limit applies to the unrounded distance and excludes 24: 23 semitones still clash, 25 do
    // not.
    return d < 24.0 && interval_class(std::round(d)) == 1.0;
}

EventReading read_event(std::span<const double> pitches) {
    EventReading event;
    double lowest = NAN;
    for (double p : pitches) {
        if (!sounds(p)) continue;
        event.classes |= bit(integer_pitch_class(p));
        ++event.sounding;
        // `p < NaN` is false, so without the isnan test the first sounding pitch would never be
        // stored.
        if (std::isnan(lowest) || p < lowest) lowest = p;
    }
    if (!std::isnan(lowest)) event.lowest_class = integer_pitch_class(lowest);
    return event;
}

// Parts are counted with doublings, classes without: C, G and another C are three parts on two
// classes.
bool is_two_class_sonority(const EventReading& event) {
    return event.sounding >= 3 && std::popcount(event.classes) <= 2;
}

bool is_six_four(const EventReading& event) {
    // An empty event stops here, before its lowest class of -1 is used. With G (7) lowest, the
    // root below is 0, and E flat or E must be the third class.
    if (std::popcount(event.classes) != 3) return false;
    const int root = (event.lowest_class + 5) % 12;  // the root a fourth above a fifth in the bass
    if (!(event.classes & bit(root))) return false;
    return (event.classes & bit((root + 3) % 12)) || (event.classes & bit((root + 4) % 12));
}

int lowest_class(std::span<const double> pitches) {
    double lowest = NAN;
    for (double p : pitches) {
        if (sounds(p) && (std::isnan(lowest) || p < lowest)) lowest = p;
    }
    return std::isnan(lowest) ? -1 : integer_pitch_class(lowest);
}

int severe_pairs_off_chord(std::span<const double> pitches, std::uint16_t planned, std::uint64_t parts) {
    // Each pitch read to its semitone once; the pairs then compare whole numbers.
    constexpr std::size_t kRead = 64;
    std::array<long long, kRead> semitones;  // read where a pitch sounds
    std::array<bool, kRead> off;
    const std::size_t n = std::min(pitches.size(), kRead);
    bool any_off = false;
    for (std::size_t i = 0; i < n; ++i) {
        off[i] = false;
        if (!sounds(pitches[i])) continue;
        semitones[i] = round_saturating(pitches[i]);
        // The second remainder brings negative semitones into 0 to 11, as -1 becomes 11. Part 0,
        // the melody, is never marked off the chord.
        off[i] = i > 0 && !(planned & bit(static_cast<int>(((semitones[i] % 12) + 12) % 12)));
        any_off = any_off || off[i];
    }
    // A pair counts only where one of its two is off the chord.
    if (!any_off) return 0;
    auto counted = [&](std::size_t part) { return part >= 64 || ((parts >> part) & 1u); };
    int count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!sounds(pitches[i])) continue;
        for (std::size_t j = i + 1; j < n; ++j) {
            // With C major planned and pitches {72, 60, 61}, only 61 is off the chord; it lies 11
            // from the melody and 1 from the other voice, so the count is 2. A tritone between two
            // planned tones adds nothing.
            if (!sounds(pitches[j]) || !(counted(i) || counted(j)) || !(off[i] || off[j])) continue;
            const long long d = semitones[j] > semitones[i] ? semitones[j] - semitones[i] : semitones[i] - semitones[j];
            const long long interval = d % 12;
            count += (interval == 1 || interval == 6 || interval == 11) ? 1 : 0;
        }
    }
    return count;
}

bool reads_as_another_triad(std::uint16_t sounding, int root, std::uint16_t planned) {
    // A complete planned chord is heard as itself whatever is added to it. An empty planned mask
    // also returns false here.
    if (root < 0 || (planned & sounding) == planned) return false;
    static constexpr int kTriads[4][2] = {{4, 7}, {3, 7}, {3, 6}, {4, 8}};
    for (int r = 0; r < 12; ++r) {
        // With C major planned and classes 4, 7 and 11 sounding, the planned root is missing and r
        // = 4 finds 7 and 11, a minor triad on E.
        if (r == root || !(sounding & bit(r))) continue;
        for (const auto& t : kTriads) {
            if ((sounding & bit((r + t[0]) % 12)) && (sounding & bit((r + t[1]) % 12))) return true;
        }
    }
    return false;
}

bool heard_as_another_triad(std::span<const double> pitches, double root,
                            std::span<const double> planned_pitch_classes) {
    return reads_as_another_triad(sounding_classes(pitches), integer_pitch_class(root),
                                  planned_classes(planned_pitch_classes));
}

int planned_third(int root, std::uint16_t planned) {
    if (root < 0) return -1;
    // The major third is tried first, so a plan holding both thirds reads as major.
    for (int interval : {4, 3}) {
        const int third = (root + interval) % 12;
        if (planned & bit(third)) return third;
    }
    return -1;
}

int missing_chord_core(std::uint16_t sounding, int root, std::uint16_t planned) {
    if (root < 0) return 0;
    int missing = (sounding & bit(root)) ? 0 : 1;
    const int third = planned_third(root, planned);
    if (third >= 0 && !(sounding & bit(third))) ++missing;
    return missing;
}

std::size_t missing_planned_tones(std::uint16_t sounding, int root, std::uint16_t planned, std::span<int> out) {
    std::size_t written = 0;
    std::uint16_t taken = sounding;
    // Marks each class in `taken` as it is written, so the final sweep cannot repeat it, and stops
    // writing once `out` is full.
    auto take = [&](int pc) {
        if (pc < 0 || written >= out.size() || !(planned & bit(pc)) || (taken & bit(pc))) return;
        out[written++] = pc;
        taken |= bit(pc);
    };
    if (root >= 0) {
        take(planned_third(root, planned));
        // For G7 planned with only G sounding, the third 11 is written first, then the fifth 2 and
        // the seventh 5.
        for (int interval : {7, 6, 8, 10, 11, 9, 0}) take((root + interval) % 12);
    }
    // Picks up planned classes the intervals above passed over, in ascending order, and all
    // missing ones when there is no root.
    for (int pc = 0; pc < 12; ++pc) take(pc);
    return written;
}

}  // namespace cantor::engine
