/*
 * Works through the slots the two voices share, left to right, and tests each upper note for a
 * fault before pricing any alternative. A triggered slot then gets its chord, its neighbours and
 * the motion its current pitch makes, because candidates are charged relative to that motion. The
 * cheapest candidate replaces the note only by a clear margin. Two maps accompany the pass and
 * must stay in step with the notes: pitch counts are corrected at each change, and slots are filed
 * by answer and melody pitch once settled.
 */
#include "engine/counterpoint/output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <string_view>

#include "engine/theory/adapter_pitch_class_functions.hpp"
#include "engine/chain/adapter_register_raises.hpp"
#include "engine/theory/chord_label_tests.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/voice_queries.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/chord_at_time.hpp"

namespace cantor::engine {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A NaN difference gives 0, which the motion counts treat as no movement.
double sign(double d) { return d > 0.0 ? 1.0 : d < 0.0 ? -1.0 : 0.0; }


// The triad of the known numeral sounding at t.
std::optional<UpperAnswerChord> slot_chord(const std::vector<SlotLabel>& labels, const LabelChordIndex& numerals,
                                           double t, double tonic) {
    // The index is applied to labels, so numerals must have been built from that same list. The
    // numeral look-ups below are dereferenced unchecked and rely on the index pointing at a known
    // numeral.
    const std::optional<std::size_t> index = numerals.source_at(t);
    if (!index) return std::nullopt;
    const std::string& label = labels[*index].label;
    const std::string_view quality = *roman_numeral_triad_quality(label);
    const double root = pitch_class(*roman_numeral_root_offset(label) + tonic);
    const bool flat_third = quality == "minor" || quality == "diminished";
    return UpperAnswerChord{root, pitch_class(root + (flat_third ? 3.0 : 4.0)),
                            pitch_class(root + (quality == "diminished" ? 6.0 : 7.0))};
}

}  // namespace

double voice_pair_similar_motion(const UpperAnswerSlot& s, double x) {
    double n = 0.0;
    if (s.previous_upper && s.previous_lower) {
        // With the upper voice going from 67 to x = 69 while the lower goes from 60 to 62, both
        // rise and the neighbour counts. At x = 67 the upper voice holds and nothing is counted.
        const double up = sign(x - *s.previous_upper);
        if (up != 0.0 && up == sign(s.lower - *s.previous_lower)) n += 1.0;
    }
    if (s.next_upper && s.next_lower) {
        const double up = sign(*s.next_upper - x);
        if (up != 0.0 && up == sign(*s.next_lower - s.lower)) n += 1.0;
    }
    return n;
}

// This is the pair test with the melody as a further condition, so a neighbour counted here is
// also counted by voice_pair_similar_motion, and the cost weighs it in both terms.
double texture_similar_motion(const UpperAnswerSlot& s, double x) {
    double n = 0.0;
    if (s.previous_upper && s.previous_lower && s.previous_melody) {
        const double up = sign(x - *s.previous_upper);
        if (up != 0.0 && up == sign(s.lower - *s.previous_lower) && up == sign(s.melody - *s.previous_melody)) n += 1.0;
    }
    if (s.next_upper && s.next_lower && s.next_melody) {
        const double up = sign(*s.next_upper - x);
        if (up != 0.0 && up == sign(*s.next_lower - s.lower) && up == sign(*s.next_melody - s.melody)) n += 1.0;
    }
    return n;
}

double upper_pitch_count_elsewhere(const UpperAnswerSlot& s, double x) {
    double n = 0.0;
    if (!s.upper_notes) return n;
    if (s.upper_counts) {
        // A NaN pitch equals nothing, so it is never counted.
        if (std::isnan(x)) return n;
        if (const auto it = s.upper_counts->find(x); it != s.upper_counts->end()) n = it->second;
        // The map covers the whole voice, so the slot's own note is taken off again. This is right
        // only while the map matches the notes exactly.
        if (s.index < s.upper_notes->size() && (*s.upper_notes)[s.index].pitch == x) n -= 1.0;
        return n;
    }
    for (std::size_t k = 0; k < s.upper_notes->size(); ++k) {
        if (k != s.index && (*s.upper_notes)[k].pitch == x) n += 1.0;
    }
    return n;
}

