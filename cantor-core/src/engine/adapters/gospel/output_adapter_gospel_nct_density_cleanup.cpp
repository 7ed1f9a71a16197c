/*
 * Walks the slots of a texture of three or more voices and moves single notes onto chord tones to
 * reduce dissonance, changing pitches in place. Each slot pairs a melody note with the chord tones
 * of the numeral in force there, then goes through fixed steps: thin the non-chord tones, separate
 * the upper voices and, with voices on both sides, free the lower voices from the melody and from
 * each other. Each step takes a fresh snapshot, because an earlier one may have moved a note. All
 * writes go through one function, which ranks candidate pitches and takes the first that meets
 * every rule.
 */
#include "engine/adapters/gospel/output_adapter_gospel_nct_density_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/theory/chord_label_tests.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/chain/adapter_label_chords.hpp"

namespace cantor::engine {

namespace {

bool has(const std::vector<double>& list, double value) { return contains_value(list, value); }

// The chord tones of the last accepted numeral slot at t (root, third, fifth, then a seventh).
std::optional<std::vector<double>> chord_tones_at(const std::vector<SlotLabel>& slots, const LabelChordIndex& numerals,
                                                  double t, double tonic) {
    // The parsed quality and degree are dereferenced below, so this relies on the index returning
    // only accepted labels. Without a slot at t the result is empty and the caller leaves the slot
    // as it is.
    const std::optional<std::size_t> index = numerals.source_at(t);
    if (!index) return std::nullopt;
    const SlotLabel* slot = &slots[*index];
    const std::string_view quality = *roman_numeral_triad_quality(slot->label);
    // The second fmod folds a negative sum into the octave: degree 0 with tonic -3 gives -3, then
    // 9.
    const double root = std::fmod(std::fmod(*is_known_roman_numeral(slot->label) + tonic, 12.0) + 12.0, 12.0);
    const double third = quality == "major" ? 4.0 : 3.0;
    const double fifth = quality == "diminished" ? 6.0 : 7.0;
    std::vector<double> list;
    push_unique_value(list, root);
    push_unique_value(list, pitch_class(root + third));
    push_unique_value(list, pitch_class(root + fifth));
    // Maj7 has to be tested first because it contains a 7 as well. On root 2 it adds class 1,
    // while another label with a 7 adds class 0.
    if (slot->label.find("Maj7") != std::string::npos) push_unique_value(list, pitch_class(root + 11.0));
    else if (slot->label.find('7') != std::string::npos) push_unique_value(list, pitch_class(root + 10.0));
    return list;
}

// A voice with fewer notes than the slot index is represented by its note starting closest to t;
// on a tie the earlier note stays. The list must not be empty, since index 0 would be returned for
// it, so the caller skips empty voices first.
std::size_t nearest_note(const std::vector<Note>& notes, std::size_t o, double t) {
    if (o < notes.size()) return o;
    std::size_t best = 0;
    for (std::size_t j = 1; j < notes.size(); ++j)
        if (std::fabs(notes[j].start - t) < std::fabs(notes[best].start - t)) best = j;
    return best;
}

// Upper voices come first in the voice list, so a comparison with the count is enough. This count
// comes from the context, whereas plan_voice_is_upper reads the bounds.
bool is_upper(const NctPassState& state, std::size_t voice) { return static_cast<double>(voice) < state.upper_count; }

// Adds up penalties so that the worst upper note is moved first; 0 means it needs no move. With
// melody 72, a non-chord tone at 74 gets 4 + 3 = 7, and another upper voice at 75 raises that to
// 10.
double upper_note_dissonance_score(const SlotNote& e, const std::vector<SlotNote>& upper, double m) {
    double score = e.chord_tone ? 0.0 : 4.0;
    if (e.clashes) score += 3.0;
    const double dm = std::fabs(e.pitch - m);
    const double rm = std::fmod(dm, 12.0);
    // Under a high melody a close whole tone costs 2 more, on top of the 3 already given for the
    // clash.
    if (m >= 79.0 && dm <= 6.0 && (rm == 2.0 || rm == 10.0)) score += 2.0;
    for (const SlotNote& other : upper) {
        if (other.voice == e.voice) continue;
        const double g = std::fabs(e.pitch - other.pitch);
        const double h = std::fmod(g, 12.0);
        if (h == 1.0 || h == 11.0) score += 3.0;
        // Whole tones and tritones between upper voices count only within 6 semitones, while the
        // semitone class above counts at any distance.
        if (g <= 6.0 && (h == 2.0 || h == 6.0 || h == 10.0)) score += 2.0;
    }
    return score;
}

// The voice's side by the register plan.
bool plan_voice_is_upper(const AdapterBounds& plan, std::size_t v) {
    // With voices on both sides a missing count means one upper voice. With voices above only, it
    // means all of them, and a zero or NaN count leaves no voice upper.
    const double index = static_cast<double>(v);
    if (plan.side == Side::Both) return plan.above_voice_count.value_or(1.0) > index;
    if (plan.side == Side::Above) {
        const double voices = plan.voice_count;
        const double upper = plan.above_voice_count.value_or(voices);
        if (voices == 0.0 || upper == 0.0 || std::isnan(voices) || std::isnan(upper)) return false;
        return index < voices && index < upper;
    }
    return false;
}

}  // namespace

// Semitone classes clash across octaves, whole tones only when close: against melody 60, pitch 73
// clashes (13, class 1) and 62 clashes, but 74 does not, being 14 away.
bool clashes_with_melody(double pitch, double melody) {
    const double d = std::fabs(pitch - melody);
    const double r = std::fmod(d, 12.0);
    return r == 1.0 || r == 11.0 || (d <= 9.0 && (r == 2.0 || r == 10.0));
}

bool move_note_to_chord_tone(const NctSlot& slot, const NctPassState& state, std::vector<Voice>& voices,
                             std::size_t v, std::size_t n, const std::vector<SlotNote>& slot_notes, int mode) {
    // The indices come from a snapshot, so they are checked against the live voices before use.
    if (v >= voices.size() || voices[v].notes.size() <= n) return false;
    const AdapterContext& context = state.context;
    const AdapterBounds& plan = *context.bounds;
    const double p = voices[v].notes[n].pitch;
    const double m = slot.melody;
    const bool upper = plan_voice_is_upper(plan, v);

    std::vector<double> candidates;
    // Each chord tone is offered in five octaves around the note's own. For pitch 62 the base is
    // 5, so class 0 yields 36, 48, 60, 72 and 84. The current pitch is then dropped, so a
    // successful call has always changed the note.
    const double base = std::floor(p / 12.0);
    for (double z : slot.chord_tones)
        for (int k = -2; k <= 2; ++k) push_unique_value(candidates, (base + k) * 12.0 + z);
    std::erase_if(candidates, [p](double c) { return c == p; });
    stable_order_by_cost(candidates, [&](double c) {
        // The cost sets only the order of trial; the loop below decides what is acceptable. The
        // 100 puts melody clashes at the end, and in mode 1 the 8 lets a lower voice drop 7
        // semitones (cost 7) before it rises by 1 (cost 9).
        double cost = std::fabs(c - p);
        if (clashes_with_melody(c, m)) cost += 100.0;
        if (mode == 1 && !upper && c >= p) cost += 8.0;
        return cost;
    });

    const bool bottom = context.pivot && *context.pivot == static_cast<double>(v);
    // The pivot voice is the bottom one and uses the bass floor, with the context's own lower
    // limit taking precedence; other voices use the floor from the parameters.
    const double floor =
        bottom ? context.lower.value_or(plan.bass_floor) : context.params_as<GospelNctDensityParams>().inner_floor;
    const Side side = context.side_kind;
    const bool v_up = is_upper(state, v);

    for (double c : candidates) {
        if (upper) {
            if (!(floor <= c && c <= plan.above_ceiling)) continue;
            // An upper voice must stay above the melody, unless the melody is within a semitone of
            // the ceiling or beyond it, where there is hardly room left above.
            if (!(c > m) && !(m >= plan.above_ceiling - 1.0)) continue;
        } else if (!(floor <= c && c <= plan.below_ceiling && c < m)) {
            continue;
        }
        // With no scale given, or an empty one, any chord tone may be used.
        if (state.allowed && !has(*state.allowed, pitch_class(c))) continue;
        if (!has(slot.chord_tones, pitch_class(c))) continue;
        if (clashes_with_melody(c, m)) continue;
        bool ok = true;
        for (const SlotNote& e : slot_notes) {
            const std::size_t w = e.voice;
            if (w == v || w >= voices.size() || e.note >= voices[w].notes.size()) continue;
            // The pitch is read from the live voice, not from the snapshot, which supplies only
            // the voice and note indices.
            const double q = voices[w].notes[e.note].pitch;
            const double d = std::fabs(c - q);
            const double r = std::fmod(d, 12.0);
            if (c == q || r == 1.0 || r == 11.0) {
                ok = false;
                break;
            }
            const bool w_up = is_upper(state, w);
            // Voices on opposite sides of the melody are tested only for low seconds, where the
            // lower pitch is 57 or less; spacing and order rules below apply within one side.
            if (side == Side::Both && v_up != w_up) {
                if (std::min(c, q) <= 57.0 && d <= 2.0) {
                    ok = false;
                    break;
                }
                continue;
            }
            // For whole-number pitches the two halves together bar every whole tone within a side:
            // 58 and 60 fail the first, 57 and 59 the second.
            if ((std::max(c, q) >= 60.0 && d == 2.0) || (std::min(c, q) <= 57.0 && d <= 2.0)) {
                ok = false;
                break;
            }
            // Under a melody of 79 or higher, close whole tones and tritones are barred too,
            // except between two upper voices when both sides are in use.
            if ((side == Side::Above || (side == Side::Both && !v_up && !w_up)) && m >= 79.0 && d <= 6.0 &&
                (r == 2.0 || r == 6.0 || r == 10.0)) {
                ok = false;
                break;
            }
            // Keeps voices from crossing. Upper voices rise in pitch with their index and lower
            // voices fall, so lower voice 1 must stay above lower voice 2.
            const bool in_order = upper ? (v < w ? c < q : c > q) : (v < w ? c > q : c < q);
            if (!in_order) {
                ok = false;
                break;
            }
        }
        if (!ok) continue;
        voices[v].notes[n].pitch = c;
        return true;
    }
    return false;
}

void output_adapter_gospel_nct_density_cleanup(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    // The checks on melody, labels and bounds must come before the loop: later code dereferences
    // all three. Any failed check leaves the voices untouched.
    if (!context.melody || context.melody->empty()) return;
    if (context.side_kind != Side::Above && context.side_kind != Side::Both) return;
    if (context.style != StyleId::GospelVoicings) return;
    if (!context.labels || context.labels->empty()) return;
    if (count < 3 || voices.size() < 3 || !context.bounds) return;
    count = std::min(count, voices.size());

    const bool both = context.side_kind == Side::Both;
    const double upper_count =
        context.above_voice_count.value_or(both ? 1.0 : static_cast<double>(count));
    std::optional<std::vector<double>> allowed;
    if (context.scale && !context.scale->empty()) allowed = *context.scale;
    const NctPassState state{context, upper_count, allowed};
    const std::vector<Note>& melody = *context.melody;
    const double tonic = context.tonic.value_or(0.0);
    const LabelChordIndex numerals(*context.labels, tonic);

    // The longest voice sets the number of slots, so some voice has note o in every slot and t is
    // always taken from a real note.
    std::size_t slots = 0;
    for (std::size_t i = 0; i < count; ++i) slots = std::max(slots, voices[i].notes.size());

    for (std::size_t o = 0; o < slots; ++o) {
        double t = 0.0;
        for (std::size_t i = 0; i < count; ++i)
            if (voices[i].notes.size() > o) {
                t = voices[i].notes[o].start;
                break;
            }
        const Note* melody_note = melody_note_for(melody, o, t);
        const std::optional<std::vector<double>> tones = chord_tones_at(*context.labels, numerals, t, tonic);
        if (!tones) continue;
        const NctSlot slot{melody_note->pitch, *tones};
        const double m = slot.melody;

        // Copies pitches and flags as they are at the time of the call, so it must be called again
        // after a move for the flags to be true.
        const auto collect = [&] {
            std::vector<SlotNote> out;
            for (std::size_t i = 0; i < count; ++i) {
                const std::vector<Note>& notes = voices[i].notes;
                if (notes.empty()) continue;
                const std::size_t n = nearest_note(notes, o, t);
                const double p = notes[n].pitch;
                out.push_back({i, n, p, has(slot.chord_tones, pitch_class(p)), clashes_with_melody(p, m)});
            }
            return out;
        };
        const auto try_moves = [&](const auto& entries, const std::vector<SlotNote>& list, int mode) {
            for (const auto& e : entries)
                if (move_note_to_chord_tone(slot, state, voices, e.voice, e.note, list, mode)) return true;
            return false;
        };

        // Thinning: while two or more non-chord tones sound.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::vector<SlotNote> list = collect();
            std::vector<SlotNote> off;
            for (const SlotNote& e : list)
                if (!e.chord_tone) off.push_back(e);
            if (off.size() < 2) break;
            // Melody clashes go first, then upper voices when both sides are in use, then the note
            // closest to the melody.
            stable_order_by(off, [&](const SlotNote& a, const SlotNote& b) {
                if (a.clashes != b.clashes) return a.clashes;
                if (both) {
                    const bool ua = is_upper(state, a.voice), ub = is_upper(state, b.voice);
                    if (ua != ub) return ua;
                }
                return std::fabs(a.pitch - m) < std::fabs(b.pitch - m);
            });
            if (!try_moves(off, list, 0)) break;
        }

        // Upper voices rubbing each other or the melody.
        if (upper_count >= 2.0) {
            for (int attempt = 0; attempt < 2; ++attempt) {
                const std::vector<SlotNote> list = collect();
                std::vector<SlotNote> upper;
                for (const SlotNote& e : list)
                    if (!both || is_upper(state, e.voice)) upper.push_back(e);
                if (upper.size() < 2) break;
                std::vector<std::pair<SlotNote, double>> scored;
                for (const SlotNote& e : upper) {
                    const double s = upper_note_dissonance_score(e, upper, m);
                    if (s > 0.0) scored.emplace_back(e, s);
                }
                stable_order_by(scored, [](const auto& a, const auto& b) { return a.second > b.second; });
                if (scored.empty()) break;
                bool moved = false;
                // If the worst note has no acceptable place, the next worst is tried. One move
                // ends the attempt, because it changes the scores of the others.
                for (const auto& entry : scored)
                    if (move_note_to_chord_tone(slot, state, voices, entry.first.voice, entry.first.note, list, 0)) {
                        moved = true;
                        break;
                    }
                if (!moved) break;
            }
        }

        // The remaining steps deal with lower voices, which exist only when both sides are in use.
        if (!both) continue;

        // Lower voices clashing with the melody.
        {
            std::vector<SlotNote> clashing;
            for (const SlotNote& e : collect())
                if (!is_upper(state, e.voice) && e.clashes) clashing.push_back(e);
            // Non-chord tones are tried first and then the notes closest to the melody, since an
            // earlier move takes up room that a later one has to respect.
            stable_order_by(clashing, [&](const SlotNote& a, const SlotNote& b) {
                if (a.chord_tone != b.chord_tone) return !a.chord_tone;
                return std::fabs(a.pitch - m) < std::fabs(b.pitch - m);
            });
            for (const SlotNote& e : clashing) {
                const std::vector<SlotNote> again = collect();
                for (const SlotNote& now : again) {
                    if (now.voice != e.voice) continue;
                    // The result is ignored on purpose: a voice with no acceptable pitch keeps its
                    // clash and the next voice still gets its turn.
                    if (now.clashes) move_note_to_chord_tone(slot, state, voices, now.voice, now.note, again, 1);
                    break;
                }
            }
        }

        // A whole-tone rub between the two highest lower voices close under the melody.
        if (!context.above_voice_count || *context.above_voice_count == 1.0) {
            const std::vector<SlotNote> list = collect();
            std::vector<SlotNote> lower;
            for (const SlotNote& e : list)
                if (!is_upper(state, e.voice)) lower.push_back(e);
            if (lower.size() < 2) continue;
            stable_order_by(lower, [](const SlotNote& a, const SlotNote& b) { return a.pitch > b.pitch; });
            const SlotNote& a = lower[0];
            const SlotNote& b = lower[1];
            const double gap = std::fabs(a.pitch - b.pitch);
            const double r = std::fmod(gap, 12.0);
            // With melody 65 over classes 0, 4 and 7, take a at 62 and b at 60. For a, 60 is
            // taken, 64 rubs the melody and 55 would cross b, so a stays and b drops to 55, if the
            // floors and the scale allow it.
            if (gap <= 2.0 && (r == 2.0 || r == 10.0) && std::fabs(m - a.pitch) <= 4.0 && std::fabs(m - b.pitch) <= 7.0 &&
                !a.chord_tone) {
                if (!move_note_to_chord_tone(slot, state, voices, a.voice, a.note, list, 1))
                    move_note_to_chord_tone(slot, state, voices, b.voice, b.note, list, 1);
            }
        }
    }
}

}  // namespace cantor::engine
