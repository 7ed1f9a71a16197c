// Close harmony with three voices above the melody: every slot becomes a close stack of the planned
// triad over the melody, then the stacks are chosen over the whole line so they connect smoothly.
#include "engine/adapters/close_harmony/output_adapter_close_harmony_3v_above.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <string_view>
#include <utility>

#include "engine/adapters/close_harmony/chord_tone_candidate_filters.hpp"
#include "engine/adapters/close_harmony/close_3v_above_parts.hpp"
#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/chain/stack_part_tables.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/theory/chord_function_library.hpp"
#include "engine/theory/tonic_ending.hpp"
#include "engine/theory/voice_queries.hpp"
#include "engine/voice_leading/chord_sounding.hpp"
#include "engine/voice_leading/part_order.hpp"

namespace cantor::engine {
namespace close_above {

namespace {

// The least gain that counts as cheaper, so rounding in the sums cannot swap one stack for an
// equal one.
constexpr double kTie = 0.000001;
// What a stack heard as another chord than the planned dominant costs over its raised leading tone:
// more than the soft terms of the clash cost, less than a clash with the melody or a crossing.
constexpr double kAnotherChord = 500.0;

// Wanted distances above the melody, with k = 0 the top voice and k = 2 the lowest. The high lists
// are tighter, since less room is left under the ceiling.
const std::vector<double>& targets(std::size_t k, bool high) {
    static const std::vector<double> kLow[3] = {{10, 12, 14, 15, 16}, {7, 8, 9, 10, 12}, {3, 4, 5, 7, 8}};
    static const std::vector<double> kHigh[3] = {{7, 8, 9, 10, 12}, {5, 7, 8, 9, 10}, {3, 4, 5, 7}};
    return high ? kHigh[k] : kLow[k];
}

// Returns the distance to the nearest entry: 11 against 10, 12, 14, 15, 16 gives 1. An empty list
// would give infinity.
double target_fit(double d, const std::vector<double>& list) {
    double best = std::numeric_limits<double>::infinity();
    for (double t : list) best = std::min(best, std::fabs(d - t));
    return best;
}

// Also false when there is no triad, so callers test the triad first; otherwise each pitch would
// be charged as foreign to the chord.
bool in_triad(const Triad& triad, double p) {
    return triad && std::find(triad->begin(), triad->end(), pitch_class(p)) != triad->end();
}

bool in_scale(const ScaleSet& scale, double p) { return !scale || contains_value(*scale, pitch_class(p)); }

}  // namespace

namespace {

// Only a chord of exactly three tones becomes a triad. For a chord of four tones the result is
// empty and the triad terms of the costs fall away.
Triad triad_of(const std::optional<LabelChord>& chord) {
    if (!chord || chord->tones.size() != 3) return std::nullopt;
    return std::array<double, 3>{chord->tones[0], chord->tones[1], chord->tones[2]};
}

}  // namespace

Triad chord_triad_pcs_at_time(const std::vector<SlotRecord>& slots, double tonic, double time) {
    return triad_of(label_chord_at(slots, time, tonic));
}

// Takes a ready index, so a loop over many slots builds it once; the overload above works from the
// slot records on each call.
Triad chord_triad_pcs_at_time(const LabelChordIndex& chords, double time) { return triad_of(chords.at(time)); }

// For distances from 0 to 8 this catches 1 and 6. A distance of 11 lies beyond the limit and is
// not harsh here.
bool harsh_distance(double x) { return x <= 8.0 && interval_remainder_in(std::fabs(x), {1.0, 6.0, 11.0}); }

// The melody is handed in with the stack, so a third sung by the melody can count. Without a triad
// nothing is missing.
bool missing_third(const Stack& s, double m, const Triad& triad) {
    return triad && voicing_lacks_planned_third((*triad)[1], m, s);
}

// True within 7 semitones of the limit for the melody or the lowest added voice. With a limit of
// 96 that starts at 89.
bool high_register(double m, double bottom, double limit) { return m >= limit - 7.0 || bottom >= limit - 7.0; }

// Prices one stack s against the reference r, the stack it would replace. AboveParts splits the
// same sum into pieces for the bounded search, so a change to a term here must be made there too,
// or the two will disagree on the cheapest stack.
double close_3v_above_voicing_cost(const Stack& s, const Stack& r, double m, bool high, const Triad& triad,
                                   const ScaleSet& scale) {
    double cost = missing_third(s, m, triad) ? 1500.0 : 0.0;
    const double weight[3] = {16.0, 22.0, 22.0};
    for (std::size_t k = 0; k < 3; ++k) {
        const double p = s[k], d = p - m, ad = std::fabs(d);
        // With the third heard and the stack unchanged, 76, 72, 67 over a melody of 64 in chord 0,
        // 4, 7 costs 0: the distances 12, 8 and 3 are all targets, and the gaps 4, 5 and 9 draw no
        // charge.
        cost += weight[k] * target_fit(d, targets(k, high)) + 1.15 * std::fabs(p - r[k]);
        if (p <= m) cost += 2200.0;
        if (!in_scale(scale, p)) cost += 1400.0;
        if (triad && !in_triad(triad, p)) cost += 14.0;
        // Each voice has its own least distance from the melody: 9 for the top one outside the
        // high register, 5 for the middle and 3 for the lowest.
        if (k == 0 && !high && d < 9.0) cost += 280.0;
        if (k == 1 && d < 5.0) cost += 700.0;
        if (k == 2 && d < 3.0) cost += 1800.0;
        if (harsh_distance(ad)) cost += 1200.0;
        if (ad == 1.0 || ad == 2.0) cost += k == 2 ? 280.0 : 140.0;
        // A slope and not a wall: pitch 84 is free and pitch 90 pays 72, so a high stack remains
        // possible when nothing better fits.
        if (p >= 84.0) cost += 12.0 * (p - 84.0);
    }
    const std::pair<std::size_t, std::size_t> pairs[3] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& [a, b] : pairs) {
        const double delta = s[a] - s[b], ad = std::fabs(delta);
        if (s[a] < s[b]) cost += 2200.0;
        // Unisons cost less in the high register, least of all between the two top voices, because
        // there may be no room for three separate pitches.
        if (delta == 0.0) cost += !high ? 220.0 : (a == 0 && b == 1 ? 40.0 : 120.0);
        if (harsh_distance(ad)) cost += 1200.0;
        if (ad == 1.0 || ad == 2.0) cost += 220.0;
        if (high && a == 0 && b == 1 && 2.0 <= ad && ad <= 4.0) cost -= 20.0;
    }
    const double su = s[0] - s[1], sl = s[1] - s[2];
    const bool cond_a = low_register_pair(s[0], s[1]) && su <= 3.0;
    // The lower pair counts as crowded in the low range when it lies within 4 semitones and its
    // lower note is at 55 or under.
    const bool cond_b = sl <= 4.0 && std::min(s[1], s[2]) <= 55.0;
    if (!high) {
        if (su < 2.0) cost += 220.0;
        if (sl < 2.0) cost += 180.0;
        if (cond_a) cost += 520.0;
        else if (su <= 4.0 && std::min(s[0], s[1]) <= 52.0) cost += 120.0;
        if (cond_b) cost += sl <= 3.0 ? 780.0 : 360.0;
        else if (std::min(s[1], s[2]) <= 55.0 && sl <= 5.0) cost += 120.0;
        // Rewards an open lower pair in the low range, the opposite of the crowding charged above.
        if (6.0 <= sl && sl <= 8.0 && s[2] <= 55.0) cost -= 28.0;
    } else {
        if (cond_a) cost += 520.0;
        if (cond_b) cost += sl <= 3.0 ? 780.0 : 360.0;
        // In the high register this applies when the two top voices share a pitch and the lowest
        // is not below them, as when all three coincide.
        if (s[0] == s[1] && s[2] >= s[1]) cost += 400.0;
    }
    return cost;
}

AboveParts::AboveParts(const Stack& r, double m, bool high, const Triad& triad, const ScaleSet& scale)
    : reference_(r), melody_(m), high_(high), triad_(triad), scale_(scale) {}

// One voice's share of the full cost. Summing this for the three voices with upper, lower and rest
// gives close_3v_above_voicing_cost, apart from rounding, so each term must appear in exactly one
// part.
double AboveParts::voice(std::size_t k, double p) const {
    static constexpr double kWeight[3] = {16.0, 22.0, 22.0};
    const double m = melody_, d = p - m, ad = std::fabs(d);
    double cost = kWeight[k] * target_fit(d, targets(k, high_)) + 1.15 * std::fabs(p - reference_[k]);
    if (p <= m) cost += 2200.0;
    if (!in_scale(scale_, p)) cost += 1400.0;
    if (triad_ && !in_triad(triad_, p)) cost += 14.0;
    if (k == 0 && !high_ && d < 9.0) cost += 280.0;
    if (k == 1 && d < 5.0) cost += 700.0;
    if (k == 2 && d < 3.0) cost += 1800.0;
    if (harsh_distance(ad)) cost += 1200.0;
    if (ad == 1.0 || ad == 2.0) cost += k == 2 ? 280.0 : 140.0;
    if (p >= 84.0) cost += 12.0 * (p - 84.0);
    return cost;
}

namespace {

// The terms every pair of voices adds, as close_3v_above_voicing_cost adds them.
double above_pair_part(double upper, double lower, bool high, bool top_pair) {
    // The order of the arguments matters: the upper voice comes first, and a negative delta means
    // the voices cross.
    const double delta = upper - lower, ad = std::fabs(delta);
    double cost = 0.0;
    if (upper < lower) cost += 2200.0;
    if (delta == 0.0) cost += !high ? 220.0 : (top_pair ? 40.0 : 120.0);
    if (harsh_distance(ad)) cost += 1200.0;
    if (ad == 1.0 || ad == 2.0) cost += 220.0;
    if (high && top_pair && 2.0 <= ad && ad <= 4.0) cost -= 20.0;
    return cost;
}

}  // namespace

// Holds the terms that depend on the two top voices alone, so they can be priced before the lowest
// pitch is known.
double AboveParts::upper(double s0, double s1) const {
    const double su = s0 - s1;
    const bool cond_a = low_register_pair(s0, s1) && su <= 3.0;
    double cost = above_pair_part(s0, s1, high_, true);
    if (!high_) {
        if (su < 2.0) cost += 220.0;
        if (cond_a) cost += 520.0;
        else if (su <= 4.0 && std::min(s0, s1) <= 52.0) cost += 120.0;
    } else if (cond_a) {
        cost += 520.0;
    }
    return cost;
}

// Holds the terms of the two lower voices. The spacing rules mirror the full cost, including the
// separate treatment of the high register.
double AboveParts::lower(double s1, double s2) const {
    const double sl = s1 - s2;
    const bool cond_b = sl <= 4.0 && std::min(s1, s2) <= 55.0;
    double cost = above_pair_part(s1, s2, high_, false);
    if (!high_) {
        if (sl < 2.0) cost += 180.0;
        if (cond_b) cost += sl <= 3.0 ? 780.0 : 360.0;
        else if (std::min(s1, s2) <= 55.0 && sl <= 5.0) cost += 120.0;
        if (6.0 <= sl && sl <= 8.0 && s2 <= 55.0) cost -= 28.0;
    } else if (cond_b) {
        cost += sl <= 3.0 ? 780.0 : 360.0;
    }
    return cost;
}

// What is left needs more than neighbouring voices: the missing third, the outer pair and the
// shared pitch in the high register.
double AboveParts::rest(const Stack& s) const {
    double cost = (missing_third(s, melody_, triad_) ? 1500.0 : 0.0) + above_pair_part(s[0], s[2], high_, false);
    if (high_ && s[0] == s[1] && s[2] >= s[1]) cost += 400.0;
    return cost;
}

// The caller must fill best and best_cost with a starting stack and its price. They change only
// when something cheaper is found, so an empty list leaves the starting stack in place.
void close_3v_above_voicing_search(const std::array<std::vector<double>, 3>& lists, const Stack& reference, double m,
                                   bool high, const Triad& triad, const ScaleSet& scale, Stack& best,
                                   double& best_cost, bool bounded) {
    const auto cost = [&](const Stack& s) { return close_3v_above_voicing_cost(s, reference, m, high, triad, scale); };
    // The bounded route works from the split cost and is also given the full cost; the loops below
    // price each ordered stack outright.
    if (bounded) {
        std::tie(best, best_cost) = cheapest_stack(AboveParts(reference, m, high, triad, scale), lists, m, best,
                                                   best_cost, cost, StackShape::AllOver);
        return;
    }
    for (double c0 : lists[0]) {
        if (!(c0 > m)) continue;
        for (double c1 : lists[1]) {
            // Voices may share a pitch but not cross, and the melody must stay strictly below
            // them.
            if (!(c1 > m && c1 <= c0)) continue;
            for (double c2 : lists[2]) {
                if (!(c2 > m && c2 <= c1)) continue;
                const Stack s{c0, c1, c2};
                const double value = cost(s);
                if (best_cost > value + kTie) {
                    best = s;
                    best_cost = value;
                }
            }
        }
    }
}

// Returns up to 64 stacks in order of cost, followed by the present stack and its octave shifts if
// they are not among them. That makes at most 69 choices for the path search in smooth.
std::vector<Stack> close_3v_above_ranked_stacks(const std::array<std::vector<double>, 3>& lists, const Stack& current,
                                                double m, bool high, const Triad& triad, const ScaleSet& scale,
                                                double limit, bool bounded) {
    constexpr std::size_t kKeep = 64;
    const auto cost = [&](const Stack& s) { return close_3v_above_voicing_cost(s, current, m, high, triad, scale); };
    const auto finite = [](double x) { return std::isfinite(x); };
    // The lists hold distinct values, so no stack of them is met twice. A cost that is not a
    // number stops the ranking, so only finite pitches take the bounded walk.
    std::vector<std::pair<Stack, double>> listed;
    if (bounded && std::isfinite(m) && std::all_of(current.begin(), current.end(), finite)) {
        listed = cheap_stacks(AboveParts(current, m, high, triad, scale), lists, m, kKeep, cost, StackShape::AllOver);
    } else {
        for (double c0 : lists[0]) {
            if (!(c0 > m)) continue;
            for (double c1 : lists[1]) {
                if (!(m < c1 && c1 <= c0)) continue;
                for (double c2 : lists[2])
                    if (m < c2 && c2 <= c1) listed.emplace_back(Stack{c0, c1, c2}, cost(Stack{c0, c1, c2}));
            }
        }
    }
    // Tells whether a shifted stack could already come from the lists. Adding such a stack again
    // would let it take two of the 64 places.
    const auto of_lists = [&](const Stack& s) {
        return s[0] > m && m < s[1] && s[1] <= s[0] && m < s[2] && s[2] <= s[1] && contains_value(lists[0], s[0]) &&
               contains_value(lists[1], s[1]) && contains_value(lists[2], s[2]);
    };
    std::vector<Stack> shifted;
    // Moves the whole stack by one or two octaves. This keeps its inner shape, which choosing each
    // voice from its own list might not offer.
    for (double sh : {-24.0, -12.0, 12.0, 24.0}) {
        const Stack s{current[0] + sh, current[1] + sh, current[2] + sh};
        bool ok = s[0] >= s[1] && s[1] >= s[2];
        for (double x : s) ok = ok && x <= limit && x > m;
        if (!ok) continue;
        shifted.push_back(s);
        if (!of_lists(s)) listed.emplace_back(s, cost(s));
    }
    stable_sort_by_key(listed, [](const auto& e) { return e.second; }, "stack costs are numbers");
    std::vector<Stack> stacks;
    const auto offered = [&](const Stack& s) { return std::find(stacks.begin(), stacks.end(), s) != stacks.end(); };
    for (std::size_t e = 0; e < listed.size() && e < kKeep; ++e) stacks.push_back(listed[e].first);
    // The present stack must be among the choices whatever it costs, so that the path search can
    // leave a slot alone.
    if (!offered(current)) stacks.push_back(current);
    for (const Stack& s : shifted)
        if (!offered(s)) stacks.push_back(s);
    return stacks;
}

// Builds the pitches one voice may take: steps around x, targets over the melody and chord tones
// near both. It returns at most 20 by preference, or x alone and unfiltered when nothing fits.
std::vector<double> close_3v_above_voicing_candidates(std::size_t k, double x, double m, bool high,
                                                      const Triad& triad, const AboveRange& range,
                                                      const ScaleSet& scale) {
    static const double kSteps[] = {-24, -22, -20, -18, -16, -14, -12, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1,
                                    1,   2,   3,   4,   5,   6,   7,   8,   9,   10, 12, 14, 16, 18, 20, 22, 24};
    const std::vector<double>& t = targets(k, high);
    std::vector<double> list{x};
    for (double o : kSteps) append_if_new(list, x + o);
    for (double o : t) {
        append_if_new(list, m + o);
        // Outside the high register the targets are also offered one and two octaves up, for a
        // voice that sits well above the melody.
        if (!high) {
            append_if_new(list, m + o + 12.0);
            append_if_new(list, m + o + 24.0);
        }
    }
    if (triad) {
        std::vector<double> anchors;
        for (double o : t) anchors.push_back(m + o);
        anchors.push_back(x);
        for (double a : anchors) {
            const double u = std::floor(a / 12.0);
            for (double c : *triad) {
                const double v = pitch_class(c);
                // Five octaves around the anchor: 67 gives u = 5, so pitch class 4 yields 40, 52,
                // 64, 76 and 88. The range filter then drops what does not fit.
                for (double j = -2.0; j <= 2.0; j += 1.0) append_if_new(list, (u + j) * 12.0 + v);
            }
        }
    }
    // One voice can have its own floor. An index of -1 matches no voice, and then all three use
    // the other floor.
    const double low = static_cast<double>(k) == range.last_voice_index ? range.last_voice_floor
                                                                         : range.other_voice_floor;
    filter_chord_tones_above(list, low, range.limit, m, scale.has_value(), scale);
    if (list.empty()) return {x};
    if (list.size() == 1) return list;
    stable_sort_by_key(
        list,
        [&](double c) {
            const double e = c - m;
            // Ranks without knowing the other voices. For the lowest voice a chord tone 2 above
            // the melody, already in place, scores 16 + 240 = 256.
            double key = std::fabs(c - x) + 16.0 * target_fit(e, t);
            if (k == 1 && e < 5.0) key += 160.0;
            if (k == 2 && e < 3.0) key += 240.0;
            if (k == 0 && !high && e < 9.0) key += 120.0;
            if (triad && !in_triad(triad, c)) key += 12.0;
            return key;
        },
        "candidate preference keys are numbers");
    // Twenty pitches a voice keep the search to at most 8000 stacks for a slot.
    if (list.size() > 20) list.resize(20);
    return list;
}

// Prices the move from one stack to the next by each voice's distance, the number of leaps and the
// change in spacing. A cheap stack can thus lose its place in the line to one that connects
// better.
double close_3v_above_voicing_transition_cost(const Stack& p, const Stack& n) {
    const double weight[3] = {1.08, 1.0, 0.95};
    double cost = 0.0;
    int leaps = 0;
    bool small = true;
    for (std::size_t k = 0; k < 3; ++k) {
        const double d = std::fabs(n[k] - p[k]);
        double motion = 0.0;
        // The price jumps at 9 and again at 12: a move of 8 costs 5.6, of 9 costs 91.6 and of 12
        // costs 349, before the voice's weight.
        if (d < 9.0) motion = 0.7 * d;
        else if (d < 12.0) motion = 0.4 * d + 14.0 * (d - 8.0) + 74.0;
        else motion = 0.75 * d + 30.0 * (d - 11.0) + 310.0;
        cost += weight[k] * motion;
        if (d >= 12.0) ++leaps;
        if (!(d <= 2.0)) small = false;
    }
    const double g_up = std::fabs((n[0] - n[1]) - (p[0] - p[1]));
    const double g_lo = std::fabs((n[1] - n[2]) - (p[1] - p[2]));
    // Leaping together costs more, and more again when the spacing is kept. A whole stack shifted
    // by an octave pays 3.03 * 349 plus 240 + 180 + 220, about 1697.
    if (leaps >= 2) {
        if (g_up <= 2.0 && g_lo <= 2.0) cost += 240.0;
        cost += 180.0;
        if (leaps == 3) cost += 220.0;
    }
    // The reward needs all three voices to move by 2 or less; one larger step loses it.
    if (small) cost -= 24.0;
    return cost + 0.5 * g_up + 0.5 * g_lo;
}

namespace {

// The terms of one voice's own pitch: motion, chord tone and rub against the melody.
double step_voice_terms(double x, double r, double m, const Triad& triad) {
    // The distances are compared without folding, so only a rub within the octave counts: 1 pays
    // 420 while 13 pays nothing. A chord tone earns 2, which is why a voice's own terms can be
    // negative.
    double c = 1.6 * std::fabs(x - r);
    if (triad) c += in_triad(triad, x) ? -2.0 : 4.0;
    const double d = std::fabs(x - m);
    if (d == 1.0) c += 420.0;
    else if (d == 6.0) c += 230.0;
    else if (d == 2.0) c += 80.0;
    return c;
}

// Each term is zero or more, and the bounded search depends on that. A reward added here would let
// it cut off the best voicing.
double step_pair_terms(double hi, double lo) {
    double c = 0.0;
    // A unison meets both tests and pays 360 + 420 = 780, more than a plain crossing.
    if (hi <= lo) c += 360.0;
    if (hi == lo) c += 420.0;
    const double e = std::fabs(hi - lo);
    if (e == 1.0) c += 430.0;
    else if (e == 6.0) c += 300.0;
    else if (e == 2.0) c += 70.0;
    return c;
}

}  // namespace

// Works for any number of voices. The reference must hold at least as many pitches as x, in the
// same voice order.
double close_3v_above_step_cost(const std::vector<double>& x, const std::vector<double>& r, double m,
                                const Triad& triad) {
    double cost = 0.0;
    for (std::size_t k = 0; k < x.size(); ++k) cost += step_voice_terms(x[k], r[k], m, triad);
    for (std::size_t k = 0; k < x.size(); ++k)
        for (std::size_t l = k + 1; l < x.size(); ++l) cost += step_pair_terms(x[k], x[l]);
    return cost;
}

// Walks the voices from the top down and leaves a branch once its lower bound cannot beat the best
// so far. best and best_cost must come in holding a starting voicing and its price; they stay
// unchanged if nothing is cheaper.
void close_3v_above_step_search(const std::vector<std::vector<double>>& lists, const std::vector<double>& reference,
                                double m, const Triad& triad, std::vector<double>& best, double& best_cost) {
    const std::size_t n = lists.size();
    if (n == 0) return;
    // Pair terms are never negative, so a partial voicing's own terms plus the cheapest own terms
    // of the voices still open bound every completion from below.
    std::vector<double> rest(n + 1, 0.0);
    for (std::size_t k = n; k-- > 0;) {
        double least = std::numeric_limits<double>::infinity();
        for (double x : lists[k]) least = std::min(least, step_voice_terms(x, reference[k], m, triad));
        // rest[k] sums the cheapest own terms of voice k and those after it. An empty list makes
        // it infinite, so no voicing is accepted.
        rest[k] = rest[k + 1] + least;
    }
    std::vector<double> chosen(n);
    const auto walk = [&](auto&& self, std::size_t k, double partial) -> void {
        if (k == n) {
            // A finished voicing is priced again by the full function, because the caller's
            // starting price was summed in that order and the tie margin is small.
            const double cost = close_3v_above_step_cost(chosen, reference, m, triad);
            if (best_cost > cost + kTie) {
                best = chosen;
                best_cost = cost;
            }
            return;
        }
        for (double x : lists[k]) {
            // Each voice must lie strictly below the one before it, so this search offers no
            // unisons.
            if (k > 0 && !(x < chosen[k - 1])) continue;
            double own = partial + step_voice_terms(x, reference[k], m, triad);
            for (std::size_t j = 0; j < k; ++j) own += step_pair_terms(chosen[j], x);
            // No completion can be cheaper by more than the tie margin: skip the subtree. The
            // bound is loosened by a hair so rounding in the sums never cuts a winner.
            if (!(best_cost > own + rest[k + 1] + kTie - 1e-9)) continue;
            chosen[k] = x;
            self(self, k + 1, own);
        }
    };
    walk(walk, 0, 0.0);
}

// Each voice must have a note at index i; nothing here checks it.
std::vector<double> slot_pitches(const std::vector<Voice>& voices, std::size_t i) {
    std::vector<double> out;
    out.reserve(voices.size());
    for (const Voice& v : voices) out.push_back(v.notes[i].pitch);
    return out;
}

// Prices a stack that hangs below the melody, for slots where the melody is too high to be topped.
// Distances are therefore m - p, and a voice at or above the melody pays 2600.
double close_3v_above_stack_cost(const Stack& s, const Stack& r, double m, const std::vector<double>& scale,
                                 const Triad& triad) {
    static const std::vector<double> kUnder[3] = {{2, 3, 4, 5, 7, 9, 12}, {5, 7, 8, 9, 12, 14}, {9, 12, 14, 16, 19, 24}};
    double cost = 0.0;
    for (std::size_t v = 0; v < 3; ++v) {
        const double p = s[v], d = m - p;
        cost += (v == 2 ? 16.0 : 20.0) * target_fit(d, kUnder[v]) + 1.35 * std::fabs(p - r[v]);
        if (p >= m) cost += 2600.0;
        if (!contains_value(scale, pitch_class(p))) cost += 1800.0;
        if (triad && !in_triad(triad, p)) cost += 16.0;
        // A voice one semitone below the melody meets both this test and the next: 1100 + 140 =
        // 1240 for the two upper voices, 1100 + 220 for the lowest.
        if (d == 1.0 || d == 6.0) cost += 1100.0;
        if (d == 1.0 || d == 2.0) cost += v == 2 ? 220.0 : 140.0;
    }
    for (double g : {std::fabs(s[0] - s[1]), std::fabs(s[1] - s[2]), std::fabs(s[0] - s[2])}) {
        if (g == 1.0 || g == 6.0) cost += 900.0;
        if (g == 1.0 || g == 2.0) cost += 120.0;
    }
    // The largest single charge, so a crossed or shared pitch is chosen only when little else is
    // left.
    if (s[0] <= s[1] || s[1] <= s[2]) cost += 4200.0;
    if (std::fabs(s[0] - s[1]) <= 1.0) cost += 220.0;
    if (std::fabs(s[1] - s[2]) <= 1.0) cost += 180.0;
    return cost;
}

// Offers pitches for one voice of a stack below the melody. The scale is required here, and unlike
// the other candidate builder this one can return an empty list, which the caller must test.
std::vector<double> close_3v_above_stack_candidates(std::size_t k, double x, double m, const Triad& triad,
                                                    const std::vector<double>& scale, double floor, double limit) {
    static const std::vector<double> kUnder[3] = {{2, 3, 4, 5, 7, 9, 12}, {5, 7, 8, 9, 12, 14}, {9, 12, 14, 16, 19, 24}};
    static const double kSteps[] = {-24, -19, -17, -14, -12, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1,
                                    1,   2,   3,   4,   5,   7,   8,   9,   10, 12, 14, 17, 19, 24};
    const std::vector<double>& u = kUnder[k];
    std::vector<double> list{x};
    for (double o : kSteps) append_if_new(list, x + o);
    for (double o : u) append_if_new(list, m - o);
    if (triad) {
        std::vector<double> seeds{x};
        for (double o : u) seeds.push_back(m - o);
        // The octaves are laid around both the present pitch and each target, so chord tones near
        // the melody are found even when the voice now sits far away.
        for (double q : seeds) {
            const double b = std::floor(q / 12.0);
            for (double w : *triad)
                for (double j = -2.0; j <= 2.0; j += 1.0) append_if_new(list, (b + j) * 12.0 + pitch_class(w));
        }
    }
    filter_chord_tones_below_required(list, floor, limit, m, scale);
    stable_sort_by_key(
        list,
        [&](double p) {
            return std::fabs(p - x) + 18.0 * target_fit(m - p, u) + (triad && !in_triad(triad, p) ? 18.0 : 0.0);
        },
        "candidate keys are numbers");
    // Eighteen pitches a voice leave at most 5832 stacks for the caller's plain triple loop.
    if (list.size() > 18) list.resize(18);
    return list;
}

// Prices a stack above the melody with its neighbours in view. Either neighbour may be absent at
// the ends of the line, and then its leap terms are left out.
double close_3v_above_clash_cost(const Stack& s, const Stack& r, double m, const std::optional<Stack>& previous,
                                 const std::optional<Stack>& next) {
    static const std::vector<double> kOver[3] = {{7, 8, 9, 12}, {9, 12, 14, 16}, {3, 4, 5, 7}};
    const double near[3] = {3.0, 5.0, 7.0}, near_cost[3] = {1200.0, 520.0, 260.0};
    const double rough[3] = {320.0, 160.0, 160.0};
    double cost = 0.0;
    for (std::size_t v = 0; v < 3; ++v) {
        const double p = s[v], d = p - m, j = fmod12(std::fabs(d));
        cost += (v == 2 ? 10.0 : 14.0) * target_fit(d, kOver[v]) + 1.2 * std::fabs(p - r[v]);
        if (previous) {
            const double g = std::fabs(p - (*previous)[v]);
            // The charge starts at a full octave and grows quickly: 12 semitones cost 180 and 14
            // cost 540, for each side and each voice.
            if (g >= 12.0) cost += (g - 11.0) * 180.0;
        }
        if (next) {
            const double g = std::fabs((*next)[v] - p);
            if (g >= 12.0) cost += (g - 11.0) * 180.0;
        }
        if (p <= m) cost += 4000.0;
        if (d < near[v]) cost += near_cost[v];
        // A harsh interval further out is milder but still charged: 1 semitone above the melody
        // pays 1600 here, and 13 semitones, which fold to 1, pay 520.
        if (j == 1.0 || j == 6.0 || j == 11.0) cost += d <= 8.0 ? 1600.0 : 520.0;
        if (d <= 6.0 && (j == 1.0 || j == 2.0 || j == 10.0 || j == 11.0)) cost += rough[v];
    }
    const std::pair<std::size_t, std::size_t> pairs[3] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& [a, b] : pairs) {
        const double e = s[a] - s[b], kk = fmod12(std::fabs(e));
        // Crossed or equal voices meet this test and the next, so they pay at least 4420.
        if (e <= 0.0) cost += 4200.0;
        if (e <= 1.0) cost += 220.0;
        if (e <= 8.0 && (kk == 1.0 || kk == 6.0 || kk == 11.0)) cost += 900.0;
        if (e <= 4.0 && (kk == 1.0 || kk == 2.0 || kk == 10.0 || kk == 11.0)) cost += 180.0;
    }
    return cost;
}

