/*
 * Walks a single lower voice from its second note on, looking for notes that repeat an earlier
 * pairing of melody pitch and answer. For such a note it gathers candidate pitches, prefers those
 * without a reuse finding from the policy, and takes the cheapest if it beats the present pitch by
 * a clear margin. Changes are made in place and in order, so later notes are compared with, and
 * measured from, pitches that may already have moved.
 */
#include "engine/counterpoint/output_adapter_counterpoint_1v_below_answer_reuse_cleanup.hpp"

#include <cmath>
#include <limits>
#include <string_view>

#include "engine/theory/chord_label_tests.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/counterpoint/counterpoint_melody_queries.hpp"
#include "engine/skeleton/vertical_sonority_microscope.hpp"
#include "engine/theory/voice_queries.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/chord_at_time.hpp"

namespace cantor::engine {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The chord of the known numeral sounding at t.
AnswerReuseChord chord_at(const std::vector<SlotLabel>& labels, double t, double tonic) {
    AnswerReuseChord chord;
    const SlotLabel* taken = slot_at(labels, t, ChordAtTime::LatestStarted, [](const SlotLabel& l) { return l.position; },
                                     has_known_numeral<SlotLabel>);
    if (!taken) return chord;
    const std::string_view quality = *roman_numeral_triad_quality(taken->label);
    const double root = pitch_class(*roman_numeral_root_offset(taken->label) + tonic);
    // Any quality other than minor or diminished gets a major third. A minor chord with root
    // offset 2 under tonic 7 has root 9 and tones 9, 0 and 4.
    const double third = quality == "diminished" || quality == "minor" ? 3.0 : 4.0;
    const double fifth = quality == "diminished" ? 6.0 : 7.0;
    chord.root = root;
    chord.tones = {root, pitch_class(root + third), pitch_class(root + fifth)};
    chord.quality = std::string(quality);
    return chord;
}


// Candidates are not checked for range or scale here; the cost rules those out later. Duplicates
// are dropped, and the order matters because near-equal costs go to the earlier candidate.
std::vector<double> answer_candidates(const AnswerReuseNote& note) {
    const double v = note.current;
    const double m = note.melody;
    std::vector<double> out;
    auto add = [&](double x) {
        if (!contains_value(out, x)) out.push_back(x);
    };
    add(v);
    for (double step : {-12.0, -10.0, -9.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 9.0,
                        10.0, 12.0})
        add(v + step);
    // Places the answer at set distances under the melody: for a melody of 72 these run from 68
    // down to 55.
    for (double below : {4.0, 5.0, 7.0, 8.0, 9.0, 10.0, 12.0, 14.0, 17.0}) add(m - below);
    for (double base : {v, m - 12.0, m - 7.0}) {
        const double o = std::floor(base / 12.0);
        for (double tone : note.chord.tones) {
            // Spreads each chord tone over five octaves around the base: base 60 and tone 4 give
            // 40, 52, 64, 76 and 88.
            for (double k = -2.0; k <= 2.0; k += 1.0) add((o + k) * 12.0 + tone);
        }
    }
    return out;
}

}  // namespace

std::optional<bool> scale_is_minor(std::optional<double> tonic, const std::vector<double>& scale_classes) {
    if (!tonic) return std::nullopt;
    return contains_value(scale_classes, pitch_class(*tonic + 3.0)) &&
           !contains_value(scale_classes, pitch_class(*tonic + 4.0));
}

CounterpointPolicyResult evaluate_answer_candidate(const AnswerReuseNote& note, double x) {
    SonorityReadingInput input;
    input.plannedRoot = note.chord.root;
    // With one added voice, the candidate is the whole harmony under the melody.
    input.harmonyPitches = {x};
    input.scalePitchClasses = note.scale;
    // Without a chord the field keeps its default instead of receiving an empty list.
    if (!note.chord.tones.empty()) input.plannedPitchClasses = note.chord.tones;
    input.plannedQuality = note.chord.quality;
    input.melodyPitch = note.melody;
    input.carriedFlag = note.minor_key;
    return evaluate_counterpoint_policy(read_vertical_sonority(input),
                                        CounterpointPolicyContext{StyleId::Counterpoint, Side::Below, 1.0, note.strict});
}

bool has_no_reuse_finding(const CounterpointPolicyResult& result) {
    for (const CounterpointPolicyFinding& f : result.findings) {
        if (f.code == "minor_restatement_below" || f.code == "weak_chord_identity_below") return false;
    }
    return true;
}

std::vector<double> clean_answer_candidates(const AnswerReuseNote& note, const std::vector<double>& candidates) {
    std::vector<double> out;
    for (double x : candidates) {
        if (has_no_reuse_finding(evaluate_answer_candidate(note, x))) out.push_back(x);
    }
    return out;
}

