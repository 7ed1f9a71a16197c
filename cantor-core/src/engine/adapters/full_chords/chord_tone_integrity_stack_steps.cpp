/*
 * Repairs the pitches that the added voices sound against one melody slot. Each revoicing step
 * looks up the sounding notes, tests them for its own faults or gaps, collects candidate pitches
 * per voice and writes the cheapest admitted choice back into the same notes. Four steps weigh
 * whole stacks of voices together, while the step for voices under the melody moves one voice at a
 * time. Pitch is the one field they change, and with no admitted choice the notes stay as they
 * were. Since the voices are edited in place, a later step judges what an earlier one left, so the
 * order of calls affects the result.
 */
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/adapters/full_chords/chord_tone_integrity_stack_steps.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/adapters/basic_triads/three_voice_stack_score.hpp"
#include "engine/adapters/full_chords/chord_tone_integrity_candidates.hpp"
#include "engine/chain/adapter_list_ops.hpp"
#include "engine/theory/interval_candidates.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine::full_chords {

namespace {

// A new choice must be cheaper by more than this to replace the best so far. Equal costs and
// rounding noise therefore keep the earlier candidate, which makes the order of the candidate
// lists the tie-breaker.
constexpr double kTie = 0.000001;
// Starting cost of each search. A best cost that is still infinite afterwards means that no
// combination was admitted.
constexpr double kInf = std::numeric_limits<double>::infinity();


// The sign is dropped before the remainder, so 13 above and 13 below both give 1. The result is
// not folded to the smaller interval: 11 stays 11 and does not match a test for 1.
double rem12(double d) { return fmod12(std::fabs(d)); }

// Distinct classes of the melody (when a chord tone) and the pitches, in a fixed buffer.
struct ClassSet {
    std::array<double, 8> items{};
    std::size_t size = 0;
    void add(double pc) {
        for (std::size_t i = 0; i < size; ++i) {
            if (items[i] == pc) return;
        }
        // The buffer holds eight classes and a further distinct one is dropped without notice. The
        // searches here add at most one melody class and three voices, so they use four at the
        // most.
        if (size < items.size()) items[size++] = pc;
    }
    bool has(double pc) const {
        for (std::size_t i = 0; i < size; ++i) {
            if (items[i] == pc) return true;
        }
        return false;
    }
    std::vector<double> list() const { return std::vector<double>(items.begin(), items.begin() + size); }
};

// A melody note that is a chord tone counts towards coverage, so the voices need not double it. A
// melody note outside the chord is left out.
std::vector<double> with_melody(const SlotHarmony& h, std::initializer_list<double> pitches) {
    std::vector<double> out;
    if (is_chord_pc(h, h.melody_pitch)) out.push_back(h.melody_pitch);
    out.insert(out.end(), pitches);
    return out;
}

// Third, else fifth, bonus of a voice by its pitch class (only with a root).
double degree_bonus(const SlotHarmony& h, double pc, double on_first, double on_second, bool first_is_root) {
    if (!h.has_root) return 0.0;
    // Callers pass negative amounts, so a match lowers the cost. The comparison is exact, so pc
    // must already be a pitch class and not a pitch.
    if (pc == (first_is_root ? h.root_pc : h.third_pc)) return on_first;
    if (h.has_fifth && pc == h.fifth_pc) return on_second;
    return 0.0;
}

// The group must already be sorted, because a note's index becomes its position. Position 0 is the
// voice nearest the melody and the last position is the outermost one.
std::vector<PlacedVoiceSlotNote> place_group(const std::vector<VoiceSlotNote>& group, bool lower,
                                            std::size_t upper_size, const SlotHarmony& h, bool switched) {
    std::vector<PlacedVoiceSlotNote> out;
    const double n = static_cast<double>(group.size());
    for (std::size_t k = 0; k < group.size(); ++k) {
        const double pos = static_cast<double>(k);
        std::vector<double> offsets;
        // A lone voice under two upper ones takes the slot's own offsets, which depend on the
        // melody's height. Every other arrangement takes its offsets from one of two tables,
        // chosen by switched.
        if (lower && group.size() == 1 && upper_size == 2) offsets = h.preferred_offsets;
        else if (switched) offsets = upper_offset_candidates_b(lower, pos, n);
        else offsets = upper_offset_candidates(lower, pos, n);
        out.push_back(PlacedVoiceSlotNote{group[k], std::move(offsets), pos, n});
    }
    return out;
}

// Upper voices are sorted ascending and lower ones descending, so both groups run outward from the
// melody. The sort is stable: voices on one pitch keep their voice order, which keeps the result
// repeatable.
std::vector<VoiceSlotNote> sorted_group(std::vector<VoiceSlotNote> group, bool descending) {
    std::stable_sort(group.begin(), group.end(), [descending](const VoiceSlotNote& a, const VoiceSlotNote& b) {
        return descending ? a.pitch > b.pitch : a.pitch < b.pitch;
    });
    return group;
}

}  // namespace

// Silent voices are skipped, so the result can be shorter than the list of voices and an entry's
// place is not its voice index. Callers write back through the voice and note stored in each
// entry.
std::vector<VoiceSlotNote> voice_slot_notes(const std::vector<Voice>& voices,
                                            const std::vector<std::optional<std::size_t>>& notes, double m,
                                            const IntegrityRegisters& registers, bool side_by_index) {
    std::vector<VoiceSlotNote> out;
    for (std::size_t v = 0; v < notes.size(); ++v) {
        if (!notes[v]) continue;
        VoiceSlotNote r = voice_slot_note(voices, v, *notes[v]);
        // Pitch decides the side unless the voice sits exactly on the melody, where the index has
        // to decide. With side_by_index the index always decides: a lower voice sounding 62 over a
        // melody of 60 stays in the lower group and can then be seen as misplaced.
        r.lower = (side_by_index || r.pitch == m) ? registers.lower_by_index(v) : r.pitch < m;
        out.push_back(r);
    }
    return out;
}