std::vector<double> close_3v_above_clash_candidates(std::size_t k, double x, double m, const std::vector<double>& scale,
                                                    double floor, double limit) {
    static const std::vector<double> kOver[3] = {{7, 8, 9, 12}, {9, 12, 14, 16}, {3, 4, 5, 7}};
    // A melody up to 88 may lift the ceiling so the stack has room over it. With a limit of 84 and
    // a melody of 80 the top becomes 89; the limit is never lowered.
    const double top = m <= 88.0 ? std::max(limit, std::min(m + 9.0, 96.0)) : limit;
    std::vector<double> list{x};
    for (double o : {-24.0, -12.0, -9.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 9.0, 12.0,
                     24.0})
        append_if_new(list, x + o);
    for (double t : kOver[k]) {
        append_if_new(list, m + t);
        // The octave above each target gives a voice that already sits high a place to go without
        // a large drop.
        append_if_new(list, m + t + 12.0);
    }
    filter_chord_tones_above_required(list, floor, top, m, scale);
    stable_sort_by_key(
        list, [&](double p) { return std::fabs(p - x) + 12.0 * target_fit(p - m, kOver[k]); },
        "candidate keys are numbers");
    if (list.size() > 18) list.resize(18);
    return list;
}

// A missing scale and an empty one both mean that no scale applies. Passes that dereference the
// result first check that the scale is present and filled.
ScaleSet scale_set_of(const std::vector<double>* scale) {
    if (!scale || scale->empty()) return std::nullopt;
    return distinct_pitch_classes(*scale);
}