double answer_reuse_cost(const AnswerReuseNote& note, double x) {
    const double m = note.melody;
    // The limits themselves are allowed: a leap of exactly 7, the floor and the upper bound all
    // pass, while a pitch equal to the melody does not.
    if (std::fabs(x - note.previous) > 7.0 || x >= m || x < note.floor || x > note.upper_bound ||
        !contains_value(note.scale_classes, pitch_class(x)))
        return kInfinity;
    const double d = m - x;
    const double k = std::fmod(d, 12.0);
    // Distance from the melody to the present answer, compared below with the candidate's distance
    // d.
    const double r = m - note.current;

    // A mild pull towards the present pitch, small beside the other terms: moving 5 semitones adds
    // 3.5.
    double cost = 0.7 * std::fabs(x - note.current);
    if (!note.chord.tones.empty()) cost += contains_value(note.chord.tones, pitch_class(x)) ? -12.0 : 10.0;
    // Crowding the melody is costly and a distance of 11 to 18 is rewarded. A distance of 10, or
    // one above 18, is neutral.
    if (d <= 4.0) cost += 120.0;
    else if (d <= 6.0) cost += 70.0;
    else if (d <= 9.0) cost += 28.0;
    else if (d >= 11.0 && d <= 18.0) cost -= 18.0;
    // About the interval of the reused answer is hardly a new answer.
    if (std::fabs(r - d) <= 1.0) cost += 42.0;
    // Dissonance is charged only close to the melody: a distance of 6 pays 280 on top of its 70
    // for spacing, while 13 also reduces to 1 but pays nothing here.
    if (d <= 8.0 && one_of(k, {1.0, 6.0, 11.0})) cost += 280.0;
    else if (d <= 6.0 && one_of(k, {2.0, 10.0, 11.0})) cost += 90.0;
    if (x == note.previous) cost += 32.0;
    if (note.next) {
        const double u = std::fabs(x - *note.next);
        // A wide leap to the next note is charged, not forbidden, since that note may itself be
        // moved later in the pass. The charges add up: a leap of 9 costs 228 and one of 12 costs
        // 340.
        if (u > 7.0) cost += 200.0;
        if (u >= 12.0) cost += 140.0;
        else if (u >= 8.0) cost += 28.0;
        if (x == *note.next) cost += 24.0;
    }
    // The pass fills this list with copies of the present pitch, so there only that pitch pays,
    // 120 for each earlier use. This is what makes staying expensive.
    for (double p : note.match_pitches) {
        if (p == x) cost += 120.0;
    }
    // The policy's score is higher for better answers.
    cost -= 6.0 * evaluate_answer_candidate(note, x).score;
    return cost;
}

void counterpoint_1v_below_answer_reuse_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                const AdapterContext& context) {
    if (!context.melody || context.melody->empty() || !context.scale || context.scale->empty() ||
        context.style != StyleId::Counterpoint || context.side_kind != Side::Below ||
        count != 1)
        return;
    if (voices.empty()) invariant_failed("answer reuse clean-up: no voice for the count");

    const std::vector<Note>& melody = *context.melody;
    static const std::vector<SlotLabel> kNoLabels;
    const std::vector<SlotLabel>& labels = context.labels ? *context.labels : kNoLabels;
    const std::vector<double> scale_classes = distinct_pitch_classes(*context.scale);
    const std::optional<bool> minor_key = scale_is_minor(context.tonic, scale_classes);
    const double tonic = context.tonic.value_or(0.0);
    const double lower = context.lower.value_or(AdapterBounds{}.bass_floor);
    const double upper = context.upper.value_or(AdapterBounds{}.below_ceiling);
    std::vector<Note>& notes = voices[0].notes;
    // Starts never change, so each note's melody pitch is read once.
    std::vector<double> melody_at(notes.size());
    for (std::size_t j = 0; j < notes.size(); ++j) melody_at[j] = melody_pitch_at(melody, j, notes[j].start);

    // Starts at the second note because the cost needs a previous pitch.
    for (std::size_t K = 1; K < notes.size(); ++K) {
        const double t = notes[K].start;
        const double v = notes[K].pitch;
        const double m = melody_at[K];
        AnswerReuseNote note;
        for (std::size_t l = 0; l < K; ++l) {
            // Compares current pitches, so an earlier answer that this pass has already changed no
            // longer counts as a match.
            if (notes[l].pitch == v && melody_at[l] == m)
                note.match_pitches.push_back(notes[l].pitch);
        }
        // One earlier use is tolerated when the voice lies more than 10 below the melody: 60 under
        // 72 stays after one match but is reconsidered after two, while 64 under 72 is
        // reconsidered after one.
        if (note.match_pitches.empty() || (note.match_pitches.size() == 1 && m - v > 10.0)) continue;

        note.melody = m;
        note.current = v;
        note.previous = notes[K - 1].pitch;
        if (K + 1 < notes.size()) note.next = notes[K + 1].pitch;
        note.floor = counter_line_floor_below(m, lower);
        note.upper_bound = upper;
        note.chord = chord_at(labels, t, tonic);
        const double beat = std::fmod(t, 4.0);
        note.strict = beat == 0.0 || beat == 2.0;
        note.scale = *context.scale;
        note.scale_classes = scale_classes;
        note.minor_key = minor_key;

        const std::vector<double> candidates = answer_candidates(note);
        std::vector<double> kept = clean_answer_candidates(note, candidates);
        // If the policy objects to every candidate, the full list is used and the cost alone
        // decides.
        if (kept.empty()) kept = candidates;

        // This is infinite when the present pitch breaks a hard limit; any candidate of finite
        // cost then clears the margin below.
        const double own = answer_reuse_cost(note, v);
        double best = v;
        double best_cost = own;
        for (double x : kept) {
            if (x == v) continue;
            const double c = answer_reuse_cost(note, x);
            // The small tolerance stops rounding noise from replacing an earlier candidate of
            // equal cost.
            if (c + 0.000001 < best_cost) {
                best = x;
                best_cost = c;
            }
        }
        // A change needs a gain of at least 20: from 150, a best cost of 135 leaves the note
        // alone, while 130 moves it.
        if (best != v && std::isfinite(best_cost) && own - best_cost >= 20.0) notes[K].pitch = best;
    }
}

}  // namespace cantor::engine