double answer_variation_cost(const UpperAnswerSlot& s, double x) {
    const double m = s.melody;
    const double l = s.lower;
    const double u = s.upper;
    // Most candidates are out of reach or off the scale: those are refused before anything else is read.
    if (s.previous_upper && std::fabs(x - *s.previous_upper) > 7.0) return kInfinity;
    // The previous neighbour is already settled, while the next still has its incoming pitch. The
    // current pitch faces the same refusals, so its own cost can be infinite.
    if (s.next_upper && std::fabs(x - *s.next_upper) > 7.0) return kInfinity;
    if (x <= m || x <= l || x < s.floor || x > s.ceiling) return kInfinity;
    const double c = pitch_class(x);
    if (!s.scale_classes || !contains_value(*s.scale_classes, c)) return kInfinity;
    const double g = pitch_class(l);
    const double d = x - m;
    const double y = x - l;
    // The refusals above leave d and y greater than 0, so fmod needs no absolute value here.
    const double e = std::fmod(d, 12.0);
    const double f = std::fmod(y, 12.0);

    const bool has_chord = s.chord.has_value();
    // The zeros are only placeholders: each flag below tests has_chord first, so they are not
    // mistaken for pitch class 0.
    const double root = has_chord ? s.chord->root : 0.0;
    const double third = has_chord ? s.chord->third : 0.0;
    const double fifth = has_chord ? s.chord->fifth : 0.0;
    const bool is_root = has_chord && c == root;
    const bool is_third = has_chord && c == third;
    const bool is_fifth = has_chord && c == fifth;
    const bool root_low = has_chord && g == root;
    const bool third_low = has_chord && g == third;
    const bool fifth_low = has_chord && g == fifth;
    const bool harsh = has_chord && is_clashing_pitch_pair(third, {root, third, fifth}, m, x);

    double q = 0.8 * std::fabs(x - u);
    // A chord tone ends up 24 cheaper than a pitch outside the triad, as much as the margin a move
    // has to reach.
    if (has_chord) q += (is_root || is_third || is_fifth) ? -10.0 : 14.0;
    if (harsh) {
        q += 520.0;
        if (is_root || is_fifth) q += 160.0;
    }
    // What the lower voice lacks decides what is rewarded above it. Over a root, the third earns
    // 42 off, while another root collects 34 and 48 here and 18 further down, 100 in all.
    if (has_chord && !third_low) {
        if (is_third) q -= 42.0;
        else if (is_root) q += 34.0;
        if (c == g) q += 48.0;
    }
    if (has_chord && !fifth_low) {
        // The larger reward applies when the lower voice has the root or third, so that the fifth
        // adds a different chord tone; over a pitch outside the triad it is 12.
        if (is_fifth) q -= (root_low || third_low) ? 28.0 : 12.0;
        else if (is_root && third_low) q += 26.0;
    }
    if (has_chord && fifth_low && !third_low && is_root) q += 18.0;
    if (has_chord && root_low && !fifth_low && is_root) q += 18.0;

    // A fifth above the lower voice and a major sixth above the melody is the answer aimed at.
    q += 3.0 * std::fabs(y - 7.0) + 4.0 * std::fabs(d - 9.0);
    if (d < 4.0) q += 220.0;
    if (y < 3.0) q += 280.0;

    // For whole semitones, d = 6 costs 360 here, d = 2 costs 120, d = 11 or 13 costs 520, or 960
    // when harsh, and d = 14 costs 180.
    if (d <= 8.0 && one_of(e, {1.0, 6.0, 11.0})) {
        q += 360.0;
    } else {
        if (d <= 6.0 && one_of(e, {2.0, 10.0, 11.0})) q += 120.0;
        if (d >= 9.0 && one_of(e, {1.0, 11.0})) q += harsh ? 960.0 : 520.0;
        if (d >= 12.0 && one_of(e, {2.0, 10.0})) q += 180.0;
    }
    // An octave above the melody folds to 0 and passes the interval tests above uncharged, so
    // doubling needs this charge of its own.
    if (c == pitch_class(m)) q += 1200.0;

    // Similar to the melody test, except that a tritone is still charged beyond the octave: y = 6
    // costs 320 and y = 18 costs 220.
    if (y <= 8.0 && one_of(f, {1.0, 6.0, 11.0})) {
        q += 320.0;
    } else {
        if (y <= 6.0 && one_of(f, {2.0, 10.0, 11.0})) q += 120.0;
        if (y >= 8.0 && one_of(f, {1.0, 6.0, 11.0})) q += 220.0;
    }
    // Doubling the lower voice costs 212 at one octave and 356 at two.
    if (y >= 12.0 && c == g) q += 12.0 * std::max(y - 11.0, 0.0) + 200.0;
    if (d >= 15.0) q += 24.0 * (d - 14.0) + 80.0;

    // Repeating the previous pitch costs 36, or 140 when the lower voice moves by 2 or more
    // beneath it.
    if (s.previous_upper && x == *s.previous_upper) {
        q += 36.0;
        if (s.previous_lower && std::fabs(*s.previous_lower - l) >= 2.0) q += 104.0;
    }
    if (s.next_upper && x == *s.next_upper) {
        q += 28.0;
        if (s.next_lower && std::fabs(*s.next_lower - l) >= 2.0) q += 92.0;
    }
    if (s.upper_notes) {
        // The listed slots hold the current pitch u and are already settled, so the charge falls
        // on keeping u: two earlier repeats cost 312.
        for (std::size_t k : s.repeated_answers) {
            if (k < s.upper_notes->size() && (*s.upper_notes)[k].pitch == x) q += 156.0;
        }
    }
    if (x == u && s.run_length >= 3.0) q += 36.0 * (s.run_length - 3.0) + 180.0;
    const double elsewhere = upper_pitch_count_elsewhere(s, x);
    if (elsewhere > 4.0) q += 38.0 * (elsewhere - 4.0);

    const double v = texture_similar_motion(s, x);
    // One neighbour more than the current pitch has costs 420, one fewer earns 36 off. For the
    // current pitch itself both motion terms are 0.
    if (v > s.reference_texture_motion) q += 420.0 * (v - s.reference_texture_motion);
    else if (v < s.reference_texture_motion) q -= 36.0 * (s.reference_texture_motion - v);
    const double p = voice_pair_similar_motion(s, x);
    if (p > s.reference_pair_motion) q += 180.0 * (p - s.reference_pair_motion);
    else if (p < s.reference_pair_motion) q -= 18.0 * (s.reference_pair_motion - p);
    return q;
}

