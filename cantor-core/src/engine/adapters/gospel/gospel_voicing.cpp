/*
 * Prices three-voice voicings around a melody, voice 0 meant to lie above it and voices 1 and 2
 * beneath; a lower total is better. gospel_voice_candidates proposes pitches per voice,
 * gospel_voicing_cost or GospelCostTable prices a combination, gospel_repair_cost adds stricter
 * charges, and gospel_transition_cost prices the step between two slots. Charges stack, so one bad
 * interval can be counted by several terms. Both pricing routes end in summed_voicing_cost, so a
 * rule changed in the shared helpers reaches both. Several rules tighten when the higher of the
 * two lower voices is at or below 58.
 */
#include "engine/adapters/gospel/gospel_voicing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/adapters/close_harmony/chord_tone_candidate_filters.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine {

namespace {

// Bounds the search: three lists of this length make at most 16 * 16 * 16 = 4096 triples.
constexpr std::size_t kMaxCandidates = 16;

// The comparison is exact, so an interval that is not a whole number of semitones matches none of
// the listed classes.
bool in(double r, std::initializer_list<double> values) {
    for (double v : values)
        if (r == v) return true;
    return false;
}

bool has(const std::vector<double>& list, double value) { return contains_value(list, value); }

// Interval class of two pitch classes: 0..6.
double class_distance(double a, double b) {
    // Takes the shorter way round the octave: 11 and 0 give min(11, 1) = 1.
    return std::min(fmod12(a - b + 12.0), fmod12(b - a + 12.0));
}

// The melody does not count as sounding a chord tone; the three voices must cover the chord
// themselves. For chord {0, 4, 7} and voices on 0, 0 and 7, the missing 4 costs 360, its second
// place in the list 220 more, and the doubled 0 another 220: 800 in all.
double chord_coverage_cost(const std::array<const GospelVoiceTerms*, 3>& v, double melody,
                           const std::vector<double>& t, double hi) {
    // The distinct pitch classes of the voicing, without allocating: this runs for every triple.
    std::array<double, 3> u{};
    std::size_t distinct = 0;
    for (const GospelVoiceTerms* p : v) {
        const double pc = p->pc;
        if (std::find(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(distinct), pc) ==
            u.begin() + static_cast<std::ptrdiff_t>(distinct))
            u[distinct++] = pc;
    }
    const auto heard = [&](double e) {
        return std::find(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(distinct), e) !=
               u.begin() + static_cast<std::ptrdiff_t>(distinct);
    };
    double cost = 0.0;
    bool any_missing = false;
    for (double e : t)
        if (!heard(e)) {
            cost += 360.0;
            any_missing = true;
        }
    if (t.size() >= 2 && !heard(t[1])) cost += 220.0;
    // The fourth listed tone is cheaper to leave out when it would lie a semitone class from the
    // melody.
    if (t.size() >= 4 && !heard(t[3])) cost += class_distance(t[3], pitch_class(melody)) == 1.0 ? 30.0 : 110.0;
    const double doubled = 3.0 - static_cast<double>(distinct);
    // Doubling is charged just when a chord tone is missing, so a chord of two tones may be
    // doubled freely once both are heard.
    if (any_missing && doubled > 0.0) cost += 220.0 * doubled;
    for (const GospelVoiceTerms* p : v)
        if (!p->on_chord) cost += 120.0;
    int lower_on_chord = 0;
    for (std::size_t i = 1; i < 3; ++i)
        if (v[i]->on_chord) ++lower_on_chord;
    // Comes on top of the 120 above and the kOffChord charge in summed_voicing_cost. A middle
    // voice off the chord, with the lower voices reaching above 58, pays 120 + 140 + 190 = 450 in
    // all.
    if (lower_on_chord < 2) cost += (2.0 - lower_on_chord) * (hi <= 58.0 ? 240.0 : 140.0);
    return cost;
}

// Distance and class ignore which side the voice is on; the wrong side is charged in
// summed_voicing_cost. The windows overlap on purpose of scale: top 73 over melody 72 pays 1200 +
// 680 + 840 + 420 = 3140 before the chord tests.
double top_voice_cost(double top, double melody, const GospelChord& chord) {
    const double d = std::fabs(top - melody);
    const double q = gospel_remainder(top - melody);
    const double lift = top - melody;
    double cost = 0.0;
    if (d < 3.0) cost += 1200.0;
    if (in(q, {1, 11})) cost += d <= 16.0 ? 680.0 : 420.0;
    if (d <= 8.0 && in(q, {1, 6, 11})) cost += 840.0;
    if (d <= 5.0 && in(q, {1, 2, 10, 11})) cost += 420.0;
    // Applies when the top voice sounds the chord's third and that third is harsh against the
    // melody; beyond 18 semitones the charge halves.
    if (chord.third && pitch_class(top) == *chord.third &&
        is_harsh_pitch_class_pair(melody, *chord.third, chord.pitch_classes, true, *chord.third))
        cost += d <= 18.0 ? 1800.0 : 900.0;
    if (!has(chord.pitch_classes, pitch_class(top)) && d <= 4.0 && in(q, {1, 2, 10, 11})) cost += 980.0;
    if (lift >= 3.0 && lift <= 7.0) cost -= 20.0;
    return cost;
}

// The drop is negative for a voice above the melody, so the first test catches that case too. A
// middle voice at 71 under melody 72 pays 1200 + 760 + 680 + 1100 + 260 = 4000, while one at 64
// earns the 24 credit.
double middle_voice_cost(double mid, double melody, const std::vector<double>& t, double hi) {
    const double d = std::fabs(mid - melody);
    const double q = gospel_remainder(mid - melody);
    const double drop = melody - mid;
    double cost = 0.0;
    if (drop < 4.0) cost += 1200.0;
    if (drop <= 12.0 && in(q, {1, 11})) cost += 760.0;
    if (in(q, {1, 11})) cost += d <= 16.0 ? 680.0 : 420.0;
    if (d <= 8.0 && in(q, {1, 6, 11})) cost += 1100.0;
    if (d <= 6.0 && in(q, {1, 2, 10, 11})) cost += 260.0;
    if (hi <= 58.0 && !has(t, pitch_class(mid))) cost += 220.0;
    if (drop >= 5.0 && drop <= 10.0) cost -= 24.0;
    return cost;
}

double bottom_voice_cost(double low, double melody, const GospelChord& chord, double hi, double weight) {
    const double d = std::fabs(low - melody);
    const double q = gospel_remainder(low - melody);
    const double drop = melody - low;
    double cost = 0.0;
    if (drop < 8.0) cost += 260.0;
    // The charge grows with depth: 26 costs 12 * 3 = 36.
    if (low < 29.0) cost += 12.0 * (29.0 - low);
    if (drop <= 12.0 && in(q, {1, 11})) cost += 220.0;
    if (in(q, {1, 11})) cost += d <= 16.0 ? 640.0 : 400.0;
    if (hi <= 58.0) {
        if (d <= 8.0 && in(q, {1, 6, 11})) cost += 260.0;
        if (d <= 6.0 && in(q, {1, 2, 10, 11})) cost += 120.0;
    }
    // Dissonance against the melody costs more again when the bottom voice is this low, whatever
    // the distance between them.
    if (low <= 48.0) {
        if (in(q, {1, 11})) cost += 520.0;
        if (q == 6.0) cost += 420.0;
        if (in(q, {2, 10})) cost += 260.0;
    }
    if (chord.root) {
        // The interval above the root, in 0 to 11. The root earns the caller's weight, the fifth a
        // fixed 12, and thirds are neither credited nor charged; without a known root the step is
        // skipped.
        const double o = fmod12(fmod12(pitch_class(low) - *chord.root) + 12.0);
        if (o == 0.0) cost -= weight;
        else if (o == 7.0) cost -= 12.0;
        else if (hi <= 58.0 && o != 3.0 && o != 4.0) cost += 28.0;
    }
    return cost;
}

// Symmetric in its arguments, so it says nothing about voice order. Pitches 60 and 61 cost 520 +
// 180 = 700.
double pair_cost(double a, double b) {
    const double g = std::fabs(a - b);
    const double o = gospel_remainder(a - b);
    double cost = 0.0;
    if (a == b) cost += 1200.0;
    if (g <= 8.0 && in(o, {1, 6, 11})) cost += 520.0;
    if (g <= 6.0 && in(o, {1, 2, 10, 11})) cost += 180.0;
    return cost;
}

// The top voice a dissonance within two octaves of the bottom voice (counted only for a low bottom).
bool top_low_clash(double top, double low) {
    return std::fabs(top - low) <= 24.0 && in(gospel_remainder(top - low), {1, 2, 6, 10, 11});
}

// The top voice a tritone or semitone class within 8 above the middle voice.
bool top_mid_clash(double top, double mid) { return top - mid <= 8.0 && in(gospel_remainder(top - mid), {1, 6, 11}); }

// The lower voices' spacing; the two flags are top_low_clash and top_mid_clash of the voicing.
double lower_pair_cost(double mid, double low, double melody, bool top_low, bool top_mid) {
    const double hi = std::max(mid, low);
    // Signed on purpose of order: with crossed voices the spread is negative and also meets the
    // narrow-spacing tests below. Middle 51 over bottom 48 costs 980 + 360 = 1340, while 55 over
    // 48 earns the 90 credit, if no clash flag or melody clash applies.
    const double e = mid - low;
    const double s = gospel_remainder(mid - low);
    double cost = 0.0;
    if (mid <= low) cost += 1800.0;
    if (e <= 2.0) cost += 1200.0;
    if (hi <= 58.0) {
        if (e <= 3.0) cost += 980.0;
        if (e <= 4.0) cost += 360.0;
        if (e <= 8.0 && in(s, {1, 6, 11})) cost += 920.0;
        if (e <= 5.0 && in(s, {1, 2, 10, 11})) cost += 260.0;
    }
    if (low <= 55.0) {
        if (top_low) cost += 1180.0;
        if (std::fabs(mid - low) <= 24.0 && in(s, {1, 2, 6, 10, 11})) cost += 1320.0;
    }
    if (low <= 48.0 && in(gospel_remainder(melody - low), {1, 2, 6, 10, 11})) cost += 920.0;
    if (hi <= 58.0) {
        if (e >= 5.0 && e <= 10.0) cost -= 90.0;
        if (e <= 12.0 && pitch_class(mid) == pitch_class(low)) cost += 240.0;
    }
    if (top_mid) cost += 120.0;
    return cost;
}

// Leap price of one voice's motion d while the melody moves dm.
double leap_price(double d, double dm) {
    // An exact octave carries its own surcharge, so it can cost more than a wider leap. With the
    // melody moving 2, d = 12 gives 620 + 520 + 200 + 66 = 1406, but d = 13 gives 790 + 200 + 88 =
    // 1078.
    double cost = 0.0;
    if (d >= 12.0) {
        cost += 620.0 + 170.0 * (d - 12.0);
        if (d == 12.0) cost += 520.0;
        if (dm <= 5.0) cost += 200.0;
    } else if (d >= 9.0) {
        cost += 180.0 + 62.0 * (d - 8.0);
    } else if (d >= 7.0) {
        cost += 22.0 * (d - 6.0);
    }
    // A voice may move 7 semitones more than the melody before this excess charge begins.
    if (d > dm + 7.0) cost += 22.0 * (d - (dm + 7.0));
    return cost;
}

bool octave_with_large(double a, double b) { return (a == 12.0 && b >= 10.0) || (a >= 10.0 && b == 12.0); }

}  // namespace