// The order of the input is kept, here and in lower_group_notes, so the stable sort that follows
// still settles equal pitches by voice order.
std::vector<VoiceSlotNote> upper_group_notes(const std::vector<VoiceSlotNote>& notes) {
    std::vector<VoiceSlotNote> out;
    for (const VoiceSlotNote& n : notes) {
        if (!n.lower) out.push_back(n);
    }
    return out;
}

std::vector<VoiceSlotNote> lower_group_notes(const std::vector<VoiceSlotNote>& notes) {
    std::vector<VoiceSlotNote> out;
    for (const VoiceSlotNote& n : notes) {
        if (n.lower) out.push_back(n);
    }
    return out;
}

// Gives voices 0, 1 and 2 fixed roles: near the melody, upper, and foundation. All three must
// sound in the slot, and a stack without a fault is left alone. Otherwise every triple of role
// candidates with the foundation lowest and the upper voice highest is priced, and the cheapest
// replaces the three pitches.
void revoice_three_roles(std::vector<Voice>& voices, const IntegritySlot& slot) {
    const SlotHarmony& h = slot.harmony;
    const IntegrityRegisters& reg = slot.registers;
    const double m = h.melody_pitch;
    const auto notes = sounding_note_indices(voices, 0, 3, slot.window, slot.sounding);
    for (const auto& n : notes) {
        if (!n) return;
    }
    const double a0 = voices[0].notes[*notes[0]].pitch, b0 = voices[1].notes[*notes[1]].pitch,
                 c0 = voices[2].notes[*notes[2]].pitch;
    const bool mc = is_chord_pc(h, m);
    // Two chord tones are enough for a harsh voice to count as a fault, or one when the chord has
    // a single tone. Below that, the missing tones are the fault to look at first.
    const double need = std::min(2.0, static_cast<double>(h.chord_pcs.size()));
    auto harsh = [&](double x) { return is_harsh_pitch_class_pair(m, pitch_class(x), h.chord_pcs, h.third_rule, h.third_pc); };
    const std::vector<double> now = with_melody(h, {a0, b0, c0});
    const double miss = missing_chord_tone_count(h, now), cover = chord_coverage_score(h, now);
    // Distances are in semitones. With the melody at 72 and the first two voices at 84 and 88, the
    // nearer one is 12 away, more than 9, so the stack is faulty even if each tone belongs to the
    // chord.
    bool fault = miss > 0.0 || (cover >= need && (harsh(a0) || harsh(b0) || harsh(c0))) ||
                 std::min(std::fabs(a0 - m), std::fabs(b0 - m)) > 9.0 || (m <= 84.0 && (a0 > 84.0 || b0 > 84.0)) ||
                 std::max(a0, b0) <= m || c0 >= m || m - c0 > h.widest_offset;
    for (double p : {a0, b0, c0}) fault = fault || !is_chord_pc(h, p);
    if (!fault) return;

    // Asks whether the chord's third would be harsh against a melody note outside the chord. The
    // tritone rule is switched on for this question whatever the slot's third_rule says.
    const bool third_clash =
        h.has_root && !mc && is_harsh_pitch_class_pair(m, h.third_pc, h.chord_pcs, true, h.third_pc);
    // Becomes true once some chord tone of the scale fits above the melody and under the upper
    // ceiling. It later makes an upper voice at or below the melody expensive, but only where
    // there is room above.
    bool above_only = false;
    // The search is centred one octave above the melody's own. For a melody of 70 this gives 6, so
    // the loop tries octaves 4 to 8, and pitch class 0 is first found above the melody at 72.
    const double o = std::floor((m + 12.0) / 12.0);
    for (double c : h.chord_pcs) {
        for (double k = -2.0; k <= 2.0 && !above_only; k += 1.0) {
            const double x = (o + k) * 12.0 + c;
            above_only = m < x && x <= reg.upper_ceiling_base() && in_scale(slot.scale_pcs, x);
        }
    }
    const CandidateSlot cslot{reg, m, h.chord_pcs, slot.scale_pcs};
    const RoleFacts facts{third_clash, above_only, h.preferred_offsets, h.widest_offset};
    const std::vector<double> near = role_candidate_pitches("near", 0, a0, cslot, facts);
    const std::vector<double> upper = role_candidate_pitches("upper", 1, b0, cslot, facts);
    const std::vector<double> foundation = role_candidate_pitches("foundation", 2, c0, cslot, facts);

    const std::vector<double> current{a0, b0, c0};
    // One buffer serves all triples, because the score input below takes its address. Its three
    // entries must be filled before the scoring call.
    std::vector<double> triple(3);
    double best_cost = kInf;
    std::optional<std::array<double, 3>> best;
    for (double a : near) {
        for (double b : upper) {
            // Semitone and tritone are barred here as exact distances, without folding octaves, so
            // 13 or 18 between two voices passes this gate. The same holds for the tests against
            // the foundation and the melody below.
            if (!(a < b) || b - a == 1.0 || b - a == 6.0) continue;
            for (double c : foundation) {
                if (!(c < a && c < m)) continue;
                bool rejected = a - c == 1.0 || a - c == 6.0 || b - c == 1.0 || b - c == 6.0;
                for (double x : {a, b, c}) {
                    const double d = std::fabs(x - m);
                    rejected = rejected || !is_chord_pc(h, x) || d == 1.0 || d == 6.0;
                }
                // Against a melody note outside the chord, the two upper roles must keep more than
                // a whole tone away. The foundation is exempt and may lie a whole tone below.
                for (double x : {a, b}) rejected = rejected || (!mc && std::fabs(x - m) <= 2.0);
                if (rejected) continue;
                ClassSet sounding;
                for (double x : {a, b, c}) sounding.add(pitch_class(x));
                // These are the classes of the three voices alone. The fault test above also
                // counted a melody chord tone, but here a tone held by the melody alone still
                // counts as absent from the stack.
                const std::vector<double> T = sounding.list();
                const double t_cover = chord_coverage_score(h, T);
                double cost = 320.0 * missing_chord_tone_count(h, T);
                // A harsh tone is cheaper while the stack covers too little of the chord, so
                // coverage can outweigh it. Once enough tones are covered the price rises, most
                // steeply for the foundation.
                if (harsh(a)) cost += t_cover < need ? 420.0 : 1200.0;
                if (harsh(b)) cost += t_cover < need ? 420.0 : 1200.0;
                if (harsh(c)) cost += t_cover < need ? 420.0 : 1800.0;
                // When the third clashes, root and fifth without it earn a small bonus. Adding the
                // third to both costs 2200, while a stack that has the third but lacks one of them
                // costs 920.
                if (third_clash) {
                    const bool root_and_fifth = sounding.has(h.root_pc) && sounding.has(h.fifth_pc);
                    if (sounding.has(h.third_pc)) cost += root_and_fifth ? 2200.0 : 920.0;
                    else if (root_and_fifth) cost -= 120.0;
                }
                // The fit to the preferred distances weighs far more than movement, which costs
                // 1.1 per semitone. Moving the three voices by 6 semitones in total adds 6.6.
                cost += 18.0 * interval_fit(std::fabs(a - m), {3, 4, 5, 7, 9}) + 14.0 * interval_fit(std::fabs(b - m), {3, 5, 7, 9, 12}) +
                        14.0 * interval_fit(m - c, h.preferred_offsets) +
                        1.1 * (std::fabs(a - a0) + std::fabs(b - b0) + std::fabs(c - c0));
                const double n = std::min(std::fabs(a - m), std::fabs(b - m));
                // This matches the fault limit of 9 but charges instead of rejecting, so a slot
                // with few candidates can still be solved. A nearest distance of 12 costs 3 * 42 +
                // 260 = 386.
                if (n > 9.0) cost += (n - 9.0) * 42.0 + 260.0;
                if (b <= m && above_only) cost += (m - b) * 50.0 + 900.0;
                if (m - c > h.widest_offset) cost += ((m - c) - h.widest_offset) * 48.0 + 260.0;
                // The near voice may lie on either side of the melody, with 12 semitones free
                // above but 9 below. Beyond 9 below a fixed 220 is added as well.
                if (a >= m && a - m > 12.0) cost += (a - m - 12.0) * 24.0;
                else if (a < m && m - a > 9.0) cost += (m - a - 9.0) * 44.0 + 220.0;
                triple[0] = a;
                triple[1] = b;
                triple[2] = c;
                StackScoreInput stack{h.has_root ? std::optional<double>(h.root_pc) : std::nullopt,
                                      h.has_fifth ? std::optional<double>(h.fifth_pc) : std::nullopt,
                                      &triple, &h.chord_pcs, &current, m, true};
                // A stack for which the scorer gives no value adds nothing here; it is not
                // rejected.
                cost += score_three_voice_stack(stack).value_or(0.0);
                if (b - m > 12.0) cost += (b - m - 12.0) * 18.0;
                if (cost + kTie < best_cost) {
                    best_cost = cost;
                    best = std::array<double, 3>{a, b, c};
                }
            }
        }
    }
    if (!best || !std::isfinite(best_cost)) return;
    // The note indices from the start of the step are still valid, because the search adds and
    // removes no notes.
    for (std::size_t v = 0; v < 3; ++v) voices[v].notes[*notes[v]].pitch = (*best)[v];
}

