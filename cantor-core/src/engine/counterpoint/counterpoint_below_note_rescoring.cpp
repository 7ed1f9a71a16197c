/*
 * Goes over a finished one-voice line below the melody and replaces single pitches where another
 * scale tone scores clearly better. The pass runs left to right and edits the notes in place, so
 * each choice builds on the pitches already settled before it. Only pitches change; the rhythm and
 * the number of notes stay as they came. The scorer is a plain function of its inputs, which the
 * pass gathers afresh for each note.
 */
#include "engine/counterpoint/counterpoint_below_note_rescoring.hpp"

#include <cmath>
#include <limits>

#include "engine/chain/adapter_label_chords.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/counterpoint/counterpoint_melody_queries.hpp"

namespace cantor::engine {

double counterpoint_below_candidate_score(const CounterpointBelowScoring& in, double x) {
    const double m = in.melody_pitch;
    // The interval is read upward from the candidate to the melody: 57 under 60 gives 3 and scores
    // 100.
    const double b = pitch_class(m - x);
    double score = 0.0;
    if (b == 3.0 || b == 9.0) score = 100.0;
    else if (b == 4.0 || b == 8.0) score = 95.0;
    else if (b == 5.0) score = 70.0;
    else if (b == 7.0) score = 65.0;
    else if (b == 0.0) score = 20.0;
    else if (b == 2.0 || b == 10.0) score = -30.0;
    else if (b == 6.0) score = -70.0;
    else if (b == 1.0 || b == 11.0) score = -60.0;
    // Enough to lift a chord tone at 95 over a non-chord tone at 100, but not to make a fourth or
    // fifth beat a third or sixth.
    if (contains_value(in.chord_pitch_classes, pitch_class(x))) score += 6.0;
    if (in.previous_pitch && in.previous_melody_pitch) {
        const double e = *in.previous_pitch, f = *in.previous_melody_pitch;
        // With the melody going 60 to 62, a counter step 55 to 53 earns 15, a held 55 earns 12, 55
        // to 56 loses 8 and 55 to 57, the same step, loses 20.
        const double a = m - f, d = x - e;
        if (a == 0.0) score += 0.0;
        else if (d == 0.0) score += 12.0;
        else if ((a > 0.0) != (d > 0.0)) score += 15.0;
        else if (std::fabs(d) == std::fabs(a)) score -= 20.0;
        else score -= 8.0;
        const bool same_direction = (a > 0.0 && d > 0.0) || (a < 0.0 && d < 0.0);
        const double previous_interval = pitch_class(f - e);
        // Comes on top of the motion penalty: 60 to 62 under 67 to 69 scores 65 - 20 - 25 = 20.
        if (same_direction && (previous_interval == 7.0 || previous_interval == 0.0) && (b == 7.0 || b == 0.0))
            score -= 25.0;
    }
    int k = 0;
    for (double p : in.recent_pitches) {
        if (p == x) ++k;
    }
    // One earlier use among the recent pitches is free; two cost 8 and three cost 16.
    if (k >= 2) score -= 8.0 * (k - 1);
    return score;
}

void counterpoint_below_note_rescoring(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    if (!context.melody || context.melody->empty() || !context.scale || context.scale->empty()) return;
    if (context.style != StyleId::Counterpoint || context.side_kind != Side::Below) return;
    if (count != 1 || voices.empty() || voices[0].notes.empty()) return;
    const std::vector<Note>& melody = *context.melody;
    const std::vector<double> allowed = distinct_pitch_classes(*context.scale);
    const double tonic = context.tonic.value_or(0.0);
    const double lower = context.lower.value_or(context.bounds ? context.bounds->bass_floor : 28.0);
    const double upper = context.upper.value_or(context.bounds ? context.bounds->below_ceiling : 84.0);
    // Gives the reference below an object to bind to when the context has no labels.
    static const std::vector<SlotLabel> kNoLabels;
    const std::vector<SlotLabel>& labels = context.labels ? *context.labels : kNoLabels;
    const LabelChordIndex chords(labels, tonic);
    std::vector<Note>& notes = voices[0].notes;

    for (std::size_t q = 0; q < notes.size(); ++q) {
        const double start = notes[q].start;
        const double m = melody_note_for(melody, q, start)->pitch;
        const auto chord = chords.at(start);
        const double v = notes[q].pitch;
        // The previous pitch may already have been replaced, while the next one is still as it
        // came in and is tested against this choice on its own turn.
        const std::optional<double> previous = q > 0 ? std::optional<double>(notes[q - 1].pitch) : std::nullopt;
        const bool has_next = q + 1 < notes.size();
        const double next = has_next ? notes[q + 1].pitch : 0.0;
        const double floor = counter_line_floor_below(m, lower);
        const double ceiling = upper;
        if (floor > ceiling) continue;
        auto fits = [&](double x) {
            if (!(x < m) || !contains_value(allowed, pitch_class(x))) return false;
            if (previous && std::fabs(x - *previous) > 7.0) return false;
            if (has_next && std::fabs(x - next) > 7.0) return false;
            return true;
        };
        std::vector<double> candidates;
        for (double x = floor; x <= ceiling && candidates.size() < 256; x += 1.0) {
            if (fits(x)) candidates.push_back(x);
        }
        // Without a fitting scale tone the note keeps its pitch, even one that breaks the limits.
        if (candidates.empty()) continue;
        CounterpointBelowScoring inputs;
        inputs.melody_pitch = m;
        if (chord) inputs.chord_pitch_classes = chord->tones;
        inputs.previous_pitch = previous;
        if (q > 0) inputs.previous_melody_pitch = melody_note_for(melody, q - 1, notes[q - 1].start)->pitch;
        for (std::size_t i = q >= 8 ? q - 8 : 0; i < q; ++i) inputs.recent_pitches.push_back(notes[i].pitch);
        // A current pitch that breaks the range, scale or leap limits starts at minus infinity, so
        // the first candidate replaces it.
        double best_score = (floor <= v && v <= ceiling && fits(v)) ? counterpoint_below_candidate_score(inputs, v)
                                                                    : -std::numeric_limits<double>::infinity();
        double best = v;
        for (double x : candidates) {
            if (x == v) continue;
            const double s = counterpoint_below_candidate_score(inputs, x);
            // A gain of exactly 3, such as contrary over oblique motion, is not enough. The bar
            // rises with each replacement, and since candidates ascend, near ties stay with the
            // current pitch or the lower candidate.
            if (s > best_score + 3.0) {
                best = x;
                best_score = s;
            }
        }
        if (best != v) notes[q].pitch = best;
    }
}

}  // namespace cantor::engine
