/*
 * Rebuilds the chord under and over the melody one position at a time for the first `count`
 * voices. A position's root and quality give a pool of pitch classes; the voices below the melody
 * draw from it first, then those above, and a class leaves the pool when pick_chord_tone_pitch has
 * placed it. The mean distance to the melody is then compared with the one before, and the old
 * pitches return if it changed the wrong way. Positions are matched by index across melody,
 * voices, roots and qualities, not by start time.
 */
#include "engine/adapters/cross_style/output_adapter_closeness_register_shift.hpp"

#include <algorithm>
#include <cmath>

#include "engine/adapters/cross_style/register_guard_support.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

// A voice and the pitch it had before the shift; the undo step and the spacing after a failed pick
// both read this old pitch.
struct Pair {
    std::size_t voice;
    double pitch;
};

double side_limit(const AdapterContext& c, Side side) {
    if (!c.bounds || !(c.accessors & kSideBound)) return 127.0;
    return ceiling_for_side(*c.bounds, side);
}

// The running bound moves only for a side limit that is a number.
double bounded(double bound, double limit, bool lower) {
    if (std::isnan(limit)) return bound;
    return lower ? std::max(bound, limit) : std::min(bound, limit);
}

}  // namespace

std::optional<std::pair<std::size_t, double>> pick_chord_tone_pitch(const std::vector<double>& classes, double low,
                                                                    double high, bool highest) {
    std::optional<std::pair<std::size_t, double>> best;
    for (std::size_t i = 0; i < classes.size(); ++i) {
        // Lowest pitch of the class at or above `low`: with low 50 and class 0, the remainder of
        // -50 is 10, which gives 60.
        const double lowest = low + pitch_class(classes[i] - low);
        // The negated test also drops the class when a bound is NaN.
        if (!(lowest <= high)) continue;
        // Climbs by whole octaves while staying within `high`: from 60 with high 80, floor(20 /
        // 12) is 1, so 72.
        const double candidate = highest ? lowest + 12.0 * std::floor((high - lowest) / 12.0) : lowest;
        if (!best || (highest ? candidate > best->second : candidate < best->second)) best = {{i, candidate}};
    }
    return best;
}

bool is_harsh_tone_set(const std::vector<double>& classes, double melody_class) {
    for (double c : classes) {
        const double d = interval_class(c - melody_class);
        if (d == 1.0 || d == 6.0) return true;
    }
    // The melody's class joins the set, so classes 0 and 4 under a melody of class 8 count as
    // augmented although neither clashes with it alone.
    std::vector<double> set{melody_class};
    for (double c : classes) {
        if (!contains_value(set, c)) set.push_back(c);
    }
    for (double a : set) {
        if (contains_value(set, pitch_class(a + 4.0)) && contains_value(set, pitch_class(a + 8.0))) return true;
    }
    return false;
}

