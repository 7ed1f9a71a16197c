/*
 * Rewrites the pitches of one voice in place so that it sits well under the melody, leaving the
 * timing of its notes alone. The path pass chooses the whole line at once, weighing each note's
 * cost against the moves between notes. The other three passes go note by note and touch only
 * notes that meet their own condition, leaving a note as it is when no candidate qualifies. Each
 * pass reads the pitches left by the one before, so call order affects the result, and
 * context.melody must not be null.
 */
#include "engine/adapters/basic_triads/one_voice_below_passes.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine::one_voice_below {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTie = 0.000001;
// What an unusable current pitch counts for when the current line is priced.
constexpr double kUnusableKeepCost = 3200.0;
constexpr std::size_t kPathLimit = 18;
constexpr double kPathMargin = 12.0;

// A slot without a chord becomes an empty record, so the callers can price it without a special
// case.
NoteChordTones chord_or_none(const AdapterContext& context, double tonic, std::size_t i, double time) {
    return slot_chord_tones(context, tonic, i, time).value_or(NoteChordTones{});
}

double min_distance(double d, std::initializer_list<double> targets) {
    double best = kInf;
    for (double t : targets) best = std::min(best, std::fabs(d - t));
    return best;
}

// The first candidate cheaper than every earlier one by more than the tie margin, else nothing.
template <typename Cost>
std::optional<double> first_cheapest(const std::vector<double>& candidates, Cost cost) {
    std::optional<double> chosen;
    double best = kInf;
    for (double p : candidates) {
        const std::optional<double> c = cost(p);
        // A refused candidate has no cost and is passed over. The margin makes near-equal costs
        // keep the earlier candidate, so the order of the list settles ties; an infinite cost can
        // never win.
        if (c && *c + kTie < best) best = *c, chosen = p;
    }
    return chosen;
}

void write_if_changed(Note& note, std::optional<double> pitch) {
    if (pitch && *pitch != note.pitch) note.pitch = *pitch;
}

}  // namespace

double melody_pitch_for_note(const std::vector<Note>& melody, std::size_t index, double start) {
    return melody_pitch_at(melody, index, start);
}

// Distance is melody minus voice, so a unison or a voice above the melody is not harsh here. Under
// a melody at 72, pitch 66 is harsh at distance 6, but 59 at distance 13 is too far away to count.
bool is_close_harsh_below(double distance) {
    if (!(distance > 0.0 && distance <= 8.0)) return false;
    const double r = std::fmod(distance, 12.0);
    return r == 1.0 || r == 2.0 || r == 6.0 || r == 10.0 || r == 11.0;
}

double path_transition_cost(const PathCandidate& p, const PathCandidate& q) {
    const double d = std::fabs(q.pitch - p.pitch);
    double s = 0.9 * d;
    // The bands are exclusive and jump at their edges: a move of 9 costs 8.1 in all, 10 costs 9 +
    // 10 + 52 = 71, and 12 costs 10.8 + 16 + 190 = 206.8.
    if (d >= 18.0) s += 20.0 * (d - 17.0) + 360.0;
    else if (d >= 12.0) s += 16.0 * (d - 11.0) + 190.0;
    else if (d >= 10.0) s += 10.0 * (d - 9.0) + 52.0;
    if (p.above != q.above) s += 170.0;
    // Keeping the same interval to the melody, octaves ignored, earns a small bonus. A held pitch
    // under a held melody therefore scores -6, so a step cost can be negative.
    if (std::fmod(std::fabs(p.pitch - p.melody_pitch), 12.0) == std::fmod(std::fabs(q.pitch - q.melody_pitch), 12.0))
        s -= 6.0;
    return s;
}

