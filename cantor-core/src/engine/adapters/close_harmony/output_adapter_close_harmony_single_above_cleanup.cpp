/*
 * Each note of the single upper voice is judged alone against the melody pitch S, without regard
 * to its neighbours in the voice. A trigger test picks the notes to work on; for those a pool of
 * pitches is built, filtered by range and scale, ranked, cut to 14 and priced with the same cost
 * function that prices the note as it stands. The pitch changes only when the saving reaches a
 * margin.
 */
#include "engine/adapters/close_harmony/output_adapter_close_harmony_single_above_cleanup.hpp"

#include <cmath>
#include <string>

#include "engine/chain/adapter_bounds.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {

namespace {

const std::vector<double> kHighTargets{3, 4, 5, 7, 8};
const std::vector<double> kTargets{3, 4, 8, 9};

const std::vector<double>& targets(bool high) { return high ? kHighTargets : kTargets; }
double near_target(double x, double S, bool high) { return interval_fit(std::fabs(x - S), targets(high)); }

bool off_chord(const std::optional<std::vector<double>>& chord, double x) {
    return chord && !contains_value(*chord, pitch_class(x));
}

}  // namespace

double close_harmony_single_above_cost(const std::optional<std::vector<double>>& scale, double x, double R, double S,
                                       bool high, const std::optional<std::vector<double>>& chord) {
    const double D = x - S;
    const double d = std::fabs(D);
    double cost = 1.1 * std::fabs(x - R) + 28.0 * near_target(x, S, high);
    // Equality counts as not above: x on S pays 2200 here and another 1400 below for a gap under
    // 3, so 3600 before the other terms.
    if (!(x > S)) cost += (S - x) * 18.0 + 2200.0;
    if (scale && !contains_value(*scale, pitch_class(x))) cost += 1600.0;
    if (chord) cost += off_chord(chord, x) ? 20.0 : -12.0;
    // The two interval charges stack: one semitone pays 1600 and 520, while eleven semitones pays
    // only the 1600, being past the second limit of 10.
    if (d <= 12.0 && interval_remainder_in(d, {1.0, 6.0, 11.0})) cost += 1600.0;
    if (d <= 10.0 && interval_remainder_in(d, {1.0, 2.0, 10.0, 11.0})) cost += 520.0;
    if (D < 3.0) cost += 1400.0;
    if (!high && D > 10.0) cost += (D - 10.0) * 22.0;
    if (x >= 84.0 && S < 80.0) cost += (x - 83.0) * 6.0;
    return cost;
}

void output_adapter_close_harmony_single_above_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                       const AdapterContext& context) {
    if (!context.melody || context.melody->empty() || context.style != StyleId::CloseHarmony ||
        context.side_kind != Side::Above || count != 1 || voices.empty() || !context.bounds)
        return;
    const std::vector<Note>& melody = *context.melody;
    const double ceiling = ceiling_for_side(*context.bounds, Side::Above);
    const double floor = context.params_as<CloseHarmonySingleAboveParams>().floor;
    const double tonic = context.tonic.value_or(0.0);
    // Engaged exactly when the context has labels, which is why testing context.labels is enough
    // before the dereference in the loop.
    const std::optional<LabelChordIndex> chords =
        context.labels ? std::optional<LabelChordIndex>(std::in_place, *context.labels, tonic) : std::nullopt;
    std::optional<std::vector<double>> scale;
    if (context.scale) scale = pitch_classes(*context.scale);

    for (std::size_t i = 0; i < voices[0].notes.size(); ++i) {
        Note& n = voices[0].notes[i];
        const double S = melody_pitch_at(melody, i, n.start);
        const double R = n.pitch;
        const double d = std::fabs(R - S);
        // With a ceiling of 84, a melody at 78 or higher is high; that also switches off the
        // trigger and the charge for gaps over 10.
        const bool high = S >= ceiling - 6.0;
        std::optional<std::vector<double>> chord;
        if (context.labels) {
            if (auto c = chords->at(n.start)) chord = c->tones;
        }
        const bool trigger = !(R > S) || (d <= 10.0 && interval_remainder_in(d, {1.0, 2.0, 10.0, 11.0})) ||
                             (d <= 12.0 && interval_remainder_in(d, {1.0, 6.0, 11.0})) ||
                             (R - S > 10.0 && S < ceiling - 6.0);
        if (!trigger) continue;

        std::vector<double> pool;
        push_unique_value(pool, R);
        for (double k : {-16, -14, -12, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16})
            push_unique_value(pool, R + k);
        for (double t : targets(high)) push_unique_value(pool, S + t);
        if (chord) {
            std::vector<double> anchors;
            for (double t : targets(high)) anchors.push_back(S + t);
            anchors.push_back(R);
            for (double a : anchors) {
                // Chord tones are offered in five octaves around each anchor: anchor 67 gives o =
                // 5, so class 0 adds 36, 48, 60, 72 and 84.
                const double o = std::floor(a / 12.0);
                for (double c : *chord) {
                    for (double k = -2.0; k <= 2.0; k += 1.0) push_unique_value(pool, c + 12.0 * (o + k));
                }
            }
        }
        keep_candidates_where(pool, [&](double x) {
            return floor <= x && x <= ceiling && (!scale || contains_value(*scale, pitch_class(x)));
        });
        // The filter may drop R as well; an empty pool gets it back, and the note then stays as it
        // is.
        if (pool.empty()) pool.push_back(R);
        const SingleAbovePathCapture order{S, high, R, chord};
        // Ranking has to come before the cut, since only the first 14 are priced.
        stable_order_by_cost(pool, [&](double x) { return single_above_path_candidate_order(order, x); });
        if (pool.size() > 14) pool.resize(14);

        // R is priced outside the pool because the filter or the cut may have removed it.
        const double own = close_harmony_single_above_cost(scale, R, R, S, high, chord);
        double best = R, best_cost = own;
        for (double x : pool) {
            const double cost = close_harmony_single_above_cost(scale, x, R, S, high, chord);
            if (cost + 0.000001 < best_cost) {
                best = x;
                best_cost = cost;
            }
        }
        // A note already above the melody must save 12 to move, one at or under it only 8.
        const double margin = R > S ? 12.0 : 8.0;
        if (best != R && own - best_cost >= margin) n.pitch = best;
    }
}

}  // namespace cantor::engine