void output_adapter_closeness_register_shift(std::vector<Voice>& voices, std::size_t count, const AdapterContext& c) {
    if (c.style != StyleId::BasicTriads && c.style != StyleId::SmoothPopChords) return;
    if (!c.closeness || *c.closeness == "normal") return;
    const std::size_t n = std::min(count, voices.size());
    if (!c.melody || c.melody->empty() || n == 0) return;
    const bool hug = *c.closeness == "hug";
    const std::vector<Note>& melody = *c.melody;
    // The shortest of the melody and the voices sets the range, so notes[t] exists for all of them
    // below.
    std::size_t positions = melody.size();
    for (std::size_t v = 0; v < n; ++v) positions = std::min(positions, voices[v].notes.size());
    // NaN stands for "no bass floor" and is tested for where floor_b is set.
    const double lower_limit = c.lower.value_or(std::nan(""));
    const double upper_limit = 108.0;

    for (std::size_t t = 0; t < positions; ++t) {
        const double j = melody[t].pitch;
        if (!c.roots || t >= c.roots->size() || !c.qualities || t >= c.qualities->size() || !(*c.qualities)[t]) continue;
        const std::string& quality = *(*c.qualities)[t];
        double third, fifth;
        if (quality == "major") third = 4, fifth = 7;
        else if (quality == "minor") third = 3, fifth = 7;
        else if (quality == "diminished") third = 3, fifth = 6;
        else if (quality == "augmented") third = 4, fifth = 8;
        else continue;
        const double root = (*c.roots)[t];
        const double r = pitch_class(root), th = pitch_class(root + third), fi = pitch_class(root + fifth);

        // A voice in unison with the melody is left out: it keeps its pitch and does not count in
        // the averages.
        std::vector<Pair> pairs;
        for (std::size_t v = 0; v < n; ++v) {
            const double p = voices[v].notes[t].pitch;
            if (p != j) pairs.push_back({v, p});
        }
        if (pairs.empty()) continue;
        std::vector<Pair> below, above;
        for (const Pair& p : pairs) {
            if (p.pitch < j) below.push_back(p);
            else if (p.pitch > j) above.push_back(p);
        }
        // Both lists run from the voice nearest the melody outwards; the stable sort keeps voice
        // order at equal pitch.
        std::stable_sort(below.begin(), below.end(), [](const Pair& a, const Pair& b) { return a.pitch > b.pitch; });
        std::stable_sort(above.begin(), above.end(), [](const Pair& a, const Pair& b) { return a.pitch < b.pitch; });

        const double jc = pitch_class(j);
        // The melody's own class is left out at first and returns only through the refill. For C
        // major under an E the pool starts as 0, 7; three voices make it 0, 7, 0 and a fourth adds
        // 4.
        std::vector<double> pool;
        for (double x : {r, th, fi}) {
            if (x != jc) pool.push_back(x);
        }
        const double cycle[] = {r, th, fi};
        for (std::size_t k = 0; pool.size() < pairs.size(); ++k) pool.push_back(cycle[k % 3]);
        if (is_harsh_tone_set(pool, jc)) {
            // The voices' own classes replace a harsh pool, so the position can then change
            // octaves or trade classes but gains no new class. An augmented chord under one of its
            // own tones ends up here.
            pool.clear();
            for (const Pair& p : pairs) pool.push_back(pitch_class(p.pitch));
        }

        double d0 = 0.0;
        for (const Pair& p : pairs) d0 += std::fabs(p.pitch - j);
        // Places one voice and uses up one pool entry. When no class fits the range, the voice
        // keeps its pitch and the pool stays whole for the next voice.
        auto assign = [&](const Pair& p, double low, double high, bool highest) -> std::optional<double> {
            const auto pick = pick_chord_tone_pitch(pool, low, high, highest);
            if (!pick) return std::nullopt;
            voices[p.voice].notes[t].pitch = pick->second;
            pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(pick->first));
            return pick->second;
        };

        const double floor_b = std::isnan(lower_limit) ? j - 24.0 : std::max(j - 24.0, lower_limit);
        const double below_limit = side_limit(c, Side::Below);
        if (hug) {
            // "hug" works outwards from the melody, taking the highest fit and leaving at least 3
            // semitones to the next. With melody 72, C major and two voices below, the pool is 4,
            // 7: the first gets 67, the bound drops to 64 and the second gets 64.
            double bound = j - 3.0;
            for (const Pair& p : below) {
                const double upper = bounded(bound, below_limit, false);
                const auto got = assign(p, floor_b, upper, true);
                bound = (got ? *got : p.pitch) - 3.0;
            }
        } else {
            // Otherwise the farthest voice goes first and takes the lowest fit, and the rest stack
            // upwards from it in steps of at least 3. The same example without a bass floor starts
            // at 48 and gives 52, then 55.
            double low = floor_b;
            for (auto it = below.rbegin(); it != below.rend(); ++it) {
                const double upper = bounded(j - 3.0, below_limit, false);
                const auto got = assign(*it, low, upper, false);
                low = (got ? *got : it->pitch) + 3.0;
            }
        }
        const double ceiling_h = std::min(j + 24.0, upper_limit);
        const double above_limit = side_limit(c, Side::Above);
        if (hug) {
            double low = j + 3.0;
            for (const Pair& p : above) {
                const double upper = bounded(ceiling_h, above_limit, false);
                const auto got = assign(p, low, upper, false);
                low = (got ? *got : p.pitch) + 3.0;
            }
        } else {
            double high = ceiling_h;
            for (auto it = above.rbegin(); it != above.rend(); ++it) {
                const double upper = bounded(high, above_limit, false);
                const auto got = assign(*it, j + 3.0, upper, true);
                high = (got ? *got : it->pitch) - 3.0;
            }
        }

        double d1 = 0.0;
        for (const Pair& p : pairs) d1 += std::fabs(voices[p.voice].notes[t].pitch - j);
        const double count_pairs = static_cast<double>(pairs.size());
        // The small margin keeps rounding noise from undoing a position whose average did not
        // change.
        const bool undo = hug ? d1 / count_pairs > d0 / count_pairs + 0.000000001
                              : d1 / count_pairs < d0 / count_pairs - 0.000000001;
        if (undo) {
            // Restores the whole position, both sides together, because the voices shared one
            // pool.
            for (const Pair& p : pairs) voices[p.voice].notes[t].pitch = p.pitch;
        }
    }
}

}  // namespace cantor::engine