namespace {

// Needs three voices with a note at index i. Callers keep i below the shortest voice's length.
Stack stack_at(const std::vector<Voice>& voices, std::size_t i) {
    return {voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
}

void write_stack(std::vector<Voice>& voices, std::size_t i, const Stack& s) {
    for (std::size_t k = 0; k < 3; ++k) voices[k].notes[i].pitch = s[k];
}

std::size_t slot_count(const std::vector<Voice>& voices) {
    return std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
}

// What the path search needs for one slot: its facts, the stack it holds now and the stacks it may
// take. The costs compare with current, so it must be read before any slot is rewritten.
struct SlotPlan {
    std::vector<Stack> stacks;
    Triad triad;
    std::size_t index = 0;
    double melody = 0.0;
    Stack current{};
    bool high = false;
};

// Bundles the facts that hold for the whole line. It keeps references to the melody and the slot
// records, so both must outlive it.
struct AbovePass {
    const std::vector<Note>& melody;
    const std::vector<SlotRecord>& slots;
    double tonic;
    AboveRange range;
    ScaleSet scale;
    // Built from slots and tonic, which must be declared before it because members are initialized
    // in that order.
    LabelChordIndex chords{slots, tonic};

    // The first voice's start time stands for the whole slot, here and in the chord lookup.
    double melody_at(const std::vector<Voice>& voices, std::size_t i) const {
        return melody_pitch_at(melody, i, voices[0].notes[i].start);
    }
    Triad triad_at(const std::vector<Voice>& voices, std::size_t i) const {
        return chord_triad_pcs_at_time(chords, voices[0].notes[i].start);
    }
    void candidate_lists(const Stack& s, double m, bool high, const Triad& triad, std::array<std::vector<double>, 3>& out) const {
        for (std::size_t k = 0; k < 3; ++k)
            out[k] = close_3v_above_voicing_candidates(k, s[k], m, high, triad, range, scale);
    }

    // Accepts a stack that needs no work, which spares the search. In the high register it always
    // says no, so those slots are always priced.
    bool close_enough(const Stack& s, double m, bool high, const Triad& triad) const {
        if (missing_third(s, m, triad) || high) return false;
        const double d0 = s[0] - m, d1 = s[1] - m, d2 = s[2] - m;
        if (!(d0 > 0.0 && d1 > 0.0 && d2 > 0.0)) return false;
        if (harsh_distance(std::fabs(d0)) || harsh_distance(std::fabs(d1)) || harsh_distance(std::fabs(d2)))
            return false;
        if (harsh_distance(s[0] - s[1]) || harsh_distance(s[1] - s[2])) return false;
        // The caps on distance matter as much as the order: a stack with its lowest voice more
        // than 9 above the melody is searched again even if nothing in it is harsh.
        return d2 <= 9.0 && d1 <= 14.0 && d0 <= 18.0 && s[0] >= s[1] && s[1] >= s[2];
    }

    // Mends each slot by itself, without regard to its neighbours. The leaps this may cause are
    // left to smooth, which has to run afterwards.
    void revoice_slots(std::vector<Voice>& voices) const {
        const std::size_t n = slot_count(voices);
        for (std::size_t i = 0; i < n; ++i) {
            const double m = melody_at(voices, i);
            const Triad triad = triad_at(voices, i);
            const Stack current = stack_at(voices, i);
            const bool high = high_register(m, current[2], range.limit);
            if (close_enough(current, m, high, triad)) continue;
            std::array<std::vector<double>, 3> lists;
            candidate_lists(current, m, high, triad, lists);
            Stack best = current;
            // The present stack is its own reference, so its price has no movement part while each
            // alternative pays for the distance it moves.
            const double current_cost = close_3v_above_voicing_cost(current, current, m, high, triad, scale);
            double best_cost = current_cost;
            close_3v_above_voicing_search(lists, current, m, high, triad, scale, best, best_cost, true);
            // A stack is written only for a gain of at least 20, or 18 in the high register, so
            // near-equal stacks do not replace each other.
            if (best != current && current_cost - best_cost >= (high ? 18.0 : 20.0)) write_stack(voices, i, best);
        }
    }

    // Decides whether a slot is faulty enough to have the whole line chosen anew. It is a looser
    // test than close_enough, as distance from the melody alone is no fault here.
    bool bad_slot(const SlotPlan& p) const {
        const Stack& s = p.current;
        const double m = p.melody;
        if (missing_third(s, m, p.triad)) return true;
        for (double x : s)
            if (x <= m || harsh_distance(std::fabs(x - m))) return true;
        if (harsh_distance(s[0] - s[1]) || harsh_distance(s[1] - s[2])) return true;
        // Low, crowded pairs count only outside the high register: the top pair within 3 when its
        // lower note is at 60 or under, the bottom pair within 4 at 55 or under.
        return !p.high && ((s[1] <= 60.0 && s[0] - s[1] <= 3.0) || (s[2] <= 55.0 && s[1] - s[2] <= 4.0));
    }

    SlotPlan plan_slot(const std::vector<Voice>& voices, std::size_t i) const {
        SlotPlan plan;
        plan.index = i;
        plan.melody = melody_at(voices, i);
        plan.triad = triad_at(voices, i);
        plan.current = stack_at(voices, i);
        plan.high = high_register(plan.melody, plan.current[2], range.limit);
        const double m = plan.melody;
        std::array<std::vector<double>, 3> lists;
        candidate_lists(plan.current, m, plan.high, plan.triad, lists);
        plan.stacks = close_3v_above_ranked_stacks(lists, plan.current, m, plan.high, plan.triad, scale, range.limit, true);
        return plan;
    }

    // Chooses one stack for each slot so that the slot prices and the moves between them are
    // cheapest together. It does so only if some slot is faulty or a voice leaps an octave or
    // more.
    void smooth(std::vector<Voice>& voices) const {
        const std::size_t n = slot_count(voices);
        std::vector<SlotPlan> plans;
        plans.reserve(n);
        // All plans are made before anything is written, so each one describes the line as
        // revoice_slots left it.
        for (std::size_t i = 0; i < n; ++i) plans.push_back(plan_slot(voices, i));
        bool trigger = false;
        for (std::size_t i = 0; i < plans.size() && !trigger; ++i) {
            trigger = bad_slot(plans[i]);
            if (i > 0)
                for (std::size_t k = 0; k < 3; ++k)
                    trigger = trigger || std::fabs(plans[i].current[k] - plans[i - 1].current[k]) >= 12.0;
        }
        if (plans.size() < 2 || !trigger) return;

        // The optimizer works on plain numbers: an index picks one of the slot's stacks, and NaN
        // stands for the stack the slot has now. The NaN test must come first, as it cannot be
        // turned into an index.
        const auto resolve = [&](double x, std::size_t s) -> const Stack& {
            check_invariant(s < plans.size(), "a sequence slot index names a planned slot");
            if (std::isnan(x)) return plans[s].current;
            const std::size_t xi = saturating_index(x);
            check_invariant(xi < plans[s].stacks.size(), "a candidate index names one of the slot's stacks");
            return plans[s].stacks[xi];
        };
        const auto slot_cost = [&](double x, std::size_t s) {
            const SlotPlan& p = plans[s];
            return close_3v_above_voicing_cost(resolve(x, s), p.current, p.melody, p.high, p.triad, scale);
        };
        const auto transition_cost = [&](double x, double y, std::size_t s, std::size_t s2) {
            return close_3v_above_voicing_transition_cost(resolve(x, s), resolve(y, s2));
        };
        std::vector<std::vector<double>> candidates;
        for (const SlotPlan& p : plans) {
            std::vector<double> indices(p.stacks.size());
            for (std::size_t e = 0; e < indices.size(); ++e) indices[e] = static_cast<double>(e);
            candidates.push_back(std::move(indices));
        }
        // The present line in the optimizer's terms, one NaN for each slot, so the improvement is
        // measured from the stacks now in place.
        const std::vector<double> current(plans.size(), std::numeric_limits<double>::quiet_NaN());
        const SequenceOptimum best = optimize_sequence(candidates, current, slot_cost, transition_cost);
        // The negated test also turns away an improvement that is not a number. A gain below 18
        // leaves the line as it is.
        if (!best.path || !(best.improvement >= 18.0)) return;
        for (std::size_t s = 0; s < plans.size(); ++s) write_stack(voices, plans[s].index, resolve((*best.path)[s], s));
    }
};

}  // namespace

}  // namespace close_above

