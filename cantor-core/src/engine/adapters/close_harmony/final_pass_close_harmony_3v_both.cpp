// The close-harmony "both" final pass: one voice above the melody and two below it, re-voiced slot
// by slot into close stacks of the chord, then smoothed over the line so octave leaps stay rare.
#include "engine/adapters/close_harmony/final_pass_close_harmony_3v_both.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "engine/adapters/close_harmony/chord_tone_candidate_filters.hpp"
#include "engine/adapters/close_harmony/close_3v_above_parts.hpp"
#include "engine/adapters/close_harmony/close_both_final_pass_parts.hpp"
#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/chain/stack_part_tables.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/theory/engine_switches.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/theory/voice_queries.hpp"
#include "engine/voice_leading/chord_sounding.hpp"

namespace cantor::engine {

namespace {

// A challenger must undercut the best cost by more than this margin, so rounding noise between
// equally good voicings cannot swap the choice. The first one met in list order stays, which makes
// candidate order part of the result.
constexpr double kTie = 0.000001;
constexpr double kInf = std::numeric_limits<double>::infinity();
// These values index the voices vector, a CloseVoicing and the per-voice interval tables alike, so
// renumbering them means reordering all of those together.
constexpr std::size_t kTop = 0, kMiddle = 1, kLowest = 2;
// The same cap is handed to cheap_stacks and applied again after the final sort in
// close_both_ranked_voicings. A slot therefore offers the sequence search at most 30 voicings.
constexpr std::size_t kSequenceKeep = 30;

// Preferred distances from the melody in semitones, one row per voice. They serve twice: as aiming
// points when candidates are built, and as the lists interval_fit measures a distance against, so
// an added distance changes both the offer and the price.
const std::vector<double> kCloseIntervals[3] = {{3, 4, 5, 7, 8}, {3, 4, 5, 7, 8, 9}, {7, 8, 9, 10, 12, 15}};
// The wider rows reach past the octave, up to 19 for the top, 17 for the middle and 22 for the
// lowest voice. They feed the leap repairs and the sequence search, which need pitches near a
// distant neighbour more than the tightest stack.
const std::vector<double> kWideIntervals[3] = {{3, 4, 5, 7, 8, 10, 12, 15, 16, 17, 19},
                                               {3, 4, 5, 7, 8, 9, 10, 12, 15, 16, 17},
                                               {7, 8, 9, 10, 12, 14, 15, 17, 19, 22}};
// Offsets tried around a voice's present pitch. There is no 6, 11 or 13 among them, and 0 is
// absent because the pitch itself already heads the list.
const double kStepMoves[] = {-14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12, 14};

bool harsh_class(double d) { return interval_remainder_in(d, {1.0, 6.0, 11.0}); }

// Puts the class q in the octave of x and in two octaves on either side, skipping pitches already
// listed. With x = 67 and q = 4 the octave index is 5, and the pitches are 40, 52, 64, 76 and 88.
void append_octave_placements(std::vector<double>& list, double q, double x) {
    const double j = std::floor(x / 12.0);
    for (double o = -2.0; o <= 2.0; o += 1.0) append_if_new(list, 12.0 * (j + o) + q);
}

// The interval target x, then every chord tone (and for the lowest voice the root) in five octaves
// around it.
void append_target(std::vector<double>& list, std::size_t k, double x, const std::vector<double>& chord,
                   std::optional<double> root) {
    append_if_new(list, x);
    for (double q : chord) append_octave_placements(list, q, x);
    if (k == kLowest && root) append_octave_placements(list, *root, x);
}

// The middle and lowest voices' floors follow the melody down; the top voice keeps the context's.
double voice_floor(std::size_t k, double m, const CloseBothScoring& s) {
    return close_voice_floor(CloseVoiceFloorQuery{Side::Both, 3.0, static_cast<double>(k), m,
                                                  s.last_voice_floor, s.other_voice_floor});
}

// The top voice is held by the limit for voices above the melody, the other two by the general
// one. Both stay at 127 when the context carries no bounds.
double voice_ceiling(std::size_t k, const CloseBothScoring& s) {
    return k == kTop ? s.above_pitch_limit : s.general_pitch_limit;
}

// The filter gets the voice's own floor and ceiling, the melody pitch and a flag that is true for
// the two lower voices. It can leave the list empty, so callers must cope with a voice that has no
// candidate.
void keep_on_side(std::vector<double>& list, std::size_t k, double m, const CloseBothScoring& s) {
    filter_chord_tones_by_side(list, voice_floor(k, m, s), voice_ceiling(k, s), m, k != kTop, s.scale_known,
                               s.scale_pitch_classes);
}

// Intervals in the tables are positive for every voice, and the side is applied here: an interval
// of 4 under melody 67 aims the middle voice at 63, while for the top voice it aims at 71.
double target(std::size_t k, double m, double interval) { return k == kTop ? m + interval : m - interval; }

// Ranks one pitch of one voice without looking at the other two. Its result decides which 16
// candidates survive, not which voicing wins. Leaving the fit term aside, a top voice on 71 over a
// C major chord pays 18 for staying off the chord, while moving to 72 pays 1, so the chord tone
// ranks first.
double close_ranking_cost(std::size_t k, double x, double p, double m, const std::vector<double>& chord,
                          std::optional<double> root) {
    const double d = std::fabs(x - m), q = pitch_class(x);
    double c = contains_value(chord, q) ? 0.0 : (k == kTop ? 18.0 : 28.0);
    c += std::fabs(x - p);
    c += (k == kLowest ? 10.0 : 16.0) * interval_fit(d, kCloseIntervals[k]);
    // A pitch crowding the melody stays in the list but sinks towards its end: under 3 semitones
    // for the two inner neighbours, under 7 for the lowest voice, which is meant to lie further
    // away.
    if (k == kTop && d < 3.0) c += 240.0;
    if (k == kMiddle && d < 3.0) c += 220.0;
    if (k == kLowest && d < 7.0) c += 90.0;
    // Other chord tones remain possible for the lowest voice, yet the root is favoured by 18, the
    // price of 18 semitones of movement from the current pitch.
    if (k == kLowest && root && q != pitch_class(*root)) c += 18.0;
    return c;
}

// The wide ranking is milder than the close one on pitches off the chord and on movement, so
// distant placements can survive the cut. Past 22 semitones from the melody, or 26 for the lowest
// voice, it charges each extra semitone: a lowest voice 30 below pays 14 * 4 = 56 on top.
double wide_ranking_cost(std::size_t k, double x, double p, double m, const std::vector<double>& chord) {
    const double d = std::fabs(x - m);
    double c = contains_value(chord, pitch_class(x)) ? 0.0 : (k == kTop ? 8.0 : 14.0);
    c += 0.8 * std::fabs(x - p);
    c += (k == kLowest ? 8.0 : 10.0) * interval_fit(d, kWideIntervals[k]);
    if (k == kTop && d > 22.0) c += 24.0 * (d - 22.0);
    if (k == kMiddle && d > 22.0) c += 20.0 * (d - 22.0);
    if (k == kLowest && d > 26.0) c += 14.0 * (d - 26.0);
    return c;
}

// Reads index i in all three voices without a check, so i must stay below close_slot_count.
CloseVoicing voicing_at(const std::vector<Voice>& voices, std::size_t i) {
    return {voices[kTop].notes[i].pitch, voices[kMiddle].notes[i].pitch, voices[kLowest].notes[i].pitch};
}

// Changes pitches alone; starts and the other note fields keep their values, so the slots stay
// aligned between voices.
void write_voicing(std::vector<Voice>& voices, std::size_t i, const CloseVoicing& v) {
    for (std::size_t k = 0; k < 3; ++k) voices[k].notes[i].pitch = v[k];
}

// Each voicing of the lists with the top above the melody and the lower two below it in order,
// in list order.
template <typename Lists, typename Visit>
void for_each_ordered_triple(const Lists& lists, double m, Visit&& visit) {
    for (double a : lists[kTop]) {
        if (!(a > m)) continue;
        for (double b : lists[kMiddle]) {
            if (!(b < m)) continue;
            for (double c : lists[kLowest]) {
                if (!(c < m && c < b)) continue;
                visit(CloseVoicing{a, b, c});
            }
        }
    }
}

// Best ordered triple by `cost`, scanning in list order; the first of equal costs stays.
template <typename Cost>
std::pair<CloseVoicing, double> best_ordered_triple(const std::vector<double> (&lists)[3], double m,
                                                    CloseVoicing best, double best_cost, Cost&& cost) {
    for_each_ordered_triple(lists, m, [&](const CloseVoicing& v) {
        const double value = cost(v);
        if (value + kTie < best_cost) {
            best = v;
            best_cost = value;
        }
    });
    return {best, best_cost};
}

// Whether the slot already is a clean close voicing around the melody.
bool clean_close_voicing(const CloseVoicing& v, double m, const CloseBothScoring& s) {
    const double top = v[kTop], mid = v[kMiddle], low = v[kLowest];
    if (!(top > m && m > mid && mid > low)) return false;
    const double up = top - m;
    if (harsh_interval(up) || rough_interval(up)) return false;
    const double dm = m - mid;
    // Rough intervals between melody and middle voice count against the slot just up to 6
    // semitones; wider ones are let through unless harsh. Anything closer than 3 semitones fails
    // at once.
    if (harsh_interval(dm) || (dm <= 6.0 && (dm < 3.0 || rough_interval(dm)))) return false;
    // A lowest voice that doubles the melody's pitch class, in whatever octave, sends the slot to
    // revoicing.
    if (pitch_class(low) == pitch_class(m)) return false;
    const double gu = top - mid;
    if (harsh_interval(gu) || rough_interval(gu)) return false;
    const double g = mid - low;
    // Low register has two tests: the middle voice at 58 or below, or the pair lying under 69 and
    // 72. Small gaps are refused there because they turn muddy: 57 over 53 has a gap of 4 and
    // fails.
    const bool lying_low = low <= 69.0 && mid <= 72.0;
    if (g <= 4.0 && (mid <= 58.0 || lying_low)) return false;
    if (harsh_interval(g) || rough_interval(g)) return false;
    // In the same low register the two lower voices may not share a pitch class, so an octave
    // between them is refused as well.
    if ((mid <= 58.0 || lying_low) && pitch_class(mid) == pitch_class(low)) return false;
    if (s.scale_known) {
        for (double p : v)
            if (!contains_value(s.scale_pitch_classes, pitch_class(p))) return false;
    }
    return true;
}

// The chord's third: the first class 3 or 4 above the root.
std::optional<double> chord_third(const std::vector<double>& chord, std::optional<double> root) {
    if (!root) return std::nullopt;
    const double rq = pitch_class(*root);
    for (double e : chord) {
        const double above = pitch_class(pitch_class(e) - rq);
        if (above == 3.0 || above == 4.0) return e;
    }
    return std::nullopt;
}

// A third the parts should spell and do not; a melody a semitone from it excuses it.
bool third_missing(const std::vector<double>& chord, std::optional<double> root, double m,
                   std::initializer_list<double> voices) {
    const std::optional<double> third = chord_third(chord, root);
    return third && voicing_lacks_planned_third(*third, m, std::span<const double>(voices.begin(), voices.size()));
}

// The middle and lowest voices' spacing terms, added to `cost` in the order both the whole voicing cost
// and its parts add them, so their sums keep the same bits.
void add_lower_spacing_terms(double& cost, double md, double b) {
    const double g_lo = md - b;
    const bool lying_low = b <= 69.0 && md <= 72.0;
    if (harsh_interval(g_lo)) cost += lying_low ? 1400.0 : 760.0;
    if (rough_interval(g_lo)) cost += lying_low ? 360.0 : 180.0;
    // The two crowding charges add up. A pair at 58 and 55 has a gap of 3 with the middle at 58
    // and both voices lying low, so it pays 920 + 620 = 1540 before any harsh or rough charge.
    if (g_lo <= 4.0) {
        if (md <= 58.0) cost += 920.0;
        if (lying_low) cost += 620.0;
    }
    if (lying_low) {
        if (pitch_class(md) == pitch_class(b) && g_lo <= 12.0) cost += 240.0;
        // A low pair 5 to 9 semitones apart earns a discount, the tritone at 6 excepted. It makes
        // this sum negative at times, so code that bounds costs must count the pair terms and not
        // assume they are zero or more.
        if (5.0 <= g_lo && g_lo <= 9.0 && !harsh_class(g_lo)) cost -= 110.0;
    }
}

// The remainder is compared exactly, with no tolerance: a start of 6.0 gives 2 and counts as
// strong, 5.0 gives 1 and does not, and a start a hair off the grid counts as weak.
bool on_the_beat(double start) {
    const double beat = std::fmod(start, 4.0);
    return beat == 0.0 || beat == 2.0;
}

// With no known scale every pitch passes, so the scale tests built on this switch themselves off.
bool in_scale(double p, const CloseBothScoring& s) {
    return !s.scale_known || contains_value(s.scale_pitch_classes, pitch_class(p));
}

// A minor second or minor ninth between two parts.
bool semitone_clash(double x, double y) {
    const double d = std::fabs(x - y);
    return d <= 13.0 && fmod12(d) == 1.0;
}

// The weight covers both the plain distance and the leap charge. With the pass's table, an octave
// at weight 0.62 and scale 1.1 costs 0.62 * (13.2 + 940), about 591, while 9 semitones have no
// leap charge and cost about 6.
double weighted_motion(double weight, double scale, double d, const MotionLimits& limits) {
    return weight * (scale * d + leap_cost(d, limits));
}

}  // namespace

bool voicing_keeps_third(const CloseVoicing& v, const std::vector<double>& chord, std::optional<double> root,
                         double melody) {
    return !third_missing(chord, root, melody, {v[kTop], v[kMiddle], v[kLowest]});
}

// Prices one top pitch with the middle voice and the melody held fixed. A pitch at or below either
// of them, or off a known scale, is infinite. A misplaced current pitch is therefore infinite too,
// which lets top_voice_lift replace it without a minimum gain.
double top_voice_lift_cost(double c, double r, double m, double mid, const std::vector<double>& chord, double t,
                           std::optional<double> prev, std::optional<double> next, const CloseBothScoring& s,
                           const MotionLimits& limits) {
    if (c <= m || c <= mid) return kInf;
    if (!in_scale(c, s)) return kInf;
    const double d = c - m, e = c - mid;
    double cost = 26.0 * interval_fit(d, {3, 4, 5, 7, 8, 9, 10, 12}) + 1.1 * std::fabs(c - r);
    // The normal ceiling is soft here: top_voice_lift may offer pitches above it, up to its own
    // bound, and this makes them a last resort. Two semitones over cost 120 + 280 = 400.
    if (c > s.above_pitch_limit) cost += 120.0 + 140.0 * (c - s.above_pitch_limit);
    const bool chord_tone = contains_value(chord, pitch_class(c));
    if (!chord_tone) cost += 26.0;
    if (harsh_interval(d)) cost += 1800.0;
    if (rough_interval(d)) cost += 380.0;
    if (harsh_interval(e)) cost += 1400.0;
    if (rough_interval(e)) cost += 320.0;
    // Both neighbours pull on the pitch, the earlier one harder than the later. At the first and
    // last slot the absent side simply adds nothing.
    if (prev) cost += weighted_motion(0.62, 1.1, std::fabs(c - *prev), limits);
    if (next) cost += weighted_motion(0.48, 1.1, std::fabs(c - *next), limits);
    if (on_the_beat(t) && chord_tone) cost -= 12.0;
    return cost;
}

namespace {

// What the two lower-pair costs share; they differ only in their weights.
struct LowerPairWeights {
    std::vector<double> low_intervals;
    double low_fit;
    std::vector<double> mid_intervals;
    double mid_fit;
    double low_motion, mid_motion;
    double mid_off_chord, low_off_chord;
    double prev_mid, prev_low, next_mid, next_low;
};

// The current pair held in the slot is the reference for movement, and the top voice enters just
// through the third test. An infinite result means unordered or off the scale; both callers return
// it before adding their clash terms. The slot's chord pointer is dereferenced and must be set.
double lower_pair_common(double a, double b, const LowerPairSlot& x, const CloseBothScoring& s,
                         const MotionLimits& limits, const LowerPairWeights& w) {
    if (!(b < a && a < x.melody)) return kInf;
    if (!in_scale(a, s) || !in_scale(b, s)) return kInf;
    const double dA = x.melody - a, dB = x.melody - b;
    double cost = w.low_fit * interval_fit(dB, w.low_intervals) + w.mid_fit * interval_fit(dA, w.mid_intervals) +
                  w.low_motion * std::fabs(b - x.lowest) + w.mid_motion * std::fabs(a - x.middle);
    if (!contains_value(*x.chord, pitch_class(a))) cost += w.mid_off_chord;
    if (!contains_value(*x.chord, pitch_class(b))) cost += w.low_off_chord;
    // The root is compared as it stands with a reduced pitch, so it has to be a pitch class
    // already for the lowest voice to earn its discount, which doubles on a strong beat.
    if (x.root && pitch_class(b) == *x.root) cost -= on_the_beat(x.start) ? 24.0 : 12.0;
    if (x.previous) {
        cost += weighted_motion(w.prev_mid, 1.0, std::fabs(a - x.previous->middle), limits);
        cost += weighted_motion(w.prev_low, 0.94, std::fabs(b - x.previous->lowest), limits);
    }
    if (x.next) {
        cost += weighted_motion(w.next_mid, 1.0, std::fabs(a - x.next->middle), limits);
        cost += weighted_motion(w.next_low, 0.94, std::fabs(b - x.next->lowest), limits);
    }
    // The top voice is counted among the voices that may sound the third, so the lower pair is
    // free to leave it out when the top has it. The engine switch turns this charge off here and
    // in the whole voicing cost alike.
    if (!cw_no_close_adapter_rehollow() && third_missing(*x.chord, x.root, x.melody, {x.top, a, b})) cost += 1500.0;
    return cost;
}

const LowerPairWeights kSpacingWeights{{7, 8, 9, 10, 12, 15, 17}, 10.0, {3, 4, 5, 7, 8, 9, 10, 12}, 17.0, 0.9, 1.0,
                                       34.0, 42.0, 0.42, 0.38, 0.30, 0.28};
// Compared with the spacing weights, these hold the pair closer to its present pitches and to the
// chord and care less about the neighbours. The middle voice's list starts at 4 instead of 3, and
// the lowest voice may also sit 14 below the melody.
const LowerPairWeights kClashWeights{{7, 8, 9, 10, 12, 14, 15, 17}, 10.0, {4, 5, 7, 8, 9, 10, 12}, 15.0, 0.95, 1.05,
                                     40.0, 48.0, 0.34, 0.30, 0.24, 0.21};

}  // namespace

// Adds to the common terms what matters when the lower pair grates against itself or the lowest
// voice grates near the octave under the melody. The gap between the two lower voices carries the
// largest single charge, 2400, since that is the main thing this repair exists to remove.
double lower_pair_spacing_cost(double a, double b, const LowerPairSlot& x, const CloseBothScoring& s,
                               const MotionLimits& limits) {
    double cost = lower_pair_common(a, b, x, s, limits, kSpacingWeights);
    if (!std::isfinite(cost)) return cost;
    const double dA = x.melody - a, dB = x.melody - b, g = a - b, h = std::fabs(x.top - a);
    // With the middle voice at 58 or lower the same interval sounds thicker, so the charges for
    // the lowest voice against the melody rise.
    const bool low = a <= 58.0;
    if (harsh_interval(dA)) cost += 980.0;
    if (rough_interval(dA)) cost += 210.0;
    if (harsh_interval(dB)) cost += low ? 320.0 : 190.0;
    if (rough_interval(dB)) cost += low ? 130.0 : 75.0;
    // For whole semitones this hits distances 11 and 13, and the next line hits 10 and 11. A
    // lowest voice 11 below the melody thus pays both, 420 + 90 = 510 above the low register,
    // besides any harsh or rough charge.
    if (10.0 <= dB && dB <= 14.0 && harsh_class(dB)) cost += low ? 620.0 : 420.0;
    if (9.0 <= dB && dB <= 12.0 && interval_remainder_in(dB, {1.0, 2.0, 10.0, 11.0})) cost += low ? 140.0 : 90.0;
    if (harsh_interval(g)) cost += 2400.0;
    if (rough_interval(g)) cost += 380.0;
    if (g <= 4.0 && low) cost += 520.0;
    if (harsh_interval(h)) cost += 1850.0;
    if (rough_interval(h)) cost += 360.0;
    return cost;
}

// The two largest charges use harsh_class against the melody, the same test by which
// lower_pair_melody_clash_repair counts its clashes, so price and count agree on what a clash is.
double lower_pair_clash_cost(double a, double b, const LowerPairSlot& x, const CloseBothScoring& s,
                             const MotionLimits& limits) {
    double cost = lower_pair_common(a, b, x, s, limits, kClashWeights);
    if (!std::isfinite(cost)) return cost;
    const double dA = x.melody - a, dB = x.melody - b, g = a - b, h = std::fabs(x.top - a);
    if (harsh_class(dA)) cost += 2200.0;
    if (harsh_class(dB)) cost += 1900.0;
    if (rough_interval(dA)) cost += 220.0;
    if (rough_interval(dB)) cost += 140.0;
    if (harsh_interval(h)) cost += 1500.0;
    if (rough_interval(h)) cost += 260.0;
    if (harsh_interval(g)) cost += 1100.0;
    if (rough_interval(g)) cost += 180.0;
    if (a <= 58.0 && g <= 4.0) cost += 950.0;
    return cost;
}

// The melody sits first in the array so that the range starting one later holds the added voices
// alone. For triad 0, 4, 7 with melody 55, top 60 and lower voices 52 and 48, all classes are
// covered for 300, the added voices hold 0 and 4 for 20, and the third gives 5: 325 in all.
double triad_cover_score(double a, double b, double m, double top, const std::array<double, 3>& triad) {
    const double all[4] = {pitch_class(m), pitch_class(top), pitch_class(a), pitch_class(b)};
    const auto holds = [](const double* begin, const double* end, double q) { return std::find(begin, end, q) != end; };
    double score = 0.0;
    for (double q : triad) {
        if (holds(all, all + 4, q)) score += 100.0;
        if (holds(all + 1, all + 4, q)) score += 10.0;
    }
    if (holds(all, all + 4, triad[1])) score += 5.0;
    return score;
}

// Moves under 10 semitones have no charge from this table, as the rate is zero and the callers add
// their own price per semitone. The step up is steep: 11 semitones cost 142 + 22 = 164, an exact
// octave 860 + 80 = 940, and 14 semitones 860 + 2 * 56 = 972.
MotionLimits close_both_motion_limits() {
    MotionLimits l;
    l.per_semitone_rate = 0.0;
    l.exact_bonus = 80.0;
    l.exact_distance = 12.0;
    l.leap_rules = {LeapRule{12.0, std::nullopt, 12.0, 860.0, 56.0}, LeapRule{10.0, std::nullopt, 10.0, 142.0, 22.0}};
    return l;
}

// An absent move, an infinite one or NaN costs nothing, so a broken pitch must be caught by the
// callers' own terms and not here.
double leap_cost(double d, const MotionLimits& limits) {
    if (d == 0.0 || !std::isfinite(d)) return 0.0;
    const LeapRule* rule = nullptr;
    for (const LeapRule& r : limits.leap_rules) {
        // The rule with the largest threshold the distance reaches wins, whatever the order of the
        // table; of two rules with the same threshold the earlier one stays. The per-semitone rate
        // applies just when no rule reaches down to the distance.
        if (r.min_distance <= d && (!rule || r.min_distance > rule->min_distance)) rule = &r;
    }
    double cost = 0.0;
    if (rule) {
        cost = (d - rule->start.value_or(rule->min_distance)) * rule->slope + rule->base_cost;
        if (rule->add_on_rate) cost += *rule->add_on_rate * d;
    } else if (limits.per_semitone_rate) {
        cost = *limits.per_semitone_rate * d;
    }
    // Despite its name this raises the cost. It makes an exact octave dearer than the bare rule:
    // 940 at 12 semitones against 916 at 13.
    if (limits.exact_bonus && *limits.exact_bonus != 0.0 && d == limits.exact_distance.value_or(12.0))
        cost += *limits.exact_bonus;
    return cost;
}

// Gathers the current pitch, steps around it, and chord tones around each preferred distance,
// filters them to the voice's side and range, then keeps the 16 best ranked. The current pitch has
// no reserved place: the filter or the cut may drop it, so callers that need it must add it or
// start from it.
std::vector<double> close_voice_candidates(std::size_t k, double p, double m, const std::vector<double>& chord,
                                           std::optional<double> root, const CloseBothScoring& scoring) {
    std::vector<double> list{p};
    for (double s : kStepMoves) append_if_new(list, p + s);
    for (double interval : kCloseIntervals[k]) append_target(list, k, target(k, m, interval), chord, root);
    // The current pitch also serves as a centre, which brings in the chord tones next to it even
    // when it lies far from all preferred distances.
    append_target(list, k, p, chord, root);
    keep_on_side(list, k, m, scoring);
    stable_sort_by_key(list, [&](double x) { return close_ranking_cost(k, x, p, m, chord, root); },
                       "candidate ranking costs are numbers");
    if (list.size() > 16) list.resize(16);
    return list;
}

std::vector<double> wide_voice_candidates(std::size_t k, double p, double m, const std::vector<double>& chord,
                                          std::optional<double> root, const CloseBothScoring& scoring) {
    std::vector<double> list = close_voice_candidates(k, p, m, chord, root, scoring);
    // The current pitch may have been cut from the close list, so it is offered again before the
    // octave copies are made; the filter below still has the last word.
    append_if_new(list, p);
    // The centres are a copy because the loop appends to the list, and growing a vector while
    // iterating over it would invalidate the iterators.
    std::vector<double> centres = list;
    centres.push_back(p);
    for (double c : centres) {
        for (double o : {-24.0, -12.0, 12.0, 24.0}) append_if_new(list, c + o);
    }
    for (double interval : kWideIntervals[k]) append_target(list, k, target(k, m, interval), chord, root);
    keep_on_side(list, k, m, scoring);
    stable_sort_by_key(list, [&](double x) { return wide_ranking_cost(k, x, p, m, chord); },
                       "candidate ranking costs are numbers");
    // The caps bound the work of the callers that try all combinations: 20 * 20 * 18 gives at most
    // 7200 triples for a slot before the order test.
    const std::size_t keep = k == kLowest ? 18 : 20;
    if (list.size() > keep) list.resize(keep);
    return list;
}

// Prices a whole voicing against the current one, the melody and the chord. Terms added or changed
// here must be matched in CloseBothParts, since the bounded search rules voicings out by the sum
// of those parts; a mismatch could drop a voicing that belongs in the list.
double close_both_voicing_cost(const CloseBothScoring& s, const CloseVoicing& v, const CloseVoicing& r, double m,
                               const std::vector<double>& chord, std::optional<double> root, double slot_start) {
    const double t = v[kTop], md = v[kMiddle], b = v[kLowest];
    // This returns before any discount is taken, so an unordered voicing or one with NaN is
    // infinite and cannot be made attractive by the negative terms below.
    if (!(t > m && m > md && md > b)) return kInf;
    const double up = t - m, dm = m - md, db = m - b;
    // The top voice is the dearest to move and to misplace, the lowest the cheapest, so changes
    // tend to fall on the lower voices first.
    double cost = std::fabs(t - r[kTop]) + 0.9 * std::fabs(md - r[kMiddle]) + 0.8 * std::fabs(b - r[kLowest]) +
                  26.0 * interval_fit(up, kCloseIntervals[kTop]) + 20.0 * interval_fit(dm, kCloseIntervals[kMiddle]) +
                  12.0 * interval_fit(db, kCloseIntervals[kLowest]);
    const double chord_charge[3] = {42.0, 70.0, 56.0};
    for (std::size_t k = 0; k < 3; ++k) {
        const double q = pitch_class(v[k]);
        // Each voice off the scale pays this, so a voicing with one such pitch can still win when
        // all others are worse; it is a very strong preference and not a ban.
        if (s.scale_known && !contains_value(s.scale_pitch_classes, q)) cost += 1600.0;
        if (!contains_value(chord, q)) cost += chord_charge[k];
    }
    if (t < s.other_voice_floor) cost += 1000.0;
    if (harsh_interval(up)) cost += 1800.0;
    if (rough_interval(up)) cost += 320.0;
    if (3.0 <= up && up <= 8.0) cost -= 26.0;

    if (md < voice_floor(kMiddle, m, s)) cost += 1000.0;
    if (dm < 3.0) cost += 1400.0;
    if (harsh_interval(dm)) cost += 1300.0;
    if (rough_interval(dm)) cost += 280.0;
    if (4.0 <= dm && dm <= 9.0) cost -= 22.0;

    const double qb = pitch_class(b);
    if (b < voice_floor(kLowest, m, s)) cost += 1000.0;
    // A lowest voice that merely doubles the melody from an octave or more below adds no new chord
    // tone. Under melody 67 a lowest voice on 55 pays this.
    if (db >= 10.0 && qb == pitch_class(m)) cost += 720.0;
    // Harsh and rough intervals between lowest voice and melody are charged just when the middle
    // voice is at 58 or lower. The charge reads both lower pitches, which is why CloseBothParts
    // puts it in its lower pair and not in the single voice.
    if (md <= 58.0) {
        if (harsh_interval(db)) cost += 240.0;
        if (rough_interval(db)) cost += 120.0;
    }
    // The root must be a pitch class already, as it is not reduced before the comparison. The
    // reward nearly doubles at starts that fall on 0 or 2 within a group of 4.
    if (root && qb == *root) {
        const double beat = std::fmod(slot_start, 4.0);
        cost += (beat == 0.0 || beat == 2.0) ? -34.0 : -18.0;
    }

    const double g_up = t - md;
    if (harsh_interval(g_up)) cost += 980.0;
    if (rough_interval(g_up)) cost += 240.0;
    if (4.0 <= g_up && g_up <= 9.0 && !harsh_class(g_up)) cost -= 40.0;
    add_lower_spacing_terms(cost, md, b);

    if (!cw_no_close_adapter_rehollow() && third_missing(chord, root, m, {t, md, b})) cost += 1500.0;
    return cost;
}

// Adds a growing charge for voices far from the melody, which the wide candidate lists can
// produce. A top voice 24 above the melody pays 2 * 22 = 44 more. An infinite voicing cost stays
// infinite.
double close_both_slot_cost(const CloseVoicing& v, const CloseVoicing& reference, double m,
                            const std::vector<double>& chord, std::optional<double> root, double slot_start,
                            const CloseBothScoring& scoring) {
    double c = close_both_voicing_cost(scoring, v, reference, m, chord, root, slot_start);
    if (v[kTop] - m > 22.0) c += (v[kTop] - m - 22.0) * 22.0;
    if (m - v[kMiddle] > 22.0) c += (m - v[kMiddle] - 22.0) * 18.0;
    if (m - v[kLowest] > 26.0) c += (m - v[kLowest] - 26.0) * 12.0;
    return c;
}

// Prices the move between two voicings in either direction alike. Moving all three voices up an
// octave costs 36.48 for distance, 2820 for leaps, 720 + 180 for leaping together and 540 for
// exact octaves, less 18 for unchanged gaps: 4278.48. Repeating a voicing gives -18, so a
// transition is not always positive.
double close_both_transition_cost(const CloseVoicing& a, const CloseVoicing& b, const MotionLimits& limits) {
    const double weight[3] = {1.1, 1.0, 0.94};
    double c = 0.0;
    int leaps = 0, octaves = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        const double d = std::fabs(b[k] - a[k]);
        c += weight[k] * d + leap_cost(d, limits);
        if (d >= 12.0) ++leaps;
        if (d == 12.0) ++octaves;
    }
    if (leaps >= 2) c += 240.0 * leaps;
    if (leaps == 3) c += 180.0;
    c += 180.0 * octaves;
    // The change of the gaps is priced too, so voices that move in parallel are preferred to ones
    // that spread or collapse; a gap that changes by 2 or less earns a small discount.
    const double g_up = std::fabs((b[kTop] - b[kMiddle]) - (a[kTop] - a[kMiddle]));
    const double g_lo = std::fabs((b[kMiddle] - b[kLowest]) - (a[kMiddle] - a[kLowest]));
    c += 1.2 * g_up + 1.1 * g_lo;
    if (g_up <= 2.0) c -= 10.0;
    if (g_lo <= 2.0) c -= 8.0;
    return c;
}

