/*
 * Cleans up three voices around a melody, where note k of the voices together forms one voicing,
 * ordered top, middle, bottom. Four passes run in turn, each reading the pitches the one before
 * left: voicings that fail a set of tests are replaced, the bottom note is moved off a clash, the
 * whole line is searched for smoother joins, and last each position is repaired towards chord
 * tones. The passes share one set of register and scale rules and one chord reader. The search
 * also keeps a per-thread memory of scored voicings between calls.
 */
#include "engine/adapters/gospel/output_adapter_gospel_3v_both_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/adapters/gospel/gospel_voicing.hpp"
#include "engine/adapters/shared/state_image.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/theory/dp_rows.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine {

namespace {

// Costs closer than this count as equal, so rounding noise neither replaces an earlier find nor
// decides an order.
constexpr double kTie = 0.000001;

bool in(double r, std::initializer_list<double> values) {
    for (double v : values)
        if (r == v) return true;
    return false;
}

bool has(const std::vector<double>& list, double value) { return contains_value(list, value); }

GospelVoicing voicing_at(const std::vector<Voice>& voices, std::size_t k) {
    return {voices[0].notes[k].pitch, voices[1].notes[k].pitch, voices[2].notes[k].pitch};
}

void write_voicing(std::vector<Voice>& voices, std::size_t k, const GospelVoicing& v) {
    for (std::size_t i = 0; i < 3; ++i) voices[i].notes[k].pitch = v[i];
}

// Whether a voicing fails one of the spacing, clash and coverage tests that call for a rescue.
bool voicing_needs_rescue(const GospelRules& rules, const GospelVoicing& v, double m, const GospelChord& chord) {
    const double top = v[0], mid = v[1], low = v[2];
    // The difference is signed, so crossed voices pass the upper-bound tests on it: middle 50
    // under bottom 53 gives -3, which counts as too close in the low register.
    const double d = mid - low;
    const double hi = std::max(mid, low);
    const auto r = gospel_remainder;
    const std::vector<double>& t = chord.pitch_classes;
    // A remainder of 1 or 11 against the melody counts at any distance, while the test for 6 after
    // it stops at 8 semitones.
    if (in(r(top - m), {1, 11}) || in(r(mid - m), {1, 11}) || in(r(low - m), {1, 11})) return true;
    if ((std::fabs(mid - m) <= 8.0 && r(mid - m) == 6.0) || (std::fabs(low - m) <= 8.0 && r(low - m) == 6.0))
        return true;
    if (hi <= 58.0 && d <= 3.0) return true;
    if (std::fabs(mid - m) <= 6.0 && in(r(mid - m), {2, 10})) return true;
    if (d <= 12.0 && in(r(mid - low), {1, 6, 11})) return true;
    if (hi <= 58.0 && d <= 5.0 && in(r(mid - low), {1, 2, 10, 11})) return true;
    // Low notes are tested over two octaves: bottom 50 under top 61 is 11 apart and calls for a
    // rescue, where the same interval from bottom 56 would pass this line.
    if (low <= 55.0 && std::fabs(top - low) <= 24.0 && in(r(top - low), {1, 2, 6, 10, 11})) return true;
    if (low <= 55.0 && std::fabs(mid - low) <= 24.0 && in(r(mid - low), {1, 2, 6, 10, 11})) return true;
    if (low <= 48.0 && in(r(m - low), {1, 2, 6, 10, 11})) return true;
    if (gospel_missing_chord_tones(t, top, mid, low) > 0.0) return true;
    // Low doublings count at the unison and at the octave: 50 over 38 has d = 12 and one shared
    // class.
    if (hi <= 58.0 && d <= 12.0 && pitch_class(mid) == pitch_class(low)) return true;
    if (hi <= 58.0 && (!has(t, pitch_class(mid)) || !has(t, pitch_class(low)))) return true;
    if (chord.third && pitch_class(top) == *chord.third &&
        is_harsh_pitch_class_pair(m, *chord.third, t, true, *chord.third))
        return true;
    if (rules.has_allowed) {
        const std::vector<double> pcs = {pitch_class(top), pitch_class(mid), pitch_class(low)};
        if (any_outside_pitch_set(pcs, rules.allowed)) return true;
    }
    return false;
}

// Calls fn(ia, ib, ic) for each triple of the lists, in list order, that frames the melody: the top
// above it, the middle under it and the bottom under the middle.
template <class Fn>
void for_each_framing_voicing(const std::array<std::vector<double>, 3>& lists, double m, Fn&& fn) {
    // Testing a pitch against the melody in its own loop skips the inner loops early. The order of
    // visits settles ties in the callers, so changing it can change which voicing wins.
    for (std::size_t ia = 0; ia < lists[0].size(); ++ia) {
        if (!(lists[0][ia] > m)) continue;
        for (std::size_t ib = 0; ib < lists[1].size(); ++ib) {
            const double b = lists[1][ib];
            if (!(b < m)) continue;
            for (std::size_t ic = 0; ic < lists[2].size(); ++ic) {
                const double c = lists[2][ic];
                if (c < m && c < b) fn(ia, ib, ic);
            }
        }
    }
}

// Replaces voicings one position at a time, without regard to their neighbours; the later search
// deals with the joins. A position whose chord has no pitch classes, or whose voicing passes the
// tests, stays as it is.
void gospel_voicing_rescue(std::vector<Voice>& voices, std::size_t positions, const GospelRules& rules,
                           const std::vector<Note>& melody, const GospelChordReader& chords) {
    for (std::size_t k = 0; k < positions; ++k) {
        const GospelVoicing current = voicing_at(voices, k);
        const double t = voices[0].notes[k].start;
        const double m = gospel_melody_pitch(melody, k, t);
        const GospelChord chord = chords.at(t);
        if (chord.pitch_classes.empty()) continue;
        if (!voicing_needs_rescue(rules, current, m, chord)) continue;

        std::array<std::vector<double>, 3> lists;
        for (int i = 0; i < 3; ++i) {
            const std::size_t u = static_cast<std::size_t>(i);
            lists[u] = gospel_voice_candidates(rules, i, current[u], m, chord.pitch_classes, chord.root);
        }
        const double current_cost = gospel_voicing_cost(rules, current, current, m, chord, t);
        GospelVoicing best = current;
        double best_cost = current_cost;
        // The table is asked by list index, so the lists must keep their contents and order from
        // here on.
        const GospelCostTable table(rules, lists, current, m, chord, t);
        for_each_framing_voicing(lists, m, [&](std::size_t ia, std::size_t ib, std::size_t ic) {
            const double cost = table.cost(ia, ib, ic);
            if (cost + kTie < best_cost) {
                best_cost = cost;
                best = {lists[0][ia], lists[1][ib], lists[2][ic]};
            }
        });
        // A change needs a gain of 22, so small improvements are left undone. When the current
        // voicing costs infinity, a finite find gains infinity and is taken; if nothing finite
        // turns up, best is still current and nothing is written.
        if (best != current && current_cost - best_cost >= 22.0) write_voicing(voices, k, best);
    }
}

// Moves just the bottom voice, when it clashes by a semitone class with the melody, to the best
// chord tone the filter leaves. With none left the note stays.
void gospel_low_voice_clash_fix(std::vector<Voice>& voices, std::size_t positions, const GospelRules& rules,
                                const std::vector<Note>& melody, const GospelChordReader& chords) {
    for (std::size_t k = 0; k < positions; ++k) {
        const double low = voices[2].notes[k].pitch;
        const double mid = voices[1].notes[k].pitch;
        const double t = voices[2].notes[k].start;
        const double m = gospel_melody_pitch(melody, k, t);
        if (!is_semitone_class_clash(m, low)) continue;
        const GospelChord chord = chords.at(t);
        if (chord.pitch_classes.empty()) continue;
        std::vector<double> candidates;
        place_chord_tones(candidates, low, chord.pitch_classes);
        const BottomVoiceBounds bounds{low, rules.register_floor(2, m), rules.register_ceiling(true), mid, m};
        filter_bottom_voice_candidates(candidates, rules, bounds);
        stable_order_by_cost(candidates, [&](double c) {
            // A tone other than the root pays 8: at equal target distance, one that lies 3
            // semitones away scores 11 and loses to a root 10 away.
            double key = 3.0 * gospel_interval_target_distance(2, m - c) + std::fabs(c - low);
            if (chord.root && pitch_class(c) != *chord.root) key += 8.0;
            return key;
        });
        if (!candidates.empty()) voices[2].notes[k].pitch = candidates.front();
    }
}

// The search filter: each voice on its side of the melody, inside its register, an allowed class.
bool keep_search_candidate(const GospelRules& rules, int voice, double c, double m) {
    const bool side = voice == 0 ? c > m : c < m;
    if (!side || c < rules.register_floor(voice, m) || c > rules.register_ceiling(voice != 0)) return false;
    return !rules.has_allowed || rules.in_allowed(c);
}

bool same_voicing(const GospelVoicing& a, const GospelVoicing& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// The optimizer works on numbers, so a voicing is handed to it as its index in the slot's list.
std::vector<std::vector<double>> candidate_index_lists(const std::vector<GospelSearchSlot>& slots) {
    return index_lists(slots, [](const GospelSearchSlot& s) -> const std::vector<ScoredVoicing>& { return s.voicings; });
}

// Moves voice 1 or 2 at position k to its best chord tone between its neighbours; the new pitch, or
// nothing when no chord tone fits.
std::optional<double> gospel_single_voice_repitch(std::vector<Voice>& voices, std::size_t k, int voice,
                                                  const GospelRules& rules, double m, const GospelChord& chord,
                                                  double top, double mid, double low) {
    check_invariant(k < voices[static_cast<std::size_t>(voice)].notes.size(), "the position has a note");
    Note& note = voices[static_cast<std::size_t>(voice)].notes[k];
    const double g = note.pitch;
    // The middle voice is fenced on both sides; the bottom voice has just the middle above it, and
    // its lower end is set by the register floor.
    const double upper = voice == 1 ? top : mid;
    const double lower = voice == 1 ? low : -std::numeric_limits<double>::infinity();
    std::vector<double> candidates;
    place_chord_tones(candidates, g, chord.pitch_classes);
    std::erase_if(candidates, [&](double c) {
        return !(c < m && c >= rules.register_floor(voice, m) && c <= rules.register_ceiling(true) &&
                 rules.allowed_or_free(c) && c < upper && c > lower);
    });
    stable_order_by_cost(candidates, [&](double c) {
        // The distance to a target interval weighs six times the distance moved. The bottom voice
        // pays 10 more for a tone other than the root, so at equal interval fit a root 9 away
        // beats another tone 1 away, 9 against 11.
        double key = 6.0 * gospel_interval_target_distance(voice, m - c) + std::fabs(c - g);
        if (voice == 2 && chord.root && pitch_class(c) != *chord.root) key += 10.0;
        return key;
    });
    if (candidates.empty()) return std::nullopt;
    note.pitch = candidates.front();
    return note.pitch;
}

void sort_by_distance(std::vector<double>& list, double reference) {
    stable_order_by_cost(list, [reference](double c) { return std::fabs(c - reference); });
}

void keep_first(std::vector<double>& list, std::size_t n) {
    if (list.size() > n) list.resize(n);
}

// The slot's kept voicings, cheapest first: read only from the rules, the slot's voicing, melody
// pitch, time and chord, and the voicing of the slot searched before it (none for the first).
std::vector<ScoredVoicing> slot_voicings(const GospelRules& rules, const GospelVoicing& current,
                                         const GospelVoicing* previous, double m, const GospelChord& chord, double t) {
    std::array<std::vector<double>, 3> lists;
    for (int i = 0; i < 3; ++i) {
        std::vector<double>& list = lists[static_cast<std::size_t>(i)];
        list = gospel_voice_candidates(rules, i, current[static_cast<std::size_t>(i)], m, chord.pitch_classes,
                                       chord.root);
        // Pitches near the previous slot's voicing are offered too, so the search has joins with
        // little motion to choose from. This is the voicing that slot came in with, not the one
        // the search will pick.
        if (previous) {
            const double p = (*previous)[static_cast<std::size_t>(i)];
            push_unique_value(list, p);
            for (double o : kGospelNeighbourOffsets) push_unique_value(list, p + o);
        }
        std::erase_if(list, [&](double c) { return !keep_search_candidate(rules, i, c, m); });
        sort_by_distance(list, current[static_cast<std::size_t>(i)]);
        // Cut after sorting, so the 20 nearest survive; this bounds the triples at 20 * 20 * 20 =
        // 8000 per slot. An empty list falls back to the current pitch, which the framing loops
        // still test against the melody.
        keep_first(list, 20);
        if (list.empty()) list.push_back(current[static_cast<std::size_t>(i)]);
    }

    std::vector<ScoredVoicing> scored;
    const double current_cost = gospel_voicing_cost(rules, current, current, m, chord, t);
    const bool current_recorded = std::isfinite(current_cost);
    // The current voicing is recorded ahead of the others even if it does not frame the melody, in
    // which case the loops below would skip it.
    if (current_recorded) scored.push_back({current, current_cost});
    const GospelCostTable table(rules, lists, current, m, chord, t);
    for_each_framing_voicing(lists, m, [&](std::size_t ia, std::size_t ib, std::size_t ic) {
        const GospelVoicing v{lists[0][ia], lists[1][ib], lists[2][ic]};
        // The three lists hold no repeats, so the triples differ from one another and
        // only the current voicing, scored first, can come round again.
        if (current_recorded && same_voicing(current, v)) return;
        const double cost = table.cost(ia, ib, ic);
        if (!std::isfinite(cost)) return;
        scored.push_back({v, cost});
    });
    const auto displacement = [&](const GospelVoicing& v) {
        return std::fabs(v[0] - current[0]) + std::fabs(v[1] - current[1]) + std::fabs(v[2] - current[2]);
    };
    stable_order_by(scored, [&](const ScoredVoicing& u, const ScoredVoicing& v) {
        // Equal costs go to the voicing that moves the three voices least: of two costing 40, one
        // moving 3 semitones in total comes before one moving 5.
        if (std::fabs(u.cost - v.cost) > kTie) return u.cost < v.cost;
        return displacement(u.voicing) < displacement(v.voicing);
    });
    if (scored.size() > 24) {
        // The slot keeps 24 of thousands: give the rest back, or a long melody holds them all.
        scored.resize(24);
        scored.shrink_to_fit();
    }
    return scored;
}

// The cleanup runs the search up to three times a generation, and most slots meet the same input
// again: each position's last input and kept voicings are remembered (per thread, since runs of
// the engine may share a process) and taken for the very same input.
struct RememberedSlot {
    std::string input;
    std::vector<ScoredVoicing> scored;
};

std::vector<RememberedSlot>& remembered_slots() {
    thread_local std::vector<RememberedSlot> slots;
    return slots;
}

std::string slot_input_image(const GospelRules& rules, const GospelVoicing& current, const GospelVoicing* previous,
                             double m, const GospelChord& chord, double t) {
    // The image must hold whatever slot_voicings reads. A new rule or chord field that changes
    // costs but is left out here would let old voicings be reused for changed input.
    StateImage image;
    image.add(rules.other_floor);
    image.add(rules.bass_floor);
    image.add(rules.below_ceiling);
    image.add(rules.above_ceiling);
    image.add(rules.has_allowed);
    image.add(rules.allowed);
    image.add(current);
    image.add(previous);
    image.add(m);
    image.add(chord.root);
    image.add(chord.third);
    image.add(chord.pitch_classes);
    image.add(t);
    return image.take();
}

}  // namespace

// Empties the memory of the calling thread; other threads keep theirs.
void forget_gospel_voicing_searches() { remembered_slots() = {}; }

// Gathers a slot for each position with a chord and at least one scored voicing, then lets the
// optimizer choose a voicing per slot. Skipped positions make slot and note numbers drift apart,
// so a slot carries its own position for writing back. The pitches stay unchanged until a path is
// accepted.
void gospel_voicing_search(std::vector<Voice>& voices, std::size_t positions, const GospelRules& rules,
                           const std::vector<Note>& melody, const GospelChordReader& chords) {
    std::vector<GospelSearchSlot> slots;
    for (std::size_t k = 0; k < positions; ++k) {
        const GospelVoicing current = voicing_at(voices, k);
        const double t = voices[0].notes[k].start;
        const double m = gospel_melody_pitch(melody, k, t);
        GospelChord chord = chords.at(t);
        if (chord.pitch_classes.empty()) continue;

        // Points into slots and may dangle once the push_back below runs, since that can move the
        // elements; its uses all come before that.
        const GospelVoicing* previous = slots.empty() ? nullptr : &slots.back().initial;
        std::vector<RememberedSlot>& memo = remembered_slots();
        if (memo.size() < positions) memo.resize(positions);
        std::string input = slot_input_image(rules, current, previous, m, chord, t);
        // Memory is kept by position, so a slot is recomputed when its input differs from the last
        // one seen at that position on this thread.
        if (input != memo[k].input) {
            memo[k].input = std::move(input);
            memo[k].scored = slot_voicings(rules, current, previous, m, chord, t);
        }
        // Copied, not moved: the remembered list has to stay whole for the next call.
        std::vector<ScoredVoicing> scored = memo[k].scored;
        if (scored.empty()) continue;
        slots.push_back({chord.root, chord.third, std::move(chord.pitch_classes), std::move(scored), k, current, m, t});
    }

    if (slots.size() < 2) return;
    // The optimizer runs when some voice moves an octave or more between neighbouring slots; a
    // line with smaller steps is left alone, however costly its voicings.
    bool leap = false;
    for (std::size_t s = 1; s < slots.size() && !leap; ++s)
        for (std::size_t i = 0; i < 3; ++i)
            if (std::fabs(slots[s].initial[i] - slots[s - 1].initial[i]) >= 12.0) leap = true;
    if (!leap) return;

    // NaN stands for the voicing a slot came in with. An index would not do, as that voicing may
    // have been cut from the 24 or left out for an infinite cost.
    const std::vector<double> current(slots.size(), std::numeric_limits<double>::quiet_NaN());
    const auto node_cost = [&](double x, std::size_t i) {
        check_invariant(i < slots.size(), "a search slot exists");
        const GospelSearchSlot& s = slots[i];
        if (std::isnan(x)) {
            const GospelChord chord{s.root, s.third, s.pitch_classes};
            return gospel_voicing_cost(rules, s.initial, s.initial, s.melody, chord, s.time);
        }
        const std::size_t j = saturating_index(x);
        check_invariant(j < s.voicings.size(), "a search value names one of the slot's voicings");
        return s.voicings[j].cost;
    };
    const auto transition = [&](double x, double y, std::size_t i, std::size_t k) {
        return gospel_transition_cost(slots, x, y, i, k);
    };
    const SequenceOptimum result = optimize_sequence(candidate_index_lists(slots), current, node_cost, transition);
    if (!result.path || !(result.improvement >= 16.0)) return;
    for (std::size_t s = 0; s < slots.size(); ++s)
        write_voicing(voices, slots[s].position, gospel_slot_voicing(slots[s], (*result.path)[s]));
}

// Walks the positions one by one in steps: the top voice first, then the middle, the bottom, a
// re-voicing of all three, and the middle once more. Steps write into the voices as they go, so a
// later step judges what an earlier one left.
void gospel_voicing_repair(std::vector<Voice>& voices, std::size_t positions, const GospelRules& rules,
                           const std::vector<Note>& melody, const GospelChordReader& chords, double top_limit) {
    for (std::size_t k = 0; k < positions; ++k) {
        double top = voices[0].notes[k].pitch;
        double mid = voices[1].notes[k].pitch;
        double low = voices[2].notes[k].pitch;
        const double t = voices[0].notes[k].start;
        const double m = gospel_melody_pitch(melody, k, t);
        const GospelChord chord = chords.at(t);
        const std::vector<double>& pcs = chord.pitch_classes;
        if (pcs.empty()) continue;

        // Within 2 semitones the top voice clashes on either side of the melody: with melody 60,
        // both 58 and 62 count. The flag is taken once here and stays set for the steps below even
        // after the top has moved.
        const bool top_clash = (top > m && is_close_melody_clash(top, m)) || std::fabs(top - m) <= 2.0;
        const double missing = gospel_missing_chord_tones(pcs, top, mid, low);
        const bool strong = gospel_strong_beat(t);
        const bool out0 = !has(pcs, pitch_class(top));
        const bool out1 = !has(pcs, pitch_class(mid));
        const bool out2 = !has(pcs, pitch_class(low));
        if (!((missing > 0.0 && strong) || top_clash || out0 || out1 || out2)) continue;

        // The top voice takes the one chord tone the lower voices miss, under the melody.
        if (top_clash || (top < m && ((missing > 0.0 && strong) || out0 || out1 || out2))) {
            std::vector<double> lacking;
            for (double q : pcs)
                if (q != pitch_class(mid) && q != pitch_class(low)) lacking.push_back(q);
            // One voice can supply one tone, so two lacking classes rule this step out. With chord
            // {0, 4, 7}, middle class 4 and bottom class 0, just 7 is lacking.
            if (lacking.size() == 1 && low < mid && mid < m) {
                // Finds the octave to search around. Melody 67 gives floor(62 / 12) = 5, and
                // lacking class 7 yields 43, 55, 67, 79 and 91; over a middle of 52 and under the
                // melody, 55 is left for the other tests.
                const double base = std::floor((m - 5.0) / 12.0);
                std::vector<double> candidates;
                for (int o = -2; o <= 2; ++o) {
                    const double c = (base + o) * 12.0 + lacking[0];
                    if (c > mid) candidates.push_back(c);
                }
                std::erase_if(candidates, [&](double c) {
                    return !(c < m && c >= rules.register_floor(0, m) && rules.allowed_or_free(c) &&
                             std::fabs(c - m) > 2.0 && !is_close_melody_clash(c, m));
                });
                const double from = top;
                stable_order_by_cost(candidates, [&](double c) {
                    return gospel_interval_target_distance(0, m - c) + std::fabs(c - from);
                });
                if (!candidates.empty()) {
                    top = candidates.front();
                    voices[0].notes[k].pitch = top;
                }
            }
        }

        // The top voice away from a clash with the melody.
        if (top_clash) {
            std::vector<double> candidates;
            for (double a : {m + 3, m + 4, m + 5, m + 7, m + 9, m + 12, m - 3, m - 4, m - 5, m - 7, m - 9, m - 12})
                place_chord_tones(candidates, a, pcs);
            // The top may pass its register ceiling by 6 semitones to escape a clash, though not
            // top_limit: ceiling 84 with limit 88 gives 88.
            const double top_ceiling = std::min(top_limit, rules.register_ceiling(false) + 6.0);
            std::erase_if(candidates, [&](double c) {
                if (!(c >= rules.register_floor(0, m) && rules.allowed_or_free(c) && std::fabs(c - m) > 2.0 &&
                      !is_close_melody_clash(c, m)))
                    return true;
                return !((c > m && c > mid && c <= top_ceiling) || (c < m && c > mid));
            });
            const double from = top;
            stable_order_by_cost(candidates, [&](double c) {
                // Covering the chord dominates: a missing count of 1 costs 900, more than a target
                // distance of 28 at 896. Going under the melody costs 36, so a place there wins
                // when those above are clearly worse.
                double key = 900.0 * gospel_missing_chord_tones(pcs, c, mid, low) +
                             32.0 * gospel_interval_target_distance(0, std::fabs(c - m)) + std::fabs(c - from);
                if (c < m) key += 36.0;
                return key;
            });
            if (!candidates.empty()) voices[0].notes[k].pitch = candidates.front();
        }

        // The lower voices one by one onto chord tones.
        top = voices[0].notes[k].pitch;
        mid = voices[1].notes[k].pitch;
        low = voices[2].notes[k].pitch;
        // The middle goes first, and its new pitch becomes the upper limit for the bottom voice.
        if (!has(pcs, pitch_class(mid)) || (is_semitone_class_clash(m, mid) && std::fabs(mid - m) <= 16.0)) {
            if (const auto moved = gospel_single_voice_repitch(voices, k, 1, rules, m, chord, top, mid, low))
                mid = *moved;
        }
        if (!has(pcs, pitch_class(low))) {
            if (const auto moved = gospel_single_voice_repitch(voices, k, 2, rules, m, chord, top, mid, low))
                low = *moved;
        }

        // A guarded full re-voicing.
        {
            const double now_missing = gospel_missing_chord_tones(pcs, top, mid, low);
            const bool o0 = !has(pcs, pitch_class(top));
            const bool o1 = !has(pcs, pitch_class(mid));
            const bool o2 = !has(pcs, pitch_class(low));
            // The top may be re-voiced under the melody when it already lies there and a clash, an
            // off-chord note or a strong-beat gap is flagged; otherwise the loops below demand a
            // top over the melody.
            const bool below = top < m && (top_clash || o0 || o1 || o2 || (strong && now_missing > 0.0));

            std::vector<double> l0 = gospel_voice_candidates(rules, 0, top, m, pcs, chord.root);
            if (top_clash)
                for (double a : {m + 3, m + 4, m + 5, m + 7, m + 9, m + 12}) place_chord_tones(l0, a, pcs);
            if (below)
                for (double a : {top, m - 3, m - 4, m - 5, m - 7, m - 9, m - 12}) place_chord_tones(l0, a, pcs);
            std::vector<double> l1 = gospel_voice_candidates(rules, 1, mid, m, pcs, chord.root);
            std::vector<double> l2 = gospel_voice_candidates(rules, 2, low, m, pcs, chord.root);
            std::erase_if(l0, [&](double c) {
                return !(rules.register_floor(0, m) <= c && c <= rules.register_ceiling(false) &&
                         rules.allowed_or_free(c));
            });
            sort_by_distance(l0, top);
            keep_first(l0, below ? 24 : 20);
            std::erase_if(l1, [&](double c) { return !(c < m); });
            sort_by_distance(l1, mid);
            keep_first(l1, 20);
            std::erase_if(l2, [&](double c) { return !(c < m); });
            sort_by_distance(l2, low);
            keep_first(l2, 20);

            const GospelVoicing current{top, mid, low};
            const double current_score = gospel_repair_cost(rules, current, current, m, chord, t, below);
            GospelVoicing best = current;
            double best_score = current_score;
            const std::array<std::vector<double>, 3> lists{std::move(l0), std::move(l1), std::move(l2)};
            const GospelCostTable table(rules, lists, current, m, chord, t);
            for (std::size_t ia = 0; ia < lists[0].size(); ++ia) {
                const double a = lists[0][ia];
                if (a == m || (!below && !(a > m))) continue;
                for (std::size_t ib = 0; ib < lists[1].size(); ++ib) {
                    const double b = lists[1][ib];
                    if (!(b < a)) continue;
                    for (std::size_t ic = 0; ic < lists[2].size(); ++ic) {
                        const double c = lists[2][ic];
                        if (!(c < b)) continue;
                        const GospelVoicing v{a, b, c};
                        const double score = gospel_repair_cost(table.cost(ia, ib, ic), v, m, chord, t, below);
                        if (score + kTie < best_score) {
                            best_score = score;
                            best = v;
                        }
                    }
                }
            }
            // A top that sits under the melody, off the chord or clashing, is replaced for a gain
            // of 36; otherwise 120 is needed, so a gain of 50 changes the first case and not the
            // second.
            const double threshold = top < m && (o0 || is_close_melody_clash(top, m)) ? 36.0 : 120.0;
            if (best != current && current_score - best_score >= threshold) {
                write_voicing(voices, k, best);
                top = best[0];
                mid = best[1];
                low = best[2];
            }
        }

        // The middle voice off a semitone with the melody.
        if (is_semitone_class_clash(m, mid) && std::fabs(mid - m) <= 16.0) {
            top = voices[0].notes[k].pitch;
            low = voices[2].notes[k].pitch;
            std::vector<double> candidates;
            place_chord_tones(candidates, mid, pcs);
            std::erase_if(candidates, [&](double c) {
                return !(c < m && c >= rules.register_floor(1, m) && c <= rules.register_ceiling(true) && c < top &&
                         c > low && rules.allowed_or_free(c) && !is_semitone_class_clash(m, c));
            });
            const double from = mid;
            stable_order_by_cost(candidates, [&](double c) {
                return std::fabs(c - from) + 6.0 * gospel_interval_target_distance(1, m - c);
            });
            if (!candidates.empty()) voices[1].notes[k].pitch = candidates.front();
        }
    }
}

// Checks the context, resolves the limits and runs the passes. The count of voices above the
// melody may be absent; if given, it must be 1.
void output_adapter_gospel_3v_both_cleanup(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.style != StyleId::GospelVoicings) return;
    if (context.side_kind != Side::Both || count != 3) return;
    if (context.above_voice_count && *context.above_voice_count != 1.0) return;
    if (!context.records || context.records->empty()) return;
    check_invariant(voices.size() >= 3 && context.bounds != nullptr, "three voices and the register plan");

