// Close harmony, one voice above the melody and two below: where the semitone gate finds the middle
// voice a semitone from the melody, the lower pair is re-voiced together onto nearby chord tones.
#include "engine/adapters/close_harmony/output_adapter_close_harmony_3v_both_machine_clear_rescue.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_final_semitone_gate.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/theory/engine_switches.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/voice_leading/chord_sounding.hpp"

namespace cantor::engine {

// Moves the middle and lowest voices as a pair wherever the semitone gate reports the middle
// voice, leaving the top voice fixed. Each reported position gathers chord tones near both voices,
// and this filter trims them to the register and scale. Pairs that form a forbidden interval are
// then thrown out, and the cheapest survivor by `close_3v_both_rescue_cost` is written back. Hard
// rules live in the pair loop and preferences in the cost, so a position where no pair survives
// keeps its pitches.
void retain_rescue_candidates(std::vector<double>& candidates, double m, double floor, double upper,
                              const std::optional<std::vector<double>>& scale) {
    keep_candidates_where(candidates, [&](double c) {
        return c < m && c >= floor && c <= upper && (!scale || contains_value(*scale, pitch_class(c)));
    });
}

namespace {

bool harsh_remainder(double d) { return interval_remainder_in(std::fabs(d), {1.0, 6.0, 11.0}); }
bool tone_remainder(double d) { return interval_remainder_in(std::fabs(d), {2.0, 10.0}); }

// One position's melody pitch, followed by the present top, middle and lowest pitches; `root` and
// `third` are stored as pitch classes.
struct RescueSlot {
    double m = 0.0, p0 = 0.0, p1 = 0.0, p2 = 0.0;
    std::optional<double> root;
    std::optional<double> third;  // present only with a root
};

// Ranks pairs that have already passed the interval rules. Moving the middle voice by 3 and the
// lowest by 5 costs 3.3 + 4.0 = 7.3, so the reward of 8 for a root in the lowest voice can just
// pay for such a move.
double close_3v_both_rescue_cost(double a, double b, const RescueSlot& s) {
    const double dm = s.m - a, db = s.m - b;
    double cost = 14.0 * interval_fit(dm, {4, 5, 7, 8}) + 10.0 * interval_fit(db, {8, 9, 12, 15}) +
                  1.1 * std::fabs(a - s.p1) + 0.8 * std::fabs(b - s.p2);
    if (s.root && pitch_class(b) == *s.root) cost -= 8.0;
    if (pitch_class(b) == pitch_class(a)) cost += 8.0;
    if (s.third && !cw_no_close_adapter_rehollow()) {
        const double stack[3] = {s.p0, a, b};
        if (voicing_lacks_planned_third(*s.third, s.m, stack)) cost += 1500.0;
    }
    return cost;
}

// Floors for the middle and lowest voice, sinking with the melody so that there is still room
// under a low one: melody 50 gives 35 and 27, melody 60 gives 40 and 28.
std::pair<double, double> rescue_register_floors(double m) {
    if (m <= 45.0) return {33.0, 24.0};
    if (m <= 48.0) return {34.0, 25.0};
    if (m <= 52.0) return {35.0, 27.0};
    if (m <= 57.0) return {37.0, 28.0};
    return {40.0, 28.0};
}

}  // namespace

void output_adapter_close_harmony_3v_both_machine_clear_rescue(std::vector<Voice>& voices, std::size_t count,
                                                               const AdapterContext& context) {
    if (!context.melody || context.melody->empty() || context.style != StyleId::CloseHarmony ||
        context.side_kind != Side::Both || count != 3 || voices.size() < 3 ||
        (context.above_voice_count && *context.above_voice_count != 1.0))
        return;
    // The clashes are collected once, before the loop rewrites any pitch.
    const std::vector<ClashPair> pairs = output_adapter_smooth_pop_final_semitone_gate(voices, 3, context);
    std::optional<std::vector<double>> scale;
    if (context.scale && !context.scale->empty()) scale = pitch_classes(*context.scale);
    const double upper = context.bounds ? ceiling_for_side(*context.bounds, Side::Below) : 127.0;
    const std::vector<Note>& melody = *context.melody;
    for (const ClashPair& pair : pairs) {
        const std::size_t i = pair.melody_index;
        // Only clashes of the middle voice are handled here; pairs reported for other voices are
        // passed over.
        if (pair.voice_index != 1 || i >= melody.size()) continue;
        if (i >= voices[0].notes.size() || i >= voices[1].notes.size() || i >= voices[2].notes.size()) continue;
        const OptionalPitchClassLists* tones = context.pitch_classes_by_position;
        if (!tones || i >= tones->size() || !(*tones)[i] || (*tones)[i]->empty()) continue;
        const std::vector<double>& chord_tones = *(*tones)[i];
        RescueSlot s{melody[i].pitch, voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch,
                     std::nullopt, std::nullopt};
        // NaN stands for a position without a root. The third is then left unset too, and the cost
        // drops both its root reward and its missing-third charge.
        if (context.roots && i < context.roots->size() && !std::isnan((*context.roots)[i]))
            s.root = pitch_class((*context.roots)[i]);
        if (s.root) {
            for (double t : chord_tones) {
                const double above = pitch_class(pitch_class(t) - *s.root);
                if (above == 3.0 || above == 4.0) {
                    s.third = pitch_class(t);
                    break;
                }
            }
        }
        const auto [f1, f2] = rescue_register_floors(s.m);
        const std::vector<double> classes = distinct_pitch_classes(chord_tones);
        // Places each chord class in four octaves around the present pitch and again around the
        // centre. For octave 4 and class 7 that gives 31, 43, 55 and 67. Where both share an
        // octave the pitches repeat, which only prices the same pair twice.
        const auto gather = [&](double near, double centre, double floor) {
            std::vector<double> list;
            for (double base : {std::floor(near / 12.0), std::floor(centre / 12.0)})
                for (double q : classes)
                    for (double k = -2.0; k <= 1.0; k += 1.0) list.push_back((base + k) * 12.0 + q);
            retain_rescue_candidates(list, s.m, floor, upper, scale);
            return list;
        };
        const std::vector<double> middle = gather(s.p1, s.m - 5.0, f1);
        const std::vector<double> lowest = gather(s.p2, s.m - 12.0, f2);
        std::optional<std::pair<double, double>> best;
        double best_cost = std::numeric_limits<double>::infinity();
        for (double a : middle) {
            // A harsh interval under the top voice is tolerated once it is wider than 8: a gap of
            // 6 rules out this middle pitch, a gap of 11 does not.
            const bool top_ok = !harsh_remainder(s.p0 - a) || std::fabs(s.p0 - a) > 8.0;
            const double dm = s.m - a;
            if (harsh_remainder(dm) || (dm <= 6.0 && tone_remainder(dm))) continue;
            for (double b : lowest) {
                if (!(b < a)) continue;
                const double db = s.m - b;
                if (harsh_remainder(db) || !top_ok || (db <= 6.0 && tone_remainder(db))) continue;
                const double e = std::fabs(a - b);
                if (harsh_interval(e) || rough_interval(e)) continue;
                const double cost = close_3v_both_rescue_cost(a, b, s);
                // The strict comparison keeps the first of equally cheap pairs, so the order of
                // the gathered lists decides ties.
                if (cost < best_cost) {
                    best = std::make_pair(a, b);
                    best_cost = cost;
                }
            }
        }
        // Both voices are written together, because the pair was judged as a unit; taking only one
        // of the two pitches could form an interval the loop had rejected.
        if (best && (best->first != s.p1 || best->second != s.p2)) {
            voices[1].notes[i].pitch = best->first;
            voices[2].notes[i].pitch = best->second;
        }
    }
}

}  // namespace cantor::engine
