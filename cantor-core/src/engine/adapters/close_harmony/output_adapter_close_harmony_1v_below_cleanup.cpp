// Close harmony with one voice below the melody: every note is re-chosen at once as the cheapest
// path through a few priced pitches per note, taken only when it clearly beats the voice as it is.
#include "engine/adapters/close_harmony/output_adapter_close_harmony_1v_below_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "engine/adapters/close_harmony/chord_tone_candidate_filters.hpp"
#include "engine/adapters/close_harmony/close_1v_below_parts.hpp"
#include "engine/adapters/four_part/four_part_lower_voice_cost.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/dp_rows.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {
namespace close_1v_below {

namespace {

constexpr double kTie = 0.000001;
// Serves both cuts, first by key and then by cost, so each step of the path search compares at
// most 18 × 18 = 324 pairs.
constexpr std::size_t kKeep = 18;
// Takes the place of an infinite cost for the present pitch, so the total on entry stays finite
// and can be compared.
constexpr double kUnpricedCurrent = 2600.0;
constexpr double kRequiredSaving = 18.0;

// |d| fmod 12, compared with whole numbers.
double remainder_of(double d) { return fmod12(std::fabs(d)); }

// The consonant distances under (or over) the melody; a melody above 52 leaves out the fourth
// and the fifth, which sound hollow in the middle register.
const std::vector<double>& melody_offsets(double melody) {
    // Function statics, so the returned reference stays valid after the call.
    static const std::vector<double> kLow{3, 4, 5, 7, 8, 9}, kHigh{3, 4, 8, 9};
    return melody <= 52.0 ? kLow : kHigh;
}

double nearest_offset_distance(double d, double melody) {
    double best = std::numeric_limits<double>::infinity();
    for (double o : melody_offsets(melody)) best = std::min(best, std::fabs(d - o));
    return best;
}

}  // namespace

// Ranks raw pitches before the dearer pricing; lower is better and nothing is excluded here. With
// m = 72, x = 68, no previous note and no chord, 68 scores 0, while 66 scores 2 + 24 × 2 + 1600 =
// 1650 for its tritone.
double close_1v_below_candidate_key(double c, double m, double x, std::optional<double> p,
                                    std::optional<double> previous_melody,
                                    const std::optional<std::vector<double>>& chord) {
    const double d = std::fabs(c - m), ic = remainder_of(d);
    double key = std::fabs(c - x) + 24.0 * nearest_offset_distance(d, m);
    if (p) {
        const double j = std::fabs(c - *p);
        key += 0.22 * j;
        if (j >= 12.0) key += 160.0;
        // When the melody itself leaps by 10 or more, a voice that moves less than an octave is
        // rewarded, and one that leaps along pays 70 on top of the 160 above.
        if (previous_melody && std::fabs(m - *previous_melody) >= 10.0) key += j >= 12.0 ? 70.0 : -28.0;
    }
    // Crossing over the melody is a mild fault up to a melody of 60, where little space is left
    // underneath, and close to ruled out higher up.
    if (c > m) key += m <= 60.0 ? 116.0 : 1400.0;
    if (d <= 12.0 && (ic == 1.0 || ic == 6.0 || ic == 11.0)) key += 1600.0;
    else if (ic == 1.0 || ic == 2.0 || ic == 10.0 || ic == 11.0) {
        if (d <= 10.0) key += 460.0;
        else if (d <= 16.0) key += 220.0;
    }
    if (chord && !chord->empty() && !contains_value(*chord, pitch_class(c))) key += 18.0;
    return key;
}

// Price of moving from candidate k to the following candidate j; it can be negative. Moving from
// 60 under 64 to 55 under 59 costs 4.25 and earns 8 for keeping the distance of 4, giving -3.75.
double close_1v_below_transition_cost(const BelowCandidate& k, const BelowCandidate& j) {
    const double d = std::fabs(j.pitch - k.pitch);
    double cost = 0.85 * d;
    if (d >= 20.0) cost += 22.0 * (d - 19.0) + 520.0;
    else if (d >= 13.0) cost += 18.0 * (d - 12.0) + 220.0;
    else if (d >= 12.0) cost += 150.0;
    else if (d >= 10.0) cost += 10.0 * (d - 9.0) + 50.0;
    if (std::fabs(j.melody_pitch - k.melody_pitch) >= 10.0) cost += d >= 12.0 ? 12.0 * std::max(0.0, d - 12.0) + 120.0 : -24.0;
    if (k.above != j.above) cost += 84.0;
    // Distances are compared without sign and by remainder, so 3 and 15 count as the same, and so
    // do 4 below and 4 above.
    if (remainder_of(k.pitch - k.melody_pitch) == remainder_of(j.pitch - j.melody_pitch)) cost -= 8.0;
    return cost;
}

}  // namespace close_1v_below

