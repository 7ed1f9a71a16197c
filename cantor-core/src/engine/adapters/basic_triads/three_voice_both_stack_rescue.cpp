/*
 * Repairs single slots whose three-voice stack breaks a fault rule, by searching a short list of
 * pitches per voice for a cheaper stack. For each slot the pass reads the melody pitch and chord,
 * tests the current stack, builds three candidate lists and prices their ordered combinations
 * against the current pitches. A lower bound on the cost skips combinations that cannot win.
 * Pitches are rewritten in place, and a slot's decision reads no other slot's voices.
 */
#include "engine/adapters/basic_triads/three_voice_both_stack_rescue.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <span>

#include "engine/adapters/basic_triads/both_side_candidate_costs.hpp"
#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/adapters/basic_triads/three_voice_both_passes.hpp"
#include "engine/adapters/basic_triads/three_voice_stack_score.hpp"
#include "engine/adapters/four_part/four_part_candidate_lists.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/voice_leading/part_order.hpp"

namespace cantor::engine::three_voice_both {

namespace {

constexpr double kTie = 0.000001;
constexpr double kRescueGain = 18.0;
// This also sizes the pass's arrays of per-voice terms, so a candidate list must never grow longer
// than it.
constexpr std::size_t kCandidateCap = 12;
// How far below the voices' own terms the rest of a stack cost can reach: every term that takes
// away at once (the spacing rewards near the melody and between the voices, the stack score's
// best), and 1 for rounding.
constexpr double kRestFloor = 64.0 + 50.0 + 120.0 + 80.0 + 20.0 + 44.0 + 1.0;
// The unchanged pitch is added separately. Moves of 6, 8, 10 and 11 semitones are not offered
// here, but can still enter as chord tones placed by octave.
constexpr double kSteps[] = {-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12};

bool rem_is(double r, std::initializer_list<double> values) {
    // The match is exact, so a remainder that is not a whole number of semitones matches none of
    // the listed intervals.
    return std::find(values.begin(), values.end(), r) != values.end();
}

double voice_floor(const BothCleanupWork& work, std::size_t voice, double m) {
    if (voice == kTop) return work.upper_floor;
    return voice == kMiddle ? middle_floor(work, m) : bass_floor_under(work, m);
}

// The third as the harsh tests' reference, and whether the chord has one.
struct ThirdTest {
    bool flag = false;
    double third = 0.0;
};
ThirdTest third_of(const std::vector<double>& chord) {
    return chord.size() > 2 ? ThirdTest{true, chord[1]} : ThirdTest{};
}

}  // namespace

double middle_floor(const BothCleanupWork& work, double m) { return three_voice_middle_floor(m, work.upper_floor); }

double bass_floor_under(const BothCleanupWork& work, double m) { return three_voice_bass_floor(m, work.bass_floor); }

ThreeVoiceStackFacts stack_facts(const BothCleanupWork& work, double m, const std::vector<double>& chord,
                                 std::optional<double> root) {
    // The scale pointer refers into `work`, so the facts must not outlive it; null stands for no
    // scale.
    return ThreeVoiceStackFacts{m, chord, root, work.scale_set ? &*work.scale_set : nullptr, work.upper_floor,
                                work.bass_floor};
}

double rescue_stack_cost(const BothCleanupWork& work, const Stack& candidate, const Stack& current, double m,
                         const std::vector<double>& chord, std::optional<double> root) {
    return three_voice_stack_cost(candidate, current, stack_facts(work, m, chord, root));
}

std::vector<double> rescue_voice_candidates(const BothCleanupWork& work, std::size_t voice, double b, double m,
                                            const std::vector<double>& chord, bool above, std::optional<double> root) {
    const double floor = voice_floor(work, voice, m);
    double ceiling = work.side_ceiling(above);
    // A top voice at or below a very high melody gets two more semitones to climb over it, up to
    // 98: a ceiling of 95 becomes 97, and 97 becomes 98. The NaN test matters because std::min
    // would turn a missing ceiling into a limit of 98.
    if (above && voice == kTop && m >= 94.0 && b <= m && !std::isnan(ceiling)) ceiling = std::min(98.0, ceiling + 2.0);

    std::vector<double> list;
    list.push_back(b);
    for (double d : kSteps) push_unique_value(list, b + d);
    // Puts class q in the anchor's octave and in two octaves either side: anchor 67 with q 4 gives
    // 40, 52, 64, 76 and 88. Duplicates are dropped, and pitches outside the register are left for
    // the window below.
    const auto place = [&list](double anchor, double q) {
        const double o = std::floor(anchor / 12.0);
        for (double j = -2.0; j <= 2.0; j += 1.0) push_unique_value(list, (o + j) * 12.0 + q);
    };
    std::vector<double> anchors;
    if (voice == kTop) anchors = {b, m + 3, m + 5, m + 7};
    else if (voice == kMiddle) anchors = {b, m - 3, m - 4, m - 5, m - 7, m - 9};
    else anchors = {b, m - 5, m - 7, m - 9, m - 12, m - 15, m - 19};
    for (double a : anchors)
        for (double q : chord) place(a, q);
    if (voice == kBass && root)
        for (double a : {b, m - 7, m - 9, m - 12, m - 15, m - 19}) place(a, *root);

    collect_sided_optional_pc(list, floor, ceiling, m, above, work.scale_set.has_value(), work.scale_set);
    // This fallback can itself lie outside the window or on the wrong side of the melody, so the
    // pass checks the voice order again.
    if (list.empty()) return {b};

    const VoiceCandidateOrder order{chord, voice == kTop, m, voice == kMiddle, voice == kBass, root, b};
    stable_order_by_cost(list, [&](double x) { return voice_candidate_cost(order, x); });
    // The cut must follow the sort, so that it drops the dearest pitches and not the last ones
    // generated.
    if (list.size() > kCandidateCap) list.resize(kCandidateCap);
    return list;
}

bool stack_needs_rescue(const Stack& x, double m, const std::vector<double>& chord) {
    const double T = x[kTop], M = x[kMiddle], B = x[kBass];
    const std::vector<double> pitches(x.begin(), x.end());
    const ThirdTest t3 = third_of(chord);
    const bool clash = clashes_with_listed_pitch_class(m, chord, pitches, t3.flag, t3.third);
    std::vector<double> covered = distinct_pitch_classes(pitches);
    // A melody on a chord tone covers that tone, so the voices need not sound it.
    if (is_chord_tone(chord, m)) push_unique_value(covered, pitch_class(m));
    double missing = 0.0;
    for (double q : chord)
        if (!contains_value(covered, q)) missing += 1.0;
    const double harsh = double(count_harsh_non_chord_pairs(m, chord, covered, t3.flag, t3.third));

    // Below 88, or with the top not above the melody, only that wrong order or a clash counts
    // here. For a higher melody the top must also be a chord tone, and chord tones may be missing
    // only as far as harsh pairs excuse them: two missing with one harsh is a fault, one with one
    // is not.
    if (m < 88.0 || T <= m) {
        if (T <= m || clash) return true;
    } else if (!is_chord_tone(chord, T) || clash || missing - harsh > 0.0) {
        return true;
    }
    const auto harsh_to_melody = [m](double p) {
        const double d = std::fabs(p - m);
        return d <= 8.0 && rem_is(fmod12(d), {1, 6, 11});
    };
    if (harsh_to_melody(T) || harsh_to_melody(M)) return true;
    const double tm = std::fabs(T - M), tr = fmod12(tm);
    // Semitone classes are faults at any distance, the others only when close: 13 semitones fails
    // through remainder 1, while 18 passes because its tritone is wider than 8.
    if (tr == 1.0 || tr == 11.0 || (tm <= 8.0 && tr == 6.0) || (tm <= 6.0 && (tr == 2.0 || tr == 10.0))) return true;
    // The signed difference also catches a middle voice level with the melody or above it.
    if (m - M < 3.0) return true;
    const double gap = M - B, gr = fmod12(std::fabs(M - B));
    if (low_register_pair(M, B) && gap <= 3.0) return true;
    // For whole semitones, gaps up to 4 and a gap of 6 are faults, while 5, 7 and wider pass. A
    // bass above the middle voice gives a negative gap and fails too.
    if (middle_register_pair(M, B)) {
        if (gap <= 8.0 && rem_is(gr, {1, 6, 11})) return true;
        if (gap <= 4.0 || (gap <= 6.0 && rem_is(gr, {1, 2, 10, 11}))) return true;
    }
    return false;
}

void stack_rescue_pass(std::vector<Voice>& voices, const BothCleanupWork& work) {
    auto& top = voices[kTop].notes;
    auto& middle = voices[kMiddle].notes;
    auto& bass = voices[kBass].notes;
    const std::size_t n = std::min({top.size(), middle.size(), bass.size()});
    for (std::size_t i = 0; i < n; ++i) {
        const double t = top[i].start, m = work.melody_pitch_at(i, t);
        const SlotChord chord = work.slot_chord(i, t);
        // Without chord tones there is nothing to judge the stack against, so the slot stays as it
        // is.
        if (chord.pitch_classes.empty()) continue;
        const Stack x{top[i].pitch, middle[i].pitch, bass[i].pitch};
        if (!stack_needs_rescue(x, m, chord.pitch_classes)) continue;
        const auto& pcs = chord.pitch_classes;
        const auto c0 = rescue_voice_candidates(work, kTop, x[kTop], m, pcs, true, chord.root);
        const auto c1 = rescue_voice_candidates(work, kMiddle, x[kMiddle], m, pcs, false, chord.root);
        const auto c2 = rescue_voice_candidates(work, kBass, x[kBass], m, pcs, false, chord.root);
        const ThreeVoiceStackFacts facts = stack_facts(work, m, pcs, chord.root);
        const double current_cost = rescue_stack_cost(work, x, x, m, pcs, chord.root);
        Stack best = x;
        double best_cost = current_cost;
        // A stack is priced only when its voices' own terms, with the rest of the cost at its
        // lowest, could still beat the best so far by the tie margin.
        const auto floors = [&](const std::vector<double>& list, std::size_t v, std::array<double, kCandidateCap>& out) {
            double least = INFINITY;
            for (std::size_t k = 0; k < list.size(); ++k) {
                out[k] = 0.0;
                // Starting from zero with infinite limits collects one voice's own terms in full,
                // to be added up as the bound for a stack.
                add_three_voice_terms(out[k], v, list[k], x[v], facts, INFINITY, INFINITY);
                least = std::min(least, out[k]);
            }
            return least;
        };
        std::array<double, kCandidateCap> f0{}, f1{}, f2{};
        floors(c0, kTop, f0);
        const double least1 = floors(c1, kMiddle, f1), least2 = floors(c2, kBass, f2);
        // With a best cost of 30, own terms of 410 leave at least 31 and are skipped, while 408
        // leaves 29 and is priced. The outer loops use the least terms of the voices not yet
        // chosen, so one test can discard a whole branch.
        const auto hopeless = [&](double floor) { return floor - kRestFloor + kTie >= best_cost; };
        for (std::size_t i0 = 0; i0 < c0.size(); ++i0) {
            const double a = c0[i0];
            if (!(a > m)) continue;
            if (hopeless(f0[i0] + least1 + least2)) continue;
            for (std::size_t i1 = 0; i1 < c1.size(); ++i1) {
                const double b = c1[i1];
                if (!(b < m)) continue;
                if (hopeless(f0[i0] + f1[i1] + least2)) continue;
                for (std::size_t i2 = 0; i2 < c2.size(); ++i2) {
                    const double c = c2[i2];
                    if (!(c < m && c < b)) continue;
                    if (hopeless(f0[i0] + f1[i1] + f2[i2])) continue;
                    const Stack s{a, b, c};
                    const double cost = rescue_stack_cost(work, s, x, m, pcs, chord.root);
                    // The margin keeps the earlier stack on a tie, and the current stack is the
                    // first one to beat.
                    if (cost + kTie < best_cost) best = s, best_cost = cost;
                }
            }
        }
        // Small gains are not worth moving voices for: from a cost of 60, a best of 43 changes
        // nothing and 42 is taken.
        if (best != x && current_cost - best_cost >= kRescueGain) {
            top[i].pitch = best[kTop];
            middle[i].pitch = best[kMiddle];
            bass[i].pitch = best[kBass];
        }
    }
}

}  // namespace cantor::engine::three_voice_both
