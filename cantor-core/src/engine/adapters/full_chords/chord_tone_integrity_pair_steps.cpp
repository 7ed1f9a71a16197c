/*
 * Two steps move voices 0 and 1 within one slot, ranking candidate pitch pairs by cost and writing
 * the winner back only if it passes a margin against the present pair. Both look up the sounding
 * notes, gather pitches and neighbours in a PairCostContext and score candidates; an infinite cost
 * marks a forbidden pair, so hard rules and preferences share one number. tighten_wide_upper_pair
 * ranks by upper_pair_cost, which ignores neighbouring notes, while check_and_research_pair ranks
 * by upper_pair_motion_cost, which reads them. The latter searches in stages that share one
 * PairChoice, so a later stage has to beat what an earlier one found.
 */
#include "engine/adapters/full_chords/chord_tone_integrity_pair_steps.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/adapters/basic_triads/three_voice_stack_score.hpp"
#include "engine/adapters/full_chords/chord_tone_integrity_candidates.hpp"
#include "engine/adapters/full_chords/chord_tone_integrity_stack_steps.hpp"
#include "engine/chain/adapter_list_ops.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine::full_chords {

namespace {

// Costs closer than this count as equal, so the pair offered first stays. The overlap test at the
// end of check_and_research_pair uses it as slack in time.
constexpr double kTie = 0.000001;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Distances above the melody, in semitones, that the lower and the higher member of a pair aim
// for; the pair costs grow with the gap to the nearest entry.
const std::vector<double> kLowerTable{3, 4, 5, 7, 9, 12};
const std::vector<double> kHigherTable{7, 8, 9, 10, 12, 14, 17};

// For x = 6 and the lower table, 5 and 7 are both 1 away, so the result is 1. NaN is handed back
// as it came, because std::min would pass over it and leave infinity.
double nearest_distance_to_table(double x, const std::vector<double>& table) {
    if (std::isnan(x)) return x;
    double best = kInf;
    for (double t : table) best = std::min(best, std::fabs(x - t));
    return best;
}

// fmod keeps the sign, so a negative distance yields a negative remainder that slips past the
// tests for 1, 6 and 11. Callers therefore also test voice order or a minimum distance.
double rem12(double d) { return std::fmod(d, 12.0); }
// The comparison is exact: 1, 11, 13 and 23 semitones leave 1 or 11, while a fractional distance
// such as 1.5 does not match.
bool semitone_rem(double r) { return r == 1.0 || r == 11.0; }

// Works on a copy of the melody's list, so the context can be reused for the next candidate. A
// melody outside the chord contributes nothing, and two voices on one pitch class count once.
std::vector<double> covered_with(const PairCostContext& c, double a, double b) {
    std::vector<double> l = c.melody_chord_tones;
    push_unique_value(l, pitch_class(a));
    push_unique_value(l, pitch_class(b));
    return l;
}

// The input holds pointers to the local lists, which is enough because the score is taken before
// they go out of scope. When no score comes back the term is 0 and the pair is judged by the other
// costs alone.
double stack_term(const PairCostContext& c, double a, double b) {
    const SlotHarmony& h = c.harmony;
    const std::vector<double> pair{a, b}, current{c.p0, c.p1};
    StackScoreInput in{h.has_root ? std::optional<double>(h.root_pc) : std::nullopt,
                       h.has_fifth ? std::optional<double>(h.fifth_pc) : std::nullopt,
                       &pair,
                       &h.chord_pcs,
                       &current,
                       h.melody_pitch,
                       true};
    return score_three_voice_stack(in).value_or(0.0);
}

// Placements of one pitch class around each target, above the melody and inside the window;
// duplicates stay.
std::vector<double> pitch_class_candidates_above(double m, const std::vector<double>& targets, double pc, double ceiling,
                                                 double floor, const std::optional<std::vector<double>>& scale) {
    std::vector<double> out;
    for_each_placement(targets, {pc}, [&](double x) {
        if (m < x && x <= ceiling && x >= floor && in_scale(scale, x)) out.push_back(x);
    });
    return out;
}

// Mirror of the search above for a voice under the melody, but over a list of pitch classes. The
// melody's own pitch is excluded, while floor and ceiling are included.
std::vector<double> chord_tone_candidates_below(double m, const std::vector<double>& targets,
                                                const std::vector<double>& pcs, double floor, double ceiling,
                                                const std::optional<std::vector<double>>& scale) {
    std::vector<double> out;
    for_each_placement(targets, pcs, [&](double x) {
        if (x < m && x >= floor && x <= ceiling && in_scale(scale, x)) out.push_back(x);
    });
    return out;
}

// Cheapest pair so far. It may start from the present pair and its cost, in which case candidates
// have to beat that first.
struct PairChoice {
    double a = 0.0, b = 0.0;
    double best = kInf;
    void offer(double x, double y, double cost) {
        // An infinite or NaN cost fails this test, so a forbidden pair cannot be taken even while
        // best is still infinite.
        if (cost + kTie < best) {
            a = x;
            b = y;
            best = cost;
        }
    }
};

// Voice 0 under a high melody, voice 1 over it, competing with the pair chosen so far.
void search_split_pair(const IntegritySlot& slot, const PairCostContext& c, PairChoice& choice) {
    const SlotHarmony& h = slot.harmony;
    const IntegrityRegisters& reg = slot.registers;
    const double m = h.melody_pitch;
    const bool mc = !c.melody_chord_tones.empty();
    const double h0 = reg.under_melody_ceiling(0, m);
    if (std::isnan(h0)) return;
    // Raises a low register ceiling to 3 under the melody, though not past 100 by this route, and
    // keeps the result at least 1 below the melody. With m = 90 and h0 = 80 it is 87; with m = 110
    // and h0 = 80 it is 100.
    const double ceiling0 = std::min(std::max(h0, std::min(m - 3.0, 100.0)), m - 1.0);
    const double floor0 = reg.floor(0, m);
    std::vector<double> low = chord_tone_candidates_below(m, {m - 3, m - 4, m - 5, m - 7, m - 9, c.p0}, h.chord_pcs,
                                                          floor0, ceiling0, slot.scale_pcs);
    // Over a very high melody the low voice is held at 93 or above, but only if such a candidate
    // exists; otherwise the full list stays in use.
    if (m >= 100.0) {
        std::vector<double> high93;
        for (double x : low) {
            if (x >= 93.0) high93.push_back(x);
        }
        if (!high93.empty()) low = std::move(high93);
    }
    const CandidateSlot cslot{reg, m, h.chord_pcs, slot.scale_pcs};
    const std::vector<double> targets{m + 3, m + 5, m + 7, m + 8, m + 9, m + 10, m + 12, c.p1};
    std::vector<double> high = upper_chord_tone_pitches(cslot, c.p1, targets, h.chord_pcs);
    bool from_chord = true;
    // Scale tones are a fallback for when no chord tone fits above. from_chord then lets non-chord
    // pitches through the loop below, at a surcharge of 520.
    if (high.empty() && slot.scale_pcs) {
        high = upper_chord_tone_pitches(cslot, c.p1, targets, *slot.scale_pcs);
        from_chord = false;
    }
    // Same value as c.target: a three-note chord asks for 3 covered tones when the melody is one
    // of them, otherwise for 2.
    const double aim = std::min(static_cast<double>(h.chord_pcs.size()), mc ? 3.0 : 2.0);
    for (double x : low) {
        if (!is_chord_pc(h, x)) continue;
        // An octave or more from the previous note rules the pitch out, whereas the same leap to
        // the next note only costs: 400 at 12 semitones, 484 at 14.
        if (c.previous0 && std::fabs(x - *c.previous0) >= 12.0) continue;
        const double motion0 = 1.15 * std::fabs(x - c.p0);
        const double leap0 = c.next0 && std::fabs(*c.next0 - x) >= 12.0 ? (std::fabs(*c.next0 - x) - 12.0) * 42.0 + 400.0 : 0.0;
        for (double y : high) {
            if (!(y > x)) continue;
            const bool y_chord = is_chord_pc(h, y);
            if (!y_chord && from_chord) continue;
            const double dM = m - x, dY = y - m, dXY = y - x;
            const double tM = rem12(dM), tY = rem12(dY), tXY = rem12(dXY);
            // The chord's third, when it clashes with a melody outside the chord, may stand a
            // tritone above that melody. It is exempt from the tritone test below but pays 180
            // extra.
            const bool third_y = h.third_rule && c.third_clash && pitch_class(y) == h.third_pc;
            if (dXY < 6.0 || dM < 3.0) continue;
            // A tritone is refused only within 8 semitones, so 6 fails and 18 passes; distances
            // that leave 1 or 11 fail in every octave.
            if (dY < 3.0 || semitone_rem(tM) || (dM <= 8.0 && tM == 6.0)) continue;
            if (semitone_rem(tY) || (tY == 6.0 && dY <= 8.0 && !third_y)) continue;
            if (semitone_rem(tXY) || (dXY <= 8.0 && tXY == 6.0)) continue;
            if (c.previous1 && std::fabs(y - *c.previous1) >= 12.0) continue;
            // Coverage beyond the aim earns nothing here, since a negative shortfall is cut to 0
            // in the cost.
            const double shortfall = aim - chord_coverage_score(h, covered_with(c, x, y));
            double cost = 1.05 * std::fabs(y - c.p1) + 420.0 * std::max(shortfall, 0.0) + (y_chord ? 0.0 : 520.0) +
                          motion0 + leap0;
            if (c.next1 && std::fabs(*c.next1 - y) >= 12.0) cost += (std::fabs(*c.next1 - y) - 12.0) * 42.0 + 400.0;
            // Pulls towards 10 between the voices, 4 below the melody and 7 above it. These cannot
            // all be met: 4 and 7 add up to 11, which is refused above, while 3 below and 7 above
            // give 10 and cost 18.
            cost += 10.0 * std::fabs(dXY - 10.0) + 18.0 * std::fabs(dM - 4.0) + 14.0 * std::fabs(dY - (third_y ? 6.0 : 7.0));
            const double px = pitch_class(x);
            // A root in the low voice is favoured over a fifth, by 24 against 12, which decides
            // between otherwise similar pairs.
            if (h.has_root && px == h.root_pc) cost -= 24.0;
            else if (h.has_fifth && px == h.fifth_pc) cost -= 12.0;
            if (third_y) cost += 180.0;
            choice.offer(x, y, cost);
        }
    }
}

// p0 and p1 follow the order of the arguments, so the caller decides which note counts as the
// lower member. The context keeps a reference to the harmony, which has to outlive it. Missing
// neighbours stay empty, and the leap rules then skip them.
PairCostContext pair_context(const SlotHarmony& h, const VoiceSlotNote& v0, const VoiceSlotNote& v1) {
    PairCostContext c{h, {}, 0.0, v0.pitch, v1.pitch, {}, {}, {}, {}, false};
    const bool mc = is_chord_pc(h, h.melody_pitch);
    if (mc) c.melody_chord_tones.push_back(pitch_class(h.melody_pitch));
    c.target = std::min(static_cast<double>(h.chord_pcs.size()), mc ? 3.0 : 2.0);
    if (v0.has_previous) c.previous0 = v0.previous;
    if (v0.has_next) c.next0 = v0.next;
    if (v1.has_previous) c.previous1 = v1.previous;
    if (v1.has_next) c.next1 = v1.next;
    c.third_clash = h.third_rule && !mc && is_harsh_pitch_class_pair(h.melody_pitch, h.third_pc, h.chord_pcs, true, h.third_pc);
    return c;
}

}  // namespace