// The floors of the two lower voices sink with the melody so there is still room beneath it. The
// limits are inclusive: at melody 50 the middle voice may reach 36 and the bottom 28, and above 57
// the configured floors return.
double GospelRules::register_floor(int voice, double m) const {
    if (voice == 0) return other_floor;
    const bool middle = voice == 1;
    if (m <= 45.0) return middle ? 33.0 : 24.0;
    if (m <= 48.0) return middle ? 34.0 : 25.0;
    if (m <= 52.0) return middle ? 36.0 : 28.0;
    if (m <= 57.0) return middle ? 38.0 : 30.0;
    return middle ? other_floor : bass_floor;
}

// False when no allowed set is in force, so callers test has_allowed first; otherwise every pitch
// would seem refused.
bool GospelRules::in_allowed(double pitch) const { return has_allowed && has(allowed, pitch_class(pitch)); }

// The test is exact: time 6 leaves 2 and counts, but 2.001 does not.
bool gospel_strong_beat(double time) {
    const double r = std::fmod(time, 4.0);
    return r == 0.0 || r == 2.0;
}

// The chord entries are compared as they stand, so they must already be pitch classes; the voices
// are reduced here.
double gospel_missing_chord_tones(const std::vector<double>& pitch_classes, double a, double b, double c) {
    double missing = 0.0;
    for (double e : pitch_classes)
        if (pitch_class(a) != e && pitch_class(b) != e && pitch_class(c) != e) missing += 1.0;
    return missing;
}

