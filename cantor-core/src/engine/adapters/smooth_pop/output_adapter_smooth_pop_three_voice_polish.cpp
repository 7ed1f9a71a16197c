/*
 * Moves voices onto chord tones and fills in chord tones left unsounded. Up to five passes share
 * one PolishRun and run in a fixed order, each reading the pitches that earlier ones wrote. A pass
 * lists octave placements of a chord tone, drops those the accept tests refuse and takes the
 * cheapest, or leaves the note as it is. The third pass records the slots it changes and the
 * fourth visits only those. The last runs only with one voice above the melody and two below.
 */
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_three_voice_polish.hpp"

#include <algorithm>
#include "engine/theory/pitch_set_filters.hpp"
#include <cmath>
#include <limits>

#include "engine/adapters/smooth_pop/smooth_pop_polish_slots.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_sequence_stacks.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

// The five placements of a pitch class in the octaves around a reference pitch.
std::vector<double> octave_candidates(double c, double r) {
    // For a reference of 50 the octave number is 4, so pitch class 4 gives 28, 40, 52, 64 and 76.
    // No range or side is checked here; callers pass each result to an accept test.
    const double o = std::floor(r / 12.0), pc = pitch_class(c);
    std::vector<double> out;
    for (int j = -2; j <= 2; ++j) out.push_back((o + j) * 12.0 + pc);
    return out;
}

bool is_above(const PolishRun& run, std::size_t v) {
    return std::find(run.above_voices.begin(), run.above_voices.end(), v) != run.above_voices.end();
}

// Positive on the voice's own side and negative across the melody: with the melody at 72, a below
// voice at 65 gives 7 and one at 74 gives -2.
double side_distance(bool above, double l, double m) { return above ? l - m : m - l; }

void below_chord_tone_repair(PolishRun& run) {
    for (std::size_t v : run.below_voices) {
        if (v >= run.voices.size()) continue;
        std::vector<Note>& notes = run.voices[v].notes;
        // This pass walks the voice's own notes and takes the time from them, while the later
        // passes go by melody slots.
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const double t = notes[i].start;
            const std::optional<std::vector<double>> chord = slot_chord_pitch_classes(run, i, t);
            if (!chord || chord->empty()) continue;
            const double p = notes[i].pitch;
            if (contains_value(*chord, pitch_class(p))) continue;
            const double m = polish_melody_pitch(run, i, t);
            std::vector<double> cands;
            for (double c : *chord) {
                for (double x : octave_candidates(c, p)) push_unique_value(cands, x);
            }
            // Nearest first, so the first accepted pitch is also the smallest accepted move. The
            // sort is stable, so of two equally near pitches the one listed earlier wins. When
            // none is accepted the note stays.
            stable_sort_by_key(cands, [p](double x) { return std::fabs(x - p); });
            for (double x : cands) {
                if (accepts_below_candidate(run, v, x, i, t, m)) {
                    notes[i].pitch = x;
                    break;
                }
            }
        }
    }
}

struct Choice {
    std::size_t voice = 0;
    double pitch = 0.0;
    double cost = std::numeric_limits<double>::infinity();
    bool found = false;
};

void offer(Choice& choice, std::size_t v, double pitch, double cost) {
    // Only a strictly lower cost replaces the held choice, so a tie goes to the voice and tone
    // offered first.
    if (!choice.found || cost < choice.cost) choice = Choice{v, pitch, cost, true};
}

void write_choice(PolishRun& run, const Choice& choice, std::size_t i) {
    // A choice that was never filled still names voice 0, so found has to be tested before
    // anything is written.
    if (choice.found && i < run.voices[choice.voice].notes.size()) run.voices[choice.voice].notes[i].pitch = choice.pitch;
}

void below_chord_coverage(PolishRun& run) {
    for (std::size_t i = 0; i < run.melody.size(); ++i) {
        const double t = run.melody[i].start, m = run.melody[i].pitch;
        const std::optional<std::vector<double>> chord = slot_chord_pitch_classes(run, i, t);
        if (!chord || chord->empty()) continue;
        std::vector<VoiceEntry> entries;
        for (std::size_t v : run.below_voices) {
            // Empty voices are skipped before the looked-up pitch is dereferenced. That leaves
            // entries shorter than below_voices, and the slot is then passed over, since its
            // coverage cannot be judged.
            if (v >= run.voice_count || run.voices[v].notes.empty()) continue;
            entries.emplace_back(v, *voice_pitch_near_slot(run, v, i, t));
        }
        if (entries.size() != run.below_voices.size()) continue;
        std::vector<PitchClassCount> counts;
        // Only the voices below are counted, so a tone sounded just by the melody or an upper
        // voice still counts as missing here.
        for (const VoiceEntry& e : entries) count_pitch_class(counts, pitch_class(e.second));
        const std::vector<double> missing = missing_chord_pitch_classes(*chord, counts);
        if (missing.empty()) continue;
        // Only doubled voices are offered, so a move does not silence the tone it leaves. One
        // choice is written for a slot, which fills at most one missing tone.
        const std::vector<VoiceEntry> doubled = doubled_voice_entries(entries, counts);
        Choice choice;
        for (const auto& [v, w] : doubled) {
            // A voice without a note at the slot cannot take the change.
            if (i >= run.voices[v].notes.size()) continue;
            for (double c : missing) {
                for (double l : octave_candidates(c, w)) {
                    if (!accepts_below_candidate(run, v, l, i, t, m)) continue;
                    // The cost is the move plus surcharges. With the melody at 60, the bass going
                    // from 48 to 52 costs 4 + 8 = 12, while another voice going from 55 to 57
                    // costs 2 + 18 = 20.
                    double cost = std::fabs(l - w);
                    if (static_cast<double>(v) == run.bass_voice_index) cost += 8.0;
                    if (std::fabs(l - m) < 4.0) cost += 18.0;
                    offer(choice, v, l, cost);
                }
            }
        }
        write_choice(run, choice, i);
    }
}