// Respaces three voices under the melody as a descending stack. It acts when they are out of
// order, too close, too far, harsh against the melody or outside the chord, and does nothing with
// fewer than three voices there.
void revoice_below_stack(std::vector<Voice>& voices, const IntegritySlot& slot) {
    const SlotHarmony& h = slot.harmony;
    const IntegrityRegisters& reg = slot.registers;
    const double m = h.melody_pitch;
    const auto notes = sounding_note_indices(voices, 0, slot.voice_count, slot.window, slot.sounding);
    // The lowest voice is held back so that it ends up last, in the bottom place when exactly
    // three voices lie below. An index of -1 matches no voice and leaves plain voice order. With
    // more than three voices below, the first three in this order form the stack.
    std::vector<std::size_t> lower, last;
    for (std::size_t v = 0; v < notes.size(); ++v) {
        if (!notes[v]) continue;
        const double p = voices[v].notes[*notes[v]].pitch;
        // A voice in unison with the melody belongs to the stack only if its index makes it a
        // lower voice.
        if (!(p < m || (p == m && reg.lower_by_index(v)))) continue;
        // The lowest voice sorts after the others.
        (static_cast<double>(v) == reg.lowest_voice_index ? last : lower).push_back(v);
    }
    lower.insert(lower.end(), last.begin(), last.end());
    if (lower.size() < 3) return;
    std::vector<std::pair<std::size_t, std::size_t>> stack;
    std::array<double, 3> x{};
    for (std::size_t k = 0; k < 3; ++k) {
        stack.emplace_back(lower[k], *notes[lower[k]]);
        x[k] = voices[lower[k]].notes[*notes[lower[k]]].pitch;
    }
    // Reach is checked for melodies from 65 upward. At 72 the three voices may go down to 62, 58
    // and 55; under a lower melody the stack may spread further without being faulty.
    bool fault = !(x[0] > x[1] && x[1] > x[2]) ||
                 (m >= 65.0 && (m - x[0] > 10.0 || m - x[1] > 14.0 || m - x[2] > 17.0));
    for (double p : x) {
        const double d = m - p;
        // The semitone test folds octaves, so a distance of 13 is caught. The tritone test does
        // not, so 18 is accepted.
        fault = fault || d <= 2.0 || rem12(d) == 1.0 || d == 6.0 || !is_chord_pc(h, p);
    }
    if (!fault) return;

    const CandidateSlot cslot{reg, m, h.chord_pcs, slot.scale_pcs};
    const auto lists = below_stack_candidate_lists(voices, stack, cslot);
    // The tables here are indexed by place in the stack, from the voice nearest the melody down to
    // the deepest. Reach repeats the limits of the fault test and must stay in step with it.
    static const std::vector<double> kOffsets[] = {{3, 4, 5, 7}, {7, 8, 9, 10, 12}, {12, 14, 17, 19}};
    static const double kWeight[] = {18, 18, 14};
    static const double kReach[] = {10, 14, 17}, kSlope[] = {28, 24, 24}, kBase[] = {140, 120, 120};
    double best_cost = kInf;
    std::optional<std::array<double, 3>> best;
    for (double y0 : lists[0]) {
        for (double y1 : lists[1]) {
            // Neighbours must descend by at least 3 semitones. This rules out crossings, unisons
            // and seconds before anything is scored.
            if (!(y1 < y0 && y0 - y1 >= 3.0)) continue;
            for (double y2 : lists[2]) {
                if (!(y2 < y1 && y1 - y2 >= 3.0)) continue;
                const std::array<double, 3> y{y0, y1, y2};
                double cost = 140.0 * missing_chord_tone_count(h, with_melody(h, {y0, y1, y2}));
                bool rejected = false;
                for (std::size_t i = 0; i < 3 && !rejected; ++i) {
                    const double d = m - y[i];
                    // The same limits as in the fault test, so an accepted stack does not trip
                    // them again on the next run.
                    if (d <= 2.0 || rem12(d) == 1.0 || d == 6.0) {
                        rejected = true;
                        break;
                    }
                    cost += kWeight[i] * interval_fit(d, kOffsets[i]) + 1.5 * std::fabs(y[i] - x[i]);
                    // With the melody at 72 and the top voice at 60, the distance is 12, so the
                    // charge is 2 * 28 + 140 = 196.
                    if (m >= 65.0 && d > kReach[i]) cost += (d - kReach[i]) * kSlope[i] + kBase[i];
                    const double pc = pitch_class(y[i]);
                    // The two inner places are drawn to the third and then the fifth. The deepest
                    // place is drawn to the root, with a much larger bonus.
                    cost += i < 2 ? degree_bonus(h, pc, -18.0, -10.0, false) : degree_bonus(h, pc, -48.0, -18.0, true);
                }
                if (rejected) continue;
                // Neighbours are already at least 3 apart, so this catches the semitone with
                // octaves added, such as 13.
                if (fmod12(y0 - y1) == 1.0 || fmod12(y1 - y2) == 1.0 || fmod12(y0 - y2) == 1.0)
                    continue;
                cost += 12.0 * interval_fit(y0 - y1, {3, 4, 5, 7}) + 10.0 * interval_fit(y1 - y2, {3, 4, 5, 7, 9, 12});
                if (cost + kTie < best_cost) {
                    best_cost = cost;
                    best = y;
                }
            }
        }
    }
    if (!best) return;
    for (std::size_t k = 0; k < 3; ++k) voices[stack[k].first].notes[stack[k].second].pitch = (*best)[k];
}

