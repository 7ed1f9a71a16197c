// One voice above the melody: the cheapest path through each note's candidates replaces the line
// when it is clearly better, then exact-octave leaps left over high melody notes are repaired.
#include "engine/adapters/basic_triads/output_adapter_basic_triads_1v_above_transition_cleanup.hpp"

#include <cmath>
#include <optional>
#include <string>

#include "engine/adapters/basic_triads/one_voice_above_transition.hpp"
#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine {

namespace {

using namespace one_voice_above_transition;

// Cost differences up to this size count as equal, so rounding cannot change a note.
constexpr double kTie = 0.000001;
// Both octave repairs leave notes under a lower melody alone.
constexpr double kHighMelody = 88.0;

// A snapshot taken before anything is written. The path search charges movement from
// initial_pitch, and the first repair reuses the chord and melody after the line has changed.
struct TransitionSlot {
    Tones chord_tones;
    double melody_pitch = 0.0;
    double initial_pitch = 0.0;
    bool allow_below = false;
};

// Compound intervals count like simple ones: 15 above passes as a third, 14 fails as a second. The
// negated test also turns away a distance that is not a number.
bool consonant_above(double x, double m) {
    const double d = x - m;
    if (!(d >= 3.0)) return false;
    const double r = std::fmod(d, 12.0);
    return r != 1.0 && r != 2.0 && r != 6.0 && r != 10.0 && r != 11.0;
}

// The voice may cross under the melody where nothing consonant above it is in the scale, or, under
// a melody near the limit, where every consonant pitch above lies an octave or more from the
// voice's previous pitch that already sits an octave from the melody.
bool allow_below_at(const TransitionRules& rules, double m, std::optional<double> previous) {
    bool any = false, near_previous = false;
    const double top = above_search_ceiling(rules);
    // Goes up in semitones from just over the melody. If the melody is already at the top, the
    // loop finds nothing and crossing is allowed.
    for (double x = m + 1.0; x <= top; x += 1.0) {
        if (!(rules.scale_classes ? contains_value(*rules.scale_classes, pitch_class(x)) : true)) continue;
        if (!consonant_above(x, m)) continue;
        any = true;
        if (previous && std::fabs(x - *previous) < 12.0) near_previous = true;
    }
    if (!any) return true;
    // With a limit of 84, a melody of 80 and a previous pitch of 68, the first consonance is 83,
    // which is 15 away, so the voice may go below. The first note has no previous pitch and cannot
    // qualify this way.
    if (previous && m >= rules.limit - 6.0 && std::fabs(*previous - m) >= 12.0) return !near_previous;
    return false;
}

// Counts neighbouring pairs exactly 12 apart, in either direction; wider leaps do not count.
std::size_t octave_leaps(const std::vector<double>& line) {
    std::size_t n = 0;
    for (std::size_t k = 1; k < line.size(); ++k) n += std::fabs(line[k] - line[k - 1]) == 12.0 ? 1 : 0;
    return n;
}

struct Choice {
    double pitch;
    double total;
    int leaps;
};

// Gives 0, 1 or 2; a missing neighbour adds nothing.
int leaps_around(double y, const std::optional<double>& prev, const std::optional<double>& next) {
    return (prev && std::fabs(y - *prev) == 12.0 ? 1 : 0) + (next && std::fabs(*next - y) == 12.0 ? 1 : 0);
}

// Prices one note in place: its own cost plus the steps to the neighbours that exist. Both steps
// use m on either side, so the neighbours' own melody notes play no part, and crossing below is
// not allowed for here.
double total_around(const TransitionRules& rules, double y, double reference, double m, const Tones& tones,
                    const std::optional<double>& prev, const std::optional<double>& next) {
    double total = above_transition_note_cost(rules, y, reference, m, tones, false);
    if (prev) total += above_transition_step_cost(*prev, y, m, m);
    if (next) total += above_transition_step_cost(y, *next, m, m);
    return total;
}

// Walks the candidates that lie within an octave of both neighbours and returns the pitch to write.
template <typename Candidates, typename Admissible>
std::optional<double> octave_repair_choice(const TransitionRules& rules, double current, double m, const Tones& tones,
                                           const std::optional<double>& prev, const std::optional<double>& next,
                                           const Candidates& candidates, Admissible admissible) {
    // The present pitch is priced in the same way as its rivals, with movement charged from it
    // throughout, so the totals can be compared.
    const Choice present{current, total_around(rules, current, current, m, tones, prev, next),
                         leaps_around(current, prev, next)};
    Choice best = present;
    for (double y : candidates) {
        if (!admissible(y)) continue;
        const Choice c{y, total_around(rules, y, current, m, tones, prev, next), leaps_around(y, prev, next)};
        // Leaps come before cost: a pitch with no octave leap and a total of 35 beats one with a
        // single leap and a total of 20. Cost decides only between equal leap counts.
        if (c.leaps < best.leaps || (c.leaps == best.leaps && best.total - c.total > kTie)) best = c;
    }
    if (best.pitch != current && (best.leaps < present.leaps || present.total - best.total > kTie)) return best.pitch;
    return std::nullopt;
}

}  // namespace