void chord_tone_placement(PolishRun& run) {
    static const double kAnchorsAbove[] = {3, 4, 5, 7, 8, 9, 12};
    for (std::size_t i = 0; i < run.melody.size(); ++i) {
        const double t = run.melody[i].start, m = run.melody[i].pitch;
        const std::optional<std::vector<double>> chord = slot_chord_pitch_classes(run, i, t);
        if (!chord || chord->empty()) continue;
        for (std::size_t v = 0; v < run.voice_count; ++v) {
            if (i >= run.voices[v].notes.size()) continue;
            const double p = run.voices[v].notes[i].pitch;
            if (contains_value(*chord, pitch_class(p))) continue;
            const bool above = is_above(run, v);
            double best = p, best_cost = std::numeric_limits<double>::infinity();
            for (double c : *chord) {
                // The current pitch is an anchor too, so near placements compete with those built
                // around the melody. The same distances serve both sides, added above and
                // subtracted below. A pitch reached from several anchors costs the same each time,
                // and the comparison keeps the first.
                std::vector<double> anchors{p};
                for (double a : kAnchorsAbove) anchors.push_back(above ? m + a : m - a);
                for (double anchor : anchors) {
                    for (double l : octave_candidates(c, anchor)) {
                        if (!accepts_side_candidate(run, v, l, i, t, m, above)) continue;
                        // Missing the listed distances weighs 14 times as much as a semitone of
                        // movement. For a melody at 72 and an upper voice at 74 over classes 0, 4
                        // and 7, pitch 76 costs 0 + 2 and 79 costs 0 + 5, so 76 wins if both are
                        // accepted.
                        const double cost = 14.0 * interval_fit(side_distance(above, l, m), {3, 4, 5, 7, 8, 9, 12}) +
                                            std::fabs(l - p);
                        if (best_cost > cost + 1e-6) {
                            best_cost = cost;
                            best = l;
                        }
                    }
                }
            }
            // The old pitch was no chord tone, so best still equals p only when no placement was
            // accepted.
            if (best != p) {
                run.voices[v].notes[i].pitch = best;
                // Several voices may change at one slot; listing it once keeps the coverage pass
                // from handling it again.
                if (std::find(run.changed_slots.begin(), run.changed_slots.end(), i) == run.changed_slots.end()) {
                    run.changed_slots.push_back(i);
                }
            }
        }
    }
}

std::vector<VoiceEntry> entries_at(const PolishRun& run, std::size_t i) {
    std::vector<VoiceEntry> entries;
    for (std::size_t v = 0; v < run.voice_count; ++v) {
        // A voice too short for the slot is left out, so callers read a missing note from the size
        // of the result.
        if (i < run.voices[v].notes.size()) entries.emplace_back(v, run.voices[v].notes[i].pitch);
    }
    return entries;
}

void coverage_at_changed_slots(PolishRun& run) {
    // Only chord_tone_placement fills this list, so slots touched just by the two passes before it
    // are not revisited here.
    std::vector<std::size_t> slots = run.changed_slots;
    std::sort(slots.begin(), slots.end());
    for (std::size_t i : slots) {
        if (i >= run.melody.size()) continue;
        const double t = run.melody[i].start, m = run.melody[i].pitch;
        const std::optional<std::vector<double>> chord = slot_chord_pitch_classes(run, i, t);
        if (!chord || chord->empty()) continue;
        const std::vector<VoiceEntry> entries = entries_at(run, i);
        if (entries.size() < 3) continue;
        std::vector<PitchClassCount> counts;
        for (const VoiceEntry& e : entries) count_pitch_class(counts, pitch_class(e.second));
        const std::vector<double> missing = missing_chord_pitch_classes(*chord, counts);
        if (missing.empty()) continue;
        Choice choice;
        for (const auto& [v, w] : doubled_chord_tone_entries(entries, *chord, counts)) {
            const bool above = is_above(run, v);
            for (double c : missing) {
                for (double l : octave_candidates(c, w)) {
                    if (!accepts_side_candidate(run, v, l, i, t, m, above)) continue;
                    // The bass surcharge is 4 here against 8 in below_chord_coverage, and a
                    // placement more than 18 from the melody pays 8.
                    double cost = std::fabs(l - w);
                    if (static_cast<double>(v) == run.bass_voice_index) cost += 4.0;
                    if (side_distance(above, l, m) > 18.0) cost += 8.0;
                    offer(choice, v, l, cost);
                }
            }
        }
        write_choice(run, choice, i);
    }
}