// Revoices three sounding voices as an upper and a lower group around the melody, keeping each
// voice on the side it was assigned. It runs when a reach limit is broken, or when a voice is on
// the wrong side, outside the chord, or a semitone from the melody or another voice.
void revoice_three_voice_groups(std::vector<Voice>& voices, const IntegritySlot& slot) {
    const SlotHarmony& h = slot.harmony;
    const double m = h.melody_pitch;
    const auto notes = sounding_note_indices(voices, 0, 3, slot.window, slot.sounding);
    const std::vector<VoiceSlotNote> all = voice_slot_notes(voices, notes, m, slot.registers, slot.both_one_up);
    if (all.size() < 3) return;
    const std::vector<VoiceSlotNote> upper = sorted_group(upper_group_notes(all), false);
    const std::vector<VoiceSlotNote> lower = sorted_group(lower_group_notes(all), true);

    bool revoice = false;
    // These reach limits apply to one arrangement, one voice above and two below. Melodies between
    // 60 and 65 have no limit here and depend on the general test that follows.
    if (slot.not_chorale && slot.both_one_up && upper.size() == 1 && lower.size() == 2) {
        const double u0 = upper[0].pitch, l0 = lower[0].pitch, l1 = lower[1].pitch;
        revoice = (m >= 96.0 && (u0 - m > 9.0 || m - l0 > 12.0 || m - l1 > 17.0)) || (m <= 60.0 && u0 - m > 12.0) ||
                  (m >= 65.0 && (m - l0 > 10.0 || m - l1 > 17.0));
    }
    if (!revoice) {
        for (std::size_t i = 0; i < all.size() && !revoice; ++i) {
            const VoiceSlotNote& n = all[i];
            // Sounding exactly the melody's pitch counts as being on the wrong side for both
            // groups. The semitone tests fold octaves, so 11 and 13 count too.
            revoice = (n.lower ? n.pitch >= m : n.pitch <= m) || !is_chord_pc(h, n.pitch) || semitone_apart(n.pitch, m);
            for (std::size_t j = i + 1; j < all.size() && !revoice; ++j) revoice = semitone_apart(n.pitch, all[j].pitch);
        }
    }
    if (!revoice) return;

    // Upper voices come first, then lower ones. From here on the same index selects a placed
    // voice, its candidate list and its trial pitch, so this order must not change before the
    // write-back.
    std::vector<PlacedVoiceSlotNote> combined = place_group(upper, false, upper.size(), h, true);
    for (PlacedVoiceSlotNote& p : place_group(lower, true, upper.size(), h, true)) combined.push_back(std::move(p));
    const CandidateSlot cslot{slot.registers, m, h.chord_pcs, slot.scale_pcs};
    const GroupFacts facts{static_cast<double>(upper.size()), slot.both_one_up, slot.not_chorale, h.widest_offset, false};
    const auto lists = placed_voice_candidate_lists(combined, cslot, facts);
    const double upper_n = static_cast<double>(upper.size());

    // Prices one voice's trial pitch against the melody and its own neighbouring notes. When it
    // sets rejected, the returned 0 has no meaning and the caller must drop the stack.
    auto record_cost = [&](const PlacedVoiceSlotNote& r, double y, bool& rejected) {
        const VoiceSlotNote& n = r.note;
        // The distance is positive on the voice's own side. A pitch across the melody comes out
        // negative and fails the test for 2 or less, so no separate side check is needed.
        const double d = n.lower ? m - y : y - m;
        if (d <= 2.0 || semitone_apart(d, 0.0)) {
            rejected = true;
            return 0.0;
        }
        const double D = std::fabs(d);
        double cost = 16.0 * interval_fit(D, r.offsets) + 1.5 * std::fabs(y - n.pitch);
        // Leaps are charged from an octave upward, but the excess is counted from 11. An octave
        // costs 16 + 120 = 136 and a leap of 14 costs 168.
        if (n.has_previous && std::fabs(y - n.previous) >= 12.0) cost += (std::fabs(y - n.previous) - 11.0) * 16.0 + 120.0;
        if (n.has_next && std::fabs(y - n.next) >= 12.0) cost += (std::fabs(y - n.next) - 11.0) * 16.0 + 120.0;
        const double pc = pitch_class(y);
        if (!n.lower) {
            if (D > 12.0) cost += (D - 12.0) * 12.0;
            // This comes on top of the charge above. A lone upper voice 14 over a melody of 60
            // pays 24 and then another 48 + 180.
            if (slot.both_one_up && upper_n == 1.0 && m <= 60.0 && D > 12.0) cost += (D - 12.0) * 24.0 + 180.0;
            if (slot.both_one_up && m >= 96.0 && D > 9.0) cost += (D - 9.0) * 26.0;
            if (r.position == 0.0) cost += degree_bonus(h, pc, -14.0, -8.0, false);
        } else {
            // The last position is the deepest voice, which carries the strong pull to the root.
            // Its reach is the slot's widest offset when it stands alone under two upper voices,
            // and 17 otherwise.
            if (r.position == r.group_size - 1.0) {
                const double limit = (r.group_size == 1.0 && upper_n == 2.0) ? h.widest_offset : 17.0;
                if (D > limit) cost += (D - limit) * 18.0;
                cost += degree_bonus(h, pc, -54.0, -20.0, true);
            } else {
                cost += degree_bonus(h, pc, -16.0, -8.0, false);
            }
            if (slot.both_one_up && m >= 65.0 && r.group_size == 2.0) {
                if (r.position == 0.0 && D > 10.0) cost += (D - 10.0) * 18.0;
                // The deepest of two voices already paid 18 per semitone beyond 17 above, so in
                // this case the rate doubles to 36.
                if (r.position == 1.0 && D > 17.0) cost += (D - 17.0) * 18.0;
            }
        }
        return cost;
    };

    double best_cost = kInf;
    std::optional<std::array<double, 3>> best;
    for (double y0 : lists[0]) {
        for (double y1 : lists[1]) {
            if (y1 == y0) continue;
            for (double y2 : lists[2]) {
                if (y2 == y0 || y2 == y1) continue;
                const std::array<double, 3> y{y0, y1, y2};
                double cost = 180.0 * missing_chord_tone_count(h, with_melody(h, {y0, y1, y2}));
                bool rejected = false;
                // Both loops stop at the first rejection. The partial cost is then thrown away.
                for (std::size_t i = 0; i < 3 && !rejected; ++i) cost += record_cost(combined[i], y[i], rejected);
                for (std::size_t i = 0; i < 3 && !rejected; ++i) {
                    for (std::size_t j = i + 1; j < 3 && !rejected; ++j) {
                        if (semitone_apart(y[i], y[j])) {
                            rejected = true;
                            break;
                        }
                        const bool li = combined[i].note.lower, lj = combined[j].note.lower;
                        if (!li && !lj) {
                            // Within the upper group a later entry must sound higher, so the
                            // voices keep their sorted order and cannot cross. Pairs from
                            // different groups need no such test, because each side is already
                            // more than 2 semitones from the melody.
                            if (!(y[j] > y[i])) {
                                rejected = true;
                                break;
                            }
                            const double g = y[j] - y[i];
                            // Three semitones cost 36 + 180 = 216, four and six are neutral, and a
                            // fourth or anything from a fifth to an octave earns a small bonus.
                            if (g < 4.0) cost += (4.0 - g) * 36.0 + 180.0;
                            else if (g == 5.0) cost += -18.0;
                            else if (g >= 7.0 && g <= 12.0) cost += -10.0;
                        } else if (li && lj) {
                            // A whole tone between lower voices is refused when the deeper one is
                            // at 55 or below. Higher up it is allowed at a price of 2 * 24 + 120 =
                            // 168.
                            if (!(y[i] > y[j]) || (y[i] - y[j] <= 2.0 && y[j] <= 55.0)) {
                                rejected = true;
                                break;
                            }
                            const double g = y[i] - y[j];
                            if (g < 4.0) cost += (4.0 - g) * 24.0 + 120.0;
                        }
                    }
                }
                if (rejected) continue;
                if (cost + kTie < best_cost) {
                    best_cost = cost;
                    best = y;
                }
            }
        }
    }
    if (!best) return;
    for (std::size_t i = 0; i < 3; ++i) voices[combined[i].note.voice].notes[combined[i].note.note].pitch = (*best)[i];
}

