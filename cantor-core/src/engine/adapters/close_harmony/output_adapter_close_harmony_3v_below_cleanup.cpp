// Close harmony with three voices below the melody: clashing or badly spaced stacks are re-voiced,
// octave leaps smoothed, held notes under one chord given one voicing, and minor seconds nudged.
#include "engine/adapters/close_harmony/output_adapter_close_harmony_3v_below_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

#include "engine/adapters/close_harmony/chord_tone_candidate_filters.hpp"
#include "engine/adapters/close_harmony/close_3v_above_parts.hpp"
#include "engine/adapters/close_harmony/close_3v_below_parts.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/chain/stack_part_tables.hpp"
#include "engine/theory/chord_function_library.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/theory/voice_queries.hpp"
#include "engine/voice_leading/chord_sounding.hpp"
#include "engine/voice_leading/part_order.hpp"

namespace cantor::engine {
namespace close_below {

namespace {

// A challenger must be cheaper by more than this, so rounding in the floating-point sums cannot
// replace an equal stack that was found earlier.
constexpr double kTie = 0.000001;
// Wanted distances below the melody in semitones, one list each for the top, middle and bottom
// voice. A middle voice 11 below lies between 10 and 12, so it misses by 1 and pays 24.
const std::vector<double> kTargets[3] = {{3, 4, 5, 7}, {8, 9, 10, 12}, {12, 14, 15}};

// An empty list gives infinity, which would make the whole stack cost infinite.
double fit(double d, const std::vector<double>& list) {
    double best = std::numeric_limits<double>::infinity();
    for (double t : list) best = std::min(best, std::fabs(d - t));
    return best;
}

// The comparison is exact, so i must already be folded into one octave, and a fractional distance
// never matches.
bool harsh_ic(double i) { return i == 1.0 || i == 6.0 || i == 11.0; }
bool seconds_ic(double i) { return i == 1.0 || i == 2.0 || i == 10.0 || i == 11.0; }
double ic(double a, double b) { return fmod12(std::fabs(a - b)); }


// Places each chord tone in the octave of a and in the two octaves on either side. With a = 50, q
// is 4 and a tone of 7 yields 31, 43, 55, 67 and 79.
void append_chord_placements(std::vector<double>& list, const std::vector<double>& chord, double a) {
    const double q = std::floor(a / 12.0);
    for (double h : chord)
        for (double j = -2.0; j <= 2.0; j += 1.0) append_if_new(list, (q + j) * 12.0 + h);
}

// The costs, the candidate filter and the final nudge all take their floor from here, so they
// agree on how low voice k may go under melody m.
double floor_of(const BelowScoring& s, std::size_t k, double m) {
    return close_voice_floor(
        CloseVoiceFloorQuery{s.side, 3.0, static_cast<double>(k), m, s.last_voice_floor, s.other_voice_floor});
}

// Filters in place and may leave the list empty, which both candidate builders handle by falling
// back to the current pitch.
void keep_below(std::vector<double>& list, const BelowScoring& s, std::size_t k, double m) {
    filter_chord_tones_below(list, floor_of(s, k, m), s.limit, m, s.scale_known, s.scale_pitch_classes);
}

// Each stack of one candidate a voice with every voice under the one above it, in list order.
template <typename Visit>
void for_each_descending_stack(const std::vector<double> (&lists)[3], Visit visit) {
    for (double c0 : lists[0])
        for (double c1 : lists[1]) {
            // The lists are ordered by preference, not by pitch, so a candidate that is too high
            // is skipped and the loop goes on.
            if (!(c1 < c0)) continue;
            for (double c2 : lists[2])
                if (c2 < c1) visit(Stack{c0, c1, c2});
        }
}

// The chord's second listed tone is its third.
bool missing_third(const Stack& c, double m, const std::vector<double>& chord) {
    // A chord with fewer than two listed tones has no third to miss, so it is never penalised.
    return chord.size() >= 2 && voicing_lacks_planned_third(chord[1], m, c);
}

}  // namespace

// Expects an absolute distance. The cost jumps at 9, 12 and 24 semitones: 8 costs 9.6, 9 costs
// 152.3 and 12 costs 489.2, so several small moves are preferred to one leap.
double below_leap_cost(double d) {
    if (d >= 24.0) return (d - 23.0) * 72.0 + 980.0 + 1.6 * d;
    if (d >= 12.0) return (d - 11.0) * 56.0 + 420.0 + 1.1 * d;
    if (d >= 9.0) return (d - 8.0) * 26.0 + 120.0 + 0.7 * d;
    return 1.2 * d;
}

double stack_motion_cost(const Stack& from, const Stack& to) {
    const double w[3] = {1.1, 1.25, 1.4}, octave[3] = {220.0, 260.0, 300.0};
    double total = 0.0;
    int leaps = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        const double d = std::fabs(to[k] - from[k]);
        total += w[k] * below_leap_cost(d);
        if (d == 12.0) total += octave[k];
        if (d >= 12.0) ++leaps;
    }
    // The two surcharges add up: two leaping voices pay 420, three pay 680.
    if (leaps >= 2) total += 420.0;
    if (leaps == 3) total += 260.0;
    return total;
}

namespace {

// One voice's terms of below_stack_cost, added to `cost` in its order.
void add_voice_terms(double& cost, std::size_t k, double x, double m, double reference, const BelowScoring& s,
                     const std::vector<double>& chord, double outside_chord, double floor) {
    // d keeps its sign and is positive only under the melody, so a voice above it also falls into
    // the "too close" terms below. a and i ignore the direction.
    const double d = m - x, a = std::fabs(d), i = fmod12(a);
    cost += (k == 2 ? 10.0 : 24.0) * fit(d, kTargets[k]) + 1.3 * std::fabs(x - reference);
    // Broken rules are priced, not rejected, so a stack that already breaks several can still be
    // compared with its replacements.
    if (s.scale_known && !contains_value(s.scale_pitch_classes, pitch_class(x))) cost += 1200.0;
    if (!chord.empty() && !is_chord_tone(chord, x)) cost += outside_chord;
    if (!(x < m)) cost += 2000.0;
    if (x < floor) cost += 1000.0;
    // This comes on top of the voice's own harsh-interval term. A top voice 1 below the melody
    // pays 1400 here, then 1400, 1100 and 260 in its branch.
    if (i == 1.0 || i == 11.0) cost += 1400.0;
    if (k == 0) {
        if (d < 3.0) cost += 1400.0;
        if (harsh_ic(i)) cost += a <= 8.0 ? 1100.0 : 240.0;
        if (a <= 6.0 && seconds_ic(i)) cost += 260.0;
        if (d > 8.0) cost += (d - 8.0) * 28.0;
        // Good spacing is rewarded by subtraction, so a voice's share can be negative: an unmoved
        // top voice 4 below the melody, in scale, in the chord and above its floor, scores -40. A
        // partial sum is therefore not a lower bound by itself.
        if (3.0 <= d && d <= 6.0) cost -= 40.0;
    } else if (k == 1) {
        if (d < 6.0) cost += 800.0;
        // The same harsh interval costs less as it widens: 6 semitones cost 760, 11 cost 620 and
        // 13 cost 220.
        if (harsh_ic(i)) cost += a <= 8.0 ? 760.0 : (a <= 12.0 ? 620.0 : 220.0);
        if (a <= 6.0 && seconds_ic(i)) cost += 140.0;
        if (d > 12.0) cost += (d - 12.0) * 12.0;
        if (7.0 <= d && d <= 10.0) cost -= 24.0;
    } else {
        if (d < 10.0) cost += 260.0;
        if (harsh_ic(i)) cost += a <= 8.0 ? 180.0 : (a <= 26.0 ? 460.0 : 120.0);
        // Below pitch 28 every further semitone costs 8, separately from the hard step at the
        // floor.
        if (x < 28.0) cost += (28.0 - x) * 8.0;
        if (d > 15.0) cost += (d - 15.0) * 10.0;
    }
}

// The terms any two voices of the stack add.
void add_any_pair_terms(double& cost, double upper, double lower) {
    // Takes the upper voice first, because the sign of sp detects crossing. A unison fails both of
    // the next tests and pays 3600.
    const double sp = upper - lower, a = std::fabs(sp), i = fmod12(a);
    if (!(lower < upper)) cost += 2000.0;
    if (sp == 0.0) cost += 1600.0;
    if (a <= 8.0 && harsh_ic(i)) cost += 760.0;
    if (8.0 < a && a <= 10.0 && harsh_ic(i)) cost += 340.0;
    if (a <= 8.0 && (i == 2.0 || i == 10.0)) cost += 200.0;
}

// The top and middle voices' own spacing terms.
void add_upper_pair_terms(double& cost, double c0, double c1) {
    // The steps accumulate: a gap of 1 pays both 1600 and 600.
    const double s01 = c0 - c1, i01 = fmod12(std::fabs(s01));
    if (s01 <= 1.0) cost += 1600.0;
    if (s01 <= 2.0) cost += 600.0;
    // Closeness costs more when both voices are low. Pitches 50 and 47 pay 1400 and 620, while a
    // gap of 5 to 7 earns 90 back.
    if (std::max(c0, c1) <= 60.0) {
        if (std::min(c0, c1) <= 52.0 && s01 <= 3.0) cost += 1400.0;
        if (s01 <= 4.0) cost += 620.0;
        if (s01 <= 5.0 && seconds_ic(i01)) cost += 220.0;
        if (5.0 <= s01 && s01 <= 7.0) cost -= 90.0;
    }
}

// True for a unison or octave between the two upper voices when neither is above 60: 60 over 48
// counts, 61 over 49 does not.
bool upper_pair_doubled(double c0, double c1) {
    return std::max(c0, c1) <= 60.0 && c0 - c1 <= 12.0 && pitch_class(c0) == pitch_class(c1);
}

// The middle and bottom voices' own spacing terms.
void add_lower_pair_terms(double& cost, double c1, double c2) {
    // These limits differ from those of the upper pair: the register test stops at 58, and the
    // rewarded gap runs from 5 to 9.
    const double s12 = c1 - c2, i12 = fmod12(std::fabs(s12));
    if (s12 <= 2.0) cost += 700.0;
    if (s12 <= 3.0 && low_register_pair(c1, c2)) cost += 900.0;
    if (std::max(c1, c2) <= 58.0) {
        if (s12 <= 4.0) cost += 360.0;
        if (s12 <= 5.0 && harsh_ic(i12)) cost += 200.0;
        if (5.0 <= s12 && s12 <= 9.0) cost -= 48.0;
        if (s12 <= 12.0 && pitch_class(c1) == pitch_class(c2)) cost += 140.0;
    }
}

}  // namespace

// Prices stack c under melody m, charging 1.3 for each semitone a voice lies from reference r.
// BelowParts splits the same sum into pieces, so a term changed here must change there too, or the
// bounded search would rank stacks by another cost.
double below_stack_cost(const BelowScoring& s, const Stack& c, const Stack& r, double m,
                        const std::vector<double>& chord) {
    double cost = missing_third(c, m, chord) ? 1500.0 : 0.0;
    // Under a raised leading tone a tone outside the planned dominant makes it another chord.
    const double outside_chord =
        s.minor_tonic && holds_raised_leading_tone(m, *s.minor_tonic, true, chord) ? 1200.0 : 8.0;
    for (std::size_t k = 0; k < 3; ++k) add_voice_terms(cost, k, c[k], m, r[k], s, chord, outside_chord, floor_of(s, k, m));
    const std::pair<std::size_t, std::size_t> pairs[3] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& [u, l] : pairs) add_any_pair_terms(cost, c[u], c[l]);
    add_upper_pair_terms(cost, c[0], c[1]);
    add_lower_pair_terms(cost, c[1], c[2]);
    if (upper_pair_doubled(c[0], c[1])) cost += 260.0;
    return cost;
}