// The sign is dropped, so 1 and -1 both give 1 while 11 stays 11. That is why the interval tests
// list classes in pairs such as 1 with 11 and 2 with 10.
double gospel_remainder(double x) { return fmod12(std::fabs(x)); }

// The span is signed towards the voice's proper side, so a voice on the wrong side gets a negative
// span and moves further from the targets. For the middle voice a span of 10 is 1 away from 9.
double gospel_interval_target_distance(int voice, double span) {
    static const std::vector<double> kTop = {3, 4, 5, 7, 8};
    static const std::vector<double> kMiddle = {4, 5, 7, 9, 12};
    static const std::vector<double> kBottom = {8, 10, 12, 15, 19};
    const std::vector<double>& targets = voice == 0 ? kTop : voice == 1 ? kMiddle : kBottom;
    double best = std::numeric_limits<double>::quiet_NaN();
    for (double s : targets) {
        const double d = std::fabs(span - s);
        if (std::isnan(best) || d < best) best = d;
    }
    return best;
}

bool is_semitone_class_clash(double a, double b) { return in(gospel_remainder(a - b), {1, 11}); }

bool is_close_melody_clash(double x, double melody) {
    const double d = std::fabs(x - melody);
    const double q = gospel_remainder(x - melody);
    return (d <= 8.0 && in(q, {1, 6, 11})) || (d <= 6.0 && in(q, {1, 2, 10, 11}));
}