// The scoring, the reference and the chord are kept by reference, so an object of this class must
// not outlive them. Floors and the strong beat are worked out once, as the per-voice tables ask
// for them again and again.
CloseBothParts::CloseBothParts(const CloseBothScoring& s, const CloseVoicing& r, double m,
                               const std::vector<double>& chord, std::optional<double> root, double slot_start)
    : scoring_(s), reference_(r), melody_(m), chord_(chord), root_(root) {
    floor_ = {s.other_voice_floor, voice_floor(kMiddle, m, s), voice_floor(kLowest, m, s)};
    const double beat = std::fmod(slot_start, 4.0);
    strong_ = beat == 0.0 || beat == 2.0;
}

// Collects the terms that read one pitch and the fixed melody, including the far-distance charge
// of the slot cost. The distance is signed, positive on the voice's proper side, so the result
// matches the full cost just for pitches on that side.
double CloseBothParts::voice(std::size_t k, double x) const {
    static constexpr double kReferenceWeight[3] = {1.0, 0.9, 0.8}, kFitWeight[3] = {26.0, 20.0, 12.0};
    static constexpr double kChordCharge[3] = {42.0, 70.0, 56.0};
    const double m = melody_, q = pitch_class(x), d = k == kTop ? x - m : m - x;
    double cost = kReferenceWeight[k] * std::fabs(x - reference_[k]) + kFitWeight[k] * interval_fit(d, kCloseIntervals[k]);
    if (scoring_.scale_known && !contains_value(scoring_.scale_pitch_classes, q)) cost += 1600.0;
    if (!contains_value(chord_, q)) cost += kChordCharge[k];
    if (x < floor_[k]) cost += 1000.0;
    if (k == kTop) {
        if (harsh_interval(d)) cost += 1800.0;
        if (rough_interval(d)) cost += 320.0;
        if (3.0 <= d && d <= 8.0) cost -= 26.0;
        if (x - m > 22.0) cost += (x - m - 22.0) * 22.0;
    } else if (k == kMiddle) {
        if (d < 3.0) cost += 1400.0;
        if (harsh_interval(d)) cost += 1300.0;
        if (rough_interval(d)) cost += 280.0;
        if (4.0 <= d && d <= 9.0) cost -= 22.0;
        if (m - x > 22.0) cost += (m - x - 22.0) * 18.0;
    } else {
        if (d >= 10.0 && q == pitch_class(m)) cost += 720.0;
        if (root_ && q == *root_) cost += strong_ ? -34.0 : -18.0;
        if (m - x > 26.0) cost += (m - x - 26.0) * 12.0;
    }
    return cost;
}

