/*
 * Prices and lists pitches for two voices that sit under a melody. The constructor reads the
 * context once into profile, scale classes, ceilings and floors. For each slot, slot_chord_tones
 * finds the chord, below_voice_candidates turns it into a short ranked list for one voice, and
 * below_pair_cost prices one choice from each list, closing with the shared stack score. The pair
 * cost writes to scratch vectors although it is const, so two threads must not price through one
 * BelowCleanup at the same time.
 */
#include "engine/adapters/basic_triads/two_voice_below_services.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/adapters/basic_triads/three_voice_stack_score.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/theory/chord_label_tests.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_2v_below_cleanup.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/chord_at_time.hpp"

namespace cantor::engine::two_voice_below {

namespace {

const std::string kNormal = "normal";

bool is_chord_tone(double x, const SlotChordTones& chord) { return contains_value(chord.tones, pitch_class(x)); }

// Root first; fifth the third listed class with three or more, the second with two.
SlotChordTones tones_of_pitches(const std::vector<double>& pitches) {
    SlotChordTones out;
    out.tones = distinct_pitch_classes(pitches);
    if (out.tones.empty()) return out;
    out.root = out.tones[0];
    // Listed order decides, not pitch height: classes {0, 4, 7, 10} give fifth 7, {0, 7} also
    // gives 7, and a single class leaves the fifth empty.
    if (out.tones.size() >= 3) out.fifth = out.tones[2];
    else if (out.tones.size() == 2) out.fifth = out.tones[1];
    return out;
}

// Steps tried around the current pitch. Zero is left out because the pitch itself already starts
// the list; 6 and 11 are left out in both directions.
constexpr double kOffsets[] = {-12, -10, -9, -8, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12};

}  // namespace

BelowSpreadProfile default_below_voicing_profile() {
    // The lookup is dereferenced unchecked, so BasicTriads must keep a profile under
    // normal/normal.
    return *two_voice_below_spread_profile(StyleId::BasicTriads, "normal", "normal");
}

std::size_t count_values_in_list(std::span<const double> values, std::span<const double> list) {
    std::size_t n = 0;
    // Repeats count each time: {0, 0, 4} against {0} gives 2.
    for (double v : values) n += contains_value(list, v) ? 1 : 0;
    return n;
}

std::size_t count_values_not_in_list(std::span<const double> values, std::span<const double> list) {
    return values.size() - count_values_in_list(values, list);
}

// Dropping the sign makes -13 and 13 both give 1, but 1 and 11 stay different, so callers list
// both.
double rem12(double d) { return std::fmod(std::fabs(d), 12.0); }

bool rem_in(double d, std::initializer_list<double> set) {
    const double r = rem12(d);
    for (double v : set) {
        // The match is exact, so a fractional distance such as 1.5 matches no whole-number set.
        if (r == v) return true;
    }
    return false;
}

// p must already be a class from 0 to 11, as it is not reduced here. With r = 57 and p = 4 the
// floor is 4, giving 28, 40, 52, 64 and 76.
void append_octave_placements(std::vector<double>& list, double r, double p) {
    const double f = std::floor(r / 12.0);
    for (double j = -2.0; j <= 2.0; j += 1.0) push_unique_value(list, (f + j) * 12.0 + p);
}

// Keeps references to the context and its melody, so both must outlive this object, and the
// context must carry a melody.
BelowCleanup::BelowCleanup(const AdapterContext& ctx) : context(ctx), melody(*ctx.melody) {
    const std::string& spread = ctx.spacing ? *ctx.spacing : kNormal;
    const std::string& closeness = ctx.closeness ? *ctx.closeness : kNormal;
    profile = two_voice_below_spread_profile(StyleId::BasicTriads, spread, closeness)
                  .value_or(default_below_voicing_profile());
    // An absent or empty scale leaves allowed unset, which means no restriction; an empty set
    // would instead admit chord tones only.
    if (ctx.scale && !ctx.scale->empty()) allowed = distinct_pitch_classes(*ctx.scale);
    tonic = ctx.tonic.value_or(0.0);
    const double ceiling_below =
        ctx.bounds ? ceiling_for_side(*ctx.bounds, Side::Below) : std::numeric_limits<double>::infinity();
    ceiling[kUpper] = ceiling_below;
    ceiling[kLower] = ceiling_below;
    // These two floors apply only to melodies above 55; lower ones use the fixed bands in floor().
    high_melody_floor[kUpper] = ctx.params_as<BasicTriads2vBelowParams>().upper_floor;
    high_melody_floor[kLower] = ctx.lower.value_or(ctx.bounds ? ctx.bounds->bass_floor : 40.0);
}

// The floors sink with the melody to leave room under it. Melody 48 gives 36 for the upper voice
// and 33 for the lower; band edges are inclusive.
double BelowCleanup::floor(std::size_t voice, double m) const {
    const bool upper = voice == kUpper;
    if (m <= 42.0) return upper ? 33.0 : 29.0;
    if (m <= 46.0) return upper ? 35.0 : 31.0;
    if (m <= 50.0) return upper ? 36.0 : 33.0;
    if (m <= 55.0) return upper ? 38.0 : 35.0;
    return high_melody_floor[upper ? kUpper : kLower];
}

bool BelowCleanup::allowed_class(double x) const { return !allowed || contains_value(*allowed, pitch_class(x)); }

bool BelowCleanup::admissible(double x, const SlotChordTones& chord) const {
    return allowed_class(x) || is_chord_tone(x, chord);
}

SlotChordTones BelowCleanup::slot_chord_tones(std::size_t k, double t) const {
    const auto* per_slot = context.pitch_classes_by_position;
    if (per_slot && k < per_slot->size() && (*per_slot)[k] && !(*per_slot)[k]->empty()) {
        SlotChordTones out;
        out.tones = distinct_pitch_classes(*(*per_slot)[k]);
        if (!out.tones.empty()) {
            if (context.roots && k < context.roots->size()) {
                const double root = pitch_class((*context.roots)[k]);
                // The fifth is computed from root and quality and need not be among the listed
                // tones. Root 7 marked diminished gives 7 + 6 = 13, so class 1.
                double interval = 7.0;
                if (context.qualities && k < context.qualities->size() && (*context.qualities)[k]) {
                    if (*(*context.qualities)[k] == "augmented") interval = 8.0;
                    else if (*(*context.qualities)[k] == "diminished") interval = 6.0;
                }
                out.root = root;
                out.fifth = pitch_class(root + interval);
                return out;
            }
            return tones_of_pitches(*(*per_slot)[k]);
        }
    }
    SlotChordTones chosen;
    if (!context.tones) return chosen;
    const SlotToneRecord* slot = slot_at(
        *context.tones, t, ChordAtTime::LatestStarted, [](const SlotToneRecord& s) { return s.position; },
        numeral_or_tones<SlotToneRecord>);
    if (!slot) return chosen;
    // A label that reads as a numeral wins over the slot's own pitch classes, and is resolved
    // against the tonic.
    if (const auto triad = numeral_triad_pitch_classes(slot->label, tonic)) {
        chosen.tones.assign(triad->begin(), triad->end());
        chosen.root = (*triad)[0];
        chosen.fifth = (*triad)[2];
        return chosen;
    }
    return tones_of_pitches(slot->pitch_classes);
}

double BelowCleanup::melody_pitch_at(std::size_t k, double t) const { return melody_note_for(melody, k, t)->pitch; }

std::vector<double> BelowCleanup::below_voice_candidates(std::size_t voice, double c, double m,
                                                         const SlotChordTones& chord) const {
    const bool upper = voice == kUpper;
    const std::vector<double>& intervals = upper ? profile.upper_gaps : profile.lowest_gaps;
    std::vector<double> list{c};
    for (double o : kOffsets) push_unique_value(list, c + o);
    for (double i : intervals) {
        // Each gap is also tried an octave further down: melody 60 with gap 4 gives 56 and 44.
        push_unique_value(list, m - i);
        push_unique_value(list, m - i - 12.0);
    }
    for (double i : intervals) {
        for (double p : chord.tones) append_octave_placements(list, m - i, p);
    }
    for (double p : chord.tones) append_octave_placements(list, c, p);
    // The lower voice gets extra root and fifth placements, since the pair cost charges it 36 for
    // any other class and the fifth may be missing from chord.tones.
    if (!upper) {
        for (const auto& tone : {chord.root, chord.fifth}) {
            if (!tone) continue;
            for (double r : {m - 7.0, m - 9.0, m - 12.0, c}) append_octave_placements(list, r, *tone);
        }
    }

    const double low = floor(voice, m), high = ceiling[voice];
    keep_candidates_where(list, [&](double x) { return low <= x && x <= high && x < m && admissible(x, chord); });
    // The current pitch passes through the same filter, so this fallback can return one that
    // breaks the limits. Callers still get a non-empty list, and the pair cost charges for the
    // breach.
    if (list.empty()) return {c};

    const BelowCandidateEnvironment env{m, &chord.tones, upper ? 0 : 1, chord.root, chord.fifth,
                                        &profile.upper_gaps, &profile.lowest_gaps, c};
    stable_order_by_cost(list, [&](double x) { return below_candidate_cost(env, x); });
    // Under a high melody the reach limit narrows the list only if something remains.
    if (m >= 65.0) {
        const double limit = upper ? profile.high_melody_upper_reach : profile.lowest_reach;
        std::vector<double> near = keep_within_below(list, m, limit);
        if (!near.empty()) list = std::move(near);
    }
    // Cutting is right only after the ranking, or cheap pitches gathered late would be lost.
    if (list.size() > 16) list.resize(16);
    return list;
}

// Adds up chord coverage, each voice against the melody, the clash rules, the spacing and the
// stack score. Charges above 1000 act almost as bans, small ones as preferences. Some later terms
// subtract, so a partial sum is no lower bound for stopping early.
double BelowCleanup::below_pair_cost(double u, double l, double ru, double rl, double m,
                                     const SlotChordTones& chord) const {
    const double g = m - u, e = m - l, d = u - l;
    const std::vector<double>& tones = chord.tones;
    const bool triad = tones.size() >= 3;
    // NaN compares unequal to every class, so a chord without a third cannot match one by
    // accident.
    const double h = triad ? tones[1] : std::numeric_limits<double>::quiet_NaN();
    const double pu = pitch_class(u), pl = pitch_class(l), pm = pitch_class(m);
    const bool melody_root = chord.root && pm == *chord.root;
    const bool clash = triad && !contains_value(tones, pm) && is_harsh_pitch_class_pair(m, h, tones, true, h);
    const double fit_u = interval_fit(g, profile.upper_gaps);
    const double fit_l = interval_fit(e, profile.lowest_gaps);
    const double fit_s = interval_fit(d, profile.third_gaps);

    double cost = 0.0;
    std::vector<double>& covered = covered_;
    covered.clear();
    push_unique_value(covered, pu);
    push_unique_value(covered, pl);
    if (contains_value(tones, pm)) push_unique_value(covered, pm);
    // The melody helps cover the chord when it is a chord tone. For {0, 4, 7} under melody 67, the
    // pair 64 and 55 covers 4 and 7, so the missing 0 costs 40.
    cost += 40.0 * static_cast<double>(count_values_not_in_list(tones, covered));
    if (triad && !contains_value(covered, h) && !clash) cost += 1500.0;

    cost += 1.25 * std::fabs(u - ru) + 26.0 * fit_u;
    if (u >= m) cost += 2400.0;
    if (u < floor(kUpper, m)) cost += 1400.0;
    if (allowed && !contains_value(*allowed, pu) && !contains_value(tones, pu)) cost += 1400.0;
    if (!contains_value(tones, pu)) cost += 280.0;
    if (g < 3.0) cost += 1800.0;
    if (g > profile.upper_reach) cost += std::min(18.0 * (g - profile.upper_reach), 240.0);
    if (m >= 65.0 && g > profile.high_melody_upper_reach) cost += 42.0 * (g - profile.high_melody_upper_reach) + 180.0;
    if (std::fabs(g) <= 12.0 && rem_in(g, {1, 6, 11})) cost += 1400.0;
    if (std::fabs(g) <= 6.0 && rem_in(g, {1, 2, 10, 11})) cost += 240.0;

    cost += 1.25 * std::fabs(l - rl) + 12.0 * fit_l;
    if (l >= m) cost += 2400.0;
    if (l < floor(kLower, m)) cost += 1400.0;
    if (allowed && !contains_value(*allowed, pl) && !contains_value(tones, pl)) cost += 1400.0;
    if (!contains_value(tones, pl)) cost += 420.0;
    if (e < 7.0) cost += 1000.0;
    // Harsh remainders fade with distance: 11 below costs 1500, 18 costs 720 and 23 costs 220.
    if (rem_in(e, {1, 6, 11})) cost += e <= 12.0 ? 1500.0 : e <= 19.0 ? 720.0 : 220.0;
    if (e <= 9.0 && rem_in(e, {1, 2, 10, 11})) cost += 180.0;
    if (chord.root && chord.fifth && pl != *chord.root && pl != *chord.fifth) cost += 36.0;
    if (e > profile.lowest_reach) {
        cost += 28.0 * (e - profile.lowest_reach);
        if (m >= 65.0) cost += 24.0 * (e - profile.lowest_reach) + 120.0;
    }

    if (melody_root && triad && chord.fifth && pu == h && pl == *chord.fifth && e >= 15.0) cost += 780.0;
    if (clash) {
        // In a clash the third is the tone to avoid. For root 0, third 4 and fifth 7, holding 4
        // costs 720, while holding 0 and 7 earns 110 back.
        const bool t = pu == h || pl == h;
        const bool root_held = chord.root && (pu == *chord.root || pl == *chord.root);
        if (!chord.root || !chord.fifth || !root_held) {
            if (t) cost += 720.0;
        } else if (pu == *chord.fifth) {
            cost += t ? 1800.0 : -110.0;
        } else if (t && pl == *chord.fifth) {
            cost += 1800.0;
        } else if (t) {
            cost += 720.0;
        } else if (pl == *chord.fifth) {
            cost -= 110.0;
        }
    }

    cost += 2.0 * fit_u + fit_l + 10.0 * fit_s;
    if (u <= l) cost += 2600.0;
    if (d == 0.0) cost += 1200.0;
    if (d <= 8.0 && rem_in(d, {1, 6, 11})) cost += 1200.0;
    // The minimum keeps this register test on the truly lower pitch even if the pair is crossed.
    // Over 48, a voice at 52 costs 900 and one at 53 earns 60.
    const double b = std::min(u, l);
    if (b <= 55.0 && d <= 4.0) cost += 900.0;
    if (b <= 55.0 && d == 5.0) cost -= 60.0;
    if (7.0 <= d && d <= 12.0) cost -= 30.0;

    // Voice order must match in both vectors, upper first, so that each pitch is compared with its
    // own reference. An empty chord yields no stack score and adds zero.
    stack_[0] = u;
    stack_[1] = l;
    previous_[0] = ru;
    previous_[1] = rl;
    const StackScoreInput stack{chord.root, chord.fifth, &stack_, &tones, &previous_, m, false};
    cost += score_three_voice_stack(stack).value_or(0.0);
    return cost;
}

}  // namespace cantor::engine::two_voice_below