// Adds five octaves of each tone, counted from the anchor's own octave: anchor 62 and tone 4 give
// 40, 52, 64, 76 and 88. Pitches already listed are refused, so overlapping anchors add no
// duplicates.
void place_chord_tones(std::vector<double>& list, double anchor, const std::vector<double>& pitch_classes) {
    const double base = std::floor(anchor / 12.0);
    for (double q : pitch_classes) {
        const double pc = pitch_class(q);
        for (int o = -2; o <= 2; ++o) push_unique_value(list, (base + o) * 12.0 + pc);
    }
}

namespace {

// Holds what can be priced from one voice's pitch alone, so the table can compute it once per
// candidate instead of once per triple.
GospelVoiceTerms gospel_voice_terms(const GospelRules& rules, int voice, double p, double ref, double melody,
                                    const GospelChord& chord, double time) {
    static constexpr double kMove[] = {1.15, 1.15, 0.9};
    static constexpr double kInterval[] = {18, 18, 11};
    const std::size_t i = static_cast<std::size_t>(voice);
    const std::vector<double>& t = chord.pitch_classes;
    const double directed = voice == 0 ? p - melody : melody - p;
    GospelVoiceTerms terms;
    terms.pitch = p;
    terms.pc = pitch_class(p);
    terms.on_chord = has(t, terms.pc);
    terms.move = kMove[i] * std::fabs(p - ref);
    terms.interval = kInterval[i] * gospel_interval_target_distance(voice, directed);
    terms.outside_allowed = rules.has_allowed && !rules.in_allowed(p);
    terms.wrong_side = voice == 0 ? p <= melody : p >= melody;
    terms.under_floor = p < rules.register_floor(voice, melody);
    // Only `hi <= 58` reads the lower voices' top, so two values cover every voicing.
    constexpr double kLowTop = 58.0;
    // Infinity stands for any top of the lower voices above 58, since the helpers compare that
    // value with 58 and nothing else.
    constexpr double kHighTop = std::numeric_limits<double>::infinity();
    if (voice == 0) {
        // The top voice's price does not depend on the lower voices, so both bands hold the same
        // number.
        terms.own = {top_voice_cost(p, melody, chord), top_voice_cost(p, melody, chord)};
    } else if (voice == 1) {
        terms.own = {middle_voice_cost(p, melody, t, kLowTop), middle_voice_cost(p, melody, t, kHighTop)};
    } else {
        const double weight = gospel_strong_beat(time) ? 36.0 : 18.0;
        terms.own = {bottom_voice_cost(p, melody, chord, kLowTop, weight),
                     bottom_voice_cost(p, melody, chord, kHighTop, weight)};
    }
    return terms;
}

double summed_voicing_cost(const std::array<const GospelVoiceTerms*, 3>& v, double melody, const GospelChord& chord,
                           double pairs, double lower_pair) {
    static constexpr double kOffChord[] = {180, 190, 150};
    const double hi = std::max(v[1]->pitch, v[2]->pitch);
    // Must match the order in which own is filled: index 0 for the low band, 1 for the high one.
    const std::size_t band = hi <= 58.0 ? 0 : 1;

    double cost = chord_coverage_cost(v, melody, chord.pitch_classes, hi);
    for (std::size_t i = 0; i < 3; ++i) {
        const GospelVoiceTerms& p = *v[i];
        cost += p.move;
        cost += p.interval;
        if (p.outside_allowed) cost += 1200.0;
        if (!p.on_chord) cost += kOffChord[i];
        if (p.wrong_side) cost += 2000.0;
        if (p.under_floor) cost += 1100.0;
    }
    cost += v[0]->own[band];
    cost += v[1]->own[band];
    cost += v[2]->own[band];
    cost += pairs;
    cost += lower_pair;
    return cost;
}

}  // namespace