// Collects nearby pitches, preferred distances below the melody and chord tones around both, then
// filters, ranks and cuts the list. With 14 entries a voice, a search sees at most 2744 stacks.
std::vector<double> clash_repair_candidates(const BelowScoring& s, std::size_t k, double x, double m,
                                            const std::vector<double>& chord) {
    static const std::vector<double> kBuild[3] = {{3, 4, 5, 7}, {8, 9, 10, 12, 14}, {14, 15, 17, 19, 20, 21}};
    std::vector<double> list{x};
    for (double o : {-12.0, -9.0, -8.0, -7.0, -6.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0,
                     8.0, 9.0, 12.0})
        append_if_new(list, x + o);
    // Each distance is also offered an octave lower: under a melody of 72, a distance of 4 gives
    // 68 and 56.
    for (double t : kBuild[k]) {
        append_if_new(list, m - t);
        append_if_new(list, m - t - 12.0);
    }
    if (!chord.empty()) {
        for (double t : kBuild[k]) append_chord_placements(list, chord, m - t);
        append_chord_placements(list, chord, x);
    }
    keep_below(list, s, k, m);
    // When nothing passes the filter, the voice keeps its pitch, so the other two voices can still
    // be searched around it.
    if (list.empty()) return {x};
    // A listed chord weighs its non-chord tones.
    const Close3vBelowCapture order{m, static_cast<int>(k), x, !chord.empty(), chord};
    // Ranking has to precede the cut, or good candidates built late would be lost. The sort is
    // stable, so equal keys stay in the order they were built.
    stable_sort_by_key(list, [&](double c) { return close_3v_below_candidate_order(order, c); },
                       "candidate keys are numbers");
    if (list.size() > 14) list.resize(14);
    return list;
}