namespace {


// Without bounds the limit is 127, the highest MIDI pitch.
double above_limit(const AdapterContext& context) {
    return context.bounds ? ceiling_for_side(*context.bounds, Side::Above) : 127.0;
}

// Returns 0 when there are too few voices or none are asked for, so the loops that use it do not
// run.
std::size_t shortest(const std::vector<Voice>& voices, std::size_t n) {
    if (voices.size() < n || n == 0) return 0;
    std::size_t count = voices[0].notes.size();
    for (std::size_t k = 0; k < n; ++k) count = std::min(count, voices[k].notes.size());
    return count;
}

}  // namespace

// Tries small steps and nearby chord tones for each voice and takes the cheapest strictly
// descending voicing. It is the pass here that handles more than three voices, which is why it
// uses vectors and its own search.
void close_3v_above_step_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    using namespace close_above;
    if (!context.melody || context.melody->empty() || context.style != StyleId::CloseHarmony ||
        context.side_kind != Side::Above || count < 3 || voices.size() < count)
        return;
    // Gives the reference something lasting to bind to when the context has no records; the triads
    // are then absent.
    static const std::vector<SlotRecord> kNoSlots;
    const std::vector<SlotRecord>& slots = context.records ? *context.records : kNoSlots;
    const ScaleSet scale = scale_set_of(context.scale);
    // As no voice has index -1, a context without a pivot gives each voice the other floor.
    const double last_index = context.pivot.value_or(-1.0);
    const double last_floor = context.lower.value_or(0.0);
    const double other_floor = context.params_as<CloseHarmony3vAboveParams>().other_floor;
    const double high = above_limit(context);
    const LabelChordIndex chords(slots, context.tonic.value_or(0.0));
    const std::size_t n = shortest(voices, count);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = voices[0].notes[i].start;
        const double m = melody_pitch_at(*context.melody, i, t);
        const Triad triad = chord_triad_pcs_at_time(chords, t);
        std::vector<double> current(count);
        for (std::size_t k = 0; k < count; ++k) current[k] = voices[k].notes[i].pitch;
        std::vector<std::vector<double>> lists(count);
        bool empty = false;
        for (std::size_t j = 0; j < count && !empty; ++j) {
            const double c = current[j];
            std::vector<double>& list = lists[j];
            list.push_back(c);
            // The step down comes before the step up of the same size. The sort below is stable,
            // so between equal distances the lower pitch is listed first.
            for (double d : {-1.0, 1.0, -2.0, 2.0, -3.0, 3.0, -4.0, 4.0, -5.0, 5.0, -6.0, 6.0, -7.0, 7.0, -8.0, 8.0,
                             -12.0, 12.0})
                append_if_new(list, c + d);
            if (triad) {
                const double o = std::floor(c / 12.0);
                for (double q : *triad)
                    for (double k = -2.0; k <= 2.0; k += 1.0) append_if_new(list, (o + k) * 12.0 + q);
            }
            const double low = static_cast<double>(j) == last_index ? last_floor : other_floor;
            filter_chord_tones_above_3v(list, low, high, m, scale.has_value(), scale);
            stable_sort_by_key(list, [&](double x) { return std::fabs(x - c); }, "candidate distances are numbers");
            // Only the ten nearest pitches stay, so a voice is unlikely to travel far; this also
            // keeps the search small as voices are added.
            if (list.size() > 10) list.resize(10);
            empty = list.empty();
        }
        // If one voice has no pitch in range the whole slot is skipped, because a voicing needs a
        // pitch for each voice.
        if (empty) continue;
        std::vector<double> best = current;
        const double current_cost = close_3v_above_step_cost(current, current, m, triad);
        double best_cost = current_cost;
        close_3v_above_step_search(lists, current, m, triad, best, best_cost);
        // Asks for a gain of 30, and moving a voice already costs 1.6 a semitone, so only real
        // clashes or crossings tend to be mended.
        if (best != current && current_cost - best_cost >= 30.0)
            for (std::size_t k = 0; k < count; ++k) voices[k].notes[i].pitch = best[k];
    }
}