// Mirrors the top-to-middle terms of the voicing cost. It can be as low as -40, so a pair may make
// a voicing cheaper than its single voices suggest.
double CloseBothParts::upper(double top, double middle) const {
    const double g_up = top - middle;
    double cost = 0.0;
    if (harsh_interval(g_up)) cost += 980.0;
    if (rough_interval(g_up)) cost += 240.0;
    if (4.0 <= g_up && g_up <= 9.0 && !harsh_class(g_up)) cost -= 40.0;
    return cost;
}

// The melody enters here because the charge for the lowest voice against it depends on how low the
// middle voice lies. The spacing terms come from the shared helper, which keeps this sum and the
// full cost in step.
double CloseBothParts::lower(double md, double b) const {
    const double db = melody_ - b;
    double cost = 0.0;
    if (md <= 58.0) {
        if (harsh_interval(db)) cost += 240.0;
        if (rough_interval(db)) cost += 120.0;
    }
    add_lower_spacing_terms(cost, md, b);
    return cost;
}

// Reads all three pitches and is either 0 or 1500. Because it is not negative, the other parts can
// be summed to a lower bound before this one is known.
double CloseBothParts::rest(const CloseVoicing& v) const {
    const bool missing = !cw_no_close_adapter_rehollow() && third_missing(chord_, root_, melody_, {v[kTop], v[kMiddle], v[kLowest]});
    return missing ? 1500.0 : 0.0;
}