namespace {

// The terms of a neighbouring pair and of any pair, as below_stack_cost adds them.
double any_pair_part(double upper, double lower) {
    double cost = 0.0;
    add_any_pair_terms(cost, upper, lower);
    return cost;
}

}  // namespace

// Works out once what does not depend on the candidate: the price of a tone outside the chord and
// the three floors.
BelowParts::BelowParts(const BelowScoring& s, const Stack& r, double m, const std::vector<double>& chord)
    : scoring_(s), reference_(r), melody_(m), chord_(chord) {
    outside_chord_ = s.minor_tonic && holds_raised_leading_tone(m, *s.minor_tonic, true, chord) ? 1200.0 : 8.0;
    for (std::size_t k = 0; k < 3; ++k) floor_[k] = floor_of(s, k, m);
}

// The three voice parts, upper, lower and rest together make up below_stack_cost, apart from
// rounding; each pair of voices is counted in exactly one part.
double BelowParts::voice(std::size_t k, double x) const {
    double cost = 0.0;
    add_voice_terms(cost, k, x, melody_, reference_[k], scoring_, chord_, outside_chord_, floor_[k]);
    return cost;
}

// Includes the doubling charge, which below_stack_cost adds separately at its end.
double BelowParts::upper(double c0, double c1) const {
    double cost = any_pair_part(c0, c1);
    add_upper_pair_terms(cost, c0, c1);
    if (upper_pair_doubled(c0, c1)) cost += 260.0;
    return cost;
}