// Example: melody 79 with 84 and 88 over the classes 0, 4 and 7. The voices are 4 apart and the
// three notes cover all three classes, so the pair qualifies.
bool is_high_melody_tight_third_pair(const PairCostContext& c, double a, double b) {
    const double m = c.harmony.melody_pitch, e = b - a;
    if (!(m >= 79.0 && m <= 85.0) || c.melody_chord_tones.empty() || !(m < a && a < b) || !(e >= 3.0 && e <= 4.0))
        return false;
    return chord_coverage_score(c.harmony, covered_with(c, a, b)) >= c.target;
}

double upper_pair_cost(const PairCostContext& c, double a, double b) {
    const double m = c.harmony.melody_pitch;
    const double d0 = a - m, d1 = b - m, e = b - a, r0 = rem12(d0), r1 = rem12(d1), re = rem12(e);
    // The negated comparisons also refuse NaN pitches, which would pass a plain test for the
    // opposite.
    if (!(a < b) || !(m < a) || !(d0 > 2.0 && d1 > 2.0) || semitone_rem(r0) || semitone_rem(r1)) return kInf;
    if ((d0 <= 8.0 && r0 == 6.0) || (d1 <= 8.0 && r1 == 6.0) || !(e >= 4.0) || semitone_rem(re) || (e <= 8.0 && re == 6.0))
        return kInf;
    const double s = chord_coverage_score(c.harmony, covered_with(c, a, b));
    // The coverage term is not cut at 0, so a score above the target lowers the cost by 280 for
    // each extra tone.
    double cost = (c.target - s) * 280.0 + 1.1 * std::fabs(a - c.p0) + 1.05 * std::fabs(b - c.p1) +
                  18.0 * nearest_distance_to_table(d0, kLowerTable) + 14.0 * nearest_distance_to_table(d1, kHigherTable) +
                  stack_term(c, a, b);
    // Past an octave for the lower voice, or 17 semitones for the higher, the cost jumps and then
    // climbs: 14 above the melody adds 344 for the lower voice, 19 adds 376 for the higher.
    if (d0 > 12.0) cost += (d0 - 12.0) * 42.0 + 260.0;
    if (d1 > 17.0) cost += (d1 - 17.0) * 48.0 + 280.0;
    return cost;
}