// Moves single pitches off a rub with the melody, by at most 6 semitones. It chooses pitch by
// pitch instead of as a stack and does not need a chord.
void close_3v_above_melody_nudge_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    using namespace close_above;
    if (context.style != StyleId::CloseHarmony || context.side_kind != Side::Above || count < 3 ||
        voices.size() < count)
        return;
    const ScaleSet scale = scale_set_of(context.scale);
    // The limit is raised to at least 100, so a voice close to the normal ceiling still has
    // somewhere to go.
    const double limit = std::max(above_limit(context), 100.0);
    const bool has_melody = context.melody && !context.melody->empty();
    const std::size_t n = shortest(voices, count);
    const auto rubs = [](double x, double d) {
        const double e = x - d;
        if (!(e > 0.0)) return false;
        const double r = fmod12(e);
        // Semitone rubs count in any octave, the tritone only within 8: a distance of 13 is a rub
        // and a distance of 18 is not.
        return r == 1.0 || r == 11.0 || (e <= 8.0 && r == 6.0);
    };
    for (std::size_t i = 0; i < n; ++i) {
        // Without a melody the reference is one semitone below the first voice, which makes that
        // voice count as rubbing in each slot.
        const double reference = has_melody ? melody_pitch_at(*context.melody, i, voices[0].notes[i].start)
                                            : voices[0].notes[i].pitch - 1.0;
        std::vector<double> s(count);
        for (std::size_t k = 0; k < count; ++k) s[k] = voices[k].notes[i].pitch;
        // Puts the pitches in descending order so each can be capped by the one above. The sorted
        // order is what gets written back, so crossed voices are uncrossed even where nothing is
        // nudged.
        stable_sort_by_key(s, [](double p) { return -p; }, "added pitches are numbers");
        for (std::size_t k = 0; k < count; ++k) {
            if (!rubs(s[k], reference)) continue;
            // The voice above has already been nudged in this round, so the cap is its new pitch.
            // Meeting it in unison is allowed.
            const double ceiling = k == 0 ? 127.0 : s[k - 1];
            double best = s[k], best_cost = std::numeric_limits<double>::infinity();
            for (double offset : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, -1.0, -2.0, -3.0, -4.0, -5.0, -6.0}) {
                const double o = s[k] + offset;
                if (o > limit || o <= reference || o > ceiling) continue;
                if (scale && !contains_value(*scale, pitch_class(o))) continue;
                const double e = o - reference, r = fmod12(e);
                if (r == 1.0 || r == 11.0) continue;
                double v = 0.0;
                if (e <= 8.0) {
                    if (r == 6.0) continue;
                    if (r == 2.0 || r == 10.0) v = 24.0;
                }
                // The dissonance charge can outweigh a shorter move. One semitone above the
                // melody, a step of +1 costs 10.5 + 24 = 34.5 and a step of +2 costs 21, so +2
                // wins if the scale allows it. On a tie the upward step, tried first, is kept.
                const double cost = 10.0 * std::fabs(offset) + v + 0.5 * std::fabs(o - s[k]);
                if (cost < best_cost) {
                    best = o;
                    best_cost = cost;
                }
            }
            // With no fitting pitch this writes back the old one, and the rub remains.
            s[k] = best;
        }
        for (std::size_t k = 0; k < count; ++k) voices[k].notes[i].pitch = s[k];
    }
}