double BelowParts::lower(double c1, double c2) const {
    double cost = any_pair_part(c1, c2);
    add_lower_pair_terms(cost, c1, c2);
    return cost;
}
// Holds what depends on more than one voice or one neighbouring pair: the missing third and the
// gap between top and bottom.
double BelowParts::rest(const Stack& c) const {
    return (missing_third(c, melody_, chord_) ? 1500.0 : 0.0) + any_pair_part(c[0], c[2]);
}

// best and best_cost are both input and output: the caller must seed them with a stack and its
// price, and they stay as they are if nothing beats them. The unbounded path prices every
// descending stack under the melody.
void search_below_stacks(const std::array<std::vector<double>, 3>& lists, double m, const Stack& reference,
                         const std::vector<double>& chord, const BelowScoring& s, Stack& best, double& best_cost,
                         bool bounded) {
    const auto cost = [&](const Stack& st) { return below_stack_cost(s, st, reference, m, chord); };
    if (bounded) {
        std::tie(best, best_cost) = cheapest_stack(BelowParts(s, reference, m, chord), lists, m, best, best_cost, cost,
                                                    StackShape::AllUnder);
        return;
    }
    for (double a : lists[0]) {
        if (!(a < m)) continue;
        for (double b : lists[1]) {
            if (!(b < m && b < a)) continue;
            for (double c : lists[2]) {
                if (!(c < m && c < b)) continue;
                const Stack st{a, b, c};
                const double value = cost(st);
                if (best_cost > value + kTie) {
                    best = st;
                    best_cost = value;
                }
            }
        }
    }
}

