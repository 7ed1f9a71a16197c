// A single basic-triads voice below the melody that leaves its register window is put back on a
// chord tone at a good distance under the melody, near where it was.
#include "engine/adapters/basic_triads/output_adapter_basic_triads_1v_below_out_of_range_rescue.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "engine/adapters/basic_triads/final_machine_clear_rescue_steps.hpp"
#include "engine/adapters/full_chords/voice_register_by_side.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine {

namespace {

constexpr double kTol = 0.000000001;

// The end of a melody window: start + duration when positive, else start; 0.01 after the start
// when that end is not after it.
double window_end(const Note& n) {
    const double e = n.duration > 0.0 ? n.start + n.duration : n.start;
    return e > n.start ? e : n.start + 0.01;
}

// Works in place and drops what does not fit. A candidate stays when it is at least 36, strictly
// under the melody, no higher than the below ceiling and, where a scale is given, exactly on one
// of its pitch classes. A NaN candidate fails the comparisons and goes too.
void keep_rescue_candidates(std::vector<double>& candidates, double m, double upper_below,
                            const std::optional<std::vector<double>>& scale) {
    std::erase_if(candidates, [&](double x) {
        return !(36.0 <= x && x < m && x <= upper_below && (!scale || contains_value(*scale, pitch_class(x))));
    });
}

}  // namespace

// Runs in two loops: the first collects the melody indices whose voice pitch is out of range, the
// second moves notes. Collecting first means that each range check sees the pitches as they came
// in, not ones this pass has just written.
void output_adapter_basic_triads_1v_below_out_of_range_rescue(std::vector<Voice>& voices, std::size_t count,
                                                               const AdapterContext& context) {
    if (!context.melody || context.melody->empty() || context.style != StyleId::BasicTriads) return;
    if (context.side_kind != Side::Below || count != 1 || voices.empty() || !context.bounds) return;
    const std::vector<Note>& melody = *context.melody;
    const AdapterBounds& bounds = *context.bounds;
    std::optional<std::vector<double>> scale;
    if (context.scale && !context.scale->empty()) scale = pitch_classes(*context.scale);
    const bool below = voice_is_below(bounds, 0.0);
    const double base_ceiling = below ? bounds.below_ceiling : bounds.above_ceiling;
    const double bass_floor = context.lower.value_or(bounds.bass_floor);
    const double inner_floor = context.params_as<BasicTriads1vBelowRescueParams>().inner_floor;
    std::vector<Note>& notes = voices[0].notes;

    std::vector<std::size_t> flagged;
    for (std::size_t j = 0; j < melody.size(); ++j) {
        const auto k = final_rescue::find_sounding_note(notes, melody[j].start, window_end(melody[j]), kTol);
        // A melody note with no voice note sounding in its window has nothing to check and is not
        // flagged.
        if (!k) continue;
        const double m = melody[j].pitch, v = notes[*k].pitch;
        RegisterContext q = lone_voice_register(Side::Below, m);
        q.default_ceiling = base_ceiling;
        q.upper_ceiling_base = bounds.upper_band.second;
        q.lower_voice_ceiling = q.upper_ceiling_base;
        q.lowest_voice_floor = bass_floor;
        q.default_floor = inner_floor;
        q.allow_under_melody = below;
        const double low = voice_floor_by_side(q), high = harmony_voice_ceiling_by_side(q);
        if (v < low || v > high) flagged.push_back(j);
    }

    for (std::size_t j : flagged) {
        if (notes.size() < j + 1) continue;
        const double p = notes[j].pitch, m = melody[j].pitch;
        std::optional<double> root;
        // A root that is past the end of the list or stored as NaN counts as unknown, and the
        // chord then comes from the pitch classes listed for the position.
        if (context.roots && j < context.roots->size() && !std::isnan((*context.roots)[j])) root = (*context.roots)[j];
        std::vector<double> chord;
        if (root) {
            const double r = pitch_class(*root);
            // These are the major intervals, kept for a missing or unlisted quality. A minor chord
            // on 62 gives r = 2, third 3 and fifth 7, so the chord is {2, 5, 9}.
            double third = 4.0, fifth = 7.0;
            if (context.qualities && j < context.qualities->size() && (*context.qualities)[j]) {
                const std::string& quality = *(*context.qualities)[j];
                if (quality == "minor") third = 3.0;
                else if (quality == "augmented") fifth = 8.0;
                else if (quality == "diminished") third = 3.0, fifth = 6.0;
            }
            chord = {r, pitch_class(r + third), pitch_class(r + fifth)};
            // Reduced to a pitch class because the root bonus below compares it with
            // pitch_class(x).
            root = r;
        } else {
            const auto* by_position = context.pitch_classes_by_position;
            if (!by_position || j >= by_position->size() || !(*by_position)[j] || (*by_position)[j]->empty()) continue;
            chord = distinct_pitch_classes(*(*by_position)[j]);
        }
        std::vector<double> candidates;
        for (double c : chord) final_rescue::octave_placements(p, c, candidates);
        for (double c : chord) final_rescue::octave_placements(m - 7.0, c, candidates);
        keep_rescue_candidates(candidates, m, bounds.below_ceiling, scale);
        double best = p, best_cost = std::numeric_limits<double>::infinity();
        for (double x : candidates) {
            const double d = m - x, r = std::fmod(std::fabs(d), 12.0);
            if (d <= 8.0 && (r == 1.0 || r == 2.0 || r == 6.0 || r == 10.0 || r == 11.0)) continue;
            // Each semitone moved costs 1.1 and each semitone away from the nearest good distance
            // costs 20, so the distance under the melody outweighs staying close. With melody 67,
            // old pitch 35 and a C major chord, 60 costs 27.5 - 12 = 15.5 as the root 7 under,
            // while 55 costs 22 at 12 under.
            double cost = 1.1 * std::fabs(x - p);
            double fit = std::numeric_limits<double>::infinity();
            for (double t : {5.0, 7.0, 8.0, 9.0, 12.0}) fit = std::min(fit, std::fabs(d - t));
            cost += 20.0 * fit;
            if (root && pitch_class(x) == *root) cost -= 12.0;
            if (x < 38.0) cost += 4.0;
            // The small margin lets the earlier candidate keep a tie.
            if (cost + 0.000001 < best_cost) best = x, best_cost = cost;
        }
        // With no candidate left the cost is still infinite, and the note stays as it was.
        if (best != p && std::isfinite(best_cost)) notes[j].pitch = best;
    }
}

}  // namespace cantor::engine