// The current voicing is the reference of every price, so it pays nothing for movement. It can
// still be missing from the result when 30 others are cheaper; the sequence search keeps it apart
// as its baseline.
std::vector<CloseVoicing> close_both_ranked_voicings(const std::array<std::vector<double>, 3>& lists,
                                                     const CloseVoicing& current, double m,
                                                     const std::vector<double>& chord, std::optional<double> root,
                                                     double slot_start, const CloseBothScoring& scoring, bool bounded) {
    const auto cost = [&](const CloseVoicing& v) {
        return close_both_slot_cost(v, current, m, chord, root, slot_start, scoring);
    };
    // The lists hold distinct values (the candidate builders add a pitch only once), so no voicing
    // is met twice; the current one is among them when each of its pitches is.
    std::vector<std::pair<CloseVoicing, double>> kept;
    if (bounded) {
        kept = cheap_stacks(CloseBothParts(scoring, current, m, chord, root, slot_start), lists, m, kSequenceKeep, cost);
    } else {
        for_each_ordered_triple(lists, m, [&](const CloseVoicing& v) {
            const double value = cost(v);
            if (std::isfinite(value)) kept.emplace_back(v, value);
        });
    }
    // A NaN pitch in the current voicing is never found and simply scores as infinite.
    const bool current_listed = current[kTop] > m && current[kMiddle] < m && current[kLowest] < m &&
                                current[kLowest] < current[kMiddle] &&
                                contains_value(lists[kTop], current[kTop]) &&
                                contains_value(lists[kMiddle], current[kMiddle]) &&
                                contains_value(lists[kLowest], current[kLowest]);
    if (!current_listed) {
        const double value = cost(current);
        if (std::isfinite(value)) kept.emplace_back(current, value);
    }
    // The sort is stable and the current voicing was appended last, so at equal cost it ranks
    // behind the listed ones, while those keep their list order.
    stable_sort_by_key(kept, [](const auto& e) { return e.second; }, "voicing costs are numbers");
    std::vector<CloseVoicing> voicings;
    for (std::size_t e = 0; e < kept.size() && e < kSequenceKeep; ++e) voicings.push_back(kept[e].first);
    // The sequence phase reads index 0 of each slot's list without asking, so an empty result has
    // to be replaced even if the current voicing itself has no finite cost.
    if (voicings.empty()) voicings.push_back(current);
    return voicings;
}

// The optimizer works on lists of doubles, so it is given positions in place of voicings: a slot
// with three voicings yields 0, 1, 2. The callbacks in sequence_optimisation turn them back.
std::vector<std::vector<double>> candidate_index_lists(const std::vector<CloseSequenceSlot>& slots) {
    std::vector<std::vector<double>> out;
    out.reserve(slots.size());
    for (const CloseSequenceSlot& s : slots) {
        std::vector<double> indices(s.voicings.size());
        for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<double>(i);
        out.push_back(std::move(indices));
    }
    return out;
}

// The shortest voice sets the count, so an index below it is valid in all voices; surplus notes of
// longer voices are left as they are. No voices give 0, and the phase loops then do nothing.
std::size_t close_slot_count(const std::vector<Voice>& voices) {
    if (voices.empty()) return 0;
    std::size_t n = voices.front().notes.size();
    for (const Voice& v : voices) n = std::min(n, v.notes.size());
    return n;
}

namespace {

std::vector<ChordEvent> chord_events_of(const std::vector<SlotRecord>& slots) {
    std::vector<ChordEvent> events;
    events.reserve(slots.size());
    add_chord_events(events, slots);
    return events;
}

}  // namespace

// The melody and the chord slots are held by reference and must outlive the pass. The index is
// built from the member list of events, not from the argument, so that list has to stay declared
// before it: members are initialised in order of declaration.
CloseBothPass::CloseBothPass(const std::vector<Note>& melody, const std::vector<SlotRecord>& chord_slots,
                             double tonic, CloseBothScoring scoring, double lift_bound)
    : melody_(melody),
      chord_slots_(chord_slots),
      events_(chord_events_of(chord_slots)),
      index_(events_),
      tonic_(tonic),
      scoring_(std::move(scoring)),
      motion_(close_both_motion_limits()),
      lift_bound_(lift_bound) {}

// The top voice's start decides the time of the slot, and melody and chord are looked up for it.
// The pitches of the voices are not part of the view, so a view stays valid after a slot is
// rewritten.
CloseBothPass::SlotView CloseBothPass::view(const std::vector<Voice>& voices, std::size_t i) const {
    SlotView s;
    s.time = voices[kTop].notes[i].start;
    s.melody = melody_pitch_at(melody_, i, s.time);
    s.chord = chord_symbol_quality(index_, s.time, 0, tonic_);
    return s;
}

// Looks at each slot alone, with no cost for its neighbours; leaps that arise here are left to the
// phases after it. Slots without a chord or already in clean shape are skipped.
void CloseBothPass::melody_clash_revoicing(std::vector<Voice>& voices) const {
    const std::size_t n = close_slot_count(voices);
    for (std::size_t i = 0; i < n; ++i) {
        const SlotView s = view(voices, i);
        const std::vector<double>& chord = s.chord.pitch_classes;
        if (chord.empty()) continue;
        const CloseVoicing current = voicing_at(voices, i);
        if (clean_close_voicing(current, s.melody, scoring_)) continue;
        const std::vector<double> lists[3] = {
            close_voice_candidates(kTop, current[kTop], s.melody, chord, s.chord.root, scoring_),
            close_voice_candidates(kMiddle, current[kMiddle], s.melody, chord, s.chord.root, scoring_),
            close_voice_candidates(kLowest, current[kLowest], s.melody, chord, s.chord.root, scoring_)};
        const auto cost = [&](const CloseVoicing& v) {
            return close_both_voicing_cost(scoring_, v, current, s.melody, chord, s.chord.root, s.time);
        };
        const double current_cost = cost(current);
        const auto [best, best_cost] = best_ordered_triple(lists, s.melody, current, current_cost, cost);
        // A gain under 12 does not justify a change. If the current voicing is out of order its
        // cost is infinite, the difference is infinite as well, and any finite replacement is
        // taken.
        if (best != current && current_cost - best_cost >= 12.0) write_voicing(voices, i, best);
    }
}