double upper_pair_motion_cost(const PairCostContext& c, double a, double b) {
    const SlotHarmony& h = c.harmony;
    const double m = h.melody_pitch;
    const double d0 = a - m, d1 = b - m, e = b - a, r0 = rem12(d0), r1 = rem12(d1), re = rem12(e);
    if (b <= a || a <= m) return kInf;
    if (d0 <= 2.0 || semitone_rem(r0) || (d0 <= 8.0 && r0 == 6.0)) return kInf;
    if (d1 <= 2.0 || semitone_rem(r1) || (d1 <= 8.0 && r1 == 6.0)) return kInf;
    if (e < 3.0 || semitone_rem(re) || (e <= 8.0 && re == 6.0)) return kInf;
    const bool tight = is_high_melody_tight_third_pair(c, a, b);
    // Voices less than 5 apart are refused unless they form the tight third over a high melody,
    // which is rewarded with 420 further down.
    if (e < 5.0 && !tight) return kInf;
    const bool h0 = is_harsh_pitch_class_pair(m, pitch_class(a), h.chord_pcs, h.third_rule, h.third_pc);
    const bool h1 = is_harsh_pitch_class_pair(m, pitch_class(b), h.chord_pcs, h.third_rule, h.third_pc);
    const double s = chord_coverage_score(h, covered_with(c, a, b));
    double cost = 1.15 * std::fabs(a - c.p0) + 1.05 * std::fabs(b - c.p1) + 320.0 * (c.target - s);
    // A leap of an octave or more from the previous note forbids the pair. Towards the next note
    // it is only priced, 340 at 12 semitones and 416 at 14, since that note may still be rewritten
    // when its own slot comes.
    if ((c.previous0 && std::fabs(a - *c.previous0) >= 12.0) || (c.previous1 && std::fabs(b - *c.previous1) >= 12.0))
        return kInf;
    if (c.next0 && std::fabs(*c.next0 - a) >= 12.0) cost += (std::fabs(*c.next0 - a) - 12.0) * 38.0 + 340.0;
    if (c.next1 && std::fabs(*c.next1 - b) >= 12.0) cost += (std::fabs(*c.next1 - b) - 12.0) * 38.0 + 340.0;
    cost += 14.0 * nearest_distance_to_table(d0, kLowerTable) + 12.0 * nearest_distance_to_table(d1, kHigherTable) +
            stack_term(c, a, b);
    // A melody outside the chord wants room above it: a lower voice 5 away pays 120, one 3 away
    // pays 360.
    if (c.melody_chord_tones.empty() && d0 <= 5.0) cost += (6.0 - d0) * 120.0;
    // The harsh-pair charge applies once the pair covers two tones, or the whole of a smaller
    // chord. Below that the coverage term already weighs on it.
    if ((h0 || h1) && s >= std::min(2.0, static_cast<double>(h.chord_pcs.size()))) cost += 1600.0;
    if (c.third_clash) {
        // With the third clashing against the melody, a pair of root and fifth gains 140, while a
        // pair that brings the third in pays 720. The 1800 applies when the third's class
        // coincides with the root or fifth of such a pair.
        std::vector<double> t{pitch_class(a)};
        push_unique_value(t, pitch_class(b));
        const auto has = [&](double pc) { return std::find(t.begin(), t.end(), pc) != t.end(); };
        const bool third_in = h.third_rule && has(h.third_pc);
        if (h.has_root && h.has_fifth && has(h.root_pc) && has(h.fifth_pc)) cost += third_in ? 1800.0 : -140.0;
        else if (third_in) cost += 720.0;
    }
    if (tight) cost -= 420.0;
    else if (e <= 4.0) cost -= 40.0;
    if (e >= 11.0) cost += (e - 10.0) * 28.0;
    return cost;
}