// Prices a single voicing without a table. The pair costs are added in the same order as in
// GospelCostTable::cost, which keeps the two floating-point sums alike.
double gospel_voicing_cost(const GospelRules& rules, const GospelVoicing& v, const GospelVoicing& ref, double melody,
                           const GospelChord& chord, double time) {
    std::array<GospelVoiceTerms, 3> terms;
    for (int i = 0; i < 3; ++i) {
        const std::size_t u = static_cast<std::size_t>(i);
        terms[u] = gospel_voice_terms(rules, i, v[u], ref[u], melody, chord, time);
    }
    const double pairs = pair_cost(v[0], v[1]) + pair_cost(v[0], v[2]) + pair_cost(v[1], v[2]);
    return summed_voicing_cost({&terms[0], &terms[1], &terms[2]}, melody, chord, pairs,
                               lower_pair_cost(v[1], v[2], melody, top_low_clash(v[0], v[2]), top_mid_clash(v[0], v[1])));
}

// Precomputes the one-voice and two-voice prices for all candidates, leaving chord coverage and
// the final sum to each cost call. Pair tables are flat, with the second voice's index running
// fastest: top a and middle b sit at a * n1 + b.
GospelCostTable::GospelCostTable(const GospelRules& rules, const std::array<std::vector<double>, 3>& lists,
                                 const GospelVoicing& ref, double melody, const GospelChord& chord, double time)
    : lists_(lists), melody_(melody), chord_(chord) {
    for (std::size_t i = 0; i < 3; ++i) {
        terms_[i].reserve(lists[i].size());
        for (double p : lists[i])
            terms_[i].push_back(gospel_voice_terms(rules, static_cast<int>(i), p, ref[i], melody, chord, time));
    }
    const std::size_t n0 = lists[0].size(), n1 = lists[1].size(), n2 = lists[2].size();
    top_mid_.resize(n0 * n1);
    top_low_.resize(n0 * n2);
    top_low_clash_.resize(n0 * n2);
    top_mid_clash_.resize(n0 * n1);
    mid_low_.resize(n1 * n2);
    // Four prices per lower pair, one for each combination of the two clash flags, because those
    // flags are all that the lower-pair price takes from the top voice.
    lower_pair_.resize(4 * n1 * n2);
    for (std::size_t a = 0; a < n0; ++a) {
        for (std::size_t b = 0; b < n1; ++b) {
            top_mid_[a * n1 + b] = pair_cost(lists[0][a], lists[1][b]);
            top_mid_clash_[a * n1 + b] = top_mid_clash(lists[0][a], lists[1][b]);
        }
        for (std::size_t c = 0; c < n2; ++c) {
            top_low_[a * n2 + c] = pair_cost(lists[0][a], lists[2][c]);
            top_low_clash_[a * n2 + c] = top_low_clash(lists[0][a], lists[2][c]);
        }
    }
    // Every search keeps the bottom voice under the middle one, so only those pairs are asked for.
    for (std::size_t b = 0; b < n1; ++b)
        for (std::size_t c = 0; c < n2; ++c) {
            if (!(lists[2][c] < lists[1][b])) continue;
            const std::size_t j = b * n2 + c;
            mid_low_[j] = pair_cost(lists[1][b], lists[2][c]);
            // Bit 2 is the clash with the bottom voice and bit 1 the clash with the middle; cost
            // packs its flags the same way.
            for (std::size_t f = 0; f < 4; ++f)
                lower_pair_[4 * j + f] = lower_pair_cost(lists[1][b], lists[2][c], melody, (f & 2) != 0, (f & 1) != 0);
        }
}