// Plans all slots with a chord first and writes at the end, so every candidate list and price
// rests on the voicings as they were on entry. Chordless slots are left out, which makes the slots
// on either side of one neighbours in the plan.
void CloseBothPass::sequence_optimisation(std::vector<Voice>& voices) const {
    const std::size_t n = close_slot_count(voices);
    std::vector<CloseSequenceSlot> records;
    std::size_t large_leaps = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const SlotView s = view(voices, i);
        if (s.chord.pitch_classes.empty()) continue;
        CloseSequenceSlot slot;
        slot.root = s.chord.root;
        slot.chord = s.chord.pitch_classes;
        slot.note_index = i;
        slot.melody = s.melody;
        slot.start = s.time;
        slot.current = voicing_at(voices, i);
        if (!records.empty()) {
            // Counts single voices moving an octave or more between planned neighbours. One is
            // enough to start the search; a line without any is returned untouched.
            for (std::size_t k = 0; k < 3; ++k)
                if (std::fabs(slot.current[k] - records.back().current[k]) >= 12.0) ++large_leaps;
        }
        const std::array<std::vector<double>, 3> lists{
            wide_voice_candidates(kTop, slot.current[kTop], s.melody, slot.chord, slot.root, scoring_),
            wide_voice_candidates(kMiddle, slot.current[kMiddle], s.melody, slot.chord, slot.root, scoring_),
            wide_voice_candidates(kLowest, slot.current[kLowest], s.melody, slot.chord, slot.root, scoring_)};
        slot.voicings = close_both_ranked_voicings(lists, slot.current, s.melody, slot.chord, slot.root, s.time,
                                                   scoring_, true);
        records.push_back(std::move(slot));
    }
    if (records.size() < 2 || large_leaps == 0) return;

    // NaN stands for the slot's current voicing, which may not be among its ranked voicings and so
    // has no index of its own. The two checks stop an index from the optimizer reading past the
    // plan or past the slot's list.
    const auto resolve = [&](double x, double s) -> const CloseVoicing& {
        const std::size_t si = saturating_index(s);
        check_invariant(si < records.size(), "a sequence slot index names a planned slot");
        const CloseSequenceSlot& r = records[si];
        if (std::isnan(x)) return r.current;
        const std::size_t xi = saturating_index(x);
        check_invariant(xi < r.voicings.size(), "a candidate index names one of the slot's voicings");
        return r.voicings[xi];
    };
    const auto slot_cost = [&](double x, std::size_t s) {
        const CloseSequenceSlot& r = records[s];
        return close_both_slot_cost(resolve(x, static_cast<double>(s)), r.current, r.melody, r.chord, r.root,
                                    r.start, scoring_);
    };
    const auto transition_cost = [&](double x, double y, std::size_t s, std::size_t s2) {
        return close_both_transition_cost(resolve(x, static_cast<double>(s)), resolve(y, static_cast<double>(s2)),
                                          motion_);
    };
    // A path of NaN throughout prices the line as it stands through the same two callbacks as the
    // candidates, which makes the improvement a fair difference.
    const std::vector<double> baseline(records.size(), std::numeric_limits<double>::quiet_NaN());
    const SequenceOptimum best = optimize_sequence(candidate_index_lists(records), baseline, slot_cost, transition_cost);
    // The whole line has to gain at least 16, and the negated comparison also turns down a NaN
    // improvement. Otherwise no slot is written, so the phase changes the line as a whole or not
    // at all.
    if (!best.path || !(best.improvement >= 16.0)) return;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const std::size_t xi = std::isnan((*best.path)[k]) ? 0 : saturating_index((*best.path)[k]);
        check_invariant(xi < records[k].voicings.size(), "the chosen index names one of the slot's voicings");
        write_voicing(voices, records[k].note_index, records[k].voicings[xi]);
    }
}

// Staying on the previous pitch or its octave neighbours is the surest way out of a leap. These
// are added after the wide list was cut, so they are on offer even if their rank was poor: 64
// gives 64, 52 and 76.
void previous_pitch_candidates(std::vector<double>& list, double previous) {
    for (double o : {0.0, -12.0, 12.0}) append_if_new(list, previous + o);
}

// Unlike the previous-pitch helper this takes two anchors, the pitches at both ends of a leap, and
// adds fifths, so that a candidate may lie between them.
void add_anchor_candidates(std::vector<double>& list, double x, double y) {
    for (double a : {x, y})
        for (double o : {0.0, -12.0, 12.0, -7.0, 7.0}) append_if_new(list, a + o);
}

void add_step_candidates(std::vector<double>& list, double x, double y) {
    for (double a : {x, y})
        for (double o : {0.0, -12.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 12.0})
            append_if_new(list, a + o);
}

namespace {

// Counts the voices, beginning with index from, that move 12 semitones or more; 0 takes in all
// three.
int count_at_least_octave(const CloseVoicing& a, const CloseVoicing& b, std::size_t from) {
    int n = 0;
    for (std::size_t k = from; k < 3; ++k) n += std::fabs(a[k] - b[k]) >= 12.0 ? 1 : 0;
    return n;
}

int count_exact_octave(const CloseVoicing& a, const CloseVoicing& b) {
    int n = 0;
    for (std::size_t k = 0; k < 3; ++k) n += std::fabs(a[k] - b[k]) == 12.0 ? 1 : 0;
    return n;
}

}  // namespace

// Goes from left to right and rewrites slot i against slot i - 1, which has already been repaired
// if it needed it. The first slot has no predecessor and is not touched here.
void CloseBothPass::octave_leap_repair(std::vector<Voice>& voices) const {
    const std::size_t n = close_slot_count(voices);
    for (std::size_t i = 1; i < n; ++i) {
        const SlotView s = view(voices, i);
        const std::vector<double>& chord = s.chord.pitch_classes;
        if (chord.empty()) continue;
        const double m = s.melody;
        const double m_prev = melody_pitch_at(melody_, i - 1, voices[kTop].notes[i - 1].start);
        const CloseVoicing current = voicing_at(voices, i), previous = voicing_at(voices, i - 1);
        const double d_top = std::fabs(current[kTop] - previous[kTop]);
        const double d_mid = std::fabs(current[kMiddle] - previous[kMiddle]);
        const double d_low = std::fabs(current[kLowest] - previous[kLowest]);
        const int leaps = count_at_least_octave(current, previous, 0);
        // A single leap is followed up just when it is 13 semitones or more in the top voice. If
        // the middle or lowest voice leaps alone, the top moves less than 12 and the slot is
        // skipped; those cases belong to the next phase.
        if (leaps == 0 || (leaps == 1 && d_top < 13.0)) continue;
        // Work is done where the melody itself jumps by 10 or more, or where both lower voices
        // move 17 or more in a slot with at least two leaps. Other leaps are left standing.
        if (!(leaps >= 2 && d_mid >= 17.0 && d_low >= 17.0) && std::fabs(m - m_prev) < 10.0) continue;

        const double mid = current[kMiddle], low = current[kLowest], top = current[kTop];
        // These flags record the faults the slot already has. A candidate that repeats one is not
        // charged again, whereas introducing a new one is forbidden or made very dear, so the
        // repair cannot buy a smoother line with a fresh clash.
        const bool mid_harsh = harsh_class(std::fabs(mid - m));
        const bool low_pair_harsh = harsh_interval(mid - low);
        const bool low_pair_close = rough_interval(mid - low);
        const bool low_pair_crowded = mid - low <= 4.0 && std::max(mid, low) <= 58.0;
        const bool upper_pair_crowded = top - mid <= 4.0 && std::max(top, mid) <= 60.0;
        // When the previous middle pitch lies 11 or more above the present melody, the middle
        // voice cannot avoid the leap: from 71 to below melody 60 is at least 12 semitones. The
        // leap charge for that voice is dropped then.
        const bool mid_released = previous[kMiddle] >= m + 11.0;
        std::optional<CloseVoicing> next;
        if (i + 1 < n) next = voicing_at(voices, i + 1);

        // The price joins the slot, the move into it and, at 0.65, the move out of it. The leap
        // charges that follow come on top of those in the transition cost, since removing leaps is
        // the aim here.
        const auto cost = [&](const CloseVoicing& a) {
            const double slot = close_both_slot_cost(a, current, m, chord, s.chord.root, s.time, scoring_);
            if (!std::isfinite(slot)) return kInf;
            const double move = close_both_transition_cost(previous, a, motion_);
            if (!std::isfinite(move)) return kInf;
            double total = move + slot;
            if (next) {
                const double onward = close_both_transition_cost(a, *next, motion_);
                if (std::isfinite(onward)) total += 0.65 * onward;
            }
            const double e_top = std::fabs(a[kTop] - previous[kTop]);
            const double e_mid = std::fabs(a[kMiddle] - previous[kMiddle]);
            const double e_low = std::fabs(a[kLowest] - previous[kLowest]);
            const int big = count_at_least_octave(a, previous, 0);
            if (big >= 2) total += 1200.0 + 320.0 * (big - 2);
            // The charges for the top voice stack. A lone top leap of 14 pays 880 + 84 here and
            // 620 + 156 in the next line, 1740 together.
            if (big == 1 && e_top >= 13.0) total += 880.0 + 84.0 * (e_top - 13.0);
            if (e_top >= 12.0) total += 620.0 + 78.0 * (e_top - 12.0);
            if (e_mid >= 12.0 && !mid_released) total += 620.0 + 78.0 * (e_mid - 12.0);
            if (e_low >= 12.0) total += 540.0 + 66.0 * (e_low - 12.0);
            total += 240.0 * count_exact_octave(a, previous);
            if (harsh_class(std::fabs(a[kMiddle] - m)) && !mid_harsh) return kInf;
            const double g = a[kMiddle] - a[kLowest];
            if (harsh_interval(g) && !low_pair_harsh) total += 2400.0;
            if (rough_interval(g) && !low_pair_close) total += 520.0;
            if (std::max(a[kMiddle], a[kLowest]) <= 58.0 && g <= 4.0 && !low_pair_crowded) total += 2600.0;
            if (std::max(a[kTop], a[kMiddle]) <= 60.0 && a[kTop] - a[kMiddle] <= 4.0 && !upper_pair_crowded)
                total += 1800.0;
            return total;
        };

        std::vector<double> lists[3];
        for (std::size_t k = 0; k < 3; ++k) {
            lists[k] = wide_voice_candidates(k, current[k], m, chord, s.chord.root, scoring_);
            // These pitches skip the range and scale filter. The order test still applies to them,
            // and the slot cost charges a pitch under its floor 1000 and one off the scale 1600.
            previous_pitch_candidates(lists[k], previous[k]);
        }
        const double current_cost = cost(current);
        const auto [best, best_cost] = best_ordered_triple(lists, m, current, current_cost, cost);
        const bool changed = best != current;
        // An infinite current cost against a finite best gives an infinite gain and passes the
        // threshold; with no finite alternative the gain stays 0.
        const double gain = changed && std::isfinite(best_cost) ? current_cost - best_cost : 0.0;
        const int new_leaps = count_at_least_octave(best, previous, 0);
        const int new_octaves = count_exact_octave(best, previous);
        const int old_octaves = count_exact_octave(current, previous);
        const double threshold = leaps == 1 ? 18.0 : 30.0;
        // A lower price alone is not accepted. The new voicing must have fewer leaps, or as many
        // with fewer exact octaves, or a lone top leap shortened by 2 or more, such as from 17 to
        // 15.
        const bool fewer = new_leaps < leaps || (new_leaps == leaps && new_octaves < old_octaves);
        const bool shorter_top =
            leaps == 1 && new_leaps == 1 && std::fabs(best[kTop] - previous[kTop]) <= d_top - 2.0;
        if (changed && gain >= threshold && (fewer || shorter_top)) write_voicing(voices, i, best);
    }
}

