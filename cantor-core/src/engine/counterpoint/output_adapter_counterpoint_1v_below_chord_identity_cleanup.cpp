/*
 * Walks the single line under the melody from first note to last, filling one context record per
 * note that the scoring functions share. A pitch is turned into a sonority reading and a policy
 * result, from which both its acceptability and its cost are drawn. A faulty note gets a pool of
 * pitches, narrowed by range and scale, then by acceptability where possible, and the cheapest may
 * replace it in place. Since changes are written during the walk, a later note sees its
 * predecessor's new pitch but its successor's incoming one.
 */
#include "engine/counterpoint/output_adapter_counterpoint_1v_below_chord_identity_cleanup.hpp"

#include <cmath>
#include <limits>

#include "engine/theory/chord_label_tests.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/counterpoint/counterpoint_melody_queries.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/chord_at_time.hpp"

namespace cantor::engine {

namespace {

bool has_code(const CounterpointPolicyResult& result, std::initializer_list<const char*> codes) {
    for (const auto& f : result.findings) {
        for (const char* code : codes) {
            if (f.code == code) return true;
        }
    }
    return false;
}

// Folds the distance into one octave without direction: 60 against 59 gives 1 and 60 against 49
// gives 11. A semitone clash in any octave can show up as either value, so callers test both.
double mod12_distance(double a, double b) { return std::fmod(std::fabs(a - b), 12.0); }

// The chord of a note: the known label sounding at its start.
const SlotLabel* note_chord_label(const std::vector<SlotLabel>& labels, double start) {
    return slot_at(labels, start, ChordAtTime::LatestStarted, [](const SlotLabel& l) { return l.position; },
                   has_known_numeral<SlotLabel>);
}

}  // namespace

// The candidate is judged as the only harmony pitch under the melody note. Without a known chord
// label the root, label and chord tones stay empty, and the reading has just the melody, scale and
// key flag to go on.
CounterpointPolicyResult chord_identity_candidate_findings(const ChordIdentityNoteContext& note, double candidate) {
    SonorityReadingInput input;
    input.plannedRoot = note.chord_root;
    input.harmonyPitches = {candidate};
    input.scalePitchClasses = note.scale;
    input.plannedPitchClasses = note.chord_tones;
    input.plannedQuality = note.chord_label;
    input.melodyPitch = note.melody_pitch;
    input.carriedFlag = note.minor_key;
    const SonorityReading reading = read_vertical_sonority(input);
    return evaluate_counterpoint_policy(reading, CounterpointPolicyContext{StyleId::Counterpoint, Side::Below, 1.0, note.strong_beat});
}

double chord_identity_candidate_cost(const ChordIdentityNoteContext& note, double x) {
    // A leap of more than 7 from the previous note is ruled out, while the same leap to the next
    // note only costs 200 further down, as that note has yet to have its own turn.
    if (note.previous_pitch && std::fabs(x - *note.previous_pitch) > 7.0) return std::numeric_limits<double>::infinity();
    // A higher policy score makes a pitch cheaper. One point of score is worth 10, slightly more
    // than the 9.9 charged for moving 11 semitones from the current pitch.
    double cost = 0.9 * std::fabs(x - note.current_pitch) - 10.0 * chord_identity_candidate_findings(note, x).score;
    const double dm = mod12_distance(note.melody_pitch, x);
    // This weighs most when no candidate is acceptable and the search falls back to every pitch in
    // range; it also makes a clashing current pitch easy to beat.
    if (dm == 1.0 || dm == 11.0) cost += 5000.0;
    if (note.previous_pitch) {
        const double d = std::fabs(x - *note.previous_pitch);
        cost += d < 12.0 ? 0.6 * d : 18.0 * (d - 11.0) + 180.0;
    }
    if (note.next_pitch) {
        const double e = std::fabs(x - *note.next_pitch);
        if (e > 7.0) cost += 200.0;
        // A move of 7 to the next note costs 2.45, a move of 8 costs 202.8 with the surcharge
        // above, and an octave costs 332.
        cost += e < 12.0 ? 0.35 * e : 12.0 * (e - 11.0) + 120.0;
    }
    return cost;
}

// A yes-or-no gate applied before costs are compared. It refuses the melody's own pitch class in
// any octave, for which the cost function adds no charge of its own.
bool chord_identity_candidate_acceptable(const ChordIdentityNoteContext& note, double x) {
    const CounterpointPolicyResult findings = chord_identity_candidate_findings(note, x);
    if (has_code(findings, {"placement_violation", "minor_restatement_below", "severe_melody_pair_below",
                            "weak_chord_identity_below", "unsupported_dissonance_against_melody"}))
        return false;
    if (pitch_class(x) == pitch_class(note.melody_pitch)) return false;
    const double d = mod12_distance(note.melody_pitch, x);
    return d != 1.0 && d != 11.0;
}

void output_adapter_counterpoint_1v_below_chord_identity_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                                 const AdapterContext& context) {
    if (!context.melody || context.melody->empty() || context.style != StyleId::Counterpoint ||
        context.side_kind != Side::Below || count != 1 || voices.empty())
        return;
    const std::vector<Note>& melody = *context.melody;
    static const std::vector<SlotLabel> kNoLabels;
    const std::vector<SlotLabel>& labels = context.labels ? *context.labels : kNoLabels;
    std::vector<double> generated;
    // Pitches are matched to notes by position, so a shorter generated voice leaves the later
    // notes without a generated pitch.
    if (context.run_input && !context.run_input->voices.empty()) {
        for (const VoicedNote& n : context.run_input->voices.front().notes) generated.push_back(n.pitch);
    }
    const double lower = context.lower.value_or(28.0);
    const double upper = context.upper.value_or(84.0);
    std::optional<std::vector<double>> scale_set;
    if (context.scale && !context.scale->empty()) scale_set = distinct_pitch_classes(*context.scale);
    const std::vector<double> scale_copy = context.scale ? *context.scale : std::vector<double>{};
    // Stays empty unless both tonic and scale are known. With tonic 9, a scale holding 0 but not 1
    // counts as minor, and one holding both does not.
    std::optional<bool> minor_key;
    if (context.tonic && scale_set) {
        minor_key = contains_value(*scale_set, pitch_class(*context.tonic + 3.0)) &&
                    !contains_value(*scale_set, pitch_class(*context.tonic + 4.0));
    }
    const double tonic = context.tonic.value_or(0.0);
    std::vector<Note>& notes = voices[0].notes;

    for (std::size_t j = 0; j < notes.size(); ++j) {
        ChordIdentityNoteContext note;
        note.scale = scale_copy;
        note.minor_key = minor_key;
        note.melody_pitch = melody_note_for(melody, j, notes[j].start)->pitch;
        const double m = note.melody_pitch;
        if (const SlotLabel* label = note_chord_label(labels, notes[j].start)) {
            // Both numeral look-ups are dereferenced unchecked, which relies on note_chord_label
            // accepting only labels with a known numeral.
            const double root = pitch_class(*roman_numeral_root_offset(label->label) + tonic);
            const std::string_view quality = *roman_numeral_triad_quality(label->label);
            // Qualities not named here get a third of 4 and a fifth of 7. Root 7 with a minor
            // quality gives the pitch classes 7, 10 and 2.
            const double third = (quality == "minor" || quality == "diminished") ? 3.0 : 4.0;
            const double fifth = quality == "diminished" ? 6.0 : quality == "augmented" ? 8.0 : 7.0;
            note.chord_root = root;
            note.chord_label = label->label;
            note.chord_tones = {root, pitch_class(root + third), pitch_class(root + fifth)};
        }
        const double beat = std::fmod(notes[j].start, 4.0);
        // The comparison is exact: a start of 6.0 folds to 2 and is strong, a start of 6.01 is
        // weak.
        note.strong_beat = beat == 0.0 || beat == 2.0;
        note.register_floor = counter_line_floor_below(m, lower);
        if (j < generated.size()) note.generated_pitch = generated[j];
        const double p = notes[j].pitch;
        note.current_pitch = p;

        const CounterpointPolicyResult own = chord_identity_candidate_findings(note, p);
        const double dm = mod12_distance(m, p);
        const bool needs_repair =
            has_code(own, {"unsupported_dissonance_against_melody", "severe_melody_pair_below", "placement_violation",
                           "minor_restatement_below", "weak_chord_identity_below"}) ||
            dm == 1.0 || dm == 11.0 || (p < m && pitch_class(p) == pitch_class(m));
        if (!needs_repair) continue;
        // Neighbours are needed only from here on, by the seeds and the cost; the findings tested
        // above do not read them.
        if (j > 0) note.previous_pitch = notes[j - 1].pitch;
        if (j + 1 < notes.size()) note.next_pitch = notes[j + 1].pitch;

        std::vector<double> pool;
        auto add = [&](double x) {
            if (!contains_value(pool, x)) pool.push_back(x);
        };
        add(p);
        if (note.generated_pitch && *note.generated_pitch != p) add(*note.generated_pitch);
        std::vector<double> seeds{p};
        if (note.generated_pitch) seeds.push_back(*note.generated_pitch);
        for (double d : {3.0, 4.0, 5.0, 7.0, 9.0}) seeds.push_back(m - d);
        if (note.previous_pitch) seeds.push_back(*note.previous_pitch);
        if (note.next_pitch) seeds.push_back(*note.next_pitch);
        // No step is 0, so this loop does not add a seed for its own sake; the current and
        // generated pitches went in above, and the intervals below the melody follow next.
        for (double seed : seeds)
            for (double d : {-12.0, -9.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 9.0, 12.0})
                add(seed + d);
        for (double d : {3.0, 4.0, 5.0, 7.0, 8.0, 9.0, 12.0, 14.0}) add(m - d);
        for (double reference : {p, m, m - 7.0}) {
            const double o = std::floor(reference / 12.0);
            // Puts each chord tone in five octaves around the reference: reference 60 lies in
            // octave 5, so tone 4 yields 40, 52, 64, 76 and 88.
            for (double tone : note.chord_tones)
                for (double k = -2.0; k <= 2.0; k += 1.0) add((o + k) * 12.0 + tone);
        }

        std::vector<double> in_range;
        for (double x : pool) {
            // The negated comparison also drops a NaN. The current pitch may be dropped here too,
            // yet it still sets the cost to beat.
            if (!(x < m) || x < note.register_floor || x > upper) continue;
            if (scale_set && !contains_value(*scale_set, pitch_class(x))) continue;
            in_range.push_back(x);
        }
        if (in_range.empty()) continue;
        std::vector<double> accepted;
        for (double x : in_range) {
            if (chord_identity_candidate_acceptable(note, x)) accepted.push_back(x);
        }
        // With nothing acceptable, the note can still move to the least costly pitch in range.
        const std::vector<double>& search = accepted.empty() ? in_range : accepted;
        const double c0 = chord_identity_candidate_cost(note, p);
        double best = p, best_cost = c0;
        for (double x : search) {
            if (x == p) continue;
            const double cost = chord_identity_candidate_cost(note, x);
            // Strict improvement is required, so between equally cheap pitches the one added to
            // the pool first wins.
            if (cost + 0.000001 < best_cost) {
                best = x;
                best_cost = cost;
            }
        }
        // If the current pitch leaps more than 7 from the previous note, c0 is infinite and any
        // candidate of finite cost clears the margin.
        if (best != p && c0 - best_cost >= 24.0) notes[j].pitch = best;
    }
}

}  // namespace cantor::engine