    GospelRules rules;
    const auto& params = context.params_as<Gospel3vBothParams>();
    // An explicit floor wins over the register plan: for the inner voice it comes from the pass's
    // parameters, for the bass from the context.
    rules.other_floor = params.inner_floor.value_or(context.bounds->lower_band.second);
    rules.bass_floor = context.lower.value_or(context.bounds->bass_floor);
    rules.below_ceiling = context.bounds->below_ceiling;
    rules.above_ceiling = context.bounds->above_ceiling;
    if (context.scale && !context.scale->empty()) {
        rules.has_allowed = true;
        rules.allowed = pitch_classes(*context.scale);
    }
    const double top_limit = params.top_limit;
    const GospelChordReader chords(*context.records, context.tonic.value_or(0.0));
    const std::vector<Note>& melody = *context.melody;
    // The shortest voice sets the length, so index k is valid in all three; extra notes in a
    // longer voice are left alone.
    const std::size_t positions = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});

    // The order matters: the search looks for leaps in the line after the rescue and the clash
    // fix, and the repair has the last word, so its moves are not smoothed again.
    gospel_voicing_rescue(voices, positions, rules, melody, chords);
    gospel_low_voice_clash_fix(voices, positions, rules, melody, chords);
    gospel_voicing_search(voices, positions, rules, melody, chords);
    gospel_voicing_repair(voices, positions, rules, melody, chords, top_limit);
}

}  // namespace cantor::engine