void output_adapter_basic_triads_1v_above_transition_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                             const AdapterContext& context) {
    if (context.style != StyleId::BasicTriads || context.side_kind != Side::Above) return;
    if (count != 1 || voices.empty()) return;
    if (!context.melody || context.melody->empty()) return;
    std::vector<Note>& notes = voices[0].notes;
    const std::size_t n = notes.size();
    // With a single note there is no step to improve.
    if (n < 2) return;

    const std::vector<Note>& melody = *context.melody;
    TransitionRules rules;
    const auto& params = context.params_as<BasicTriads1vAboveTransitionParams>();
    rules.inner_floor = params.inner_floor;
    rules.upper_reference = params.upper_reference;
    // Missing bounds do not stop the pass; the default above ceiling stands in.
    rules.limit = context.bounds ? ceiling_for_side(*context.bounds, Side::Above) : AdapterBounds{}.above_ceiling;
    if (context.scale && !context.scale->empty()) rules.scale_classes = distinct_pitch_classes(*context.scale);
    const double tonic = context.tonic.value_or(0.0);
    // Returns no chord when there are no slots, and otherwise looks the chord up by time.
    const auto tones_at = [&](double t) -> Tones {
        if (!context.tones || context.tones->empty()) return std::nullopt;
        return numeral_or_tones_chord_at(*context.tones, t, tonic);
    };

    std::vector<TransitionSlot> slots;
    std::vector<std::vector<double>> candidates;
    std::vector<double> initial;
    // Nothing is written in this loop, so the previous pitch is that of the incoming line for
    // every note.
    for (std::size_t k = 0; k < n; ++k) {
        const double t = notes[k].start;
        const double m = melody_note_for(melody, k, t)->pitch;
        const double p = notes[k].pitch;
        const std::optional<double> previous = k > 0 ? std::optional<double>(notes[k - 1].pitch) : std::nullopt;
        TransitionSlot slot{tones_at(t), m, p, allow_below_at(rules, m, previous)};
        // The present pitch goes in first, so no list is empty and the path can leave a note as it
        // is.
        std::vector<double> list{p};
        for (double x : above_transition_candidates(rules, p, m, slot.chord_tones, slot.allow_below, previous))
            push_unique_value(list, x);
        candidates.push_back(std::move(list));
        slots.push_back(std::move(slot));
        initial.push_back(p);
    }

    // One callback prices a pitch at note k, the other the step between two notes, each reading
    // the melody from the slots by index. Movement is charged from the incoming pitch, not from
    // the one chosen before.
    const SequenceOptimum best = optimize_sequence(
        candidates, initial,
        [&](double x, std::size_t k) {
            const TransitionSlot& s = slots[k];
            return above_transition_note_cost(rules, x, s.initial_pitch, s.melody_pitch, s.chord_tones, s.allow_below);
        },
        [&](double x, double y, std::size_t a, std::size_t b) {
            return above_transition_step_cost(x, y, slots[a].melody_pitch, slots[b].melody_pitch);
        });
    // Without a path the line stays as it is, but the octave repairs below still run.
    if (best.path) {
        const std::vector<double>& path = *best.path;
        const double gain = best.current_cost - best.best_cost;
        // A gain of 14 is enough by itself; from 8 the path must also have fewer octave leaps. A
        // gain of 9 that takes the leaps from 2 to 1 is accepted, the same gain with equal leaps
        // is not.
        if (gain >= 14.0 || (gain >= 8.0 && octave_leaps(path) < octave_leaps(initial))) {
            // The path is taken whole, since its cost depends on the steps between its own
            // pitches.
            for (std::size_t k = 0; k < n; ++k) notes[k].pitch = path[k];
        }
    }

    // Exact octaves next to a high melody note.
    for (std::size_t i = 0; i < n; ++i) {
        const double m = slots[i].melody_pitch;
        if (!(m >= kHighMelody)) continue;
        // Read from the line as it now stands, including the path and repairs to earlier notes.
        const double v = notes[i].pitch;
        const std::optional<double> prev = i > 0 ? std::optional<double>(notes[i - 1].pitch) : std::nullopt;
        const std::optional<double> next = i + 1 < n ? std::optional<double>(notes[i + 1].pitch) : std::nullopt;
        if (leaps_around(v, prev, next) == 0) continue;
        const Tones& tones = slots[i].chord_tones;
        // The pool is drawn afresh around the present pitch, with crossing below switched off even
        // if the path search allowed it at this note.
        const std::vector<double> list = above_transition_candidates(rules, v, m, tones, false, prev);
        const auto choice = octave_repair_choice(rules, v, m, tones, prev, next, list, [&](double y) {
            // Staying under an octave from both neighbours means an admitted pitch has no octave
            // leap, so the first one admitted displaces the present pitch and cost then chooses
            // among the rest.
            return y > m && y != v && (!prev || std::fabs(y - *prev) < 12.0) && (!next || std::fabs(*next - y) < 12.0);
        });
        if (choice) notes[i].pitch = *choice;
    }

    // Octaves on both sides of a note over a high melody.
    for (std::size_t l = 1; l + 1 < n; ++l) {
        // Read again because the loop above may have changed these notes.
        const double cur = notes[l].pitch, prev = notes[l - 1].pitch, next = notes[l + 1].pitch;
        const double s = melody_note_for(melody, l, notes[l].start)->pitch;
        if (!(s >= kHighMelody && cur > s && std::fabs(cur - prev) == 12.0 && std::fabs(next - cur) == 12.0)) continue;
        const Tones tones = tones_at(notes[l].start);
        // Small moves from the present pitch, then consonant distances over the melody. This list
        // has not been filtered, so the test below checks the ceiling and the scale itself.
        const double list[] = {cur - 1, cur - 2, cur - 3, cur + 1, s + 3, s + 4, s + 5, s + 7, s + 8, s + 9};
        const double top = above_search_ceiling(rules);
        const auto choice = octave_repair_choice(rules, cur, s, tones, prev, next, list, [&](double y) {
            return y > s && y <= top &&
                   (!rules.scale_classes || contains_value(*rules.scale_classes, pitch_class(y))) &&
                   std::fabs(y - prev) < 12.0 && std::fabs(next - y) < 12.0;
        });
        if (choice) notes[l].pitch = *choice;
    }
}

}  // namespace cantor::engine