void tighten_wide_upper_pair(std::vector<Voice>& voices, const IntegritySlot& slot) {
    const SlotHarmony& h = slot.harmony;
    const double m = h.melody_pitch;
    const auto notes = sounding_note_indices(voices, 0, 2, slot.window, slot.sounding);
    if (!notes[0] || !notes[1]) return;
    const std::vector<VoiceSlotNote> all = voice_slot_notes(voices, notes, m, slot.registers, false);
    std::vector<VoiceSlotNote> upper = upper_group_notes(all);
    if (upper.size() != 2 || !(m <= 60.0)) return;
    // Pitch order can differ from voice order, and the cost expects the lower pitch first. Each
    // entry carries its voice and note index, so the write-back still reaches the right notes.
    std::stable_sort(upper.begin(), upper.end(), [](const auto& a, const auto& b) { return a.pitch < b.pitch; });
    const double u0 = upper[0].pitch, u1 = upper[1].pitch;
    // Nothing to do while the lower note is within an octave of the melody and the higher within
    // 17 semitones, the same limits at which upper_pair_cost starts its surcharges.
    if (u0 - m <= 12.0 && u1 - m <= 17.0) return;
    const CandidateSlot cslot{slot.registers, m, h.chord_pcs, slot.scale_pcs};
    const std::vector<double> A = pair_member_candidates(cslot, upper[0], 0);
    const std::vector<double> B = pair_member_candidates(cslot, upper[1], 1);
    PairCostContext c = pair_context(h, upper[0], upper[1]);
    // Infinite when the present pair breaks a spacing rule; a candidate with a finite cost then
    // wins and clears the margin below.
    const double current = upper_pair_cost(c, u0, u1);
    PairChoice choice{u0, u1, current};
    bool found = false;
    for (double a : A) {
        for (double b : B) {
            if (!(a < b)) continue;
            const double cost = upper_pair_cost(c, a, b);
            if (cost + kTie < choice.best) {
                choice = PairChoice{a, b, cost};
                found = true;
            }
        }
    }
    // A gain of 24 or less is not worth moving notes for: from a cost of 300, the new pair has to
    // come in under 276.
    if (found && choice.best + 24.0 < current) {
        voices[upper[0].voice].notes[upper[0].note].pitch = choice.a;
        voices[upper[1].voice].notes[upper[1].note].pitch = choice.b;
    }
}