// Works on the slot before the leap: the lower voices of slot i - 1 are moved towards slot i, and
// its top voice stays. When a slot is changed, the one before it has had its turn already, so the
// transition into it is priced on settled pitches.
void CloseBothPass::lower_voice_leap_repair(std::vector<Voice>& voices) const {
    const std::size_t n = close_slot_count(voices);
    for (std::size_t i = 1; i < n; ++i) {
        const std::size_t p = i - 1;
        const CloseVoicing vp = voicing_at(voices, p), vi = voicing_at(voices, i);
        const SlotView sp = view(voices, p);
        const double m_p = sp.melody, m_i = melody_pitch_at(melody_, i, voices[kTop].notes[i].start);
        const double d_mid = std::fabs(vi[kMiddle] - vp[kMiddle]), d_low = std::fabs(vi[kLowest] - vp[kLowest]);
        const int l0 = (d_mid >= 12.0 ? 1 : 0) + (d_low >= 12.0 ? 1 : 0);
        if (l0 == 0) continue;
        const bool both_far = d_mid >= 17.0 && d_low >= 17.0;
        // Where both lower voices leap together, they are left alone if the melody moves less than
        // 10 semitones, unless each of them moves 17 or more. A single leap goes on in any case.
        if (l0 == 2 && !both_far && std::fabs(m_i - m_p) < 10.0) continue;
        const std::vector<double>& chord = sp.chord.pitch_classes;
        if (chord.empty()) continue;
        std::optional<CloseVoicing> before;
        if (i >= 2) before = voicing_at(voices, i - 2);

        std::vector<double> lists[3];
        for (std::size_t k : {kMiddle, kLowest}) {
            // A voice that does not leap is pinned to its pitch with a list of one, so the repair
            // cannot disturb it to help the other.
            if ((k == kMiddle ? d_mid : d_low) < 12.0) {
                lists[k] = {vp[k]};
                continue;
            }
            lists[k] = wide_voice_candidates(k, vp[k], m_p, chord, sp.chord.root, scoring_);
            add_anchor_candidates(lists[k], vi[k], vp[k]);
            filter_chord_tones_below(lists[k], voice_floor(k, m_p, scoring_), scoring_.general_pitch_limit, m_p,
                                     scoring_.scale_known, scoring_.scale_pitch_classes);
            // Closeness to the next slot's pitch decides which 24 candidates are kept, as those
            // are the ones that can shorten the leap. The cost of the slot is weighed afterwards.
            const double aim = vi[k];
            stable_sort_by_key(lists[k], [&](double c) { return std::fabs(c - aim); },
                               "candidate distances are numbers");
            if (lists[k].size() > 24) lists[k].resize(24);
        }
        if (lists[kMiddle].empty() || lists[kLowest].empty()) continue;

        // The next slot counts at full weight here, not at 0.65 as in the octave repair, because
        // the move into it is the one being mended. At the second slot there is no earlier voicing
        // and that term falls away.
        const auto total = [&](const CloseVoicing& w) {
            double c = close_both_slot_cost(w, vp, m_p, chord, sp.chord.root, sp.time, scoring_);
            if (before) c += close_both_transition_cost(*before, w, motion_);
            return c + close_both_transition_cost(w, vi, motion_);
        };
        const double s_cur = total(vp);
        // Without a finite current cost there is no improvement to measure, so an unordered slot
        // is not repaired here.
        if (!std::isfinite(s_cur)) continue;
        const double mid_p = vp[kMiddle], low_p = vp[kLowest];
        const bool mid_harsh = harsh_class(std::fabs(m_p - mid_p));
        const bool low_melody_harsh = harsh_interval(m_p - low_p);
        const bool low_melody_close = rough_interval(m_p - low_p);
        const bool low_pair_crowded = std::max(mid_p, low_p) <= 58.0 && mid_p - low_p <= 4.0;
        if (m_p >= vp[kTop]) continue;

        int best_leaps = l0;
        double best_cost = s_cur;
        CloseVoicing best = vp;
        for (double a : lists[kMiddle]) {
            for (double b : lists[kLowest]) {
                if (b >= a) continue;
                // From here on, candidates that bring in a clash the slot did not have are
                // refused. Within 6 semitones of the melody a new rough interval counts as well as
                // a harsh one for the lowest voice, beyond that just the harsh.
                if (harsh_class(std::fabs(m_p - a)) && !mid_harsh) continue;
                const double e = m_p - b;
                if (e <= 6.0 && ((rough_interval(e) && !low_melody_close) || (harsh_interval(e) && !low_melody_harsh)))
                    continue;
                if (e > 6.0 && harsh_interval(e) && !low_melody_harsh) continue;
                if (a <= 58.0 && a - b <= 4.0 && !low_pair_crowded) continue;
                const CloseVoicing w{vp[kTop], a, b};
                const double cost = total(w);
                if (!std::isfinite(cost)) continue;
                const int l = (std::fabs(vi[kMiddle] - a) >= 12.0 ? 1 : 0) + (std::fabs(vi[kLowest] - b) >= 12.0 ? 1 : 0);
                if (l >= l0) continue;
                // Fewer leaps win whatever the cost; cost decides between pairs with the same
                // number. The cost limits are applied afterwards, to the one pair that is left.
                if (l < best_leaps || (l == best_leaps && best_cost > cost + kTie)) {
                    best_leaps = l;
                    best_cost = cost;
                    best = w;
                }
            }
        }
        const bool changed = best[kMiddle] != mid_p || best[kLowest] != low_p;
        if (!changed) continue;
        const double improvement = s_cur - best_cost;
        const bool both_very_far = d_mid >= 20.0 && d_low >= 20.0;
        // Clearing a lone leap may not cost more than staying. With two leaps the saving must
        // reach 18, or 14 when both are 17 semitones or more. When both reach 20, a pair with
        // fewer leaps is taken at any finite cost.
        const double threshold = l0 == 1 ? 8.0 : (both_very_far ? 0.0 : (both_far ? 14.0 : 18.0));
        const bool accept = (l0 == 1 && best_leaps == 0)
                                ? improvement >= 0.0
                                : best_leaps < l0 && (improvement >= threshold || (both_very_far && best_leaps <= 1));
        if (accept) write_voicing(voices, p, best);
    }
}

// Handles the extreme case the earlier phases may leave: the melody jumps 16 or more and both
// lower voices follow by 20 or more. This time the later slot is changed, and its top voice stays.
void CloseBothPass::lower_pair_wide_leap_repair(std::vector<Voice>& voices) const {
    const std::size_t n = close_slot_count(voices);
    for (std::size_t i = 1; i < n; ++i) {
        const CloseVoicing vi = voicing_at(voices, i), vb = voicing_at(voices, i - 1);
        const SlotView s = view(voices, i);
        const double m = s.melody, m_prev = melody_pitch_at(melody_, i - 1, voices[kTop].notes[i - 1].start);
        const double mid = vi[kMiddle], low = vi[kLowest];
        if (!(vi[kTop] > m && mid > low && mid < m && low < m)) continue;
        if (!(std::fabs(mid - vb[kMiddle]) >= 20.0 && std::fabs(low - vb[kLowest]) >= 20.0 &&
              std::fabs(m - m_prev) >= 16.0))
            continue;
        const std::vector<double>& chord = s.chord.pitch_classes;
        if (chord.empty()) continue;
        std::vector<double> lists[3];
        for (std::size_t k : {kMiddle, kLowest}) {
            lists[k] = wide_voice_candidates(k, vi[k], m, chord, s.chord.root, scoring_);
            add_step_candidates(lists[k], vi[k], vb[k]);
            filter_chord_tones_below_first_n(lists[k], voice_floor(k, m, scoring_), scoring_.general_pitch_limit, m,
                                             scoring_.scale_known, scoring_.scale_pitch_classes, 28);
        }
        if (lists[kMiddle].empty() || lists[kLowest].empty()) continue;
        std::optional<CloseVoicing> next;
        if (i + 1 < n) next = voicing_at(voices, i + 1);
        const double g = mid - low;
        const bool mid_harsh = harsh_interval(std::fabs(mid - m));
        const bool low_pair_harsh = harsh_interval(g);
        const bool low_pair_close = rough_interval(g);
        const bool low_pair_crowded = std::max(mid, low) <= 58.0 && g <= 4.0;

        // The search starts with no choice and the current pair's cost is not consulted. The first
        // pair that passes the tests is held, and the best one found is written even if it is
        // dearer than the present pair.
        std::optional<CloseVoicing> best;
        int best_leaps = 3;
        double best_cost = kInf;
        for (double a : lists[kMiddle]) {
            for (double b : lists[kLowest]) {
                if (b >= a || b >= m) continue;
                if (harsh_interval(std::fabs(a - m)) && !mid_harsh) continue;
                const double e = a - b;
                if (std::max(a, b) <= 58.0 && e <= 4.0 && !low_pair_crowded) continue;
                if (harsh_interval(e) && !low_pair_harsh) continue;
                if (rough_interval(e) && !low_pair_close) continue;
                const int l = (std::fabs(a - vb[kMiddle]) >= 12.0 ? 1 : 0) + (std::fabs(b - vb[kLowest]) >= 12.0 ? 1 : 0);
                // At least one of the two voices must move less than an octave, otherwise the pair
                // solves nothing. Among the rest, two short moves beat one, and cost settles ties.
                if (l == 2) continue;
                const CloseVoicing w{vi[kTop], a, b};
                double cost = close_both_slot_cost(w, vi, m, chord, s.chord.root, s.time, scoring_) +
                              close_both_transition_cost(vb, w, motion_);
                if (next) cost += 0.65 * close_both_transition_cost(w, *next, motion_);
                if (!std::isfinite(cost)) continue;
                if (!best || l < best_leaps || (l == best_leaps && best_cost > cost + kTie)) {
                    best = w;
                    best_leaps = l;
                    best_cost = cost;
                }
            }
        }
        if (best) write_voicing(voices, i, *best);
    }
}

namespace {

// Offsets applied to a voice's own pitch and to a neighbour's. They are symmetric and reach two
// octaves, so a pitch stranded in the wrong octave can come back in one step.
const double kLiftSteps[] = {-24, -19, -17, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                             1,   2,   3,   4,   5,   7,   8,   9,   10, 12, 14, 17, 19, 24};

// Callers ask for slot i + 1 without checking for the end, and the last slot gets nothing back.
// For slot i - 1 they test i themselves, as the index is unsigned.
std::optional<double> pitch_of(const Voice& v, std::size_t i, std::size_t n) {
    if (i >= n) return std::nullopt;
    return v.notes[i].pitch;
}

// The same end rule for the two lower voices together, so that a neighbour is either there for
// both or for neither.
std::optional<LowerPair> pair_of(const std::vector<Voice>& voices, std::size_t i, std::size_t n) {
    if (i >= n) return std::nullopt;
    return LowerPair{voices[kMiddle].notes[i].pitch, voices[kLowest].notes[i].pitch};
}

// Chord tones around the lower pair's own pitches and their preferred distances under the melody
// (the lowest voice also on the root).
void add_lower_pair_chord_tones(std::vector<double>& A, std::vector<double>& B, double a, double b, double m,
                                const std::vector<double>& chord, std::optional<double> root) {
    for (double x : {a, m - 4.0, m - 5.0, m - 7.0, m - 9.0})
        for (double q : chord) append_octave_placements(A, q, x);
    for (double x : {b, m - 8.0, m - 10.0, m - 12.0, m - 15.0}) {
        for (double q : chord) append_octave_placements(B, q, x);
        if (root) append_octave_placements(B, *root, x);
    }
}

// Each voice has its own floor but both share the general limit and the melody as upper bound. The
// order between the two voices is not checked here; the callers do that pair by pair.
void keep_lower_pair_window(std::vector<double>& A, std::vector<double>& B, double m, const CloseBothScoring& s) {
    filter_chord_tones_below(A, voice_floor(kMiddle, m, s), s.general_pitch_limit, m, s.scale_known,
                             s.scale_pitch_classes);
    filter_chord_tones_below(B, voice_floor(kLowest, m, s), s.general_pitch_limit, m, s.scale_known,
                             s.scale_pitch_classes);
}

}  // namespace