// Gives the planned third to a stack that has none by moving a single voice and leaving the other
// two. It needs chord records and exactly three voices.
void close_3v_above_missing_third_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    using namespace close_above;
    if (!context.melody || context.melody->empty() || context.style != StyleId::CloseHarmony ||
        context.side_kind != Side::Above || !context.records || context.records->empty() || count != 3 ||
        voices.size() < 3)
        return;
    const ScaleSet scale = scale_set_of(context.scale);
    const double limit = above_limit(context);
    const LabelChordIndex chords(*context.records, context.tonic.value_or(0.0));
    const std::size_t n = shortest(voices, 3);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = voices[0].notes[i].start;
        const double m = melody_pitch_at(*context.melody, i, t);
        const Triad triad = chord_triad_pcs_at_time(chords, t);
        if (!triad) continue;
        const double x = (*triad)[1], qm = pitch_class(m);
        // Nothing to do if the melody sings the third, and nothing possible if the melody is a
        // semitone from it, since the added third would rub: melody class 5 against third 4 is
        // skipped.
        if (qm == x || std::min(fmod12(x - qm + 12.0), fmod12(qm - x + 12.0)) == 1.0) continue;
        if (scale && !contains_value(*scale, x)) continue;
        Stack v{voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
        if (std::any_of(v.begin(), v.end(), [&](double p) { return pitch_class(p) == x; })) continue;
        // The melody is counted too, so a voice that doubles the melody's class is free to leave
        // it.
        const double classes[4] = {qm, pitch_class(v[0]), pitch_class(v[1]), pitch_class(v[2])};
        std::optional<std::pair<std::size_t, double>> choice;
        double choice_cost = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < 3; ++k) {
            const double p = v[k];
            const double doubled = static_cast<double>(std::count(classes, classes + 4, pitch_class(p)));
            // Taking the only voice on a tone loses that tone from the chord, so it costs 6
            // semitones' worth of movement more than taking a doubled one.
            const double keep = doubled >= 2.0 ? 0.0 : 6.0;
            const double b = std::floor(p / 12.0);
            for (double j = -1.0; j <= 1.0; j += 1.0) {
                // The third in the voice's own octave and in the ones on either side: from 67 with
                // third 4 these are 52, 64 and 76.
                const double o = (b + j) * 12.0 + x;
                if (!(o > m && o <= limit)) continue;
                Stack w = v;
                w[k] = o;
                // The order must stay strictly descending after the change, so a voice cannot take
                // the third past its neighbour.
                if (!(w[0] > w[1] && w[1] > w[2])) continue;
                const double parts[4] = {m, w[0], w[1], w[2]};
                bool clash = false;
                for (std::size_t a = 0; a < 4 && !clash; ++a)
                    for (std::size_t c = a + 1; c < 4 && !clash; ++c) {
                        const double d = std::fabs(parts[a] - parts[c]);
                        // Looks at the melody and all three voices together and rejects distances
                        // of 1 and 13 only. A tritone or a major seventh is let through.
                        clash = d <= 13.0 && fmod12(d) == 1.0;
                    }
                if (clash) continue;
                const double cost = std::fabs(o - p) + keep;
                // Strict, so among equal costs the first one found stays, which favours the top
                // voice and the lower octave.
                if (cost < choice_cost) {
                    choice = std::make_pair(k, o);
                    choice_cost = cost;
                }
            }
        }
        if (choice) voices[choice->first].notes[i].pitch = choice->second;
    }
}