// Moves faulty voices lying under the melody within the widest offset, one at a time and not as a
// joint search. Voices further down are not picked up here. All three voices must sound, since
// each move is checked against the other two.
void replace_lowest_voice_below_melody(std::vector<Voice>& voices, const IntegritySlot& slot) {
    const SlotHarmony& h = slot.harmony;
    const double m = h.melody_pitch;
    const auto notes = sounding_note_indices(voices, 0, 3, slot.window, slot.sounding);
    for (const auto& n : notes) {
        if (!n) return;
    }
    struct Low {
        std::size_t voice, note;
        double distance;
    };
    std::vector<Low> records;
    for (std::size_t v = 0; v < 3; ++v) {
        const double p = voices[v].notes[*notes[v]].pitch;
        const double d = m - p;
        if (!(p < m) || !(d <= h.widest_offset)) continue;
        const double t = fmod12(d);
        // A voice is taken when it is a whole tone or less below the melody, a semitone off in any
        // octave, a tritone off within 8 semitones, or outside the chord. A chord tone 12 below
        // stays; a voice 11 or 13 below is taken.
        const bool take = t == 11.0 || !(d > 2.0 && t != 1.0 && (d > 8.0 || t != 6.0)) || !is_chord_pc(h, p);
        if (take) records.push_back(Low{v, *notes[v], d});
    }
    // The voice furthest below the melody moves first. Later ones are then placed against its new
    // pitch.
    std::stable_sort(records.begin(), records.end(), [](const Low& a, const Low& b) { return a.distance > b.distance; });

    for (const Low& r : records) {
        const std::vector<Note>& line = voices[r.voice].notes;
        const double current = line[r.note].pitch;
        const bool has_previous = r.note > 0, has_next = r.note + 1 < line.size();
        const double previous = has_previous ? line[r.note - 1].pitch : 0.0;
        const double next = has_next ? line[r.note + 1].pitch : 0.0;
        std::vector<double> others;
        for (std::size_t w = 0; w < 3; ++w) {
            // The pitches are read afresh for each voice, so a move made earlier in this loop is
            // respected.
            if (w != r.voice) others.push_back(voices[w].notes[*notes[w]].pitch);
        }
        const std::vector<double> below = keep_below(others, m);
        const double low = slot.registers.floor(r.voice, m);
        // The new pitch must lie under every other voice that is below the melody. With the melody
        // at 72 and others at 64 and 57, the highest allowed pitch is 56, even for a voice that
        // was in the middle.
        const double high = below.empty() ? m - 1.0 : std::min(m - 1.0, *std::min_element(below.begin(), below.end()) - 1.0);
        // A range that is empty or holds a single pitch leaves the voice where it is.
        if (low >= high) continue;

        // The current pitch comes first, so it wins ties, but it must pass the same gates as any
        // other candidate.
        std::vector<double> candidates{current};
        for (double o : {5.0, 7.0, 9.0, 12.0, 15.0}) push_unique_value(candidates, m - o);
        std::vector<double> anchors{current};
        if (has_previous) anchors.push_back(previous);
        if (has_next) anchors.push_back(next);
        for (double o : {5.0, 7.0, 9.0, 12.0, 15.0}) anchors.push_back(m - o);
        // Chord tones are gathered for two octaves either side of the present pitch, the
        // neighbouring notes and the usual distances. This offers smooth lines as well as
        // well-spaced ones; the gates below drop what does not fit.
        for (double a : anchors) {
            const double o = std::floor(a / 12.0);
            for (double c : h.chord_pcs) {
                for (double k = -2.0; k <= 2.0; k += 1.0) push_unique_value(candidates, (o + k) * 12.0 + pitch_class(c));
            }
        }
        double best_cost = kInf, best = current;
        for (double x : candidates) {
            if (!(low <= x && x <= high && x < m && m - x <= h.widest_offset)) continue;
            if (!is_chord_pc(h, x) || !in_scale(slot.scale_pcs, x)) continue;
            bool admitted = true;
            for (double y : others) {
                // Semitone and tritone against another added voice are barred within 8 semitones,
                // so 13 passes. Unisons are barred too.
                const double g = std::fabs(x - y), t = fmod12(g);
                if (x == y || (g <= 8.0 && (t == 11.0 || t == 1.0 || t == 6.0)) || (y < m && y <= x)) admitted = false;
            }
            if (!admitted) continue;
            double cost = 18.0 * interval_fit(m - x, h.preferred_offsets) + 1.2 * std::fabs(x - current);
            // An exact octave leap pays the fixed 220, and a leap of 14 pays 2 * 18 + 220 = 256.
            // Leaps into the next note cost slightly less.
            if (has_previous && std::fabs(x - previous) >= 12.0) cost += (std::fabs(x - previous) - 12.0) * 18.0 + 220.0;
            if (has_next && std::fabs(next - x) >= 12.0) cost += (std::fabs(next - x) - 12.0) * 16.0 + 200.0;
            for (double y : others) {
                // Keeps the voice from crowding one just above the melody. Three semitones between
                // them cost 28 + 180 = 208.
                if (y > m && std::fabs(x - y) < 4.0) cost += (4.0 - std::fabs(x - y)) * 28.0 + 180.0;
            }
            cost += degree_bonus(h, pitch_class(x), -32.0, -14.0, true);
            if (cost + kTie < best_cost) {
                best_cost = cost;
                best = x;
            }
        }
        if (best != current) voices[r.voice].notes[r.note].pitch = best;
    }
}