// Takes positions in the three candidate lists, not pitches. The check refuses pairs whose table
// entries the constructor skipped, so that an unpriced pair is not read as a cheap one.
double GospelCostTable::cost(std::size_t a, std::size_t b, std::size_t c) const {
    check_invariant(lists_[2][c] < lists_[1][b], "the bottom voice under the middle one");
    const std::size_t n1 = lists_[1].size(), n2 = lists_[2].size();
    const double pairs = top_mid_[a * n1 + b] + top_low_[a * n2 + c] + mid_low_[b * n2 + c];
    const std::size_t flags = (top_low_clash_[a * n2 + c] ? 2 : 0) + (top_mid_clash_[a * n1 + b] ? 1 : 0);
    const double lower = lower_pair_[4 * (b * n2 + c) + flags];
    return summed_voicing_cost({&terms_[0][a], &terms_[1][b], &terms_[2][c]}, melody_, chord_, pairs, lower);
}

// Collects the current pitch, its neighbours and chord tones around typical distances from the
// melody, then filters, ranks and cuts the list.
std::vector<double> gospel_voice_candidates(const GospelRules& rules, int voice, double current, double melody,
                                            const std::vector<double>& pitch_classes, std::optional<double> root) {
    const double m = melody;
    std::vector<double> list{current};
    for (double o : kGospelNeighbourOffsets) push_unique_value(list, current + o);
    std::vector<double> anchors;
    if (voice == 0) anchors = {current, m + 3, m + 4, m + 5, m + 7, m + 9};
    else if (voice == 1) anchors = {current, m - 4, m - 5, m - 7, m - 9, m - 12, m - 15};
    else anchors = {current, m - 8, m - 10, m - 12, m - 15, m - 19, m - 24};
    for (double a : anchors) place_chord_tones(list, a, pitch_classes);
    // If the root is among the chord's pitch classes these are all repeats and are refused; the
    // step matters for a root that the chord list lacks.
    if (voice == 2 && root) {
        for (double a : {current, m - 10, m - 12, m - 15, m - 19, m - 24}) place_chord_tones(list, a, {*root});
    }

    const std::optional<std::vector<double>> allowed =
        rules.has_allowed ? std::optional<std::vector<double>>(rules.allowed) : std::nullopt;
    filter_chord_tones_by_side(list, rules.register_floor(voice, m), rules.register_ceiling(voice != 0), m,
                               voice != 0, rules.has_allowed, allowed);
    // The current pitch went through the filter too, so this fallback may return a pitch that
    // failed it; the result is never empty.
    if (list.empty()) return {current};

    static constexpr double kOffChord[] = {16, 34, 42};
    static constexpr double kInterval[] = {18, 18, 12};
    static constexpr double kCloseLimit[] = {3, 4, 8};
    static constexpr double kClose[] = {150, 180, 90};
    // A rough rank that looks at this voice alone. For a middle voice at 64 under melody 72 with
    // chord {0, 4, 7}, staying costs 18 because a drop of 8 is 1 from a target, while 67 costs 3
    // for the move, so 67 ranks first.
    const auto cost = [&](double c) {
        const double g = voice == 0 ? c - m : m - c;
        double k = std::fabs(c - current);
        if (!has(pitch_classes, pitch_class(c))) k += kOffChord[voice];
        k += kInterval[voice] * gospel_interval_target_distance(voice, g);
        if (g < kCloseLimit[voice]) k += kClose[voice];
        if (voice == 2 && root && pitch_class(c) != *root) k += 10.0;
        return k;
    };
    stable_order_by_cost(list, cost);
    // The cut must follow the ordering, or it would drop pitches by the order they were added
    // rather than by price.
    if (list.size() > kMaxCandidates) list.resize(kMaxCandidates);
    return list;
}