// Raises a top voice that has sunk to the melody or below it, or that forms a harsh or rough
// interval with it. Up to three sweeps run, because a changed pitch alters the neighbour terms of
// the slots around it; a sweep without changes ends the phase.
void CloseBothPass::top_voice_lift(std::vector<Voice>& voices) const {
    const std::size_t n = close_slot_count(voices);
    // The test for NaN is needed because std::max returns its first argument when the comparison
    // is false, so a NaN limit would otherwise become the ceiling.
    const double ceiling = std::isnan(scoring_.above_pitch_limit) ? lift_bound_
                                                                  : std::max(scoring_.above_pitch_limit, lift_bound_);
    for (int sweep = 0; sweep < 3; ++sweep) {
        bool changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            const SlotView s = view(voices, i);
            const double m = s.melody, top = voices[kTop].notes[i].pitch, mid = voices[kMiddle].notes[i].pitch;
            // The smallest wanted interval is 3, so the melody must leave that much room. With the
            // ceiling at 96 a melody on 93 can still carry a top voice on 96, and one on 94 is
            // skipped.
            if (m > ceiling - 3.0) continue;
            const double d = top - m;
            const bool lift = mid < m && (d <= 0.0 || (d > 0.0 && (harsh_interval(d) || rough_interval(d))));
            if (!lift) continue;
            const std::vector<double>& chord = s.chord.pitch_classes;
            if (chord.empty()) continue;
            // The earlier neighbour is read after this sweep may have changed it, the later one
            // before. This is one reason a second sweep can find something new.
            const std::optional<double> prev = i > 0 ? pitch_of(voices[kTop], i - 1, n) : std::nullopt;
            const std::optional<double> next = pitch_of(voices[kTop], i + 1, n);
            std::vector<double> list{top};
            for (double o : {3.0, 4.0, 5.0, 7.0, 8.0, 9.0, 10.0, 12.0}) append_if_new(list, m + o);
            for (double o : kLiftSteps) {
                append_if_new(list, top + o);
                if (prev) append_if_new(list, *prev + o);
            }
            std::vector<double> anchors{top, m + 4.0, m + 7.0, m + 10.0};
            if (prev) anchors.push_back(*prev);
            for (double x : anchors)
                for (double q : chord) append_octave_placements(list, pitch_class(q), x);
            filter_chord_tones_above_spaced(list, scoring_.other_voice_floor, ceiling, m, mid, scoring_.scale_known,
                                            scoring_.scale_pitch_classes, prev, next);
            if (list.empty()) continue;
            const auto cost = [&](double c) {
                return top_voice_lift_cost(c, top, m, mid, chord, s.time, prev, next, scoring_, motion_);
            };
            const double current = cost(top);
            double best = top, best_cost = current;
            for (double c : list) {
                const double value = cost(c);
                if (best_cost > value + kTie) {
                    best = c;
                    best_cost = value;
                }
            }
            // If the current pitch was impossible, any finite price is good enough. Otherwise the
            // saving must reach 8, which keeps the sweeps from trading one near-equal pitch for
            // another.
            if (best != top && std::isfinite(best_cost) && (!std::isfinite(current) || current - best_cost >= 8.0)) {
                voices[kTop].notes[i].pitch = best;
                changed = true;
            }
        }
        if (!changed) break;
    }
}

namespace {

// The best lower pair offered so far: the fewest clashes, then a cost lower by more than the tie margin.
struct LowerPairChoice {
    double middle, lowest, cost;
    int count;
    // A pair with fewer clashes is taken even at an infinite cost, and a finite one with the same
    // count then replaces it. The final choice can still be infinite, so the callers test it
    // before using it. Count 0 at cost 500 beats count 1 at cost 300.
    void offer(double a, double b, double c, int n) {
        if (n < count || (n == count && c + kTie < cost)) middle = a, lowest = b, cost = c, count = n;
    }
    bool moves(double a, double b) const { return middle != a || lowest != b; }
    LowerPair pair() const { return LowerPair{middle, lowest}; }
};

// Up to two sweeps over the slots whose lowest voice lies under the middle one, both under the melody:
// `revoice` gives a slot's new lower pair, or nothing; a sweep that changes nothing ends the repair.
// Each slot reads the voices as the slots before it left them.
template <typename View, typename Revoice>
void sweep_lower_pairs(std::vector<Voice>& voices, std::size_t n, const View& view, const Revoice& revoice) {
    // A second sweep lets slots respond to neighbours changed after their own turn in the first.
    for (int sweep = 0; sweep < 2; ++sweep) {
        bool changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            const auto s = view(voices, i);
            const double m = s.melody, top = voices[kTop].notes[i].pitch;
            const double a = voices[kMiddle].notes[i].pitch, b = voices[kLowest].notes[i].pitch;
            // Slots with crossed or misplaced lower voices are passed over, so the callbacks may
            // rely on positive distances from the melody down and from the middle voice to the
            // lowest.
            if (!(b < a && a < m && b < m)) continue;
            if (const std::optional<LowerPair> pair = revoice(i, s, m, top, a, b)) {
                voices[kMiddle].notes[i].pitch = pair->middle;
                voices[kLowest].notes[i].pitch = pair->lowest;
                changed = true;
            }
        }
        if (!changed) break;
    }
}

}  // namespace

// Targets two faults: a harsh interval between the lower voices, and a lowest voice 11 or 13
// semitones under the melody. The pair is replaced together, and just when the number of these
// faults falls.
void CloseBothPass::lower_pair_spacing_repair(std::vector<Voice>& voices) const {
    const std::size_t n = close_slot_count(voices);
    const auto view_of = [this](const std::vector<Voice>& v, std::size_t i) { return view(v, i); };
    sweep_lower_pairs(voices, n, view_of, [&](std::size_t i, const auto& s, double m, double top, double a,
                                              double b) -> std::optional<LowerPair> {
            const bool inner_clash = harsh_interval(std::fabs(a - b));
            const bool outer_clash = 10.0 <= m - b && m - b <= 14.0 && harsh_class(std::fabs(b - m));
            if (!inner_clash && !outer_clash) return std::nullopt;
            const std::vector<double>& chord = s.chord.pitch_classes;
            if (chord.empty()) return std::nullopt;
            const int base_count = (inner_clash ? 1 : 0) + (outer_clash ? 1 : 0);
            const std::optional<LowerPair> prev = i > 0 ? pair_of(voices, i - 1, n) : std::nullopt;
            const std::optional<LowerPair> next = pair_of(voices, i + 1, n);

            std::vector<double> A{a}, B{b};
            for (double o : {3.0, 4.0, 5.0, 7.0, 8.0, 9.0, 10.0, 12.0}) append_if_new(A, m - o);
            for (double o : {7.0, 8.0, 9.0, 10.0, 12.0, 15.0, 17.0}) append_if_new(B, m - o);
            for (double o : kLiftSteps) {
                append_if_new(A, a + o);
                append_if_new(B, b + o);
                if (prev) {
                    append_if_new(A, prev->middle + o);
                    append_if_new(B, prev->lowest + o);
                }
            }
            add_lower_pair_chord_tones(A, B, a, b, m, chord, s.chord.root);
            keep_lower_pair_window(A, B, m, scoring_);
            if (A.empty() || B.empty()) return std::nullopt;

            // The slot keeps a pointer to the chord, which lives in the view for the length of
            // this call, and takes the current pair as the reference for movement.
            const LowerPairSlot slot{a, b, m, top, &chord, s.chord.root, s.time, prev, next};
            const double cost0 = lower_pair_spacing_cost(a, b, slot, scoring_, motion_);
            LowerPairChoice best{a, b, cost0, base_count};
            for (double a2 : A) {
                for (double b2 : B) {
                    if (b2 >= a2) continue;
                    const bool new_inner = harsh_interval(std::fabs(a2 - b2));
                    // An inner clash is tolerated in a candidate just when the slot had one
                    // already, so mending the outer fault cannot create an inner one.
                    if (new_inner && !inner_clash) continue;
                    const double h = std::fabs(b2 - m);
                    bool new_outer = false;
                    if (10.0 <= h && h <= 14.0) {
                        new_outer = harsh_class(h);
                        // An outer clash may remain while the inner one is mended, but it must
                        // bring the lowest voice nearer the melody: from 13 below, 11 is allowed,
                        // and from 11 neither is.
                        if (new_outer && (!outer_clash || h >= m - b)) continue;
                    }
                    const int count = (new_inner ? 1 : 0) + (new_outer ? 1 : 0);
                    if (count > base_count) continue;
                    best.offer(a2, b2, lower_pair_spacing_cost(a2, b2, slot, scoring_, motion_), count);
                }
            }
            // Moving the pair for an inner clash asks for a saving of 16, for an outer clash alone
            // 12. A cheaper pair with the same number of faults is turned down whatever it saves.
            const double margin = inner_clash ? 16.0 : 12.0;
            if (std::isfinite(cost0) && best.moves(a, b) && std::isfinite(best.cost) && cost0 - best.cost >= margin &&
                best.count < base_count)
                return best.pair();
            return std::nullopt;
        });
}