namespace {

// Whether the stack breaks one of the coverage search's hard rules: two voices on one pitch, a
// voice within a whole tone of the melody or harsh with it, a harsh pair, the upper voices out of
// order or closer than a fourth, the lower ones out of order or low and within a whole tone.
bool stack_breaks_hard_rules(const std::vector<double>& P, const StackSearch& s) {
    const std::size_t n = P.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (P[i] == P[j]) return true;
        }
    }
    const double m = s.melody;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = P[i];
        // Entry i of the stack must belong to entry i of s.combined, whose side gives the distance
        // its sign. A voice across the melody gets a negative distance and is refused. A tritone
        // is refused only within 8 semitones, so 18 passes.
        const double d = s.combined[i].note.lower ? m - x : x - m, a = std::fabs(d), r = fmod12(a);
        if (d <= 2.0 || r == 1.0 || r == 11.0 || (a <= 8.0 && r == 6.0)) return true;
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const double x = P[i], y = P[j], e = std::fabs(x - y), r = fmod12(e);
            if (r == 1.0 || r == 11.0) return true;
            const bool li = s.combined[i].note.lower, lj = s.combined[j].note.lower;
            if (!li && !lj && (y <= x || e < 5.0)) return true;
            if (li && lj && (x <= y || (e <= 2.0 && std::min(x, y) <= 55.0))) return true;
        }
    }
    return false;
}

}  // namespace

