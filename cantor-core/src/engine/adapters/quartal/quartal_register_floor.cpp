/*
 * Chooses the lowest pitch a quartal voice may take from a fixed table. The pair function turns a
 * voice index into a count of lower voices and a rank among them, and the table function reads
 * these together with the melody pitch. Where no table row applies, the caller's default or bass
 * floor comes back.
 */
#include "engine/adapters/quartal/quartal_register_floor.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/base/js_numeric.hpp"

namespace cantor::engine {

namespace {

double raised_bass_floor(double bass_floor) { return std::isnan(bass_floor) ? bass_floor : std::max(bass_floor, 31.0); }

}  // namespace

double quartal_register_floor(const QuartalFloorQuery& q) {
    const double m = q.melody_pitch, n = q.lower_voice_count, r = q.lower_rank;
    // With three or more lower voices and the melody at 48, ranks 0, 1 and 2 get 35, 31 and 28, so
    // the floors step down with the rank.
    if (n >= 3.0) {
        if (r == 0.0) return m <= 45.0 ? 33.0 : m <= 50.0 ? 35.0 : m <= 55.0 ? 36.0 : q.default_floor;
        if (r == 1.0) return m <= 45.0 ? 30.0 : m <= 50.0 ? 31.0 : m <= 55.0 ? 33.0 : q.default_floor;
        return m <= 45.0 ? 26.0 : m <= 50.0 ? 28.0 : m <= 55.0 ? 30.0 : q.bass_floor;
    }
    if (n == 2.0) {
        if (r == 0.0) return m <= 47.0 ? 36.0 : q.default_floor;
        return m <= 52.0 ? 31.0 : raised_bass_floor(q.bass_floor);
    }
    // A melody at 60 gets the bass floor, raised to at least 31, when the side is Both, but the
    // default floor on another side.
    const double limit = q.side == Side::Both ? 64.0 : 52.0;
    return m <= limit ? raised_bass_floor(q.bass_floor) : q.default_floor;
}

double quartal_pair_floor(const QuartalPairFloor& p) {
    if (!p.low_register_rule) return p.default_floor;
    // The lower voices: the given flags, or every voice from the above count on. Read in place,
    // as the voicing searches ask this of every candidate.
    const bool flagged = p.lower_flags && static_cast<double>(p.lower_flags->size()) == p.voice_count;
    std::size_t n = 0;
    double g = 0.0;
    if (flagged) {
        n = p.lower_flags->size();
    } else {
        n = saturating_index(p.voice_count);
        const bool both = p.side == Side::Both, above = p.side == Side::Above;
        if (both || above) {
            const double c = p.above_count.value_or(both ? 1.0 : p.voice_count);
            // A NaN bound makes every index comparison below fail, so no voice is ranked and the
            // default floor is returned.
            g = (std::isnan(c) || std::isnan(p.voice_count)) ? std::nan("") : std::max(0.0, std::min(c, p.voice_count));
        }
    }
    double count = 0.0;
    std::optional<double> rank;
    for (std::size_t i = 0; i < n; ++i) {
        if (!(flagged ? static_cast<bool>((*p.lower_flags)[i]) : static_cast<double>(i) >= g)) continue;
        if (!rank && static_cast<double>(i) == p.voice_index) rank = count;
        // Counting goes on after the rank is found because the table needs the total: flags 0, 1,
        // 1 with voice index 2 give rank 1 and count 2.
        count += 1.0;
    }
    if (!rank) return p.default_floor;
    return quartal_register_floor(QuartalFloorQuery{p.side, count, *rank, p.melody_pitch, p.bass_floor, p.default_floor});
}

}  // namespace cantor::engine