void counterpoint_2v_above_upper_answer_variation_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                          const AdapterContext& context) {
    if (!context.melody || context.melody->empty() || !context.scale || context.scale->empty() ||
        context.style != StyleId::Counterpoint || context.side_kind != Side::Above ||
        count != 2)
        return;
    // The count is known to be 2 by now, so a missing voice is a broken precondition and is
    // reported instead of skipped.
    if (voices.size() < 2) invariant_failed("two-voice answer clean-up: fewer voices than the count");

    const std::vector<Note>& melody = *context.melody;
    const std::vector<double> scale_classes = pitch_classes(*context.scale);
    const double tonic = context.tonic.value_or(0.0);
    static const std::vector<SlotLabel> kNoLabels;
    const std::vector<SlotLabel>& labels = context.labels ? *context.labels : kNoLabels;
    const LabelChordIndex numerals(labels, tonic);
    const double base = context.bounds ? context.bounds->above_ceiling : AdapterBounds{}.above_ceiling;
    const auto& params = context.params_as<CounterpointUpperAnswerVariationParams>();
    const double floor = params.floor;
    const double cap = params.cap;

    const std::vector<Note>& lower_notes = voices[0].notes;
    std::vector<Note>& upper_notes = voices[1].notes;
    const std::size_t n = std::min(lower_notes.size(), upper_notes.size());
    // Starts never change, so each slot's melody pitch is read once.
    std::vector<double> melody_at(n);
    for (std::size_t j = 0; j < n; ++j) melody_at[j] = melody_pitch_at(melody, j, upper_notes[j].start);

    // Each pitch's count among the upper notes, and the earlier slots by (answer, melody pitch), kept
    // as the pass goes so neither is a walk of the voice per slot. NaN pitches equal nothing.
    std::map<double, double> upper_counts;
    // Includes upper notes beyond the shared slots, which the pass leaves alone, so the map agrees
    // with a walk over the whole voice.
    for (const Note& note : upper_notes) {
        if (!std::isnan(note.pitch)) upper_counts[note.pitch] += 1.0;
    }
    std::map<std::pair<double, double>, std::vector<std::size_t>> answers_by_melody;
    auto remember = [&](std::size_t k) {
        // A NaN key would also break the ordering that std::map depends on.
        if (!std::isnan(upper_notes[k].pitch) && !std::isnan(melody_at[k]))
            answers_by_melody[{upper_notes[k].pitch, melody_at[k]}].push_back(k);
    };

    for (std::size_t i = 0; i < n; ++i) {
        // Filing one slot late records the final pitch and keeps slot i from being found as a
        // repeat of itself.
        if (i > 0) remember(i - 1);  // slot i - 1 is settled
        UpperAnswerSlot s;
        s.upper_notes = &upper_notes;
        s.upper_counts = &upper_counts;
        s.index = i;
        s.scale_classes = &scale_classes;
        s.floor = floor;
        const double m = melody_at[i];
        const double u = upper_notes[i].pitch;
        const double l = lower_notes[i].pitch;
        s.melody = m;
        s.upper = u;
        s.lower = l;
        s.ceiling = above_ceiling_raise_for_melody_register(context.side_kind, 2.0, 1.0, m, base, cap);

        if (!std::isnan(u) && !std::isnan(m)) {
            if (const auto it = answers_by_melody.find({u, m}); it != answers_by_melody.end()) s.repeated_answers = it->second;
        }
        // The run includes the slot itself and reaches both ways, over settled pitches before it
        // and incoming ones after it. The middle of three equal notes gives 3.
        double run = 1.0;
        for (std::size_t k = i; k > 0 && upper_notes[k - 1].pitch == u; --k) run += 1.0;
        for (std::size_t k = i + 1; k < n && upper_notes[k].pitch == u; ++k) run += 1.0;
        s.run_length = run;
        double total = 0.0;
        // Unlike upper_pitch_count_elsewhere, this total includes the slot itself, so a total of 8
        // means seven other notes share the pitch.
        if (!std::isnan(u)) total = upper_counts[u];

        const double d = u - m;
        const double em = std::fmod(std::fabs(d), 12.0);
        const double el = std::fmod(std::fabs(u - l), 12.0);
        const std::size_t repeats = s.repeated_answers.size();
        // The more often the answer has been given, the less else is needed: two earlier repeats
        // suffice, one needs a total over 7, a distance under 10 or a run of 4, and none needs a
        // run over 2 or a total over 7.
        const bool triggered = d >= 15.0 || (u - l >= 12.0 && pitch_class(u) == pitch_class(l)) ||
                               (d >= 12.0 && one_of(em, {2.0, 10.0})) || (d >= 9.0 && one_of(em, {1.0, 11.0})) ||
                               (u > m && pitch_class(u) == pitch_class(m)) ||
                               (u - l >= 8.0 && one_of(el, {1.0, 6.0, 11.0})) || u > s.ceiling || repeats >= 2 ||
                               (repeats == 1 && (total > 7.0 || d < 10.0 || run >= 4.0)) ||
                               (repeats == 0 && (run > 2.0 || total > 7.0));
        if (!triggered) continue;

        s.chord = slot_chord(labels, numerals, upper_notes[i].start, tonic);
        if (i > 0) {
            s.previous_upper = upper_notes[i - 1].pitch;
            s.previous_lower = lower_notes[i - 1].pitch;
            s.previous_melody = melody_at[i - 1];
        }
        if (i + 1 < n) {
            s.next_upper = upper_notes[i + 1].pitch;
            s.next_lower = lower_notes[i + 1].pitch;
            s.next_melody = melody_at[i + 1];
        }
        // Has to follow the neighbour assignments, because without neighbours both counts come out
        // as 0.
        s.reference_texture_motion = texture_similar_motion(s, u);
        s.reference_pair_motion = voice_pair_similar_motion(s, u);

        DistinctValues distinct;
        auto add = [&](double x) { distinct.add(x); };
        // The current pitch goes in first because the search below starts at entry 1 and prices u
        // separately.
        add(u);
        for (double step : {-12.0, -9.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 9.0, 12.0})
            add(u + step);
        for (double above : {7.0, 8.0, 9.0, 10.0, 12.0, 15.0, 16.0}) add(m + above);
        if (s.chord) {
            for (double reference : {u, m + 7.0, m + 12.0}) {
                const double octave = std::floor(reference / 12.0);
                for (double tone : {s.chord->root, s.chord->third, s.chord->fifth}) {
                    // For reference 67 the octave is 5, so tone 0 yields 36, 48, 60, 72 and 84.
                    for (double k = -2.0; k <= 2.0; k += 1.0) add(tone + 12.0 * (octave + k));
                }
            }
        }

        const std::vector<double>& candidates = distinct.values();
        const double own = answer_variation_cost(s, u);
        double best = own;
        double choice = u;
        for (std::size_t k = 1; k < candidates.size(); ++k) {
            const double cost = answer_variation_cost(s, candidates[k]);
            if (cost + 0.000001 < best) {
                best = cost;
                choice = candidates[k];
            }
        }
        // An infinite own cost, as when u lies above the ceiling, lets any finite candidate
        // through; if none is finite, choice is still u and the note stays.
        if (choice != u && std::isfinite(best) && own - best >= 24.0) {
            upper_notes[i].pitch = choice;
            // Later slots read these counts, so they change together with the note. An entry that
            // falls to 0 reads the same as a missing one.
            if (!std::isnan(u)) upper_counts[u] -= 1.0;
            if (!std::isnan(choice)) upper_counts[choice] += 1.0;
        }
    }
}

}  // namespace cantor::engine