// Builds a priced list for each note, lets the optimizer pick one entry per note, and writes the
// line back only if it saves enough. False means that some note had no usable candidate, and the
// voice is then unchanged; true covers an empty voice and a line left as it was.
bool below_path_pass(Voice& voice, const AdapterContext& context, const OneVoiceBelowRegister& reg, double tonic) {
    const std::vector<Note>& melody = *context.melody;
    std::vector<Note>& notes = voice.notes;
    const std::size_t n = notes.size();
    if (n == 0) return true;
    std::vector<std::vector<PathCandidate>> lists(n);
    std::vector<PathCandidate> current(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = notes[i].pitch;
        const double y = melody_pitch_for_note(melody, i, notes[i].start);
        const NoteChordTones chord = chord_or_none(context, tonic, i, notes[i].start);
        const double keep = below_voice_candidate_cost(reg, x, x, y, chord);
        current[i] = PathCandidate{x, std::isfinite(keep) ? keep : kUnusableKeepCost, y, x > y};
        // The previous pitch is the one from before this pass, because nothing is written until
        // the whole path is known.
        const std::vector<double> generated =
            below_voice_candidates(reg, x, y, chord, i > 0, i > 0 ? notes[i - 1].pitch : 0.0);
        std::vector<PathCandidate>& list = lists[i];
        std::vector<double> seen;
        for (double w : generated) {
            if (contains_value(seen, w)) continue;
            seen.push_back(w);
            const double c = below_voice_candidate_cost(reg, w, x, y, chord);
            if (std::isfinite(c)) list.push_back(PathCandidate{w, c, y, w > y});
        }
        // The generator's cut may have dropped the current pitch: keep it on offer.
        if (!contains_value(generated, x) && std::isfinite(keep)) list.push_back(PathCandidate{x, keep, y, x > y});
        // Sorting before the cut keeps the 18 cheapest. The current pitch can still fall off here,
        // which is why the baseline refers to its own record and not to a list index.
        stable_order_by_cost(list, [](const PathCandidate& c) { return c.cost; });
        if (list.size() > kPathLimit) list.resize(kPathLimit);
    }
    // This check precedes every write, so a failure cannot leave the voice half changed.
    for (const auto& list : lists) {
        if (list.empty()) return false;
    }

    // Values are indices into each note's list; -1 stands for the note's current record.
    std::vector<std::vector<double>> values(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < lists[i].size(); ++j) values[i].push_back(static_cast<double>(j));
    }
    const std::vector<double> baseline(n, -1.0);
    const auto record = [&](double v, std::size_t i) -> const PathCandidate& {
        return v < 0.0 ? current[i] : lists[i][static_cast<std::size_t>(v)];
    };
    const SequenceOptimum best = optimize_sequence(
        values, baseline, [&](double v, std::size_t i) { return record(v, i).cost; },
        [&](double pv, double v, std::size_t pi, std::size_t i) { return path_transition_cost(record(pv, pi), record(v, i)); });
    // The line is replaced only for a saving of at least 12: from 210, a best of 199 is ignored
    // and 198 is taken. The negated comparison also keeps the old line if the difference is not a
    // number.
    if (!best.path || !std::isfinite(best.best_cost) || !(best.current_cost - best.best_cost >= kPathMargin)) return true;
    for (std::size_t i = 0; i < n; ++i) notes[i].pitch = record((*best.path)[i], i).pitch;
    return true;
}

void high_melody_pull_up_pass(Voice& voice, const AdapterContext& context, const OneVoiceBelowRegister& reg,
                              double tonic) {
    const std::vector<Note>& melody = *context.melody;
    for (std::size_t i = 0; i < voice.notes.size(); ++i) {
        Note& note = voice.notes[i];
        const double g = note.pitch, y = melody_pitch_for_note(melody, i, note.start);
        // Acts only on a melody at 95 or higher with the voice more than 9 below it; a melody of
        // 96 over 80 has a gap of 16 and qualifies.
        if (!(y >= 95.0 && y - g > 9.0)) continue;
        const NoteChordTones chord = chord_or_none(context, tonic, i, note.start);
        std::vector<double> kept;
        for (double p : below_voice_candidates(reg, g, y, chord, false, 0.0)) {
            if (p < y && y - p <= 9.0 && !contains_value(kept, p)) kept.push_back(p);
        }
        if (kept.empty()) continue;
        // The key is the distance to the nearest of four wanted pitches. For a melody of 96 these
        // are 87, 88, 89 and 91, so 91 wins if offered, while 94 has key 3 and wins only for want
        // of something nearer.
        const auto key = [&](double p) { return min_distance(p, {y - 8.0, y - 9.0, y - 7.0, y - 5.0}); };
        // Of equal keys the higher pitch first: the fourth below wins over the sixths.
        stable_order_by(kept, [&](double a, double b) {
            const double ka = key(a), kb = key(b);
            return ka < kb || (ka == kb && a > b);
        });
        write_if_changed(note, kept.front());
    }
}