double gospel_repair_cost(const GospelRules& rules, const GospelVoicing& v, const GospelVoicing& ref, double melody,
                          const GospelChord& chord, double time, bool below) {
    return gospel_repair_cost(gospel_voicing_cost(rules, v, ref, melody, chord, time), v, melody, chord, time, below);
}

// Takes a finished voicing price, so a caller that already has one need not compute it again.
double gospel_repair_cost(double voicing_cost, const GospelVoicing& v, double melody, const GospelChord& chord,
                          double time, bool below) {
    const std::vector<double>& t = chord.pitch_classes;
    const double top = v[0];
    const double d = std::fabs(top - melody);
    const double q = gospel_remainder(top - melody);
    const double missing = gospel_missing_chord_tones(t, v[0], v[1], v[2]);
    double off = 0.0;
    for (double p : v)
        if (!has(t, pitch_class(p))) off += 1.0;

    double cost = voicing_cost;
    if (d <= 2.0) cost += 3200.0;
    if (top > melody) {
        if (d <= 8.0 && in(q, {1, 6, 11})) cost += 1800.0;
        if (d <= 6.0 && in(q, {1, 2, 10, 11})) cost += 1200.0;
    }
    // Missing tones are charged on strong beats alone, whereas a voice off the chord is charged at
    // any time.
    if (gospel_strong_beat(time) && missing > 0.0) cost += 1800.0 * missing;
    if (off > 0.0) cost += 2200.0 * off;
    // With below set, a top voice at or under the melody is tolerated but held to stricter clash
    // charges. Melody 72 with a chord tone at 65 on top adds 60 here, against 6000 when below is
    // not set.
    if (below && top <= melody) {
        cost += 60.0;
        if (!has(t, pitch_class(top))) cost += 2600.0;
        if (d <= 8.0 && in(q, {1, 6, 11})) cost += 2200.0;
        if (d <= 6.0 && in(q, {1, 2, 10, 11})) cost += 1600.0;
    }
    if (!below && top <= melody) cost += 6000.0;
    return cost;
}

// The pitch the voice already has is refused, so what remains is a real change. Both ends of the
// range are allowed, but the pitch must lie strictly under the middle voice and the melody. The
// semitone test works across octaves: 59 under melody 72 is 13 away, class 1, and is dropped.
bool keep_bottom_voice_candidate(const GospelRules& rules, const BottomVoiceBounds& b, double c) {
    if (c == b.low) return false;
    if (!(b.floor <= c && c <= b.ceiling)) return false;
    if (!(c < b.mid && c < b.melody)) return false;
    if (rules.has_allowed && !rules.in_allowed(c)) return false;
    return !in(gospel_remainder(b.melody - c), {1, 11});
}

void filter_bottom_voice_candidates(std::vector<double>& candidates, const GospelRules& rules,
                                    const BottomVoiceBounds& b) {
    std::erase_if(candidates, [&](double c) { return !keep_bottom_voice_candidate(rules, b, c); });
}

// NaN stands for the slot's initial voicing; other values are an index into its voicings. The
// result refers into the slot, so it must not outlive it.
const GospelVoicing& gospel_slot_voicing(const GospelSearchSlot& slot, double value) {
    if (std::isnan(value)) return slot.initial;
    const std::size_t j = saturating_index(value);
    check_invariant(j < slot.voicings.size(), "a search value names one of the slot's voicings");
    return slot.voicings[j].voicing;
}