namespace {

// Best strictly descending stack over three lists, seeded with the current stack.
template <typename Cost>
close_above::Stack best_descending_stack(const std::vector<double> (&lists)[3], const close_above::Stack& current,
                                         double& best_cost, Cost&& cost) {
    // The caller must pass the present stack's price in best_cost, or the first comparison is
    // meaningless. If no stack is cheaper the present one is returned, even when it does not
    // descend.
    close_above::Stack best = current;
    for (double a : lists[0])
        for (double b : lists[1]) {
            if (!(b < a)) continue;
            for (double d : lists[2]) {
                if (!(d < b)) continue;
                const close_above::Stack s{a, b, d};
                const double value = cost(s);
                if (best_cost > value + 0.000001) {
                    best = s;
                    best_cost = value;
                }
            }
        }
    return best;
}

// Both passes that use this gate dereference the scale set afterwards, so the test for a filled
// scale must stay part of it.
bool above_gates(const std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    return context.melody && !context.melody->empty() && context.scale && !context.scale->empty() &&
           context.style == StyleId::CloseHarmony && context.side_kind == Side::Above && count == 3 &&
           voices.size() >= 3;
}

}  // namespace

// Handles slots whose melody is too high for voices above it. Where a pitch is outside the scale
// or rubs against the melody, a stack below the melody is sought.
void close_3v_above_stack_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    using namespace close_above;
    if (!above_gates(voices, count, context)) return;
    static const std::vector<SlotRecord> kNoSlots;
    const std::vector<SlotRecord>& slots = context.records ? *context.records : kNoSlots;
    const std::vector<double> scale = *scale_set_of(context.scale);
    const double side_limit = above_limit(context), floor = context.params_as<CloseHarmony3vAboveParams>().other_floor;
    const LabelChordIndex chords(slots, context.tonic.value_or(0.0));
    const std::size_t n = shortest(voices, 3);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = voices[0].notes[i].start;
        const double m = melody_pitch_at(*context.melody, i, t);
        // Only a melody at least one semitone over the limit goes on: with a limit of 96, that is
        // 97 and up.
        if (side_limit + 1.0 > m) continue;
        const Triad triad = chord_triad_pcs_at_time(chords, t);
        const Stack c = stack_at(voices, i);
        bool offence = false;
        for (double p : c) {
            const double d = std::fabs(p - m);
            // Only exact distances of 1 and 6 count, on either side of the melody; the same
            // intervals an octave wider do not start a repair.
            offence = offence || !contains_value(scale, pitch_class(p)) || d == 1.0 || d == 6.0;
        }
        if (!offence) continue;
        std::vector<double> lists[3];
        bool empty = false;
        for (std::size_t k = 0; k < 3; ++k) {
            lists[k] = close_3v_above_stack_candidates(k, c[k], m, triad, scale, floor, side_limit);
            empty = empty || lists[k].empty();
        }
        if (empty) continue;
        const double initial = close_3v_above_stack_cost(c, c, m, scale, triad);
        double best_cost = initial;
        const Stack best = best_descending_stack(
            lists, c, best_cost, [&](const Stack& s) { return close_3v_above_stack_cost(s, c, m, scale, triad); });
        // The gain needed is 10, lower than in the slot-by-slot revoicing, since only faulty slots
        // get this far.
        if (best != c && initial - best_cost >= 10.0) write_stack(voices, i, best);
    }
}