// Prices one whole stack and keeps it in s if it beats the best so far. A refused stack leaves s
// untouched, so the caller can tell from an infinite best cost that nothing was admitted.
void stack_voicing_cost(const std::vector<double>& P, StackSearch& s) {
    // Most stacks break a hard rule: they are turned away before anything is scored.
    if (stack_breaks_hard_rules(P, s)) return;
    const std::size_t n = P.size();
    ClassSet covered;
    for (double pc : s.melody_chord_tones) covered.add(pc);
    for (double p : P) covered.add(pitch_class(p));
    double count = 0.0;
    // Counting over the chord's tones ignores classes outside the chord and doubled tones, which
    // therefore earn nothing.
    for (double pc : s.chord_pcs) {
        if (covered.has(pc)) count += 1.0;
    }
    double cost = 260.0 * std::max(0.0, s.coverable - count);
    StackScoreInput stack{s.root, s.fifth, &P, &s.chord_pcs, &s.starting, s.melody, true};
    cost += score_three_voice_stack(stack).value_or(0.0);

    const double m = s.melody, W = s.widest_offset;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = P[i];
        const PlacedVoiceSlotNote& R = s.combined[i];
        const VoiceSlotNote& v = R.note;
        const double d = v.lower ? m - x : x - m, a = std::fabs(d), r = fmod12(a), c = pitch_class(x);
        cost += 14.0 * interval_fit(a, R.offsets) + 1.35 * std::fabs(x - v.pitch);
        // A lone lower voice also pays the general reach charge further down. At 17 below with a
        // widest offset of 15 it pays 2 * 52 + 240 = 344 here and 36 there.
        if (v.lower && R.group_size == 1.0 && s.upper_group_size == 2.0 && a > W) cost += (a - W) * 52.0 + 240.0;
        if (v.has_previous && std::fabs(x - v.previous) >= 12.0) cost += (std::fabs(x - v.previous) - 12.0) * 18.0 + 240.0;
        if (v.has_next && std::fabs(v.next - x) >= 12.0) cost += (std::fabs(v.next - x) - 12.0) * 14.0 + 220.0;
        if (a <= 6.0 && (r == 2.0 || r == 10.0)) cost += 180.0;
        if (!v.lower) {
            if (a > 12.0) {
                cost += (a - 12.0) * 12.0;
                if (m <= 60.0 && R.group_size == 1.0) cost += (a - 12.0) * 30.0 + 180.0;
            }
            if (s.third && c == *s.third) cost -= 12.0;
        } else {
            const double q = R.position, g = R.group_size;
            if (q == g - 1.0) {
                const double limit = (g == 1.0 && s.upper_group_size == 2.0) ? W : 17.0;
                if (a > limit) cost += (a - limit) * 18.0;
            }
            // From a melody of 67 the inner lower voice is held within 10 semitones. At a distance
            // of 12 it pays 2 * 26 + 150 = 202.
            if (q == 0.0 && g >= 2.0 && m >= 67.0 && a > 10.0) cost += (a - 10.0) * 26.0 + 150.0;
            if (q == g - 1.0) {
                if (m >= 67.0 && a > 17.0) cost += (a - 17.0) * 22.0 + 120.0;
                // An absent root skips only its own bonus, so the fifth can still earn one. This
                // differs from degree_bonus, which gives nothing without a root.
                if (s.root && c == *s.root) cost -= 46.0;
                else if (s.fifth && c == *s.fifth) cost -= 18.0;
            } else {
                if (s.third && c == *s.third) cost -= 14.0;
                else if (s.fifth && c == *s.fifth) cost -= 6.0;
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const double x = P[i], y = P[j], e = std::fabs(x - y);
            const bool li = s.combined[i].note.lower, lj = s.combined[j].note.lower;
            if (!li && !lj) {
                if (e == 5.0) cost -= 16.0;
                else if (e >= 7.0 && e <= 12.0) cost -= 10.0;
            } else if (li && lj) {
                if (e < 4.0) cost += (4.0 - e) * 24.0 + 120.0;
                else if (e == 5.0) cost -= 10.0;
            }
        }
    }
    if (cost + kTie < s.best_cost) {
        s.best_cost = cost;
        // The pitches are copied because the caller overwrites the same buffer for the next
        // combination.
        s.best.assign(P.begin(), P.end());
    }
}