void check_and_research_pair(std::vector<Voice>& voices, const IntegritySlot& slot) {
    const SlotHarmony& h = slot.harmony;
    const IntegrityRegisters& reg = slot.registers;
    const double m = h.melody_pitch;
    const auto notes = sounding_note_indices(voices, 0, 2, slot.window, slot.sounding);
    if (!notes[0] || !notes[1]) return;
    // Voices are taken in index order here, not sorted, so a crossed pair has p0 above p1 and
    // fails the soundness test.
    const VoiceSlotNote v0 = voice_slot_note(voices, 0, *notes[0]), v1 = voice_slot_note(voices, 1, *notes[1]);
    const double p0 = v0.pitch, p1 = v1.pitch;
    const PairCostContext c = pair_context(h, v0, v1);
    const double score = chord_coverage_score(h, covered_with(c, p0, p1));

    // Soundness needs chord tones in rising order above the melody, enough coverage, no harsh pair
    // with the melody, and the same spacing rules that upper_pair_motion_cost enforces. A pair
    // that passes is left alone even if a cheaper one exists.
    bool sound = is_chord_pc(h, p0) && is_chord_pc(h, p1) && m < p0 && p0 < p1 && score >= c.target &&
                 !is_harsh_pitch_class_pair(m, pitch_class(p0), h.chord_pcs, h.third_rule, h.third_pc) &&
                 !is_harsh_pitch_class_pair(m, pitch_class(p1), h.chord_pcs, h.third_rule, h.third_pc);
    for (double d : {p0 - m, p1 - m}) {
        const double r = rem12(d);
        sound = sound && !semitone_rem(r) && d > 2.0 && !(d <= 8.0 && r == 6.0);
    }
    const double e = p1 - p0, re = rem12(e);
    sound = sound && !semitone_rem(re) && e >= 3.0 && !(e <= 8.0 && re == 6.0) &&
            (e >= 5.0 || is_high_melody_tight_third_pair(c, p0, p1));
    if (sound) return;

    const CandidateSlot cslot{reg, m, h.chord_pcs, slot.scale_pcs};
    const std::vector<double> A = upper_interval_candidates(cslot, c.third_clash, 0, p0, kLowerTable);
    const std::vector<double> B = upper_interval_candidates(cslot, c.third_clash, 1, p1, kHigherTable);
    const double current = upper_pair_motion_cost(c, p0, p1);
    // The present pair starts 320 dearer than it is, because it is known to be unsound. With a
    // cost of 100, a replacement costing up to almost 420 can take the lead. If the present
    // pitches are themselves among the candidates, offering them brings best back to the plain
    // cost.
    PairChoice choice{p0, p1, current + 320.0};
    for (double a : A) {
        for (double b : B) {
            if (a < b) choice.offer(a, b, upper_pair_motion_cost(c, a, b));
        }
    }
    // Still on the present pitches, so the search widens to pairs of chord classes, placed around
    // fixed distances from the melody.
    if (choice.a == p0 && choice.b == p1) {
        std::vector<std::pair<double, double>> classes;
        auto add = [&](double lo, double hi) {
            const std::pair<double, double> p{lo, hi};
            if (std::find(classes.begin(), classes.end(), p) == classes.end()) classes.push_back(p);
        };
        const bool mc = !c.melody_chord_tones.empty();
        std::vector<double> rest;
        // The preferred pair comes first, because ties keep the earlier offer: the chord without
        // its root under a foreign melody, or without the melody's own class. For classes 0, 4, 7
        // and a melody on 7, that is 0 below 4.
        if (!mc && h.has_root) rest = keep_not_equal(h.chord_pcs, h.root_pc);
        else if (mc) rest = keep_not_equal(h.chord_pcs, pitch_class(m));
        if ((mc || h.has_root) && rest.size() >= 2 && pitch_class(rest[0]) != pitch_class(rest[1]))
            add(pitch_class(rest[0]), pitch_class(rest[1]));
        // Both orders are added, since either class may take the lower voice. Classes already
        // listed, including the preferred pair, are skipped by add.
        for (std::size_t i = 0; i < h.chord_pcs.size(); ++i) {
            for (std::size_t j = 0; j < h.chord_pcs.size(); ++j) {
                if (j != i && pitch_class(h.chord_pcs[i]) != pitch_class(h.chord_pcs[j]))
                    add(pitch_class(h.chord_pcs[i]), pitch_class(h.chord_pcs[j]));
            }
        }
        const double base = reg.upper_ceiling_base();
        const double ceiling0 = std::max(base, 88.0);
        // From m = 79 on, m + 17 is at least 96, so with a clashing third the higher voice may
        // reach 96, or the register base if that is higher.
        const double ceiling1 = c.third_clash && m >= 79.0 ? std::max(base, std::min(m + 17.0, 96.0)) : std::max(base, 88.0);
        const double floor0 = reg.floor(0, m), floor1 = reg.floor(1, m);
        const std::vector<double> low_targets{m + 3, m + 4, m + 5, m + 7, m + 9, m + 12};
        const std::vector<double> high_targets{m + 7, m + 8, m + 9, m + 10, m + 12, m + 14, m + 17};
        for (const auto& [lo, hi] : classes) {
            const std::vector<double> A2 = pitch_class_candidates_above(m, low_targets, lo, ceiling0, floor0, slot.scale_pcs);
            const std::vector<double> B2 = pitch_class_candidates_above(m, high_targets, hi, ceiling1, floor1, slot.scale_pcs);
            for (double a : A2) {
                for (double b : B2) {
                    if (a < b) choice.offer(a, b, upper_pair_motion_cost(c, a, b));
                }
            }
        }
    }
    // Runs whether or not the stages above found a pair, and has to beat the best cost they left.
    if (reg.side_kind == Side::Above && m >= 84.0) search_split_pair(slot, c, choice);

    // The bar is the raised starting cost less 24: for a present cost of 100, the winner must stay
    // under 396. Otherwise no note changes.
    if ((choice.a == p0 && choice.b == p1) || !(choice.best + 24.0 < current + 320.0)) return;
    voices[0].notes[*notes[0]].pitch = choice.a;
    voices[1].notes[*notes[1]].pitch = choice.b;
    // A note at the slot's own index that also sounds in the window moves with it.
    for (std::size_t v = 0; v < 2; ++v) {
        std::vector<Note>& line = voices[v].notes;
        if (slot.index >= line.size()) continue;
        Note& n = line[slot.index];
        // A note without length is treated as 0.01 long so that it can overlap at all. Notes that
        // merely touch the window do not count: for a slot from 4 to 5, a note starting at 5 keeps
        // its pitch.
        const double d = n.duration > 0.0 ? n.duration : 0.01;
        if (n.start < slot.window.end - kTie && n.start + d > slot.window.start + kTie) n.pitch = v == 0 ? choice.a : choice.b;
    }
}

}  // namespace cantor::engine::full_chords
