/*
 * Repairs a lone voice under the melody, one note at a time from first to last. For each faulty
 * note the loop gathers candidate pitches, filters them, ranks them, prices the survivors and
 * takes the cheapest if it saves enough. The ranking decides which candidates get priced, and the
 * cost decides the winner. Pitches change in place, so a repaired note becomes the previous note
 * for the one after it.
 */
#include "engine/adapters/shared/output_adapter_single_below_severe_cleanup.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {

namespace {

const std::vector<double> kBelowIntervals{3, 4, 5, 7, 8, 9, 12};

// No set means no scale limit, so each pitch passes.
bool in_set(const std::optional<std::vector<double>>& set, double x) {
    return !set || contains_value(*set, pitch_class(x));
}

// The nearest in-scale pitch at or under min(m - 1, H), searched downward; none below the floor.
std::optional<double> fallback_candidate(double floor, double ceiling, const std::optional<std::vector<double>>& scale,
                                         double v, double m) {
    // A NaN ceiling counts as none here, and the walk starts right under the melody.
    double w = std::isnan(ceiling) ? m - 1.0 : (m - 1.0 < ceiling ? m - 1.0 : ceiling);
    std::optional<double> nearest;
    // Once under v every further step is farther, so the walk ends there; the cap covers a
    // non-finite start.
    for (int step = 0; step < 256 && w >= floor; ++step, w -= 1.0) {
        if (!in_set(scale, w)) continue;
        if (std::fabs(w - v) <= 1.0) return w;
        // Only a strictly nearer pitch replaces the last, so on a tie the higher one stays: for v
        // 50, 52 is kept over 48.
        if (!nearest || std::fabs(w - v) < std::fabs(*nearest - v)) nearest = w;
        if (w < v) break;
    }
    return nearest;
}

}  // namespace

// Lower is better, and the penalties near the melody add up: a distance of 1 costs 3400 + 2600 =
// 6000 extra, 2 costs 2200 + 2600 = 4800 and 6 costs 3400. These far outweigh the spread of 58
// between a chord tone and any other pitch.
double severe_cleanup_candidate_cost(double floor, double ceiling, const std::optional<std::vector<double>>& scale_set,
                                     double x, double v, double m, const std::optional<std::vector<double>>& chord,
                                     std::optional<double> previous, std::optional<double> next) {
    if (x < floor || x >= m || x > ceiling || !in_set(scale_set, x)) return std::numeric_limits<double>::infinity();
    const double d = std::fabs(m - x);
    double cost = 18.0 * interval_fit(d, kBelowIntervals) + 1.1 * std::fabs(x - v);
    if (previous) cost += 0.5 * std::fabs(x - *previous);
    if (next) cost += 0.3 * std::fabs(x - *next);
    // Without a chord each candidate gets the same -12, which cancels out when costs are compared.
    if (chord && !chord->empty()) cost += contains_value(*chord, pitch_class(x)) ? -12.0 : 46.0;
    else cost += -12.0;
    if (d == 1.0 || d == 6.0) cost += 3400.0;
    if (d == 2.0) cost += 2200.0;
    if (d < 3.0) cost += 2600.0;
    if (previous) {
        const double g = std::fabs(x - *previous);
        // A leap of 12 costs 24 + 180 + 120 = 324 and one of 13 costs 48 + 180 = 228, so the exact
        // octave is dearer than slightly wider leaps. A leap of 11 adds nothing here.
        if (g >= 12.0) cost += 24.0 * (g - 11.0) + 180.0;
        if (g == 12.0) cost += 120.0;
    }
    return cost;
}