// Mends stacks above the melody that cross, rub, leave the allowed tones or would be heard as a
// different chord. Slots are written in order, so the previous stack is the mended one and the
// next is still the old one.
void close_3v_above_melody_clash_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    using namespace close_above;
    if (!above_gates(voices, count, context)) return;
    const std::vector<double> key_scale = *scale_set_of(context.scale);
    const double side_limit = above_limit(context), floor = context.params_as<CloseHarmony3vAboveParams>().other_floor;
    static const std::vector<SlotRecord> kNoSlots;
    const LabelChordIndex chords(context.records ? *context.records : kNoSlots, context.tonic.value_or(0.0));
    // Takes the key as minor when the scale holds the tone 3 semitones above the tonic. It reads
    // the key's own scale, not the one widened for each slot below.
    const bool minor = context.tonic && contains_value(key_scale, pitch_class(*context.tonic + 3.0));
    // This pass reads the melody by index and not by time, so the melody's length has to limit the
    // loop as well.
    const std::size_t n = std::min(shortest(voices, 3), context.melody->size());
    const bool tonic_ending = context.tonic && melody_ends_on_tonic(*context.melody, *context.tonic);
    for (std::size_t i = 0; i < n; ++i) {
        const Stack c = stack_at(voices, i);
        const double m = (*context.melody)[i].pitch;
        const std::optional<LabelChord> chord = chords.at(voices[0].notes[i].start);
        // The planned chord's tones belong with the key's: the raised leading tone of a minor key's V
        // is no fault to mend.
        std::vector<double> scale = key_scale;
        if (const Triad triad = triad_of(chord))
            for (double pc : *triad) append_if_new(scale, pc);
        // Over a final tonic another tone of the key is no colour but another chord (a seventh or a
        // sixth under the top), so there the stack keeps to the tonic chord's own tones.
        if (tonic_ending && i + 1 == context.melody->size() && chord && chord->root == pitch_class(*context.tonic))
            scale = chord->tones;
        // Over the raised leading tone of a planned dominant, a stack of the key's tones around it is
        // heard as another chord (C-F or C-E over G# in A minor) and the cadence is lost.
        const bool leading_tone = minor && chord && holds_raised_leading_tone(m, *context.tonic, true, chord->tones);
        std::optional<Stack> previous, next;
        if (i > 0) previous = stack_at(voices, i - 1);
        if (i + 1 < n) next = stack_at(voices, i + 1);
        const auto another_chord = [&](const Stack& s) {
            return leading_tone &&
                   heard_as_another_triad(std::array<double, 4>{m, s[0], s[1], s[2]}, chord->root, chord->tones);
        };
        const auto cost = [&](const Stack& s) {
            // The charge is part of the price of the present stack too, so a stack heard as
            // another chord can be replaced at a gain that the other terms alone would not show.
            return close_3v_above_clash_cost(s, c, m, previous, next) + (another_chord(s) ? kAnotherChord : 0.0);
        };
        bool fault = !(c[2] < c[1] && c[1] < c[0]) || another_chord(c);
        const double upper = std::fabs(c[1] - c[0]);
        // Only the gap between the two top voices is tested here; the other gaps influence the
        // price but do not start a repair.
        fault = fault || upper == 1.0 || upper == 6.0;
        for (double p : c) {
            const double d = p - m;
            // Uses the slot's own tone set, which may be widened by the planned triad or narrowed
            // to the final chord, and the candidates are filtered by the same set.
            fault = fault || !contains_value(scale, pitch_class(p));
            if (d > 0.0) {
                const double r = fmod12(d);
                // Close to the melody 1 and 6 are faults. Beyond 8 semitones the octave is folded
                // away and 1 or 11 count, so 11 and 13 are faults while 18 is not.
                fault = fault || (d <= 8.0 ? (d == 1.0 || d == 6.0) : (r == 1.0 || r == 11.0));
            }
        }
        if (!fault) continue;
        std::vector<double> lists[3];
        bool empty = false;
        for (std::size_t k = 0; k < 3; ++k) {
            lists[k] = close_3v_above_clash_candidates(k, c[k], m, scale, floor, side_limit);
            empty = empty || lists[k].empty();
        }
        // An empty list for one voice means that no complete stack can be built, so the slot keeps
        // its faults.
        if (empty) continue;
        const double initial = cost(c);
        double best_cost = initial;
        const Stack best = best_descending_stack(lists, c, best_cost, cost);
        // A faulty slot is rewritten for a gain of 6 or more, the lowest threshold among these
        // passes.
        if (best != c && initial - best_cost >= 6.0) write_stack(voices, i, best);
    }
}

void output_adapter_close_harmony_3v_above(std::vector<Voice>& voices, std::size_t count,
                                           const AdapterContext& context) {
    using namespace close_above;
    if (!context.melody || context.melody->empty() || context.style != StyleId::CloseHarmony ||
        context.side_kind != Side::Above || count != 3 || voices.size() < 3)
        return;
    static const std::vector<SlotRecord> kNoSlots;
    AboveRange range;
    range.last_voice_index = context.pivot.value_or(-1.0);
    range.last_voice_floor = context.lower.value_or(0.0);
    range.other_voice_floor = context.params_as<CloseHarmony3vAboveParams>().other_floor;
    // Without bounds the range keeps its own default limit.
    if (context.bounds) range.limit = ceiling_for_side(*context.bounds, Side::Above);
    const AbovePass pass{*context.melody, context.records ? *context.records : kNoSlots, context.tonic.value_or(0.0),
                         range, scale_set_of(context.scale)};
    // The order matters: each slot first gets a good stack of its own, and smooth then reads those
    // stacks as the present line and looks for better connections.
    pass.revoice_slots(voices);
    pass.smooth(voices);
}

}  // namespace cantor::engine