// Moves a note that is outside the chord or close and harsh under the melody to an allowed chord
// tone below it. Slots without chord classes are skipped, since there is nothing to repair
// towards.
void chord_tone_repair_pass(Voice& voice, const AdapterContext& context, const OneVoiceBelowRegister& reg,
                            double tonic) {
    const std::vector<Note>& melody = *context.melody;
    for (std::size_t i = 0; i < voice.notes.size(); ++i) {
        Note& note = voice.notes[i];
        const double g = note.pitch, y = melody_pitch_for_note(melody, i, note.start);
        const std::optional<NoteChordTones> chord = slot_chord_tones(context, tonic, i, note.start);
        if (!chord || chord->pitch_classes.empty()) continue;
        const bool harsh = is_close_harsh_below(y - g);
        const double pg = pitch_class(g);
        // The root and fifth are also tested separately, so a note on either counts as a chord
        // tone even if the class list lacks it.
        const bool chord_tone = contains_value(chord->pitch_classes, pg) || (chord->root && pg == *chord->root) ||
                                (chord->fifth && pg == *chord->fifth);
        if (chord_tone && !harsh) continue;
        // With a known triad the third is never the repair's answer.
        NoteChordTones allowed = *chord;
        if (chord->root && chord->fifth) allowed.pitch_classes = {*chord->root, *chord->fifth};
        const std::vector<double> candidates = below_voice_candidates(reg, g, y, allowed, false, 0.0);
        write_if_changed(note, first_cheapest(candidates, [&](double p) -> std::optional<double> {
            const double d = y - p;
            if (p >= y || is_close_harsh_below(d) || !contains_value(allowed.pitch_classes, pitch_class(p)))
                return std::nullopt;
            // For a melody of 72, a note at 66 and the triad 0, 4, 7, pitch 60 costs 1.1 * 6 - 26
            // = -19.4 and 67 costs 1.1 - 14 = -12.9. The root wins despite the longer move, if
            // both are offered.
            double cost = 20.0 * min_distance(d, {5, 7, 8, 9, 12, 15}) + 1.1 * std::fabs(p - g);
            if (chord->root && pitch_class(p) == *chord->root) cost += -26.0;
            else if (chord->fifth && pitch_class(p) == *chord->fifth) cost += -14.0;
            // Under a very high melody the voice must stay closer: 84 under 96 lies 3 beyond the
            // reach of 9 and pays 60, while a gap of 12 under a lower melody pays nothing.
            const double reach = y >= 95.0 ? 9.0 : 16.0;
            if (d > reach) cost += 20.0 * (d - reach);
            return cost;
        }));
    }
}

// Raises notes that lie under the context floor to a pitch between that floor and the melody. A
// note exactly on the floor is left alone.
void floor_lift_pass(Voice& voice, const AdapterContext& context, const OneVoiceBelowRegister& reg, double tonic) {
    const std::vector<Note>& melody = *context.melody;
    for (std::size_t i = 0; i < voice.notes.size(); ++i) {
        Note& note = voice.notes[i];
        const double g = note.pitch;
        if (!(g < reg.context_floor)) continue;
        const double y = melody_pitch_for_note(melody, i, note.start);
        const std::optional<NoteChordTones> found = slot_chord_tones(context, tonic, i, note.start);
        NoteChordTones chord;
        if (found && !found->pitch_classes.empty()) {
            chord = *found;
            if (found->root && found->fifth) {
                // The root and fifth go to the front, but the full chord follows, so unlike in the
                // chord-tone repair the third stays allowed here.
                chord.pitch_classes = {*found->root, *found->fifth};
                chord.pitch_classes.insert(chord.pitch_classes.end(), found->pitch_classes.begin(),
                                           found->pitch_classes.end());
            }
        }
        const std::vector<double> candidates = below_voice_candidates(reg, g, y, chord, false, 0.0);
        const std::vector<double>& targets = below_target_intervals(y);
        write_if_changed(note, first_cheapest(candidates, [&](double p) -> std::optional<double> {
            const double d = y - p;
            if (p >= y || p < reg.context_floor) return std::nullopt;
            // Without a known chord the class list is empty and every class passes; the other
            // tests still apply.
            if (!chord.pitch_classes.empty() && !contains_value(chord.pitch_classes, pitch_class(p))) return std::nullopt;
            if (is_close_harsh_below(d)) return std::nullopt;
            double cost = 18.0 * interval_fit(d, targets) + 1.2 * std::fabs(p - g);
            // The root's lead of 6 over the fifth is worth 5 semitones of motion at 1.2 each, when
            // the intervals fit equally well.
            if (chord.root && pitch_class(p) == *chord.root) cost += -16.0;
            else if (chord.fifth && pitch_class(p) == *chord.fifth) cost += -10.0;
            return cost;
        }));
    }
}

}  // namespace cantor::engine::one_voice_below