void complete_one_above_two_below(PolishRun& run) {
    for (std::size_t i = 0; i < run.melody.size(); ++i) {
        const double t = run.melody[i].start, m = run.melody[i].pitch;
        const std::optional<std::vector<double>> chord = slot_chord_pitch_classes(run, i, t);
        if (!chord || chord->size() < 3) continue;
        const std::vector<VoiceEntry> entries = entries_at(run, i);
        if (entries.size() != run.voice_count) continue;
        std::vector<PitchClassCount> counts;
        // Unlike the earlier coverage passes, the melody is counted here: a tone it sounds is not
        // missing, and a voice sharing that tone can count as doubled.
        count_pitch_class(counts, pitch_class(m));
        for (const VoiceEntry& e : entries) count_pitch_class(counts, pitch_class(e.second));
        const std::vector<double> missing = missing_chord_pitch_classes(*chord, counts);
        if (missing.size() != 1) continue;
        // With every voice on a chord tone and exactly one tone missing, a single move of a
        // doubled voice completes the chord.
        if (chord_tone_entries(entries, *chord).size() != entries.size()) continue;
        const double c = missing.front();
        Choice choice;
        for (const auto& [v, w] : doubled_voice_entries(entries, counts)) {
            const bool above = is_above(run, v);
            for (double l : octave_candidates(c, w)) {
                if (!accepts_side_candidate(run, v, l, i, t, m, above)) continue;
                // Take classes 0, 4 and 7, a melody at 72 and voices at 76, 64 and 60, with 7
                // missing. Moving 64 to 67 costs 3, 60 to 55 costs 5 plus 2 if it is the bass, and
                // 76 to 79 costs 3 + 6, so the first wins if accepted.
                double cost = std::fabs(l - w);
                if (above) cost += 6.0;
                if (static_cast<double>(v) == run.bass_voice_index) cost += 2.0;
                if (side_distance(above, l, m) > 24.0) cost += 4.0;
                offer(choice, v, l, cost);
            }
        }
        write_choice(run, choice, i);
    }
}

}  // namespace

void output_adapter_smooth_pop_three_voice_polish(std::vector<Voice>& voices, std::size_t count,
                                                  const AdapterContext& context) {
    if (context.style != StyleId::SmoothPopChords) return;
    if (!context.melody || context.melody->empty()) return;
    if (!context.labels || context.labels->empty() || context.side_kind == Side::None || count < 3 ||
        voices.size() < count)
        return;
    if (!context.bounds) return;

    // The values are positional and must follow the order PolishRun expects. The numbers are
    // starting values; ceilings, floors and bass index are set from the context below.
    PolishRun run{voices, count, context.tonic.value_or(0.0), *context.labels, context.pitch_classes_by_position,
                  *context.melody, std::nullopt, 84.0, 84.0, -1.0, 28.0, 40.0, {}, {}, {}};
    const LabelChordIndex label_chords(*context.labels, run.tonic);
    // The run holds a pointer to this local index, so it must not be used after this function
    // returns.
    run.label_chords = &label_chords;
    if (context.scale && !context.scale->empty()) run.allowed = *context.scale;
    run.ceiling = context.bounds->below_ceiling;
    run.ceiling_above = context.bounds->above_ceiling;
    run.bass_voice_index = context.pivot.value_or(context.bounds->bass_voice_index);
    run.bass_floor = context.lower.value_or(context.bounds->bass_floor);
    run.voice_floor = context.params_as<SmoothPopThreeVoicePolishParams>().voice_floor;

    const Side side = context.side_kind;
    if (side == Side::Below) {
        for (std::size_t v = 0; v < count; ++v) run.below_voices.push_back(v);
    } else if (side == Side::Both) {
        const double above = context.above_voice_count.value_or(1.0);
        // The count is cut to a whole number: 1.7 gives 1, and a negative count gives 0, which
        // puts every voice below. When k reaches count no voice is left for the lower side, and
        // the pass does nothing.
        const std::size_t k = above < 0.0 ? 0 : saturating_index(std::trunc(above));
        if (k >= count) return;
        for (std::size_t v = 0; v < k; ++v) run.above_voices.push_back(v);
        for (std::size_t v = k; v < count; ++v) run.below_voices.push_back(v);
    } else {
        return;
    }

    // Repair comes before coverage, so that coverage counts chord tones and not stray pitches.
    // Placement must run before the pass that reads changed_slots.
    below_chord_tone_repair(run);
    below_chord_coverage(run);
    chord_tone_placement(run);
    coverage_at_changed_slots(run);
    if (side == Side::Both && run.above_voices.size() == 1 && run.below_voices.size() == 2)
        complete_one_above_two_below(run);
}

}  // namespace cantor::engine