// Searches for a fuller voicing when the sounding notes cover fewer chord tones than they could.
// It needs every voice to sound and tries all combinations for two or three voices. A single voice
// passes through both search branches and stays unchanged.
void revoice_for_chord_coverage(std::vector<Voice>& voices, const IntegritySlot& slot) {
    const SlotHarmony& h = slot.harmony;
    const double m = h.melody_pitch;
    const auto notes = sounding_note_indices(voices, 0, slot.voice_count, slot.window, slot.sounding);
    std::vector<double> melody_chord_tones;
    const bool melody_chord = is_chord_pc(h, m);
    if (melody_chord) melody_chord_tones.push_back(pitch_class(m));
    std::vector<double> covered = melody_chord_tones;
    bool all_sound = true;
    for (std::size_t v = 0; v < notes.size(); ++v) {
        if (notes[v]) push_unique_value(covered, pitch_class(voices[v].notes[*notes[v]].pitch));
        else all_sound = false;
    }
    const double score = chord_coverage_score(h, covered);
    const double count = static_cast<double>(slot.voice_count);
    // The most chord tones this many notes can hold. For a four-tone chord, three voices reach 3,
    // or 4 when the melody is itself a chord tone.
    const double coverable = std::min(static_cast<double>(h.chord_pcs.size()), count + (melody_chord ? 1.0 : 0.0));
    double covered_n = 0.0;
    for (double pc : h.chord_pcs) {
        if (std::find(covered.begin(), covered.end(), pc) != covered.end()) covered_n += 1.0;
    }
    // The score also credits tones excused for harshness, while covered_n counts those really
    // present. Two voices are judged by the score alone; with three, an excused tone that is
    // absent still starts the search.
    if (!all_sound || !(score < coverable || (slot.voice_count != 2 && covered_n < coverable))) return;
    if (slot.voice_count > 3) return;  // the counts are taken, but four or more voices are not searched

    const std::vector<VoiceSlotNote> all = voice_slot_notes(voices, notes, m, slot.registers, false);
    const std::vector<VoiceSlotNote> upper = sorted_group(upper_group_notes(all), false);
    const std::vector<VoiceSlotNote> lower = sorted_group(lower_group_notes(all), true);
    std::vector<PlacedVoiceSlotNote> combined = place_group(upper, false, upper.size(), h, false);
    for (PlacedVoiceSlotNote& p : place_group(lower, true, upper.size(), h, false)) combined.push_back(std::move(p));
    // The lists, the trial stack and the placed voices are all indexed alike, so their sizes must
    // agree before the search starts.
    if (combined.size() != slot.voice_count) return;
    std::vector<double> starting;
    for (const PlacedVoiceSlotNote& p : combined) starting.push_back(p.note.pitch);

    const CandidateSlot cslot{slot.registers, m, h.chord_pcs, slot.scale_pcs};
    const GroupFacts facts{static_cast<double>(upper.size()), slot.both_one_up, slot.not_chorale, h.widest_offset,
                           lower.empty()};
    const auto lists = coverage_candidate_lists(combined, cslot, facts);
    // The third is passed on only when the slot's third_rule is set; otherwise no voice earns a
    // third bonus. The last two fields start the search at an infinite cost with the present
    // pitches as the best stack.
    StackSearch search{melody_chord_tones,
                       h.chord_pcs,
                       coverable,
                       starting,
                       m,
                       h.has_root ? std::optional<double>(h.root_pc) : std::nullopt,
                       h.has_fifth ? std::optional<double>(h.fifth_pc) : std::nullopt,
                       h.third_rule ? std::optional<double>(h.third_pc) : std::nullopt,
                       combined,
                       static_cast<double>(upper.size()),
                       h.widest_offset,
                       kInf,
                       starting};
    std::vector<double> combination(combined.size());
    if (combined.size() == 3) {
        for (double a : lists[0]) {
            for (double b : lists[1]) {
                for (double c : lists[2]) {
                    combination[0] = a;
                    combination[1] = b;
                    combination[2] = c;
                    stack_voicing_cost(combination, search);
                }
            }
        }
    } else if (combined.size() == 2) {
        for (double a : lists[0]) {
            for (double b : lists[1]) {
                combination[0] = a;
                combination[1] = b;
                stack_voicing_cost(combination, search);
            }
        }
    }
    // No combination passed the hard rules, so the present notes stay.
    if (!std::isfinite(search.best_cost)) return;
    for (std::size_t i = 0; i < combined.size(); ++i)
        voices[combined[i].note.voice].notes[combined[i].note.note].pitch = search.best[i];
}

}  // namespace cantor::engine::full_chords