void output_adapter_single_below_severe_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                const AdapterContext& context) {
    const StyleId style = context.style;
    if (style != StyleId::Counterpoint && style != StyleId::GospelVoicings && style != StyleId::QuartalVoicings &&
        style != StyleId::SmoothPopChords)
        return;
    if (!context.melody || context.melody->empty() || context.side_kind != Side::Below || count != 1 ||
        voices.empty())
        return;
    const std::vector<Note>& melody = *context.melody;
    const double tonic = context.tonic.value_or(0.0);
    const double floor = context.lower.value_or(0.0);
    const double ceiling = context.upper.value_or(84.0);
    std::optional<std::vector<double>> scale_set;
    if (context.scale && !context.scale->empty()) scale_set = distinct_pitch_classes(*context.scale);
    // Gives the reference below something to bind to when the context has no tones.
    const std::vector<SlotToneRecord> no_slots;
    const std::vector<SlotToneRecord>& slots = context.tones ? *context.tones : no_slots;

    std::vector<Note>& notes = voices[0].notes;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const double v = notes[i].pitch;
        const double m = melody_pitch_at(melody, i, notes[i].start);
        const double d = m - v;
        // Only these exact distances count: a note 13 under the melody is left alone if it is in
        // the scale.
        if (!(v >= m || d == 1.0 || d == 2.0 || d == 6.0 || !in_set(scale_set, v))) continue;
        const auto chord = slots.empty() ? std::nullopt : numeral_or_tones_chord_at(slots, notes[i].start, tonic);
        // The previous pitch may already have been repaired, while the next is still as it came
        // in.
        const std::optional<double> prev = i > 0 ? std::optional<double>(notes[i - 1].pitch) : std::nullopt;
        const std::optional<double> next =
            i + 1 < notes.size() ? std::optional<double>(notes[i + 1].pitch) : std::nullopt;

        std::vector<double> raw;
        push_unique_value(raw, v);
        for (std::optional<double> anchor : {std::optional<double>(v), prev, next}) {
            if (!anchor) continue;
            for (double o : {-21, -17, -14, -12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12, 14, 17, 21})
                push_unique_value(raw, *anchor + o);
        }
        for (double o : kBelowIntervals) push_unique_value(raw, m - o);
        if (chord && !chord->empty()) {
            for (std::optional<double> anchor :
                 {std::optional<double>(v), std::optional<double>(m - 3), std::optional<double>(m - 4),
                  std::optional<double>(m - 5), prev, next}) {
                if (!anchor) continue;
                const double g = std::floor(*anchor / 12.0);
                for (double q : *chord) {
                    // Each anchor yields six octaves of a tone: an anchor of 64 has g 5, so tone 7
                    // gives 31, 43 and so on up to 91.
                    for (double k = -3.0; k <= 2.0; k += 1.0) push_unique_value(raw, 12.0 * (g + k) + q);
                }
            }
        }
        // This can drop v itself, which is why its cost is taken separately as own.
        keep_candidates_where(raw, [&](double x) { return floor <= x && x <= ceiling && x < m && in_set(scale_set, x); });
        if (raw.size() >= 2) {
            stable_order_by(raw, [&](double a, double b) {
                return severe_cleanup_candidate_rank(a, m, v, prev, next, chord) <
                       severe_cleanup_candidate_rank(b, m, v, prev, next, chord);
            });
            // A pitch cut here cannot win however low its cost, so a change to the ranking can
            // change the result.
            if (raw.size() > 24) raw.resize(24);
        }
        if (raw.empty()) {
            if (const auto w = fallback_candidate(floor, ceiling, scale_set, v, m)) raw.push_back(*w);
        }
        // Infinite when v is at or above the melody, out of range or off the scale; any finite
        // candidate then clears the margin of 12.
        const double own = severe_cleanup_candidate_cost(floor, ceiling, scale_set, v, v, m, chord, prev, next);
        double best = own, chosen = v;
        for (double x : raw) {
            const double cost = severe_cleanup_candidate_cost(floor, ceiling, scale_set, x, v, m, chord, prev, next);
            // Equal costs keep the earlier candidate, so the ranked order settles ties.
            if (best > cost + 0.000001) {
                best = cost;
                chosen = x;
            }
        }
        // A finite cost must fall by at least 12, so small gains leave the note alone. If no
        // candidate was cheaper, chosen is still v and the fault stays.
        if (chosen != v && own - best >= 12.0) notes[i].pitch = chosen;
    }
}

}  // namespace cantor::engine