// Counts how many of the two lower voices stand 1, 6 or 11 semitones from the melody in any
// octave, and looks for a pair with fewer. It is stricter than the spacing repair about what it
// may spoil on the way.
void CloseBothPass::lower_pair_melody_clash_repair(std::vector<Voice>& voices) const {
    const std::size_t n = close_slot_count(voices);
    const auto view_of = [this](const std::vector<Voice>& v, std::size_t i) { return view(v, i); };
    sweep_lower_pairs(voices, n, view_of, [&](std::size_t i, const auto& s, double m, double top, double a,
                                              double b) -> std::optional<LowerPair> {
            const auto clash = [&](double x) { return harsh_class(std::fabs(x - m)); };
            const int current_count = (clash(a) ? 1 : 0) + (clash(b) ? 1 : 0);
            if (current_count == 0) return std::nullopt;
            const std::vector<double>& chord = s.chord.pitch_classes;
            if (chord.empty()) return std::nullopt;
            const std::optional<LowerPair> prev = i > 0 ? pair_of(voices, i - 1, n) : std::nullopt;
            const std::optional<LowerPair> next = pair_of(voices, i + 1, n);
            // Leaps already present are noted voice by voice and side by side with their
            // neighbour. Further down, a candidate may leap an octave just where the current pitch
            // did, so this phase does not undo the leap repairs before it.
            const bool prev_leap_a = prev && std::fabs(a - prev->middle) >= 12.0;
            const bool prev_leap_b = prev && std::fabs(b - prev->lowest) >= 12.0;
            const bool next_leap_a = next && std::fabs(a - next->middle) >= 12.0;
            const bool next_leap_b = next && std::fabs(b - next->lowest) >= 12.0;
            const bool top_clash = harsh_interval(std::fabs(top - a));
            const bool inner_clash = harsh_interval(std::fabs(a - b));
            const bool cramped = std::max(a, b) <= 58.0 && std::fabs(a - b) <= 4.0;

            std::vector<double> A = wide_voice_candidates(kMiddle, a, m, chord, s.chord.root, scoring_);
            std::vector<double> B = wide_voice_candidates(kLowest, b, m, chord, s.chord.root, scoring_);
            for (double o : {-12.0, -10.0, -9.0, -8.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0,
                             7.0, 8.0, 9.0, 10.0, 12.0}) {
                append_if_new(A, a + o);
                append_if_new(B, b + o);
                if (prev) {
                    append_if_new(A, prev->middle + o);
                    append_if_new(B, prev->lowest + o);
                }
                if (next) {
                    append_if_new(A, next->middle + o);
                    append_if_new(B, next->lowest + o);
                }
            }
            for (double o : {4.0, 5.0, 7.0, 8.0, 9.0, 10.0, 12.0}) append_if_new(A, m - o);
            for (double o : {7.0, 8.0, 9.0, 10.0, 12.0, 14.0, 15.0, 17.0}) append_if_new(B, m - o);
            add_lower_pair_chord_tones(A, B, a, b, m, chord, s.chord.root);
            keep_lower_pair_window(A, B, m, scoring_);
            // Sorting by distance before the cut means the far candidates are lost first, and of
            // two at the same cost the nearer one is met first and kept.
            stable_sort_by_key(A, [&](double x) { return std::fabs(x - a); }, "candidate distances are numbers");
            stable_sort_by_key(B, [&](double x) { return std::fabs(x - b); }, "candidate distances are numbers");
            if (A.size() > 26) A.resize(26);
            if (B.size() > 24) B.resize(24);
            if (A.empty() || B.empty()) return std::nullopt;

            const LowerPairSlot slot{a, b, m, top, &chord, s.chord.root, s.time, prev, next};
            const double cost0 = lower_pair_clash_cost(a, b, slot, scoring_, motion_);
            if (!std::isfinite(cost0)) return std::nullopt;
            LowerPairChoice best{a, b, cost0, current_count};
            for (double a2 : A) {
                // Testing the middle voice against the top before the inner loop skips a whole row
                // of pairs at once.
                if (harsh_interval(std::fabs(top - a2)) && !top_clash) continue;
                for (double b2 : B) {
                    if (!(b2 < a2)) continue;
                    const int count = (clash(a2) ? 1 : 0) + (clash(b2) ? 1 : 0);
                    if (count > current_count) continue;
                    if (harsh_interval(std::fabs(a2 - b2)) && !inner_clash) continue;
                    if (std::max(a2, b2) <= 58.0 && std::fabs(a2 - b2) <= 4.0 && !cramped) continue;
                    // Both voices must pass, each either by moving less than an octave or by
                    // having leapt there before. The next condition asks the same of the following
                    // slot.
                    if (prev && !((std::fabs(a2 - prev->middle) < 12.0 || prev_leap_a) &&
                                  (std::fabs(b2 - prev->lowest) < 12.0 || prev_leap_b)))
                        continue;
                    if (next && !((std::fabs(a2 - next->middle) < 12.0 || next_leap_a) &&
                                  (std::fabs(b2 - next->lowest) < 12.0 || next_leap_b)))
                        continue;
                    best.offer(a2, b2, lower_pair_clash_cost(a2, b2, slot, scoring_, motion_), count);
                }
            }
            // The saving needed is 9, and the count has to fall, so a pair that is merely cheaper
            // does not move the voices.
            if (best.moves(a, b) && std::isfinite(best.cost) && cost0 - best.cost >= 9.0 && best.count < current_count)
                return best.pair();
            return std::nullopt;
        });
}

// Clears remaining minor seconds and ninths among all four parts by moving one voice up to 5
// semitones. It uses no cost function: the chord matters just through its third, and the
// neighbouring slots are not consulted, so small moves are what protects the line.
void CloseBothPass::semitone_clash_nudge(std::vector<Voice>& voices) const {
    const std::size_t n = close_slot_count(voices);
    const auto any_clash = [](double m, const CloseVoicing& v) {
        const double parts[4] = {m, v[kTop], v[kMiddle], v[kLowest]};
        for (std::size_t x = 0; x < 4; ++x)
            for (std::size_t y = x + 1; y < 4; ++y)
                if (semitone_clash(parts[x], parts[y])) return true;
        return false;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const SlotView s = view(voices, i);
        const double m = s.melody;
        const CloseVoicing current = voicing_at(voices, i);
        if (!any_clash(m, current)) continue;
        const std::vector<double>& chord = s.chord.pitch_classes;
        // The third is defended just if the present voicing keeps it; if it is missing already,
        // the smallest move decides alone. The engine switch turns the guard off.
        const bool third_guard =
            !cw_no_close_adapter_rehollow() && voicing_keeps_third(current, chord, s.chord.root, m);
        std::optional<CloseVoicing> choice;
        bool choice_keeps = false;
        double choice_size = kInf;
        for (std::size_t k = 0; k < 3; ++k) {
            for (double o : {-5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0}) {
                CloseVoicing v = current;
                const double p = current[k] + o;
                v[k] = p;
                // The moved voice has to stay on its side of the melody. The next test keeps the
                // middle above the lowest voice and off the top one.
                if (k == kTop ? p <= m : p >= m) continue;
                if (!(v[kMiddle] > v[kLowest]) || v[kMiddle] == v[kTop]) continue;
                if (!in_scale(p, scoring_)) continue;
                // A move that swaps one clash for another is useless, so the result must be free
                // of them in all six pairs. If no single move achieves that, the slot stays as it
                // is.
                if (any_clash(m, v)) continue;
                const double size = std::fabs(o);
                const bool keeps = third_guard && voicing_keeps_third(v, chord, s.chord.root, m);
                bool take = !choice;
                // Keeping the third outranks the size of the move; within the same group the
                // smaller step wins. The comparison is strict, so of equal steps the first tried
                // stays: the top voice before the others, and down before up.
                if (choice) take = third_guard ? ((keeps && !choice_keeps) || (keeps == choice_keeps && size < choice_size))
                                               : size < choice_size;
                if (take) {
                    choice = v;
                    choice_keeps = keeps;
                    choice_size = size;
                }
            }
        }
        if (choice) write_voicing(voices, i, *choice);
    }
}

// Under a melody at 60 or lower, looks for a higher lower pair made of triad tones. With melody
// 60, top 67 and triad 0, 4, 7, the pair 55 and 48 scores 220 and the pair 52 and 48 scores 335,
// so the latter is chosen if the old pair lies lower in sum and scores no more.
void CloseBothPass::low_melody_triad_lift(std::vector<Voice>& voices) const {
    const std::size_t n = close_slot_count(voices);
    for (std::size_t i = 0; i < n; ++i) {
        const double tm = voices[kMiddle].notes[i].start;
        const double m = melody_pitch_at(melody_, i, tm);
        const double top = voices[kTop].notes[i].pitch;
        const double a = voices[kMiddle].notes[i].pitch, b = voices[kLowest].notes[i].pitch;
        if (m > 60.0) continue;
        // The last chord slot, in list order, begun by tm whose label names a triad.
        const std::optional<std::array<double, 3>> triad = close_above::chord_triad_pcs_at_time(chord_slots_, tonic_, tm);
        if (!triad) continue;
        const auto usable = [&](double p) {
            return in_scale(p, scoring_) && std::find(triad->begin(), triad->end(), pitch_class(p)) != triad->end();
        };
        const double score0 = triad_cover_score(a, b, m, top, *triad);
        std::optional<std::pair<double, double>> choice;
        double choice_score = -kInf;
        for (double k1 = 5.0; k1 <= 9.0; k1 += 1.0) {
            const double a2 = m - k1;
            if (!usable(a2)) continue;
            // The lowest voice stays at least 3 semitones under the middle and 9 to 14 under the
            // melody. A middle voice 5 below starts the search at 9, one 9 below starts it at 12.
            for (double k2 = std::max(k1 + 3.0, 9.0); k2 <= 14.0; k2 += 1.0) {
                const double b2 = m - k2;
                if (!usable(b2)) continue;
                const double parts[4] = {m, top, a2, b2};
                bool clashes = false;
                for (std::size_t x = 0; x < 4 && !clashes; ++x)
                    for (std::size_t y = x + 1; y < 4 && !clashes; ++y) clashes = semitone_clash(parts[x], parts[y]);
                // The sum of the two pitches must rise. A slot whose pair already lies as high as
                // the candidates is thus left alone, and running the phase again finds nothing
                // more to lift beyond the best it chose.
                if (clashes || a2 + b2 <= a + b) continue;
                const double score = triad_cover_score(a2, b2, m, top, *triad);
                // An equal score is enough because the pair has already been shown to lie higher;
                // the lift may not cost any coverage of the triad. Among the candidates, the score
                // decides first and the higher sum second.
                if (score < score0) continue;
                if (!choice || score > choice_score ||
                    (score == choice_score && a2 + b2 > choice->first + choice->second)) {
                    choice = std::make_pair(a2, b2);
                    choice_score = score;
                }
            }
        }
        if (choice) {
            voices[kMiddle].notes[i].pitch = choice->first;
            voices[kLowest].notes[i].pitch = choice->second;
        }
    }
}

// Builds the scoring from the context and runs the ten phases in order: slots singly, then the
// line, then the leaps, then the clashes that remain. Each phase reads what the one before it
// wrote. With fewer than three voices, no melody or no chord records, the voices are returned
// unchanged.
void final_pass_close_harmony_3v_both(std::vector<Voice>& voices, std::size_t, const AdapterContext& context) {
    if (voices.size() < 3 || !context.melody || context.melody->empty() || !context.records) return;
    CloseBothScoring scoring;
    // An empty scale is treated like a missing one. Marking it as known would make each pitch
    // count as foreign to it and leave the phases without candidates.
    if (context.scale && !context.scale->empty()) {
        scoring.scale_known = true;
        scoring.scale_pitch_classes = pitch_classes(*context.scale);
    }
    const auto& params = context.params_as<CloseHarmony3vBothFinalParams>();
    scoring.other_voice_floor = params.other_voice_floor;
    // The explicit lower limit comes first, then the bass floor of the bounds, then 28. Without
    // bounds, both upper limits keep their default of 127.
    scoring.last_voice_floor = context.lower.value_or(context.bounds ? context.bounds->bass_floor : 28.0);
    if (context.bounds) {
        scoring.above_pitch_limit = ceiling_for_side(*context.bounds, Side::Above);
        scoring.general_pitch_limit = ceiling_for_side(*context.bounds, Side::Below);
    }
    // The pass keeps references to the context's melody and records, so it must stay local to this
    // call or live no longer than the context. The scoring is moved in and should not be read
    // afterwards.
    const CloseBothPass pass(*context.melody, *context.records, context.tonic.value_or(0.0), std::move(scoring),
                             params.upper_ceiling);
    pass.melody_clash_revoicing(voices);
    pass.sequence_optimisation(voices);
    pass.octave_leap_repair(voices);
    // The leap repairs run after the sequence search, which may leave single leaps that were too
    // dear to avoid for the line as a whole. Their order goes from all three voices to the lower
    // pair.
    pass.lower_voice_leap_repair(voices);
    pass.lower_pair_wide_leap_repair(voices);
    pass.top_voice_lift(voices);
    pass.lower_pair_spacing_repair(voices);
    pass.lower_pair_melody_clash_repair(voices);
    // The nudge follows the priced repairs because it ignores cost: what they could mend at a good
    // price is already done, and just the leftovers are forced apart here.
    pass.semitone_clash_nudge(voices);
    pass.low_melody_triad_lift(voices);
}

}  // namespace cantor::engine