// Gathers pitches around the current, previous and following notes, so a leap can be closed from
// either side. When the filter removes everything, the current pitch remains.
std::vector<double> leap_repair_candidates(const BelowScoring& s, std::size_t k, double x, double m, double p,
                                           std::optional<double> next, const std::vector<double>& chord) {
    std::vector<double> list{x};
    // An octave shift keeps the pitch class: after 50, a current 62 is offered as 50 again.
    for (double o : {-24.0, -12.0, 12.0, 24.0}) append_if_new(list, x + o);
    append_if_new(list, p);
    for (double o : {-12.0, -9.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 9.0, 12.0}) {
        append_if_new(list, p + o);
        if (next) append_if_new(list, *next + o);
    }
    if (next) append_if_new(list, *next);
    if (!chord.empty()) {
        append_chord_placements(list, chord, x);
        append_chord_placements(list, chord, p);
        if (next) append_chord_placements(list, chord, *next);
    }
    keep_below(list, s, k, m);
    if (list.empty()) return {x};
    // The same voice weights as in stack_motion_cost, so the ranking here leans the way the later
    // stack comparison does.
    const double w = k == 0 ? 1.1 : (k == 1 ? 1.25 : 1.4);
    stable_sort_by_key(
        list,
        [&](double c) {
            // Closeness to the previous note dominates. For a top voice going from 60 to 72 with
            // no next note, keeping 72 costs about 226 + 140 = 366, while 60 costs only its shift
            // of 12.
            double key = 0.42 * w * below_leap_cost(std::fabs(c - p)) + std::fabs(c - x);
            if (next) key += 0.24 * w * below_leap_cost(std::fabs(*next - c));
            if (std::fabs(c - p) == 12.0) key += 140.0;
            if (next && std::fabs(*next - c) == 12.0) key += 90.0;
            return key;
        },
        "candidate keys are numbers");
    // Ten candidates a voice cap the smoothing at 1000 stacks for each note.
    if (list.size() > 10) list.resize(10);
    return list;
}

// Builds a fresh index on every call; callers with many times to look up should keep one and use
// the other overload.
std::string slot_chord_key(const std::vector<SlotRecord>& slots, double tonic, double time) {
    return slot_chord_key(LabelChordIndex(slots, tonic), time);
}

// Sorting the pitch classes makes the key independent of the order in which the triad is listed:
// 7, 0, 4 and 0, 4, 7 give the same text. Times without a triad share the empty key.
std::string slot_chord_key(const LabelChordIndex& chords, double time) {
    const close_above::Triad triad = close_above::chord_triad_pcs_at_time(chords, time);
    if (!triad) return {};
    std::vector<double> classes;
    for (double q : *triad) classes.push_back(pitch_class(q));
    std::sort(classes.begin(), classes.end());
    std::string key;
    for (std::size_t i = 0; i < classes.size(); ++i) key += (i ? "," : "") + shortest_number_text(classes[i]);
    return key;
}