void output_adapter_close_harmony_1v_below_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                   const AdapterContext& context) {
    using namespace close_1v_below;
    if (!context.melody || context.melody->empty()) return;
    if (context.style != StyleId::CloseHarmony) return;
    if (context.side_kind != Side::Below || count != 1) return;
    // A single note is enough here: it has no moves to price, and the path is simply its cheapest
    // candidate. Each early return in this function leaves the voice untouched, because pitches
    // are written in its last statement.
    if (voices.empty() || voices[0].notes.empty()) return;
    std::vector<Note>& notes = voices[0].notes;
    const std::vector<Note>& melody = *context.melody;
    const AdapterBounds bounds = context.bounds ? *context.bounds : AdapterBounds{};
    SatbLowerVoiceLimits limits;
    limits.floor = context.params_as<CloseHarmony1vBelowParams>().floor;
    limits.below_ceiling = ceiling_for_side(bounds, Side::Below);
    limits.above_ceiling = ceiling_for_side(bounds, Side::Above);
    if (context.scale && !context.scale->empty()) limits.allowed_pitch_classes = pitch_classes(*context.scale);
    static const std::vector<SlotToneRecord> kNoSlots;
    const std::vector<SlotToneRecord>& slots = context.tones ? *context.tones : kNoSlots;
    const double tonic = context.tonic.value_or(0.0);
    const auto in_scale = [&](double c) {
        return !limits.allowed_pitch_classes || contains_value(*limits.allowed_pitch_classes, pitch_class(c));
    };

    const std::size_t n = notes.size();
    std::vector<std::vector<BelowCandidate>> lists(n);
    std::vector<BelowCandidate> current(n);
    std::vector<double> melody_at(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = notes[i].pitch, t = notes[i].start;
        const double m = melody_pitch_at(melody, i, t);
        melody_at[i] = m;
        const std::optional<std::vector<double>> chord = numeral_or_tones_chord_at(slots, t, tonic);
        const auto cost_of = [&](double c) { return satb_lower_voice_cost(limits, c, x, m, chord); };
        const double own = cost_of(x);
        current[i] = BelowCandidate{x, std::isfinite(own) ? own : kUnpricedCurrent, m, x > m};

        // The pitch held on entry, since nothing is written during this loop; the choice for the
        // previous note is not known yet.
        const std::optional<double> p = i > 0 ? std::optional<double>(notes[i - 1].pitch) : std::nullopt;
        std::vector<double> raw{x};
        if (p && *p != x) raw.push_back(*p);
        for (double s : {-16.0, -14.0, -12.0, -10.0, -9.0, -8.0, -7.0, -6.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0,
                         3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 12.0, 14.0, 16.0}) {
            append_if_new(raw, x + s);
            if (p) append_if_new(raw, *p + s);
        }
        const std::vector<double>& offsets = melody_offsets(m);
        std::vector<double> anchors;
        for (double o : offsets) {
            append_if_new(raw, m - o);
            anchors.push_back(m - o);
        }
        // A low melody leaves little space beneath it, so the same distances are offered above it
        // as well.
        if (m <= 60.0)
            for (double o : offsets) {
                append_if_new(raw, m + o);
                anchors.push_back(m + o);
            }
        if (chord && !chord->empty()) {
            anchors.push_back(x);
            anchors.push_back(m);
            for (double a : anchors) {
                // Chord tones are spread over the anchor's octave and two either way. An anchor of
                // 67 gives k = 5, so a chord tone of 4 yields 40, 52, 64, 76 and 88.
                const double k = std::floor(a / 12.0);
                for (double q : *chord)
                    for (double j = -2.0; j <= 2.0; j += 1.0) append_if_new(raw, 12.0 * (k + j) + q);
            }
        }
        keep_candidates_where(raw, [&](double c) {
            // The upper bound is the ceiling for the side above, which lets the voice cross the
            // melody at a price. A unison with the melody is dropped.
            return limits.floor <= c && c <= limits.above_ceiling && c != m && in_scale(c);
        });
        const std::optional<double> previous_melody = i > 0 ? std::optional<double>(melody_at[i - 1]) : std::nullopt;
        stable_sort_by_key(
            raw, [&](double c) { return close_1v_below_candidate_key(c, m, x, p, previous_melody, chord); },
            "candidate keys are numbers");
        if (raw.size() > kKeep) raw.resize(kKeep);

        std::vector<BelowCandidate>& list = lists[i];
        for (double c : raw) {
            const double cost = cost_of(c);
            if (std::isfinite(cost)) list.push_back(BelowCandidate{c, cost, m, c > m});
        }
        // Brings back a present pitch that the filter or the cut removed, provided it has a finite
        // price. A voice already in unison with the melody can thus keep that note.
        if (!contains_value(raw, x) && std::isfinite(own)) list.push_back(BelowCandidate{x, own, m, x > m});
        stable_sort_by_key(list, [](const BelowCandidate& b) { return b.cost; }, "candidate costs are numbers");
        if (list.size() > kKeep) list.resize(kKeep);
        // One note without candidates breaks every path, so the whole voice stays as it is.
        if (list.empty()) return;
    }

    const auto items = [](const std::vector<BelowCandidate>& l) -> const std::vector<BelowCandidate>& { return l; };
    // total[i][j] is the cheapest way to reach candidate j of note i, and back[i][j] remembers the
    // candidate before it. Rows are filled in note order, as each one reads the finished row
    // before it.
    std::vector<std::vector<double>> total = cost_rows_infinite(lists, items);
    std::vector<std::vector<std::uint64_t>> back = unset_link_rows(lists, items);
    for (std::size_t j = 0; j < lists[0].size(); ++j) total[0][j] = lists[0][j].cost;
    for (std::size_t i = 1; i < n; ++i)
        for (std::size_t j = 0; j < lists[i].size(); ++j)
            for (std::size_t k = 0; k < lists[i - 1].size(); ++k) {
                const double v =
                    close_1v_below_transition_cost(lists[i - 1][k], lists[i][j]) + total[i - 1][k] + lists[i][j].cost;
                if (v + kTie < total[i][j]) {
                    total[i][j] = v;
                    back[i][j] = k;
                }
            }
    // Starting from candidate 0 is sound because empty lists have already returned; a later one
    // must win by more than kTie.
    std::size_t end = 0;
    for (std::size_t j = 1; j < lists[n - 1].size(); ++j)
        if (total[n - 1][j] + kTie < total[n - 1][end]) end = j;
    const double best = total[n - 1][end];
    if (!std::isfinite(best)) return;

    std::vector<std::size_t> path(n);
    path[n - 1] = end;
    for (std::size_t i = n - 1; i > 0; --i) {
        const std::uint64_t link = back[i][path[i]];
        // A broken chain of links gives up before any pitch is changed.
        if (link == kUnsetLink) return;
        path[i - 1] = static_cast<std::size_t>(link);
    }
    double on_entry = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        on_entry += current[i].cost;
        if (i > 0) on_entry += close_1v_below_transition_cost(current[i - 1], current[i]);
    }
    // Small gains are not worth moving notes for: 100 on entry against a best of 82 is accepted,
    // against 83 it is not. Written as a negated comparison, it also returns if the difference is
    // not a number.
    if (!(on_entry - best >= kRequiredSaving)) return;
    for (std::size_t i = 0; i < n; ++i) notes[i].pitch = lists[i][path[i]].pitch;
}

}  // namespace cantor::engine