double gospel_transition_cost(const std::vector<GospelSearchSlot>& slots, double x, double y, std::size_t i,
                              std::size_t k) {
    check_invariant(i < slots.size() && k < slots.size(), "transition slots exist");
    const GospelVoicing& a = gospel_slot_voicing(slots[i], x);
    const GospelVoicing& b = gospel_slot_voicing(slots[k], y);
    const double ma = slots[i].melody;
    const double mb = slots[k].melody;
    const double dm = std::fabs(mb - ma);
    const double d_top = std::fabs(b[0] - a[0]);
    const double d_mid = std::fabs(b[1] - a[1]);
    const double d_low = std::fabs(b[2] - a[2]);

    double cost = leap_price(d_top, dm) + leap_price(d_mid, dm) + leap_price(d_low, dm);
    // These counts come on top of the leap prices, and an exact octave enters both: one such leap
    // adds 140 here and 260 below.
    const int wide = (d_top >= 12.0) + (d_mid >= 12.0) + (d_low >= 12.0);
    if (wide == 1) cost += 140.0;
    else if (wide == 2) cost += 420.0;
    else if (wide == 3) cost += 720.0;
    const int octaves = (d_top == 12.0) + (d_mid == 12.0) + (d_low == 12.0);
    if (octaves == 1) cost += 260.0;
    else if (octaves >= 2) cost += 760.0;
    if (octave_with_large(d_top, d_mid)) cost += 260.0;
    if (octave_with_large(d_top, d_low)) cost += 220.0;
    if (octave_with_large(d_mid, d_low)) cost += 240.0;

    // Measures how much each voice's distance to the melody changes, so moving along with it is
    // free. If the melody goes 72 to 76 and the top 79 to 83, the distance stays 7 and the shift
    // is 0; a shift of 8 in the top costs 102.
    const double s_top = std::fabs((b[0] - mb) - (a[0] - ma));
    const double s_mid = std::fabs((mb - b[1]) - (ma - a[1]));
    const double s_low = std::fabs((mb - b[2]) - (ma - a[2]));
    if (s_top >= 8.0) cost += 90.0 + 12.0 * (s_top - 7.0);
    if (s_mid >= 8.0) cost += 78.0 + 11.0 * (s_mid - 7.0);
    if (s_low >= 8.0) cost += 68.0 + 10.0 * (s_low - 7.0);
    if (s_top >= 8.0 && s_mid >= 8.0) cost += 110.0;
    if (s_mid >= 8.0 && s_low >= 8.0) cost += 90.0;

    // Compares the gaps between neighbouring voices before and after; the upper pair may change
    // more than the lower before it is charged.
    if (std::fabs((b[0] - b[1]) - (a[0] - a[1])) >= 10.0) cost += 90.0;
    if (std::fabs((b[1] - b[2]) - (a[1] - a[2])) >= 8.0) cost += 78.0;

    // Small steps earn credit, so the total can fall below zero: three held voices under a still
    // melody give -18 - 12 = -30.
    for (double d : {d_top, d_mid, d_low})
        if (d <= 2.0) cost -= 6.0;
    if (d_top <= 3.0 && d_mid <= 3.0 && d_low <= 3.0) cost -= 12.0;
    return cost;
}

// The index is built from events_, and C++ initialises members in the order they are declared, so
// events_ must be declared before index_.
GospelChordReader::GospelChordReader(const std::vector<SlotRecord>& records, double tonic)
    : events_(chord_events_of(records)),
      index_(events_),
      tonic_(tonic) {}

// Root and third may be absent from the reading; the cost functions test for that and leave out
// the terms that need them.
GospelChord GospelChordReader::at(double time) const {
    ChordReading reading = chord_symbol_quality(index_, time, 0, tonic_);
    return {reading.root, reading.third, std::move(reading.pitch_classes)};
}

double gospel_melody_pitch(const std::vector<Note>& melody, std::size_t k, double time) {
    const Note* note = melody_note_for(melody, k, time);
    // The pointer is checked before it is read, so a melody without a note fails here instead of
    // at the dereference.
    check_invariant(note != nullptr, "the melody has a note");
    return note->pitch;
}

}  // namespace cantor::engine