namespace {

// i must lie within all three voices; the adapter ensures this by passing the shortest length to
// the passes.
Stack stack_at(const std::vector<Voice>& voices, std::size_t i) {
    return {voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
}

void write_stack(std::vector<Voice>& voices, std::size_t i, const Stack& s) {
    for (std::size_t k = 0; k < 3; ++k) voices[k].notes[i].pitch = s[k];
}

// Catches gaps of 1 and 13 semitones, but not the major seventh of 11.
bool semitone_pair(double a, double b) {
    const double d = std::fabs(a - b);
    return d <= 13.0 && fmod12(d) == 1.0;
}

// The stack rules the leap smoothing and the nudge share: no rub against the melody, no harsh
// adjacent pair, no crowding low down.
bool stack_rules_hold(const Stack& c, double m) {
    for (double p : c) {
        const double i = ic(p, m);
        // Semitones and major sevenths against the melody are refused at any octave distance, the
        // tritone only within 8 semitones.
        if (i == 1.0 || i == 11.0 || (std::fabs(p - m) <= 8.0 && i == 6.0)) return false;
    }
    for (const auto& [u, l] : {std::pair<std::size_t, std::size_t>{0, 1}, {1, 2}})
        if (std::fabs(c[u] - c[l]) <= 8.0 && harsh_ic(ic(c[u], c[l]))) return false;
    // Low upper voices need more than 4 semitones between them: 55 over 51 fails, 60 over 56
    // passes this test.
    if (std::min(c[0], c[1]) <= 55.0 && std::fabs(c[0] - c[1]) <= 4.0) return false;
    return !(low_register_pair(c[1], c[2]) && std::fabs(c[1] - c[2]) <= 3.0);
}

// Holds references to the melody and slots, so both must outlive the pass.
struct BelowPass {
    const std::vector<Note>& melody;
    const std::vector<SlotRecord>& slots;
    double tonic;
    BelowScoring scoring;
    // Must stay declared after slots and tonic, since members are initialised in declaration order
    // and this one reads both.
    LabelChordIndex chords{slots, tonic};

    // The top voice's start time stands for the whole stack, here and in the chord lookup.
    double melody_at(const std::vector<Voice>& v, std::size_t i) const {
        return melody_pitch_at(melody, i, v[0].notes[i].start);
    }
    std::vector<double> chord_at(const std::vector<Voice>& v, std::size_t i) const {
        const close_above::Triad t = close_above::chord_triad_pcs_at_time(chords, v[0].notes[i].start);
        // An empty list means no known chord, which switches off the chord terms in the costs.
        return t ? std::vector<double>(t->begin(), t->end()) : std::vector<double>{};
    }

    // Decides whether a stack is searched at all, so one that passes every test here stays
    // untouched by clash_repair even if a cheaper one exists.
    static bool needs_repair(const Stack& x, double m, const std::vector<double>& chord) {
        if (missing_third(x, m, chord)) return true;
        const double d0 = m - x[0], d1 = m - x[1], d2 = m - x[2];
        // The signed distances also catch voices at or above the melody. Past this line all three
        // are positive.
        if (d2 < 10.0 || d0 < 3.0 || d1 < 6.0) return true;
        const double a0 = std::fabs(d0), a1 = std::fabs(d1), i0 = fmod12(a0), i1 = fmod12(a1),
                     i2 = fmod12(std::fabs(d2));
        if (i0 == 1.0 || i0 == 11.0 || (i0 == 6.0 && a0 <= 8.0) || ((i0 == 2.0 || i0 == 10.0) && a0 <= 6.0))
            return true;
        if (i1 == 1.0 || i1 == 11.0 || (i1 == 6.0 && d1 <= 12.0) || ((i1 == 2.0 || i1 == 10.0) && a1 <= 6.0))
            return true;
        if (i2 == 1.0 || i2 == 11.0 || (i2 == 6.0 && d2 <= 26.0)) return true;
        const double s01 = x[0] - x[1], s12 = x[1] - x[2];
        const double i01 = fmod12(std::fabs(s01)), i12 = fmod12(std::fabs(s12));
        const double lo01 = std::min(x[0], x[1]), hi01 = std::max(x[0], x[1]);
        const double lo12 = std::min(x[1], x[2]), hi12 = std::max(x[1], x[2]);
        // Crossed upper voices have a negative gap, so the test for 2 or less catches them too.
        if ((s01 <= 8.0 && harsh_ic(i01)) || s01 <= 2.0 || (s01 <= 3.0 && lo01 <= 52.0 && hi01 <= 60.0) ||
            (s01 <= 4.0 && hi01 <= 60.0))
            return true;
        return (s12 <= 8.0 && harsh_ic(i12)) || (s12 <= 3.0 && lo12 <= 52.0 && hi12 <= 60.0) ||
               (s12 <= 3.0 && hi12 <= 58.0) || x[1] == x[2];
    }

    void clash_repair(std::vector<Voice>& v, std::size_t n) const {
        for (std::size_t i = 0; i < n; ++i) {
            const Stack x = stack_at(v, i);
            const double m = melody_at(v, i);
            const std::vector<double> chord = chord_at(v, i);
            if (!needs_repair(x, m, chord)) continue;
            std::array<std::vector<double>, 3> lists;
            for (std::size_t k = 0; k < 3; ++k) lists[k] = clash_repair_candidates(scoring, k, x[k], m, chord);
            Stack best = x;
            // The stack is its own reference here and pays nothing for movement, while every
            // alternative does.
            const double current = below_stack_cost(scoring, x, x, m, chord);
            double best_cost = current;
            search_below_stacks(lists, m, x, chord, scoring, best, best_cost, true);
            // A gain under 16 is not worth a change. Neighbouring notes are not consulted, so a
            // repair may open a leap, which leap_smoothing then sees.
            if (best != x && current - best_cost >= 16.0) write_stack(v, i, best);
        }
    }

    // Works left to right, so prev is already smoothed while next is not. The first note has no
    // predecessor and is left alone.
    void leap_smoothing(std::vector<Voice>& v, std::size_t n) const {
        for (std::size_t i = 1; i < n; ++i) {
            const Stack cur = stack_at(v, i), prev = stack_at(v, i - 1);
            std::optional<Stack> next;
            if (i + 1 < n) next = stack_at(v, i + 1);
            const double m = melody_at(v, i);
            const std::vector<double> chord = chord_at(v, i);
            double largest = 0.0;
            for (std::size_t k = 0; k < 3; ++k) largest = std::max(largest, std::fabs(cur[k] - prev[k]));
            if (largest < 12.0) continue;
            std::vector<double> lists[3];
            for (std::size_t k = 0; k < 3; ++k)
                lists[k] = leap_repair_candidates(scoring, k, cur[k], m, prev[k],
                                                  next ? std::optional<double>((*next)[k]) : std::nullopt, chord);
            // Ranks a stack by the number of leaps, the largest move, the number of exact octaves
            // and last the weighted cost, so a lower cost can never buy an extra leap.
            const auto profile = [&](const Stack& c) {
                int big = 0, octaves = 0;
                double most = 0.0;
                for (std::size_t k = 0; k < 3; ++k) {
                    const double d = std::fabs(c[k] - prev[k]);
                    big += d >= 12.0 ? 1 : 0;
                    octaves += d == 12.0 ? 1 : 0;
                    most = std::max(most, d);
                }
                double t = 2.8 * stack_motion_cost(prev, c) + 0.65 * below_stack_cost(scoring, c, cur, m, chord);
                if (next) t += 0.55 * stack_motion_cost(c, *next);
                return std::make_tuple(big, most, octaves, t);
            };
            const auto cur_profile = profile(cur);
            Stack best = cur;
            auto best_profile = cur_profile;
            for_each_descending_stack(lists, [&](const Stack& c) {
                if (!stack_rules_hold(c, m)) return;
                if (!std::isfinite(below_stack_cost(scoring, c, cur, m, chord))) return;
                const auto p = profile(c);
                const auto head = std::make_tuple(std::get<0>(p), std::get<1>(p), std::get<2>(p));
                const auto best_head = std::make_tuple(std::get<0>(best_profile), std::get<1>(best_profile),
                                                       std::get<2>(best_profile));
                // The cost only decides between stacks whose first three values are equal.
                if (head < best_head || (head == best_head && std::get<3>(p) < std::get<3>(best_profile) - kTie)) {
                    best = c;
                    best_profile = p;
                }
            });
            const auto head_of = [](const auto& p) { return std::make_tuple(std::get<0>(p), std::get<1>(p), std::get<2>(p)); };
            // The winner must improve on the first three values and also either shrink the largest
            // move by 2 or save 20. Moves of 12, 3 and 2 reduced to 5, 3 and 2 go from (1, 12, 1)
            // to (0, 5, 0) and qualify.
            if (best != cur && head_of(best_profile) < head_of(cur_profile) &&
                (std::get<1>(cur_profile) - std::get<1>(best_profile) >= 2.0 ||
                 std::get<3>(cur_profile) - std::get<3>(best_profile) >= 20.0))
                write_stack(v, i, best);
        }
    }

    // Splits the notes into runs with the same melody pitch and chord key; every note belongs to
    // exactly one run.
    void held_runs(std::vector<Voice>& v, std::size_t n) const {
        std::size_t start = 0;
        while (start < n) {
            const double m0 = melody_at(v, start);
            std::string key = slot_chord_key(chords, v[0].notes[start].start);
            std::size_t end = start + 1;
            double m_prev = m0;
            while (end < n) {
                const double m = melody_at(v, end);
                std::string k = slot_chord_key(chords, v[0].notes[end].start);
                if (m != m_prev || k != key) break;
                m_prev = m;
                key = std::move(k);
                ++end;
            }
            // Runs of one or two notes keep their voicings.
            if (end - start >= 3) unify(v, start, end);
            start = end;
        }
    }

    void unify(std::vector<Voice>& v, std::size_t start, std::size_t end) const {
        std::vector<std::pair<Stack, std::size_t>> tally;
        for (std::size_t i = start; i < end; ++i) {
            const Stack s = stack_at(v, i);
            auto it = std::find_if(tally.begin(), tally.end(), [&](const auto& e) { return e.first == s; });
            if (it == tally.end()) tally.emplace_back(s, 1);
            else ++it->second;
        }
        // The sort is stable, so of equally frequent voicings the one heard first wins.
        stable_sort_by(tally, [](const auto& a, const auto& b) { return a.second > b.second; });
        const Stack b = tally.front().first;
        const double m = melody_at(v, start);
        const std::vector<double> chord = chord_at(v, start);
        Stack best = b;
        double best_cost = below_stack_cost(scoring, b, b, m, chord);
        std::vector<double> lists[3];
        for (std::size_t k = 0; k < 3; ++k) lists[k] = clash_repair_candidates(scoring, k, b[k], m, chord);
        for_each_descending_stack(lists, [&](const Stack& c) {
            const double cost = below_stack_cost(scoring, c, b, m, chord);
            // Each replacement must save more than 30 over the best so far, which favours the
            // common voicing. From 500, a cost of 475 is refused and 465 taken, after which 440 is
            // refused.
            if (cost + 30.0 < best_cost) {
                best = c;
                best_cost = cost;
            }
        });
        // A run that already has one voicing is rewritten only if the search found a better one.
        if (tally.size() > 1 || best != b)
            for (std::size_t i = start; i < end; ++i) write_stack(v, i, best);
    }

    // Moves a single voice by up to 5 semitones and leaves the stack alone if no move passes. The
    // choice rests on stack, melody and chord, so notes that held_runs gave one voicing are nudged
    // alike.
    void semitone_nudge(std::vector<Voice>& v, std::size_t n) const {
        for (std::size_t i = 0; i < n; ++i) {
            const Stack x = stack_at(v, i);
            const auto clashes = [](const Stack& c) {
                return semitone_pair(c[0], c[1]) || semitone_pair(c[0], c[2]) || semitone_pair(c[1], c[2]);
            };
            if (!clashes(x)) continue;
            const double m = melody_at(v, i);
            const std::vector<double> chord = chord_at(v, i);
            std::optional<Stack> winner;
            double winner_penalty = std::numeric_limits<double>::infinity();
            for (std::size_t k = 0; k < 3; ++k) {
                for (double o : {-5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0}) {
                    Stack c = x;
                    c[k] += o;
                    const double p = c[k];
                    if (!(c[1] < c[0] && c[2] < c[1] && p < m)) continue;
                    if (p < floor_of(scoring, k, m)) continue;
                    if (scoring.scale_known && !contains_value(scoring.scale_pitch_classes, pitch_class(p))) continue;
                    if (clashes(c) || !stack_rules_hold(c, m)) continue;
                    // Leaving the chord costs as much as 2.5 semitones: a chord tone 3 away beats
                    // another tone 1 away (3.5), but a chord tone 4 away does not.
                    const double penalty = std::fabs(o) + (!chord.empty() && !is_chord_tone(chord, p) ? 2.5 : 0.0);
                    // The strict comparison keeps the first of equal moves, so higher voices are
                    // tried before lower ones and downward moves before upward.
                    if (penalty < winner_penalty) {
                        winner = c;
                        winner_penalty = penalty;
                    }
                }
            }
            if (winner) write_stack(v, i, *winner);
        }
    }
};

}  // namespace

}  // namespace close_below

