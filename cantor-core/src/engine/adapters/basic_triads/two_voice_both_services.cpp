/*
 * Prices and lists pitches for a pair of voices placed around a melody, one above and one below.
 * BothCleanup reads limits and chord events once; position then gathers the pair, melody and chord
 * at a slot, the two collectors propose pitches, and two_voice_pair_cost prices a pair there.
 * sequence_transition_cost adds the price of moving between slots, and pair_faults condenses a
 * pair into ranked counts. Const methods still write a cached ceiling and scratch vectors, so one
 * object must not be used by two threads at once.
 */
#include "engine/adapters/basic_triads/two_voice_both_services.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/basic_triads/basic_triads_slot_services.hpp"
#include "engine/adapters/basic_triads/both_side_candidate_costs.hpp"
#include "engine/adapters/basic_triads/final_machine_clear_rescue_steps.hpp"
#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/adapters/basic_triads/three_voice_stack_score.hpp"
#include "engine/adapters/full_chords/voice_register_by_side.hpp"
#include "engine/adapters/gospel/shared_candidate_pitch_filters.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/adapters/basic_triads/output_adapter_basic_triads_2v_both_cleanup.hpp"

namespace cantor::engine::two_voice_both {

namespace {

constexpr double kUpperSteps[] = {-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12};
constexpr double kLowerSteps[] = {-12, -10, -9, -8, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12};
constexpr double kUpperMelody[] = {3, 4, 5, 7, 9};
constexpr double kLowerMelody[] = {-5, -7, -8, -9, -12};
// These offsets all lie below the melody, for the case where the upper voice dips under it;
// kUpperMelody keeps that voice above.
constexpr double kDipMelody[] = {-3, -4, -5, -7, -9, -12};

double rem(double d) { return std::fmod(std::fabs(d), 12.0); }
bool rem_in(double d, std::initializer_list<double> set) {
    const double r = rem(d);
    return std::find(set.begin(), set.end(), r) != set.end();
}

std::vector<ChordEvent> events_of(const AdapterContext& context) {
    std::vector<ChordEvent> events;
    if (!context.records) return events;
    for (const SlotRecord& r : *context.records) {
        ChordEvent e;
        // A record without a finite position keeps the event's default start instead of being
        // dropped, so events stay one to one with records.
        if (r.position && std::isfinite(*r.position)) e.start = *r.position;
        e.label = r.label;
        e.tones = r.pitch_classes;
        events.push_back(std::move(e));
    }
    return events;
}

// Prices one voice's move d beside the melody's move dm. With d = 12 and dm = 4: 540, 320 for the
// exact octave, 170 for a nearly still melody and 18 for passing dm + 7, in all 1048. Moves under
// 7 are free.
double leap_cost(double d, double dm) {
    double c = 0.0;
    if (d >= 12.0) {
        c = 540.0 + 150.0 * (d - 12.0);
        if (d == 12.0) c += 320.0;
        if (dm <= 5.0) c += 170.0;
    } else if (d >= 9.0) {
        c = 140.0 + 56.0 * (d - 8.0);
    } else if (d >= 7.0) {
        c = 18.0 * (d - 6.0);
    }
    if (d > dm + 7.0) c += 18.0 * (d - (dm + 7.0));
    return c;
}

}  // namespace

bool harsh_to_melody(double p, double m) {
    const double d = std::fabs(p - m);
    // Only close rubs count: 6 semitones away is harsh, while 13 is not, although its remainder is
    // 1.
    return d <= 8.0 && rem_in(d, {1, 6, 11});
}

PairFaults pair_faults(double u, double l, double m, double cost) {
    const auto soft = [](double a, double b) {
        const double d = std::fabs(a - b);
        return d <= 8.0 && rem_in(d, {2, 10}) ? 1.0 : 0.0;
    };
    const double du = std::fabs(u - l), k = rem(du);
    const double harsh_u = harsh_to_melody(u, m) ? 1.0 : 0.0, harsh_l = harsh_to_melody(l, m) ? 1.0 : 0.0;
    // Between the voices, remainders 1 and 11 are harsh at any distance, but a tritone only within
    // 8. For u = 64, l = 53 and m = 60 both melody distances pass, yet the 11 between the voices
    // gives one fault.
    const double harsh_v = (k == 1.0 || k == 11.0 || (k == 6.0 && du <= 8.0)) ? 1.0 : 0.0;
    const double soft_v = soft(u, l);
    const double not_above = u <= m ? 1.0 : 0.0;
    // The field order must match PairFaults. A harsh lower voice shows only in the first total,
    // and an upper voice at or under the melody adds 220 to the cost as well as its own flag.
    return {harsh_u + harsh_l + harsh_v, harsh_u, harsh_v, soft(u, m) + soft(l, m) + soft_v, soft_v, not_above,
            cost + 220.0 * not_above};
}

bool pair_faults_better(const PairFaults& a, const PairFaults& b) { return final_rescue::cost_is_better(a, b); }

void append_octave_placements(std::vector<double>& list, double x, double c) {
    // c may be a full pitch, as it is reduced here: x = 57 and c = 64 give 28, 40, 52, 64 and 76.
    const double f = std::floor(x / 12.0), p = pitch_class(c);
    for (double k = -2.0; k <= 2.0; k += 1.0) push_unique_value(list, 12.0 * (f + k) + p);
}

BothCleanup::BothCleanup(const AdapterContext& context, std::size_t upper, std::size_t lower)
    : upper_index(upper),
      lower_index(lower),
      context_(context),
      melody_(*context.melody),
      events_(events_of(context)),
      index_(events_) {
    // Without a scale, allowed stays unset and every class passes allowed_pitch.
    if (context.scale && !context.scale->empty()) allowed = distinct_pitch_classes(*context.scale);
    const double inf = std::numeric_limits<double>::infinity();
    upper_side_ceiling = context.bounds ? ceiling_for_side(*context.bounds, Side::Above) : inf;
    lower_side_ceiling = context.bounds ? ceiling_for_side(*context.bounds, Side::Below) : inf;
    upper_floor = context.params_as<BasicTriads2vBothParams>().upper_floor;
    high_lower_floor_ = context.lower.value_or(context.bounds ? context.bounds->bass_floor : 40.0);
    reference_ = context.tonic.value_or(0.0);
}

Position BothCleanup::position(const std::vector<Voice>& voices, std::size_t i) const {
    Position p;
    // Both voices are read at the same index, so each needs a note i. The upper note's start
    // serves as the slot time for the melody and the chord.
    const Note& upper = voices[upper_index].notes[i];
    p.u = upper.pitch;
    p.l = voices[lower_index].notes[i].pitch;
    p.t = upper.start;
    p.m = melody_note_for(melody_, i, p.t)->pitch;
    p.chord = chord_symbol_quality(index_, p.t, 0, reference_);
    return p;
}

// Bands fall with the melody: 50 gives 34, while anything above 55 uses the floor read from the
// context.
double BothCleanup::lower_floor(double m) const {
    if (m <= 45.0) return 31.0;
    if (m <= 48.0) return 33.0;
    if (m <= 52.0) return 34.0;
    if (m <= 55.0) return 35.0;
    return high_lower_floor_;
}

double BothCleanup::upper_ceiling(double m) const {
    // Remembers the answer for the last melody pitch, which suits pricing many pairs at one slot.
    // The key is the melody alone, so changing upper_side_ceiling or upper_index later would leave
    // an old value in place.
    if (m == ceiling_melody_) return ceiling_;
    RegisterContext q;
    q.side = context_.side_kind;
    q.voice_count = 2.0;
    q.voice_index = static_cast<double>(upper_index);
    q.upper_voice_count = 1.0;
    q.melody_pitch = m;
    q.default_ceiling = upper_side_ceiling;
    ceiling_ = upper_voice_ceiling_for_high_melody(q);
    ceiling_melody_ = m;
    return ceiling_;
}

// A chord tone outside the scale is refused here; there is no exception for the chord.
bool BothCleanup::allowed_pitch(double p) const { return !allowed || contains_value(*allowed, pitch_class(p)); }

// Sums each voice's own cost, the clash rules, the spacing and the shared stack score. cu and cl
// are the reference pitches that motion is measured from. Credits are subtracted up to the end, so
// the total can fall below zero and a partial sum cannot be used to stop early.
double BothCleanup::two_voice_pair_cost(double u, double l, double cu, double cl, double m,
                                        const ChordReading& chord) const {
    // The lower targets are positive because the distance there is m - l. They are static so that
    // pricing a pair does not rebuild them.
    static const std::vector<double> kUpperTargets{3, 4, 5, 7, 9}, kLowerTargets{5, 7, 8, 9, 12};
    const std::vector<double>& h = chord.pitch_classes;
    const auto& r = chord.root;
    const auto& f = chord.fifth;
    const double pu = pitch_class(u), pl = pitch_class(l);
    double c = 0.0;

    {  // upper voice
        const double d = u - m, k = rem(d);
        c += 1.25 * std::fabs(u - cu) + 26.0 * interval_fit(d, kUpperTargets);
        if (u <= m) c += 2400.0;
        if (u < upper_floor) c += 1400.0;
        if (allowed && !contains_value(*allowed, pu)) c += 1400.0;
        if (!contains_value(h, pu)) c += 240.0;
        if (d < 3.0) c += 1800.0;
        // The charge for a wide gap is capped: 20 above the melody costs 112, while 30 would reach
        // 252 and stays at 220.
        if (d > 12.0) c += std::min((d - 12.0) * 14.0, 220.0);
        if (std::fabs(d) <= 12.0 && (k == 1.0 || k == 6.0 || k == 11.0)) c += 1500.0;
        if (std::fabs(d) <= 7.0 && (k == 1.0 || k == 2.0 || k == 10.0 || k == 11.0)) c += 260.0;
    }
    {  // lower voice
        const double d = m - l, k = rem(d);
        c += 1.25 * std::fabs(l - cl) + 14.0 * interval_fit(d, kLowerTargets);
        if (l >= m) c += 2400.0;
        if (l < lower_floor(m)) c += 1400.0;
        if (allowed && !contains_value(*allowed, pl)) c += 1400.0;
        if (!contains_value(h, pl)) c += 240.0;
        if (d < 5.0) c += 1200.0;
        // Closeness charges stack up. Melody 50 over 48 pays 1200, 4200, 1200 and 220 in this
        // block, 6820 in all, and 900 more further down.
        if (d <= 2.0) c += 4200.0;
        if (m <= 54.0 && d <= 3.0) c += 1200.0;
        if (k == 1.0 || k == 6.0 || k == 11.0) c += d <= 12.0 ? 900.0 : d <= 19.0 ? 420.0 : 120.0;
        if (m <= 54.0 && d <= 4.0 && (k == 1.0 || k == 2.0 || k == 10.0 || k == 11.0)) c += 220.0;
        // Root and fifth earn credits in the lower voice, larger under a low melody, where any
        // other class pays 26.
        if (r && pl == *r) c += m <= 55.0 ? -46.0 : -24.0;
        else if (f && pl == *f) c += m <= 55.0 ? -22.0 : -12.0;
        else if (m <= 55.0) c += 26.0;
    }
    const bool triad = h.size() >= 3;
    const bool clash = triad && !contains_value(h, pitch_class(m)) && is_harsh_pitch_class_pair(m, h[1], h, true, h[1]);
    // The melody clashes with the third here, so holding the third is charged. With root 0, third
    // 4 and fifth 7, a pair holding 4 costs 720 and one holding 0 and 7, either way round, earns
    // 110.
    if (clash) {
        const bool has_third = pu == h[1] || pl == h[1];
        const bool has_rf = r && f && (pu == *r || pl == *r) && (pu == *f || pl == *f);
        if (has_third && has_rf) c += 1800.0;
        else if (has_third) c += 720.0;
        else if (has_rf) c -= 110.0;
    }
    const double over = std::max(u - upper_ceiling(m), 0.0);
    if (m <= l || u <= m || u <= l) c += 2600.0;
    // The ceiling is a charge rather than a ban, because a fallback candidate may exceed it: 2
    // over costs 240 + 260 = 500.
    if (over > 0.0) c += over * 120.0 + 260.0;
    const double s = u - l, ks = rem(s);
    if (ks == 1.0 || ks == 11.0) c += s <= 8.0 ? 520.0 : 920.0;
    if (ks == 6.0 && s <= 8.0) c += 420.0;
    if (s <= 6.0 && (ks == 1.0 || ks == 2.0 || ks == 10.0 || ks == 11.0)) c += 180.0;
    if (m <= 54.0 && m - l <= 3.0) c += 900.0;
    if (3.0 <= u - m && u - m <= 9.0) c -= 22.0;
    if (5.0 <= m - l && m - l <= 12.0) c -= 18.0;
    // Upper before lower in both vectors, so that each voice is compared with its own reference
    // pitch.
    stack_[0] = u;
    stack_[1] = l;
    previous_[0] = cu;
    previous_[1] = cl;
    const StackScoreInput stack{r, f, &stack_, &h, &previous_, m, false};
    c += score_three_voice_stack(stack).value_or(0.0);
    return c;
}

std::vector<double> BothCleanup::collect_voice_candidates(std::size_t voice, double p, double m,
                                                          const ChordReading& chord) const {
    // Any index other than upper_index is treated as the lower voice.
    const bool upper = voice == upper_index;
    const double floor = upper ? upper_floor : lower_floor(m);
    const double ceiling = upper ? upper_ceiling(m) : lower_side_ceiling;
    std::vector<double> list{p};
    if (upper) {
        for (double s : kUpperSteps) push_unique_value(list, p + s);
        for (double s : kUpperMelody) push_unique_value(list, m + s);
    } else {
        for (double s : kLowerSteps) push_unique_value(list, p + s);
        for (double s : kLowerMelody) push_unique_value(list, m + s);
    }
    std::vector<double> references;
    if (upper) {
        for (double s : kUpperMelody) references.push_back(m + s);
    } else {
        for (double s : kLowerMelody) references.push_back(m + s);
    }
    // Chord classes are placed around the current pitch too, so chord tones near it are offered
    // even when it lies far from the melody targets.
    references.push_back(p);
    for (double x : references) {
        for (double c : chord.pitch_classes) append_octave_placements(list, x, c);
    }
    if (!upper) {
        for (const auto& tone : {chord.root, chord.fifth}) {
            if (!tone) continue;
            for (double x : {m - 5.0, m - 7.0, m - 9.0, m - 12.0, p}) append_octave_placements(list, x, *tone);
        }
    }
    keep_candidates_where(list, [&](double x) {
        // The side test is strict: with melody 60, pitch 60 fits neither voice.
        return floor <= x && x <= ceiling && (upper ? x > m : x < m) && allowed_pitch(x);
    });
    // Never returns an empty list, but this fallback may lie outside the limits, which the pair
    // cost then charges.
    if (list.empty()) return {p};
    const BothSidePitchCost cost{upper, m, upper, p, &chord.pitch_classes, chord.root, chord.fifth};
    stable_order_by_cost(list, [&](double x) { return both_side_pitch_cost(x, cost); });
    // The cut must follow the ranking, as the list is gathered by source and not by merit.
    if (list.size() > 14) list.resize(14);
    return list;
}

// Has no fallback to p, unlike collect_voice_candidates, so callers must be ready for an empty
// list. The limit above is the plain side ceiling, not the one that varies with the melody.
std::vector<double> BothCleanup::collect_upper_dip_candidates(double p, double m, const ChordReading& chord) const {
    std::vector<double> list{p};
    for (double s : kUpperSteps) push_unique_value(list, p + s);
    for (double s : kDipMelody) push_unique_value(list, m + s);
    for (double x : {p, m - 3.0, m - 4.0, m - 5.0, m - 7.0, m - 9.0, m - 12.0}) {
        for (double c : chord.pitch_classes) append_octave_placements(list, x, c);
    }
    for (const auto& tone : {chord.root, chord.fifth}) {
        if (!tone) continue;
        for (double x : {m - 5.0, m - 7.0, m - 9.0, p}) append_octave_placements(list, x, *tone);
    }
    filter_below_optional_chord(list, upper_floor, upper_side_ceiling, m, allowed);
    if (list.size() >= 2) {
        // The dip key: non-chord 60, motion, the fit to 3..9 under the melody and the rubs within 8.
        const TwoVoiceBothOrder order{m, chord.pitch_classes, p, true};
        two_voice_both_candidate_order(list, order);
        if (list.size() > 14) list.resize(14);
    }
    return list;
}

// x is the upper voice, y the lower and m the melody, at two successive points. Leaps are priced
// per voice, then together, then by how far the gaps to the melody and between the voices change.
// Small moves earn credits, so two still voices under a still melody give -20.
double sequence_transition_cost(double x1, double y1, double m1, double x2, double y2, double m2) {
    const double du = std::fabs(x2 - x1), dl = std::fabs(y2 - y1), dm = std::fabs(m2 - m1);
    double c = leap_cost(du, dm) + leap_cost(dl, dm);
    if (du >= 12.0 && dl >= 12.0) c += 430.0;
    else if (du >= 12.0 || dl >= 12.0) c += 110.0;
    if ((du == 12.0 && dl >= 8.0) || (dl == 12.0 && du >= 8.0)) c += 190.0;
    // Measures the change of gap, not the motion: 64 to 67 over a melody going 60 to 63 gives
    // zero. A change of 8 costs 97 for the upper voice and 75 for the lower, and 120 more when
    // both reach it.
    const double cu = std::fabs((x2 - m2) - (x1 - m1)), cl = std::fabs((m2 - y2) - (m1 - y1));
    if (cu >= 8.0) c += 85.0 + 12.0 * (cu - 7.0);
    if (cl >= 8.0) c += 65.0 + 10.0 * (cl - 7.0);
    if (cu >= 8.0 && cl >= 8.0) c += 120.0;
    const double cs = std::fabs((x2 - y2) - (x1 - y1));
    if (cs >= 10.0) c += 80.0 + 10.0 * (cs - 9.0);
    if (du <= 2.0) c -= 6.0;
    if (dl <= 2.0) c -= 6.0;
    if (du <= 3.0 && dl <= 3.0) c -= 8.0;
    return c;
}

}  // namespace cantor::engine::two_voice_both
