/*
 * Walks the voices note by note, compares each note with the melody pitch found for its index and
 * start, and on a clash searches nearby pitches with first_passing_step and candidate_clears.
 * Notes are changed in place, so a later voice is checked against the already moved notes of
 * earlier ones, and voice order affects the result.
 */
#include "engine/adapters/shared/output_adapter_melody_clash_guard.hpp"

#include <cmath>
#include <string>

#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {

namespace {

bool serves(StyleId style) {
    return style == StyleId::BasicTriads || style == StyleId::FourPartSatb || style == StyleId::GospelVoicings ||
           style == StyleId::QuartalVoicings || style == StyleId::SmoothPopChords || style == StyleId::SimpleHarmony6ths;
}

struct ClashGuardCall {
    const std::vector<Voice>& voices;
    const AdapterBounds& bounds;
    const std::vector<double>* scale;
    bool smooth_pop;
};

bool candidate_clears(const ClashGuardCall& call, std::size_t v, bool below, std::size_t index, double start,
                      double c, double mp, double floor, double ceiling) {
    // Written as negated comparisons so that a NaN melody pitch rejects the candidate.
    if (below ? !(c < mp) : !(c > mp)) return false;
    if (c < floor || c > ceiling) return false;
    if (call.scale && !contains_value(*call.scale, pitch_class(c))) return false;
    const double to_melody = std::fabs(c - mp);
    if (interval_remainder_in(to_melody, {1.0, 11.0})) return false;
    // Stricter than the clash test, which looks at whole tones within 5 semitones: a candidate 14
    // away is refused too.
    if (call.smooth_pop && interval_remainder_in(to_melody, {2.0, 10.0})) return false;
    for (std::size_t k = 0; k < call.voices.size(); ++k) {
        if (k == v || call.voices[k].notes.empty()) continue;
        const double p = melody_pitch_at(call.voices[k].notes, index, start);
        const double d = std::fabs(c - p);
        if (c == p || interval_remainder_in(d, {1.0, 11.0})) return false;
        const bool same_side = voice_is_below(call.bounds, static_cast<double>(k)) == below;
        // Keeps close intervals out of the low register within one side: 55 against 57 is refused,
        // 60 against 62 is not.
        if (d <= 2.0 && (c < p ? c : p) <= 57.0 && same_side) return false;
    }
    return true;
}

}  // namespace

void output_adapter_melody_clash_guard(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    (void)count;
    if (!serves(context.style) || !context.melody || context.melody->empty() || context.side_kind == Side::None ||
        !context.bounds)
        return;
    const std::vector<Note>& melody = *context.melody;
    // `voices` is a reference to the list being edited, so candidate checks see moves made so far.
    const ClashGuardCall call{voices, *context.bounds, context.scale, context.style == StyleId::SmoothPopChords};
    for (std::size_t v = 0; v < voices.size(); ++v) {
        if (voices[v].notes.empty()) continue;
        const bool below = voice_is_below(call.bounds, static_cast<double>(v));
        const double floor = lowest_or_common_floor(context, v, context.params_as<MelodyClashGuardParams>().common_floor);
        const double ceiling = below ? call.bounds.below_ceiling : call.bounds.above_ceiling;
        for (std::size_t i = 0; i < voices[v].notes.size(); ++i) {
            Note& n = voices[v].notes[i];
            const double mp = melody_pitch_at(melody, i, n.start);
            const double d = std::fabs(n.pitch - mp);
            const bool clash = interval_remainder_in(d, {1.0, 11.0}) ||
                               (call.smooth_pop && d <= 5.0 && interval_remainder_in(d, {2.0, 10.0}));
            if (!clash) continue;
            // For a lower voice on 59 under melody 60, 58 is tried first. Smooth pop refuses it as
            // a whole tone, then 60 for not being below, and can settle on 57.
            const auto step = first_passing_step(n.pitch, [&](double c) {
                return candidate_clears(call, v, below, i, n.start, c, mp, floor, ceiling);
            });
            // With no passing pitch within 7 semitones the note keeps its clash.
            if (step) n.pitch = *step;
        }
    }
}

}  // namespace cantor::engine