void output_adapter_close_harmony_3v_below_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                   const AdapterContext& context) {
    using namespace close_below;
    // Without a melody, or for another style, side or voice count, the voices are returned
    // unchanged.
    if (!context.melody || context.melody->empty() || context.style != StyleId::CloseHarmony ||
        context.side_kind != Side::Below || count != 3 || voices.size() < 3)
        return;
    // Static, so the reference held by BelowPass stays valid when the context has no records.
    static const std::vector<SlotRecord> kNoSlots;
    BelowScoring scoring;
    if (context.scale && !context.scale->empty()) {
        scoring.scale_known = true;
        scoring.scale_pitch_classes = distinct_pitch_classes(*context.scale);
        // A scale containing the tone 3 semitones above the tonic is taken as minor; for tonic 9
        // that is pitch class 0. Only then can the raised leading tone make tones outside the
        // chord expensive.
        if (context.tonic && contains_value(scoring.scale_pitch_classes, pitch_class(*context.tonic + 3.0)))
            scoring.minor_tonic = *context.tonic;
    }
    scoring.side = context.side_kind;
    scoring.last_voice_floor = context.lower.value_or(0.0);
    scoring.other_voice_floor = context.params_as<CloseHarmony3vBelowParams>().other_voice_floor;
    if (context.bounds) scoring.limit = ceiling_for_side(*context.bounds, Side::Below);
    const BelowPass pass{*context.melody, context.records ? *context.records : kNoSlots, context.tonic.value_or(0.0),
                         std::move(scoring)};
    // Notes beyond the shortest voice have no full stack and are not touched.
    const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
    // The order matters: smoothing measures leaps between repaired stacks, held runs are counted
    // on smoothed ones, and the nudge comes last to catch semitones the earlier passes left or
    // made.
    pass.clash_repair(voices, n);
    pass.leap_smoothing(voices, n);
    pass.held_runs(voices, n);
    pass.semitone_nudge(voices, n);
}

}  // namespace cantor::engine
