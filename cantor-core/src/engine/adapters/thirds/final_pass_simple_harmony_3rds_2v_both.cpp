/*
 * Re-chooses the pitches of two voices around a melody so that the first sits a third above it and
 * the second a third below. Pairs are held as (upper, lower). The free functions at the top price
 * pairs, moves and single pitches and build the candidate lists, and BothPass uses them in nine
 * ordered stages that overwrite note pitches in place, so a stage works on what the earlier ones
 * left. The second stage records one plan per slot that has a chord, and the two leap stages after
 * it walk those plans. The later stages go back to the notes themselves, slot by slot, looking at
 * both neighbours.
 */
#include "engine/adapters/thirds/final_pass_simple_harmony_3rds_2v_both.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/adapters/thirds/final_pass_simple_harmony_3rds_2v_above.hpp"
#include "engine/adapters/thirds/thirds_candidate_pitches.hpp"
#include "engine/adapters/thirds/thirds_leap_windows.hpp"
#include "engine/adapters/thirds/thirds_slot_chords.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/theory/dp_rows.hpp"
#include "engine/theory/voice_move_pitches.hpp"
#include "engine/adapters/interval_families/interval_family_tables.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

// Marks a pair as forbidden. It also serves as the starting best cost in searches that must accept
// the first finite candidate.
constexpr double kInf = std::numeric_limits<double>::infinity();
// A challenger has to be cheaper by more than this to replace the best so far, so of two
// practically equal candidates the one met first stays.
constexpr double kTie = 0.000001;

// Compares exactly, so callers reduce the distance with fmod first when tenths should count: 15
// becomes 3 and passes. fmod keeps the sign, so a voice on the wrong side of the melody, at -3
// say, fails without a separate test.
bool is_third_class(double r) { return r == 3.0 || r == 4.0; }

}  // namespace

// ---- Costs ---------------------------------------------------------------------------------------

ThirdsCostSettings thirds_cost_settings(std::optional<std::vector<double>> scale) {
    // max_leap is not set here and keeps the default of its struct, though the repair costs and
    // the placement requests depend on it. An absent scale stays absent, which switches off the
    // scale surcharges that test settings.scale.
    ThirdsCostSettings s;
    s.leap.default_rate = 0.5;
    s.leap.special_adjustment = 240.0;
    s.leap.tiers = {LeapCostTier{12.0, 11.0, 920.0, 72.0, 0.5}, LeapCostTier{10.0, 9.0, 140.0, 18.0, 0.5}};
    s.motion.motion_span = 11.0;
    s.motion.similar_motion_bonus = 56.0;
    s.motion.contrary_motion_penalty = 220.0;
    s.motion.oblique_motion_penalty = 140.0;
    s.motion.wide_similar_motion_penalty = 108.0;
    s.scale = std::move(scale);
    return s;
}

double thirds_leap_cost(double d, const ThirdsCostSettings& settings) { return tiered_leap_cost(d, settings.leap, 1.0); }

// Prices one pair for one slot as a sum of distances and surcharges, lower being better. Melody 60
// with pair (64, 57), equal to its reference, over a C major chord has distances 4 and 3 and a
// span of 7, so it pays only 22 for the lower note outside the chord, given both notes are in
// scale and under the ceilings. Without `previous` the result covers the slot alone. With it, the
// moves into the pair are added, and `motion` adds the direction of those moves against the
// melody.
double thirds_both_pair_cost(const PitchPair& pair, const DyadCostInputs& slot, const ThirdsCostSettings& settings,
                             const std::optional<PitchPair>& previous, const PairMotionData* motion) {
    const double u = pair.first, l = pair.second, m = slot.melody;
    // The lower voice has to be strictly under both the melody and the upper voice. The upper
    // voice may touch or go under the melody only where below_allowed is set. Callers count on
    // infinity here, because it loses any comparison with a finite pair.
    if (l >= u || l >= m || (u <= m && !slot.below_allowed) || u > slot.hard_ceiling) return kInf;
    const bool above = u > m;
    const double du = std::fabs(u - m), dl = m - l, s = u - l;
    const double ru = std::fmod(du, 12.0), rl = std::fmod(dl, 12.0), rs = std::fmod(s, 12.0);

    // The pull towards the reference pair is a little stronger for the upper voice, so with all
    // else equal the lower voice is the one that moves.
    double cost = 0.85 * std::fabs(u - slot.reference.first) + 0.75 * std::fabs(l - slot.reference.second);
    bool smooth = false;
    if (previous) {
        cost += thirds_leap_cost(std::fabs(u - previous->first), settings);
        cost += thirds_leap_cost(std::fabs(l - previous->second), settings);
        if (motion) {
            // Only the emptiness of the two motion lists is read here. An empty list means no
            // placement was found for that voice, and then its motion is not charged at all.
            double mu = 0.0, ml = 0.0;
            if (!motion->upper.empty()) {
                mu = voice_motion_cost(previous->first, u, motion->previous_melody, m, settings.motion);
                cost += 0.55 * mu;
            }
            if (!motion->lower.empty()) {
                ml = voice_motion_cost(previous->second, l, motion->previous_melody, m, settings.motion);
                cost += 0.95 * ml;
            }
            const bool upper_third = above && is_third_class(ru);
            const bool lower_third = is_third_class(rl);
            // A pair is smooth when both voices are thirds and each voice that has a motion list
            // moves at no motion cost and within max_leap. It matters in one place below: a harsh
            // interval of at most 8 between the voices then costs 140 instead of 1600, so two
            // minor thirds spanning 6 stay usable in a moving line.
            smooth = upper_third && lower_third &&
                     (motion->upper.empty() || (mu <= 0.0 && std::fabs(u - previous->first) <= settings.max_leap)) &&
                     (motion->lower.empty() || (ml <= 0.0 && std::fabs(l - previous->second) <= settings.max_leap));
        }
    }

    if (above) {
        // Measured on the real distance, not reduced by octaves, so a tenth is a third by class
        // but still dear. At 15 above the melody it pays 22 * 11 = 242 here and 640 + 56 * 11 =
        // 1256 further down, 1498 in all.
        cost += 22.0 * std::min(std::fabs(du - 3.0), std::fabs(du - 4.0));
    } else {
        // With the upper voice at or under the melody, the nearest of these wider distances is the
        // target. The lower voice must be deeper still, so at 8 or more under the melody it also
        // meets the surcharge for dl above 4.
        double best = kInf;
        for (double t : {8.0, 9.0, 12.0, 15.0, 16.0, 19.0, 24.0}) best = std::min(best, std::fabs(du - t));
        cost += 16.0 * best;
    }
    cost += 12.0 * std::min(std::fabs(dl - 3.0), std::fabs(dl - 4.0));
    // Spans of 7 and 8 come from 3 + 4 and 4 + 4. Two minor thirds span 6, which costs 8 here and
    // also falls under the harsh interval surcharge for the two voices.
    cost += 8.0 * std::min(std::fabs(s - 7.0), std::fabs(s - 8.0));

    if (!above) cost += 36.0;
    if (above && du < 3.0) cost += 1250.0;
    if (dl < 3.0) cost += 900.0;
    if (above && du > 4.0) cost += 640.0 + 56.0 * (du - 4.0);
    if (dl > 4.0) cost += 520.0 + 42.0 * (dl - 4.0);
    if (above && !is_third_class(ru)) cost += 1800.0;
    if (!is_third_class(rl)) cost += 1800.0;

    // The surcharges overlap on purpose of the ranges: a distance of 1 above the melody meets both
    // lines, 2100 + 520, besides those for being closer than 3 and no third. The limits of 8 and 6
    // keep compound intervals out, so a distance of 13 is not charged here although it reduces to
    // 1.
    if (du <= 8.0 && (ru == 1.0 || ru == 6.0 || ru == 11.0)) cost += above ? 2100.0 : 1500.0;
    if (du <= 6.0 && (ru == 1.0 || ru == 2.0 || ru == 10.0 || ru == 11.0)) cost += above ? 520.0 : 340.0;
    if (dl <= 8.0 && (rl == 1.0 || rl == 6.0 || rl == 11.0)) cost += 640.0;
    if (dl <= 6.0 && (rl == 1.0 || rl == 2.0 || rl == 10.0 || rl == 11.0)) cost += 180.0;
    if (s <= 8.0 && (rs == 1.0 || rs == 6.0 || rs == 11.0)) cost += smooth ? 140.0 : 1600.0;
    if (s <= 6.0 && (rs == 1.0 || rs == 2.0 || rs == 10.0 || rs == 11.0)) cost += 380.0;
    // Close voices cost more in the low register. The test looks at the upper note, so (60, 56) is
    // charged and (61, 57) is not.
    if (s <= 4.0 && u <= 60.0) cost += 980.0;

    // Charged once, whether one note or both are outside the scale.
    if (settings.scale && (!in_scale_set(u, settings.scale) || !in_scale_set(l, settings.scale))) cost += 1800.0;
    const bool upper_chord = is_chord_tone(u, slot.chord);
    if (!upper_chord) cost += above ? 44.0 : 24.0;
    if (!is_chord_tone(l, slot.chord)) cost += 22.0;
    // Going over the soft ceiling is priced, not forbidden: 2 over costs 72 + 26 * 2 = 124, and
    // 120 more when the note is not a chord tone.
    if (u > slot.soft_ceiling) {
        cost += 72.0 + 26.0 * (u - slot.soft_ceiling);
        if (!upper_chord) cost += 120.0;
    }

    const double pl = pitch_class(l);
    // The root is tested first and returns, so a lower note gets one bonus at most. The bonus can
    // push the total below zero: melody 64 with (67, 60) over C major at start 0 costs 0 - 24 =
    // -24 when nothing else applies. Compare costs with each other and don't read a sign into
    // them. The beat test is exact, so a start slightly off 0 or 2 gets the smaller bonus of 12.
    if (slot.root && pl == *slot.root) {
        const double beat = std::fmod(slot.start, 4.0);
        return cost - ((beat == 0.0 || beat == 2.0) ? 24.0 : 12.0);
    }
    if (slot.fifth && pl == *slot.fifth) return cost - 8.0;
    return cost;
}

// Leaves out the previous pair and the motion data. The sequence searches add the price of each
// move themselves, and would count it twice if it were already in here.
double dyad_candidate_cost(const PitchPair& pair, const DyadCostInputs& slot, const ThirdsCostSettings& settings) {
    return thirds_both_pair_cost(pair, slot, settings);
}

bool dyad_cost_less(const PitchPair& a, const PitchPair& b, const DyadCostInputs& slot,
                    const ThirdsCostSettings& settings) {
    return thirds_both_pair_order([&](const PitchPair& p) { return dyad_candidate_cost(p, slot, settings); }, a, b);
}

bool sequence_pair_cost_less(const PitchPair& a, const PitchPair& b, const DyadCostInputs& slot,
                             const ThirdsCostSettings& settings) {
    return dyad_cost_less(a, b, slot, settings);
}

// Adds to the two voice leaps a surcharge for moves of an octave or more, larger when both voices
// make one, and another for an exact octave. An upper move of 12 with a lower move of 2 pays 96 +
// 120 = 216 on top of the leap costs. Distances are absolute, so swapping the two pairs gives the
// same price.
double thirds_both_transition_cost(const PitchPair& from, const PitchPair& to, const ThirdsCostSettings& settings) {
    const double du = std::fabs(to.first - from.first), dl = std::fabs(to.second - from.second);
    double cost = thirds_leap_cost(du, settings) + thirds_leap_cost(dl, settings);
    if (du >= 12.0 && dl >= 12.0) {
        cost += 220.0;
    } else if (du >= 12.0 || dl >= 12.0) {
        cost += 96.0;
    }
    if (du == 12.0) cost += 120.0;
    if (dl == 12.0) cost += 100.0;
    return cost;
}

// The transition cost for the leap windows, where leaps of 12 or more should lose to nearly
// anything else. An upper move of 14 adds 4200 + 320 * 2 = 4840. The slope keeps a smaller leap
// ahead of a larger one when no pair avoids leaping.
double thirds_both_strict_transition_cost(const PitchPair& from, const PitchPair& to,
                                          const ThirdsCostSettings& settings) {
    const double du = std::fabs(to.first - from.first), dl = std::fabs(to.second - from.second);
    double cost = thirds_both_transition_cost(from, to, settings);
    if (du >= 12.0) cost += 4200.0 + 320.0 * (du - 12.0);
    if (dl >= 12.0) cost += 3200.0 + 240.0 * (dl - 12.0);
    return cost;
}

bool dyad_motion_then_cost_less(const PitchPair& a, const PitchPair& b, const PitchPair& previous,
                                const DyadCostInputs& slot, const ThirdsCostSettings& settings) {
    return thirds_both_pair_motion_order([&](const PitchPair& p) { return dyad_candidate_cost(p, slot, settings); },
                                         settings.leap, previous, a, b);
}

// Within the tie margin this says false in both directions, so neither pair is ordered before the
// other. The slot cost plays no part here, unlike in dyad_motion_then_cost_less.
bool dyad_guarded_motion_less(const PitchPair& a, const PitchPair& b, const PitchPair& previous,
                              const ThirdsCostSettings& settings) {
    const double diff = thirds_both_strict_transition_cost(previous, a, settings) -
                        thirds_both_strict_transition_cost(previous, b, settings);
    return std::fabs(diff) > kTie && diff < 0.0;
}

// Prices one new pitch x for the lower voice while the upper voice stays put. The same formula is
// applied to the present pitch, which can therefore come out as infinity, and then any finite
// candidate beats it.
double thirds_both_lower_repair_cost(double x, double melody, double upper, double previous_lower,
                                     double previous_melody, double current_lower, const std::vector<double>& chord,
                                     std::optional<double> next_lower, std::optional<double> next_melody,
                                     const ThirdsCostSettings& settings) {
    const double d = upper - x;
    // Thirds are tested by class, so a tenth under the melody is allowed. The gap to the upper
    // voice must exceed 4: with melody 60 and upper 64, x = 57 leaves 7 and passes.
    if (x >= melody || x >= upper || !is_third_class(std::fmod(melody - x, 12.0)) || d <= 4.0) return kInf;
    double cost = 0.28 * std::fabs(x - current_lower) +
                  1.25 * voice_motion_cost(previous_lower, x, previous_melody, melody, settings.motion) +
                  0.32 * thirds_leap_cost(std::fabs(x - previous_lower), settings);
    if (!is_chord_tone(x, chord)) cost += 16.0;
    const double r = std::fmod(d, 12.0);
    if (d <= 8.0 && (r == 1.0 || r == 6.0 || r == 11.0)) cost += 120.0;
    if (d <= 6.0 && (r == 1.0 || r == 2.0 || r == 10.0 || r == 11.0)) cost += 260.0;
    // The move onwards counts only when both the next pitch and the next melody are known. It
    // weighs less than the move in, 0.62 against 1.25 for motion, so the step just taken decides
    // first.
    if (next_lower && next_melody) {
        cost += 0.28 * thirds_leap_cost(std::fabs(*next_lower - x), settings) +
                0.62 * voice_motion_cost(x, *next_lower, melody, *next_melody, settings.motion);
    }
    return cost;
}

// Ranks pairs for the close thirds repair. It does not test the distance from the melody: the
// caller offers only thirds pairs, and adds its own penalties when it prices the present pair.
double thirds_both_repair_pair_cost(const PitchPair& pair, const PitchPair& current, const std::vector<double>& chord,
                                    const std::optional<PitchPair>& previous, const std::optional<PitchPair>& next,
                                    const ThirdsCostSettings& settings) {
    const double u = pair.first, l = pair.second, s = u - l, rs = std::fmod(s, 12.0);
    double cost = 0.24 * std::fabs(l - current.second) + 0.3 * std::fabs(u - current.first);
    if (!is_chord_tone(u, chord)) cost += 12.0;
    if (!is_chord_tone(l, chord)) cost += 10.0;
    // The lower voice pays more for leaving the scale, 34 against 10 for the upper.
    if (settings.scale) {
        if (!in_scale_set(u, settings.scale)) cost += 10.0;
        if (!in_scale_set(l, settings.scale)) cost += 34.0;
    }
    if (s <= 8.0 && (rs == 1.0 || rs == 6.0 || rs == 11.0)) cost += 420.0;
    if (s <= 6.0 && (rs == 1.0 || rs == 2.0 || rs == 10.0 || rs == 11.0)) cost += 180.0;
    if (s <= 4.0 && std::max(u, l) <= 60.0) cost += 140.0;
    // A move over max_leap to either neighbour forbids the pair outright. That can also strike the
    // pair now in place, which makes its cost infinite and leaves the way open for any finite
    // pair.
    if (previous) {
        const double mu = std::fabs(u - previous->first), ml = std::fabs(l - previous->second);
        if (mu > settings.max_leap || ml > settings.max_leap) return kInf;
        cost += 0.22 * thirds_leap_cost(mu, settings) + 0.18 * thirds_leap_cost(ml, settings);
    }
    if (next) {
        const double mu = std::fabs(next->first - u), ml = std::fabs(next->second - l);
        if (mu > settings.max_leap || ml > settings.max_leap) return kInf;
        cost += 0.18 * thirds_leap_cost(mu, settings) + 0.16 * thirds_leap_cost(ml, settings);
    }
    return cost;
}

// ---- Candidate lists -----------------------------------------------------------------------------

void filter_thirds_both_candidates(std::vector<double>& pitches, const ThirdsVoiceInputs& voice,
                                   const std::optional<std::vector<double>>& scale) {
    // The lower voice is kept under the melody, and so is the upper voice when below_allowed is
    // set. Otherwise the upper voice has to be above. Both tests are strict, so the melody's own
    // pitch drops out on either side.
    const bool under = !voice.upper || voice.below_allowed;
    std::erase_if(pitches, [&](double x) {
        if (!(voice.floor <= x && x <= voice.ceiling)) return true;
        if (under ? !(x < voice.melody) : !(x > voice.melody)) return true;
        return !in_scale_set(x, scale);
    });
}

// Repackages the inputs for the shared single-pitch cost. leap_curve is a pointer into `settings`,
// so the capture must not outlive this call. A null chord pointer leaves the capture's chord as
// constructed.
double thirds_both_candidate_cost(double x, const ThirdsVoiceInputs& voice, const ThirdsCostSettings& settings) {
    ThirdsBothSingleCapture c;
    c.melody = voice.melody;
    c.mode = voice.upper ? 1 : 0;
    c.wide = voice.upper && voice.below_allowed;
    c.current = voice.current;
    if (voice.chord) c.chord = *voice.chord;
    c.neighbour = voice.previous;
    c.leap_curve = &settings.leap;
    return thirds_both_single_candidate_cost(c, x);
}

namespace {

// Runs repair(i) over slots 0..count - 1 (it says whether it wrote), and once more over them all
// when the first sweep wrote.
template <typename Repair>
void sweep_twice(std::size_t count, Repair repair) {
    // The second sweep lets an early slot respond to what changed after it. The count is fixed at
    // two, so the work ends even if two neighbouring slots keep reacting to each other.
    for (int sweep = 0; sweep < 2; ++sweep) {
        bool wrote = false;
        for (std::size_t i = 0; i < count; ++i) {
            if (repair(i)) wrote = true;
        }
        if (!wrote) return;
    }
}

double lower_floor_for(double m, double low_floor) {
    // Up to 62 the melody picks a fixed floor and the configured one is ignored: melody 62 gives
    // 34, melody 63 gives low_floor. For a melody of 33 neither 30 nor 29 reaches the floor of 31,
    // so no close third is available there.
    if (m <= 48.0) return 31.0;
    if (m <= 55.0) return 33.0;
    if (m <= 62.0) return 34.0;
    return low_floor;
}

}  // namespace

// Builds the pitches one voice could take: moves from its present and previous pitch, intervals
// from the melody, and chord tones nearby. They are filtered, priced, sorted and cut to the 28
// cheapest. The list is never empty, because a single clamped pitch stands in when nothing passes
// the filter.
std::vector<double> thirds_both_voice_candidates(const ThirdsCandidateSettings& bounds,
                                                 const ThirdsCostSettings& settings, bool upper, double own,
                                                 double other, double melody, const std::vector<double>& chord,
                                                 std::optional<double> root, std::optional<double> fifth,
                                                 bool at_ceiling, std::optional<double> previous, double ceiling,
                                                 bool thirds_only) {
    const double m = melody;
    const bool wide = upper && at_ceiling;
    // The two voices get their range differently. The upper may use the higher of the slot's
    // ceiling and the general one. The lower gets its own ceiling, raised for high melodies: with
    // a ceiling of 84 and melody 90 it may reach 87. The filter still keeps it under the melody.
    const double low = upper ? bounds.upper_floor : lower_floor_for(m, bounds.low_floor);
    const double high =
        upper ? std::max(ceiling, bounds.upper_ceiling) : std::max(bounds.lower_ceiling, std::min(m - 3.0, 108.0));
    // At the ceiling there is no room over the melody, so the upper voice gets these wider
    // distances and they are taken downwards.
    const std::vector<double> melody_intervals =
        wide ? std::vector<double>{8, 9, 12, 15, 16, 19, 24} : std::vector<double>{3, 4};

    DistinctValues pool;
    for_each_moved_pitch(own, previous, [&pool](double v) { pool.add(v); });
    for (double t : melody_intervals) pool.add(upper && !wide ? m + t : m - t);
    add_chord_tones_near(pool, own, other, m, previous, chord, root, fifth);
    std::vector<double> raw = pool.take();

    ThirdsVoiceInputs voice{upper, wide, m, low, high, own, previous, &chord};
    filter_thirds_both_candidates(raw, voice, settings.scale);
    if (raw.empty()) {
        const double t = wide ? m - 8.0 : (upper ? m + 4.0 : m - 4.0);
        return {std::max(low, std::min(t, high))};
    }
    // Each pitch is priced once and carried with its cost, so sorting compares plain numbers
    // instead of running the cost function again.
    std::vector<std::pair<double, double>> keyed;
    keyed.reserve(raw.size());
    for (double p : raw) keyed.emplace_back(thirds_both_candidate_cost(p, voice, settings), p);
    stable_merge_by(keyed, [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<double> out;
    for (std::size_t i = 0; i < keyed.size() && i < 28; ++i) out.push_back(keyed[i].second);
    // Thirds are picked after the cut to 28, so one ranked lower than that is lost. When no third
    // is left the full list is returned, which means a caller that asks for thirds only can still
    // receive other intervals.
    if (thirds_only) {
        std::vector<double> thirds = thirds_side_filter(out, upper, m);
        if (!thirds.empty()) return thirds;
    }
    return out;
}

// Keeps the order of the input, cheapest first if it came that way. Compound thirds pass: over
// melody 60 both 63 and 75 are kept for the upper voice.
std::vector<double> thirds_side_filter(const std::vector<double>& pitches, bool upper, double melody) {
    std::vector<double> out;
    for (double p : pitches) {
        if (upper ? (p > melody && is_third_class(std::fmod(p - melody, 12.0)))
                  : (p < melody && is_third_class(std::fmod(melody - p, 12.0)))) {
            out.push_back(p);
        }
    }
    return out;
}

// Asks the shared interval tables what suits this melody pitch, chord and scale, and keeps only
// plain thirds. The fallback of 3 and 4 means the list is never empty, and violation() relies on
// that when it reads the first element.
std::vector<double> thirds_both_interval_list(const std::optional<std::vector<double>>& scale, double melody,
                                              const std::vector<double>& chord, bool above) {
    IntervalFamilyVoice voice{StyleId::SimpleHarmony3rds, Side::Both, 2.0, above ? Side::Above : Side::Below, true, 0.0};
    const std::optional<std::vector<double>> answer =
        interval_family_identity_intervals(voice, melody, scale, std::optional<std::vector<double>>(chord));
    if (answer) {
        std::vector<double> thirds = keep_third_intervals(*answer);
        if (!thirds.empty()) return thirds;
    }
    return {3.0, 4.0};
}

// Exact and without octave reduction, so a tenth of 15 is dropped here although thirds_side_filter
// would keep it.
std::vector<double> keep_third_intervals(const std::vector<double>& intervals) {
    std::vector<double> out;
    for (double v : intervals) {
        if (v == 3.0 || v == 4.0) out.push_back(v);
    }
    return out;
}

// Removes pairs in which a voice would move more than max_leap to its own neighbour. A move of
// exactly max_leap stays, and a missing neighbour sets no limit.
void retain_pairs_within_leap(std::vector<PitchPair>& pairs, double max_leap, std::optional<double> previous_upper,
                              std::optional<double> previous_lower, std::optional<double> next_upper,
                              std::optional<double> next_lower) {
    const auto too_far = [&](std::optional<double> neighbour, double pitch) {
        return neighbour && std::fabs(pitch - *neighbour) > max_leap;
    };
    std::erase_if(pairs, [&](const PitchPair& p) {
        return too_far(previous_upper, p.first) || too_far(previous_lower, p.second) || too_far(next_upper, p.first) ||
               too_far(next_lower, p.second);
    });
}

// Covers slots start to end with both ends included, and gives an empty list when start is past
// end. The slot's time comes from the first voice. The invariant is checked before the lookup
// because the next line indexes that voice and dereferences the melody note.
std::vector<double> melody_pitches_for_slots(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                             std::size_t start, std::size_t end) {
    std::vector<double> out;
    for (std::size_t i = start; i <= end && start <= end; ++i) {
        check_invariant(!voices.empty() && i < voices[0].notes.size() && !melody.empty(), "index out of bounds");
        out.push_back(melody_note_for(melody, i, voices[0].notes[i].start)->pitch);
    }
    return out;
}

// ---- The pass ------------------------------------------------------------------------------------

namespace {

// One chord slot as the sequence stages see it.
struct ThirdsSlotPlan {
    std::optional<double> root;
    std::optional<double> fifth;
    std::vector<double> chord;
    // Holds the planned pair as well, added by shortlist(), so the list is not empty and the
    // search may leave the slot as it was.
    std::vector<PitchPair> candidates;
    // Index into the two note lists. It differs from the plan's own index once a slot without a
    // chord has been skipped, so writes go through this field.
    std::size_t note = 0;
    double melody = 0.0;
    double time = 0.0;
    // The general upper ceiling, kept beside slot_ceiling, which may have been raised for this
    // slot. The leap stages compare neighbours with this one to see whether they lie in the raised
    // register.
    double raw_ceiling = 0.0;
    double slot_ceiling = 0.0;
    // The pair as it stood at planning time. Later stages read the notes again, since the sequence
    // search may have rewritten them since.
    PitchPair current;
    bool at_ceiling = false;
};

// Holds references into the caller's voices and context, so neither may be resized or destroyed
// while the pass runs. Slot i means note i of both voices, and timing is read from the upper one.
// Only pitches are written.
class BothPass {
public:
    BothPass(std::vector<Voice>& voices, const AdapterContext& context, const std::vector<Note>& melody)
        : up_(voices[0].notes), lo_(voices[1].notes), melody_(melody), context_(context),
          chords_(context) {
        if (context.scale) scale_pitches_ = *context.scale;
        settings_ = thirds_cost_settings(thirds_scale_set(context.scale));
        const AdapterBounds* b = context.bounds;
        const auto& params = context.params_as<SimpleHarmony3rds2vBothParams>();
        bounds_.upper_floor = params.upper_floor;
        // An explicit lower limit in the context wins over the bounds, and 28 is used when neither
        // is given.
        bounds_.low_floor = context.lower.value_or(b ? b->bass_floor : 28.0);
        bounds_.upper_ceiling = b ? b->above_ceiling : 84.0;
        bounds_.lower_ceiling = b ? b->below_ceiling : 84.0;
        // The raised ceiling used near the top of the range: an octave over the configured
        // register.
        lifted_ = params.upper_register + 12.0;
        // Works over the length both voices share. Extra notes in the longer voice are not
        // touched.
        n_ = std::min(up_.size(), lo_.size());
    }

    // The order matters. The first stage settles each slot from left to right, the second looks at
    // the whole line and fills plans_, and the two leap stages need those plans. The octave lifts
    // then bring a deep lower voice back up, and the repairs come last because they judge the
    // pitches the other stages have settled on. The scale repair has nothing to test against
    // without a scale.
    void run() {
        choose_moving_thirds_pairs();
        plan_slots_and_choose_sequence();
        cap_octave_leaps();
        reduce_leaps_slot_by_slot();
        lift_lower_voice_by_octave();
        raise_deep_lower_runs();
        repair_slots_off_close_thirds();
        repair_off_thirds_by_fewest_leaps();
        if (settings_.scale) repair_out_of_scale_pairs();
    }

private:
    std::vector<Note>& up_;
    std::vector<Note>& lo_;
    const std::vector<Note>& melody_;
    const AdapterContext& context_;
    ThirdsSlotChords chords_;
    // The scale as the context gives it, used for choosing intervals. Membership tests go through
    // settings_.scale instead, which is the set derived from it, so the two are not
    // interchangeable.
    std::optional<std::vector<double>> scale_pitches_;
    ThirdsCostSettings settings_;
    ThirdsCandidateSettings bounds_;
    double lifted_ = 108.0;
    std::size_t n_ = 0;
    // One entry per slot with a chord, in time order. Melody, chord and ceilings stay as planned,
    // while the leap stages write only to the notes.
    std::vector<ThirdsSlotPlan> plans_;

    double melody_at(std::size_t i) const { return melody_note_for(melody_, i, up_[i].start)->pitch; }
    PitchPair pair_at(std::size_t i) const { return {up_[i].pitch, lo_[i].pitch}; }
    void write(std::size_t i, const PitchPair& p) {
        up_[i].pitch = p.first;
        lo_[i].pitch = p.second;
    }
    bool scale_ok(double p) const { return in_scale_set(p, settings_.scale); }
    double lower_floor(double m) const { return lower_floor_for(m, bounds_.low_floor); }

    static bool harsh(double d) { return harsh_interval(d) || rough_interval(d); }
    // Judged by the higher note, so (60, 56) counts as a low cluster and (62, 58) does not.
    static bool low_cluster(double u, double l) { return u - l <= 4.0 && std::max(u, l) <= 60.0; }

    // Decides whether the slot gets the raised ceiling. With a general ceiling of 84, melody 85
    // and an upper voice at 84 it is raised, and melody 80 keeps 84. The answer depends on the
    // present upper pitch u, so it can change after a write. Callers compare the melody with the
    // result: a melody at or over it lets the upper voice go under the melody, and a raised
    // ceiling normally prevents that.
    double slot_ceiling(double m, double u) const {
        const double c = bounds_.upper_ceiling;
        if (m >= u && m >= c + 1.0) return lifted_;
        if (u >= c - 1.0 && m >= c - 2.0) {
            if (u <= m) return lifted_;
            if (harsh(u - m) || (settings_.scale && !scale_ok(u))) return lifted_;
            return c;
        }
        return c;
    }

    std::vector<double> above_list(double m, const std::vector<double>& chord) const {
        return thirds_both_interval_list(scale_pitches_, m, chord, true);
    }
    std::vector<double> below_list(double m, const std::vector<double>& chord) const {
        return thirds_both_interval_list(scale_pitches_, m, chord, false);
    }

    // Combines the listed intervals into at most a few close pairs, in list order, which decides
    // ties later. The upper limit in force is the larger of 108 and the ceiling. The scale is not
    // tested here, so callers that care do it themselves. The result can be empty, for example
    // when the lower floor rules out both thirds.
    std::vector<PitchPair> thirds_pairs(double m, double ceiling, const std::vector<double>& above,
                                        const std::vector<double>& below) const {
        std::vector<PitchPair> out;
        const double f = lower_floor(m);
        for (double a : above) {
            const double u = m + a;
            if (u < bounds_.upper_floor || (u > 108.0 && u > ceiling)) continue;
            for (double b : below) {
                const double l = m - b;
                if (l < f || l >= u || (l > 108.0 && l > bounds_.lower_ceiling)) continue;
                if (u - l <= 4.0 || harsh(u - l)) continue;
                out.push_back({u, l});
            }
        }
        return out;
    }

    DyadCostInputs inputs(const PitchPair& current, double m, const ThirdsSlotChord& chord, bool at_ceiling,
                          double ceiling, double time) const {
        return DyadCostInputs{current, m, chord.pitch_classes, chord.root, chord.fifth, at_ceiling,
                              bounds_.upper_ceiling, ceiling, time};
    }
    // Takes the present pair and the ceiling from the caller, because either may differ from what
    // the plan recorded. The rest comes from the plan.
    DyadCostInputs inputs(const ThirdsSlotPlan& plan, const PitchPair& current, double ceiling) const {
        return DyadCostInputs{current,          plan.melody, plan.chord, plan.root, plan.fifth, plan.at_ceiling,
                              plan.raw_ceiling, ceiling,     plan.time};
    }

    std::vector<double> voice_candidates(bool upper, const PitchPair& current, double m, const ThirdsSlotChord& c,
                                         bool at_ceiling, std::optional<double> previous, double ceiling,
                                         bool thirds_only) const {
        return thirds_both_voice_candidates(bounds_, settings_, upper, upper ? current.first : current.second,
                                            upper ? current.second : current.first, m, c.pitch_classes, c.root,
                                            c.fifth, at_ceiling, previous, ceiling, thirds_only);
    }

    // Forms the pairs with the lower voice under both the upper voice and the melody. An upper
    // voice at or under the melody is admitted only with any_upper. The result may be empty.
    static std::vector<PitchPair> raw_pairs(const std::vector<double>& uppers, const std::vector<double>& lowers,
                                            double m, bool any_upper) {
        std::vector<PitchPair> out;
        for (double p : uppers) {
            if (!(p > m) && !any_upper) continue;
            for (double q : lowers) {
                if (q < p && q < m) push_unique_pair(out, {p, q});
            }
        }
        return out;
    }

    // ---- choose_moving_thirds_pairs ----
    void choose_moving_thirds_pairs() {
        // Updated after the slot has been handled, so the next slot is measured from the pair just
        // written. Slots without a chord are not changed but still serve as the previous pair.
        std::optional<PitchPair> previous;
        double previous_melody = 0.0;
        for (std::size_t i = 0; i < n_; ++i) {
            const double m = melody_at(i);
            const ThirdsSlotChord chord = chords_.at(up_[i].start);
            if (!chord.pitch_classes.empty()) choose_moving_thirds_pair(i, m, chord, previous, previous_melody);
            previous = pair_at(i);
            previous_melody = m;
        }
    }

    // Leaves a good slot alone, then tries the close thirds pairs, then a wider grid of candidates
    // for each voice. Later slots are not considered. That is left to the sequence search.
    void choose_moving_thirds_pair(std::size_t i, double m, const ThirdsSlotChord& chord, const std::optional<PitchPair>& previous,
                     double previous_melody) {
        const PitchPair cur = pair_at(i);
        const double u = cur.first, l = cur.second;
        const double s = slot_ceiling(m, u);
        const bool at_ceiling = m >= s;
        const std::vector<double> above = above_list(m, chord.pitch_classes);
        const std::vector<double> below = below_list(m, chord.pitch_classes);
        const std::vector<PitchPair> pairs = thirds_pairs(m, s, above, below);

        // Exists only when there is a previous pair. For each voice it asks which thirds could be
        // reached from the last pitch, and the cost then charges motion only for a voice that had
        // such a choice.
        std::optional<PairMotionData> motion;
        if (previous) {
            PairMotionData data;
            data.previous_melody = previous_melody;
            PlacementCandidateRequest req;
            req.max_move = settings_.max_leap;
            req.allowed_intervals = {3.0, 4.0};
            req.melody_previous = previous_melody;
            req.melody_current = m;
            req.allowed_pitch_classes = settings_.scale;
            req.side = Side::Above;
            req.voice_previous = previous->first;
            req.lowest = bounds_.upper_floor;
            // Keeps the range from turning inside out if the slot's ceiling lies under the upper
            // floor.
            req.highest = std::max(s, bounds_.upper_floor);
            data.upper = placement_pitch_candidates(req);
            req.side = Side::Below;
            req.voice_previous = previous->second;
            req.lowest = lower_floor(m);
            req.highest = std::min(m - 1.0, bounds_.lower_ceiling);
            data.lower = placement_pitch_candidates(req);
            motion = std::move(data);
        }

        const double du = u - m, dl = m - l;
        const bool upper_third = u > m && du <= 4.0 && is_third_class(std::fmod(du, 12.0));
        const bool lower_third = l < m && dl <= 4.0 && is_third_class(std::fmod(dl, 12.0));
        // True when both intervals are among those the tables allow for this melody and chord.
        // This is narrower than being a third: a distance of 3 fails where only 4 is listed.
        const bool listed = u > m && l < m && contains_value(above, du) && contains_value(below, dl) && scale_ok(u) && scale_ok(l);
        const bool leap =
            previous && (std::fabs(u - previous->first) >= 12.0 || std::fabs(l - previous->second) >= 12.0);
        bool motion_fault = false;
        // With a repeated melody pitch there is no direction to follow, so motion is not judged. A
        // voice without any reachable placement is not blamed either.
        if (motion && m != previous_melody) {
            if (!motion->upper.empty() && voice_motion_cost(previous->first, u, previous_melody, m, settings_.motion) > 0.0)
                motion_fault = true;
            if (!motion->lower.empty() && voice_motion_cost(previous->second, l, previous_melody, m, settings_.motion) > 0.0)
                motion_fault = true;
        }
        const bool shape = l < m && l < u && lower_third && (u > m ? upper_third : m >= s) && !harsh(std::fabs(du)) &&
                           !harsh(dl) && !harsh(u - l) && !low_cluster(u, l) && !leap && !motion_fault;
        // A slot in good shape with unlisted intervals is still reworked if listed pairs exist.
        // With none to offer it is kept.
        if (shape && !(!listed && !pairs.empty()) && scale_ok(u) && scale_ok(l)) return;

        const DyadCostInputs in = inputs(cur, m, chord, at_ceiling, s, up_[i].start);
        const PairMotionData* md = motion ? &*motion : nullptr;
        const double current_cost = thirds_both_pair_cost(cur, in, settings_, previous, md);
        if (!pairs.empty()) {
            PitchPair best = cur;
            // Starts from infinity, not from the present cost, so the cheapest listed pair is
            // found even if it is dearer than what is there. An unlisted slot takes it regardless.
            // A listed slot moves only for a saving of 6 or more, which avoids changes for little
            // gain. If each pair is infinite, `best` remains the present one and the wider grid is
            // tried.
            double best_cost = kInf;
            for (const PitchPair& p : pairs) {
                const double c = thirds_both_pair_cost(p, in, settings_, previous, md);
                if (c + kTie < best_cost) {
                    best = p;
                    best_cost = c;
                }
            }
            if (!(best == cur) && (!listed || current_cost - best_cost >= 6.0)) {
                write(i, best);
                return;
            }
        }
        const std::vector<double> uppers =
            voice_candidates(true, cur, m, chord, at_ceiling, previous ? std::optional(previous->first) : std::nullopt,
                             s, true);
        const std::vector<double> lowers =
            voice_candidates(false, cur, m, chord, at_ceiling, previous ? std::optional(previous->second) : std::nullopt,
                             s, true);
        PitchPair best = cur;
        // Here the present pair sets the mark to beat. Any replacement has a finite cost, so the
        // subtraction below is meaningful even when the present cost is infinite.
        double best_cost = current_cost;
        for (double p : uppers) {
            if (!(p > m) && !(m >= s)) continue;
            for (double q : lowers) {
                if (!(q < m && q < p)) continue;
                const double c = thirds_both_pair_cost({p, q}, in, settings_, previous, md);
                if (c + kTie < best_cost) {
                    best = {p, q};
                    best_cost = c;
                }
            }
        }
        if (!(best == cur) && current_cost - best_cost >= 6.0) write(i, best);
    }

    // ---- plan_slots_and_choose_sequence ----
    static std::vector<PitchPair> shortlist(const std::vector<PitchPair>& raw, std::size_t first_count,
                                            const std::function<double(const PitchPair&)>& key,
                                            const std::optional<std::function<bool(const PitchPair&, const PitchPair&)>>& motion_before,
                                            std::size_t second_count, const PitchPair& current) {
        // Joins two rankings: the cheapest pairs for the slot, then the smoothest moves from the
        // previous pair. A pair with a middling cost but an easy approach thus still reaches the
        // search. The present pair is added last, so the list is never empty and leaving the slot
        // unchanged remains possible. With limits of 24 and 18 that makes at most 43 pairs.
        std::vector<PitchPair> out;
        std::vector<std::pair<double, PitchPair>> keyed;
        keyed.reserve(raw.size());
        for (const PitchPair& p : raw) keyed.emplace_back(key(p), p);
        stable_merge_by(keyed, [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t k = 0; k < keyed.size() && k < first_count; ++k) push_unique_pair(out, keyed[k].second);
        if (motion_before) {
            std::vector<PitchPair> by_motion = raw;
            stable_merge_by(by_motion, *motion_before);
            for (std::size_t k = 0; k < by_motion.size() && k < second_count; ++k) push_unique_pair(out, by_motion[k]);
        }
        push_unique_pair(out, current);
        return out;
    }

    void plan_slots_and_choose_sequence() {
        // Follows the pitches as they stand, since nothing is written until the whole sequence has
        // been chosen.
        std::optional<PitchPair> previous;
        bool needed = false;
        for (std::size_t i = 0; i < n_; ++i) {
            const ThirdsSlotChord chord = chords_.at(up_[i].start);
            const PitchPair cur = pair_at(i);
            if (chord.pitch_classes.empty()) {
                // No plan is made without a chord, but the pair still counts as the approach to
                // the next slot.
                previous = cur;
                continue;
            }
            const double m = melody_at(i), u = cur.first, l = cur.second;
            const double s = slot_ceiling(m, u);
            const bool at_ceiling = m >= s;
            const bool leap =
                previous && (std::fabs(u - previous->first) >= 12.0 || std::fabs(l - previous->second) >= 12.0);
            const double du = u - m, dl = m - l;
            const bool lower_third = l < m && dl <= 4.0 && is_third_class(std::fmod(dl, 12.0));
            const bool upper_third = u > m && du <= 4.0 && is_third_class(std::fmod(du, 12.0));
            const bool shape = !leap && u > l && l < m && (u > m || at_ceiling) && lower_third &&
                               (!(u > m) || upper_third) && !harsh(std::fabs(du)) && !harsh(dl) && !harsh(u - l) &&
                               !low_cluster(u, l) && scale_ok(u) && scale_ok(l);
            // One faulty slot is enough to start the search over the whole line. If all are in
            // order the search is skipped, yet the plans have been recorded and the leap stages
            // use them.
            if (!shape) needed = true;

            const auto prev_u = previous ? std::optional(previous->first) : std::nullopt;
            const auto prev_l = previous ? std::optional(previous->second) : std::nullopt;
            const std::vector<double> uppers = voice_candidates(true, cur, m, chord, at_ceiling, prev_u, s, true);
            const std::vector<double> lowers = voice_candidates(false, cur, m, chord, at_ceiling, prev_l, s, true);
            const std::vector<PitchPair> raw = raw_pairs(uppers, lowers, m, at_ceiling);
            const DyadCostInputs in = inputs(cur, m, chord, at_ceiling, s, up_[i].start);
            std::optional<std::function<bool(const PitchPair&, const PitchPair&)>> by_motion;
            if (previous) {
                const PitchPair prev = *previous;
                // Captures the slot inputs by reference and the previous pair by value. The
                // comparison is used within this round of the loop, while `in` still exists.
                by_motion = [this, prev, &in](const PitchPair& a, const PitchPair& b) {
                    return dyad_motion_then_cost_less(a, b, prev, in, settings_);
                };
            }
            ThirdsSlotPlan plan;
            plan.root = chord.root;
            plan.fifth = chord.fifth;
            plan.chord = chord.pitch_classes;
            plan.candidates = shortlist(
                raw, 24, [&](const PitchPair& p) { return dyad_candidate_cost(p, in, settings_); }, by_motion, 18, cur);
            plan.note = i;
            plan.melody = m;
            plan.time = up_[i].start;
            plan.raw_ceiling = bounds_.upper_ceiling;
            plan.slot_ceiling = s;
            plan.current = cur;
            plan.at_ceiling = at_ceiling;
            plans_.push_back(std::move(plan));
            previous = cur;
        }
        // A single plan has no transition to weigh, so there is nothing for a sequence search to
        // improve.
        if (!needed || plans_.size() < 2) return;

        // Each pair is priced on its own and each move separately, so the search can accept a
        // dearer slot in return for smoother moves on both sides.
        const auto best = optimize_pair_sequence(
            plans_,
            [&](std::size_t k, const PitchPair& p) {
                const ThirdsSlotPlan& plan = plans_[k];
                return dyad_candidate_cost(p, inputs(plan, plan.current, plan.slot_ceiling), settings_);
            },
            [&](std::size_t, const PitchPair& a, std::size_t, const PitchPair& b) {
                return thirds_both_transition_cost(a, b, settings_);
            });
        // The whole line is kept unless the search gains at least 14. The new sequence is written
        // completely or not at all.
        if (!best || best->gain < 14.0) return;
        const std::vector<PitchPair>& chosen = best->pairs;
        for (std::size_t k = 0; k < plans_.size(); ++k) write(plans_[k].note, chosen[k]);
    }

    // ---- cap_octave_leaps ----
    bool strict_thirds_check(std::size_t k, double m, const std::vector<double>& above,
                             const std::vector<double>& below) const {
        // Tells whether a close thirds pair is within reach here. It forms the four pairs 3 or 4
        // above and below, drops those out of range, scale or leap distance from the neighbouring
        // slots, and asks whether one of the rest is also listed for this slot. window() then
        // restricts both voices to thirds. Otherwise the candidates stay wider, so that a leap can
        // still be avoided.
        if (k >= melody_.size()) return false;
        const double t = melody_[k].pitch;
        std::vector<PitchPair> pairs;
        for (double a : {3.0, 4.0}) {
            for (double b : {3.0, 4.0}) {
                const PitchPair p{t + a, t - b};
                if (p.first > 108.0 || p.second < 28.0 || p.first - p.second <= 4.0 || harsh(p.first - p.second)) continue;
                if (settings_.scale && (!scale_ok(p.first) || !scale_ok(p.second))) continue;
                pairs.push_back(p);
            }
        }
        std::optional<double> pu, pl, nu, nl;
        if (k >= 1) {
            pu = up_[k - 1].pitch;
            pl = lo_[k - 1].pitch;
        }
        if (k + 1 < melody_.size() && k + 1 < n_) {
            nu = up_[k + 1].pitch;
            nl = lo_[k + 1].pitch;
        }
        retain_pairs_within_leap(pairs, settings_.max_leap, pu, pl, nu, nl);
        for (const PitchPair& p : pairs) {
            if (contains_value(above, p.first - m) && contains_value(below, m - p.second)) return true;
        }
        return false;
    }

    void cap_octave_leaps() {
        const std::size_t n = plans_.size();
        walk_leap_windows(
            n,
            [&](std::size_t r) {
                // Compares neighbouring plans, not neighbouring notes, so a leap across a slot
                // without a chord is found as well. One voice leaping 12 or more is enough.
                const std::size_t a = plans_[r - 1].note, b = plans_[r].note;
                return std::fabs(up_[b].pitch - up_[a].pitch) >= 12.0 || std::fabs(lo_[b].pitch - lo_[a].pitch) >= 12.0;
            },
            [&](std::size_t r) { return window(r); });
    }

    // Re-chooses a short run of plans around a leap while the pairs just outside it stay fixed.
    // All candidates are worked out from the pitches as they are now, and writing waits until the
    // window has been solved. Returns false, with nothing changed, when no better choice comes
    // back.
    bool window(std::size_t r) {
        const LeapWindowSpan span = leap_window_span(r, plans_.size());
        const std::size_t w0 = span.first, w1 = span.last;
        std::optional<PitchPair> before, after;
        if (span.before) before = pair_at(plans_[w0 - 1].note);
        if (span.after) after = pair_at(plans_[w1 + 1].note);

        std::vector<ThirdsSlotPlan> win;
        for (std::size_t h = w0; h <= w1; ++h) {
            const ThirdsSlotPlan& plan = plans_[h];
            const std::size_t k = plan.note;
            const double m = plan.melody;
            const PitchPair cur = pair_at(k);
            std::optional<PitchPair> previous;
            if (h >= 1) previous = pair_at(plans_[h - 1].note);
            // If the pair before this slot or the one after the window is already over the general
            // ceiling, the raised ceiling applies here too. Otherwise the line would have to drop
            // back and leap in order to obey the lower limit.
            const double ceiling = ((previous && previous->first > plan.raw_ceiling) ||
                                    (after && after->first > plan.raw_ceiling))
                                       ? lifted_
                                       : plan.slot_ceiling;
            const std::vector<double> above = above_list(m, plan.chord);
            const std::vector<double> below = below_list(m, plan.chord);
            const bool strict = strict_thirds_check(k, m, above, below);
            const ThirdsSlotChord chord{plan.chord, plan.root, plan.fifth};
            const auto prev_u = previous ? std::optional(previous->first) : std::nullopt;
            const auto prev_l = previous ? std::optional(previous->second) : std::nullopt;
            const std::vector<double> uppers =
                voice_candidates(true, cur, m, chord, plan.at_ceiling, prev_u, ceiling, strict);
            const std::vector<double> lowers =
                voice_candidates(false, cur, m, chord, plan.at_ceiling, prev_l, plan.slot_ceiling, strict);
            std::vector<PitchPair> raw = raw_pairs(uppers, lowers, m, plan.at_ceiling);
            // Adds the listed close pairs directly, since the voice lists are cut by cost and may
            // have lost one of them. Duplicates are left out by push_unique_pair.
            for (double ai : above) {
                const double p = m + ai;
                if (p < bounds_.upper_floor || (p > 108.0 && p > ceiling) || !scale_ok(p)) continue;
                for (double bi : below) {
                    const double q = m - bi;
                    if (q < lower_floor(m) || (q > 108.0 && q > bounds_.lower_ceiling) || !scale_ok(q) || q >= p)
                        continue;
                    push_unique_pair(raw, {p, q});
                }
            }
            const DyadCostInputs in = inputs(plan, cur, ceiling);
            std::optional<std::function<bool(const PitchPair&, const PitchPair&)>> by_motion;
            if (previous) {
                const PitchPair prev = *previous;
                by_motion = [this, prev](const PitchPair& x, const PitchPair& y) {
                    return dyad_guarded_motion_less(x, y, prev, settings_);
                };
            }
            // A working copy with fresh candidates, ceiling and present pair. The entry in plans_
            // stays as it was.
            ThirdsSlotPlan wp = plan;
            wp.candidates = shortlist(
                raw, 32, [&](const PitchPair& p) { return dyad_candidate_cost(p, in, settings_); }, by_motion, 24, cur);
            wp.slot_ceiling = ceiling;
            wp.current = cur;
            win.push_back(std::move(wp));
        }

        const std::size_t count = win.size();
        const auto chosen = rechoose_leap_window(
            win, before, after,
            [&](std::size_t k, const PitchPair& c) {
                const ThirdsSlotPlan& plan = win[k];
                double cost = dyad_candidate_cost(c, inputs(plan, plan.current, plan.slot_ceiling), settings_);
                // The transition function only sees moves inside the window, so the moves across
                // its two edges are added to the first and last slot. In a window of one slot both
                // apply to the same pair. Without them the search could move the leap to the edge
                // and count it as gone.
                if (k == 0 && before) cost += thirds_both_strict_transition_cost(*before, c, settings_);
                if (k + 1 == count && after) cost += thirds_both_strict_transition_cost(c, *after, settings_);
                return cost;
            },
            [&](std::size_t, const PitchPair& a, std::size_t, const PitchPair& b) {
                return thirds_both_strict_transition_cost(a, b, settings_);
            });
        if (!chosen) return false;
        for (std::size_t k = 0; k < count; ++k) write(win[k].note, (*chosen)[k]);
        return true;
    }

    // ---- reduce_leaps_slot_by_slot ----
    // The moves of 12 or more between a pair and its neighbours, and the largest move.
    static LeapStats moves(const PitchPair& p, const std::optional<PitchPair>& prev, const std::optional<PitchPair>& next) {
        return pair_leap_stats(framed_window(prev, std::vector<PitchPair>{p}, next));
    }

    void reduce_leaps_slot_by_slot() {
        sweep_twice(plans_.size(), [&](std::size_t h) { return reduce_leaps_at(h); });
    }

    // The pair at plan h with the fewest and smallest leaps to its neighbours; true when it wrote.
    bool reduce_leaps_at(std::size_t h) {
        // Works one slot at a time with both neighbours fixed, and catches leaps the windows left
        // behind. A slot without a leap of 12 or more is not touched.
        const ThirdsSlotPlan& plan = plans_[h];
        const std::size_t k = plan.note;
        const double m = plan.melody, c = plan.raw_ceiling;
        const PitchPair cur = pair_at(k);
        std::optional<PitchPair> prev, next;
        if (h >= 1) prev = pair_at(plans_[h - 1].note);
        if (h + 1 < plans_.size()) next = pair_at(plans_[h + 1].note);
        const LeapStats cur_moves = moves(cur, prev, next);
        if (cur_moves.count == 0) return false;
        const double ceiling =
            ((next && next->first > c) || (prev && prev->first > c)) ? lifted_ : plan.slot_ceiling;
        const DyadCostInputs in = inputs(plan, cur, ceiling);
        // The move from the previous pair is already part of the pair cost, so only the move to
        // the next one is added.
        const auto total = [&](const PitchPair& p) {
            double t = thirds_both_pair_cost(p, in, settings_, prev);
            if (next) t += thirds_both_transition_cost(p, *next, settings_);
            return t;
        };
        PitchPair best = cur;
        LeapStats best_moves = cur_moves;
        double best_total = total(cur);
        for (double a : above_list(m, plan.chord)) {
            const double p = m + a;
            if (p < bounds_.upper_floor || (p > 108.0 && p > ceiling) || !scale_ok(p)) continue;
            for (double b : below_list(m, plan.chord)) {
                const double q = m - b;
                if (q < lower_floor(m) || (q > 108.0 && q > bounds_.lower_ceiling) || !scale_ok(q) || q >= p)
                    continue;
                const PitchPair cand{p, q};
                // Needed because leaps are compared before cost. A forbidden pair with fewer leaps
                // would otherwise win in spite of its infinite cost.
                if (!std::isfinite(thirds_both_pair_cost(cand, in, settings_, prev))) continue;
                const double t = total(cand);
                const LeapStats mv = moves(cand, prev, next);
                // Fewer leaps win first, then the smaller largest move, and the total cost only
                // settles what is left. A pair with no leap therefore beats one with a single leap
                // however dear it is.
                if (mv.count < best_moves.count ||
                    (mv.count == best_moves.count && mv.largest < best_moves.largest) ||
                    (mv.count == best_moves.count && mv.largest == best_moves.largest &&
                     t + kTie < best_total)) {
                    best = cand;
                    best_moves = mv;
                    best_total = t;
                }
            }
        }
        if (best == cur) return false;
        write(k, best);
        return true;
    }

    // ---- lift_lower_voice_by_octave ----
    void lift_lower_voice_by_octave() {
        // Changes only the lower voice, and starts at slot 1 because motion is measured from the
        // slot before. Slots where the melody repeats its pitch are passed over.
        for (std::size_t i = 1; i < n_; ++i) {
            const double m0 = melody_at(i - 1), m1 = melody_at(i);
            if (m1 == m0) continue;
            const double u = up_[i].pitch, l = lo_[i].pitch, lp = lo_[i - 1].pitch;
            const double c = voice_motion_cost(lp, l, m0, m1, settings_.motion);
            // A third or tenth under the melody, with no motion cost and a move of 11 or less, is
            // good enough to stay.
            if (l < m1 && is_third_class(std::fmod(m1 - l, 12.0)) && c <= 0.0 && std::fabs(l - lp) <= 11.0) continue;

            // First tries the same note an octave up. With melody 64, upper 68 and lower 49 the
            // new note is 61, a third under the melody and 7 under the upper voice. From a
            // previous 57 it moves by 4, so it is accepted if the old move had a motion cost.
            const double n = l + 12.0;
            bool lift = u - n > 4.0 && m1 > n && is_third_class(std::fmod(m1 - n, 12.0)) && scale_ok(n) &&
                        std::fabs(n - lp) <= 11.0 && c > 0.0;
            if (lift && u - n <= 8.0) {
                const double r = std::fmod(u - n, 12.0);
                if (r == 1.0 || r == 2.0 || r == 10.0 || r == 11.0) lift = false;
            }
            // The lift is dropped if it would give the next slot a motion cost, since that would
            // only pass the problem on.
            if (lift && i + 1 < n_) {
                const double m2 = melody_at(i + 1);
                if (m2 != m1 && voice_motion_cost(n, lo_[i + 1].pitch, m1, m2, settings_.motion) > 0.0) lift = false;
            }
            if (lift) {
                lo_[i].pitch = n;
                continue;
            }

            // When the octave lift does not apply, asks for the thirds under the melody that can
            // be reached from the previous lower pitch.
            PlacementCandidateRequest req;
            req.max_move = settings_.max_leap;
            req.side = Side::Below;
            req.allowed_intervals = {3.0, 4.0};
            req.voice_previous = lp;
            req.melody_previous = m0;
            req.melody_current = m1;
            req.lowest = lower_floor(m1);
            req.highest = std::min(m1 - 1.0, bounds_.lower_ceiling);
            req.allowed_pitch_classes = settings_.scale;
            const std::vector<double> cands = placement_pitch_candidates(req);
            if (cands.empty()) continue;
            const std::vector<double> chord = chords_.at(up_[i].start).pitch_classes;
            std::optional<double> nl, nm;
            if (i + 1 < n_) {
                nl = lo_[i + 1].pitch;
                nm = melody_at(i + 1);
            }
            const auto cost = [&](double x) {
                return thirds_both_lower_repair_cost(x, m1, u, lp, m0, l, chord, nl, nm, settings_);
            };
            // The present pitch is priced like the candidates. If it is forbidden its cost is
            // infinite and any finite candidate saves more than 18. Otherwise a saving of 18 or
            // less changes nothing.
            const double own = cost(l);
            double best = l, best_cost = own;
            for (double x : cands) {
                const double cx = cost(x);
                if (cx + kTie < best_cost) {
                    best = x;
                    best_cost = cx;
                }
            }
            if (best != l && own - best_cost > 18.0) lo_[i].pitch = best;
        }
    }

    // ---- raise_deep_lower_runs and the repairs after it ----
    bool run_slot(std::size_t j) const {
        // True when the lower note can go up an octave and still be under the melody and the upper
        // voice, a third by class from the melody, and in the scale.
        const double m = melody_at(j), n = lo_[j].pitch + 12.0;
        return m > n && n < up_[j].pitch && is_third_class(std::fmod(m - n, 12.0)) && scale_ok(n);
    }

    void raise_deep_lower_runs() {
        std::size_t i = 0;
        while (i < n_) {
            if (!run_slot(i)) {
                ++i;
                continue;
            }
            // Extends the run as far as each slot could rise, so the stretch is moved as one. The
            // intervals inside it stay the same and only its two edges change.
            std::size_t e = i;
            while (e + 1 < n_ && run_slot(e + 1)) ++e;
            bool deep = false;
            for (std::size_t j = i; j <= e; ++j) deep = deep || melody_at(j) - lo_[j].pitch >= 15.0;
            // Single slots are left alone, and so are runs in which no note is 15 or more under
            // the melody, meaning at least a tenth.
            if (e > i && deep) {
                // Sizes of the moves at the two edges, before and after the lift. An edge without
                // a neighbour stays at 0, so a run that fills the whole line is never raised:
                // neither old edge reaches the 10 asked for below.
                double p_old = 0.0, p_new = 0.0, n_old = 0.0, n_new = 0.0;
                if (i >= 1) {
                    const double before = lo_[i - 1].pitch;
                    p_old = std::fabs(lo_[i].pitch - before);
                    p_new = std::fabs(lo_[i].pitch + 12.0 - before);
                }
                if (e + 1 < n_) {
                    const double after = lo_[e + 1].pitch;
                    n_old = std::fabs(after - lo_[e].pitch);
                    n_new = std::fabs(after - (lo_[e].pitch + 12.0));
                }
                // The lift has to cure a wide edge without making a worse one. With 57 before the
                // run, 47 at both its ends and 58 after it, the old edges are 10 and 11 and the
                // new ones 2 and 1, so the run goes up to 59.
                if (p_new <= std::max(p_old, 11.0) && n_new <= std::max(n_old, 11.0) && (p_old >= 10.0 || n_old >= 10.0) &&
                    std::max(p_new, n_new) <= std::max(p_old, n_old)) {
                    for (std::size_t j = i; j <= e; ++j) lo_[j].pitch += 12.0;
                }
            }
            i = e + 1;
        }
    }

    // ---- Stages 7 to 9 ----
    std::optional<PitchPair> neighbour(std::size_t i, bool next) const {
        // Neighbours here are the adjacent notes, with or without a chord, whereas the leap stages
        // look from plan to plan.
        if (!next) return i >= 1 ? std::optional(pair_at(i - 1)) : std::nullopt;
        return i + 1 < n_ ? std::optional(pair_at(i + 1)) : std::nullopt;
    }

    void repair_slots_off_close_thirds() {
        sweep_twice(n_, [&](std::size_t i) { return repair_off_close_thirds_at(i); });
    }

    // Slot i moved to the cheapest close thirds pair when that saves enough; true when it wrote.
    bool repair_off_close_thirds_at(std::size_t i) {
        const double m = melody_at(i);
        const PitchPair cur = pair_at(i);
        const double u = cur.first, l = cur.second;
        const std::vector<double> chord = chords_.at(up_[i].start).pitch_classes;
        const double s = slot_ceiling(m, u);
        const std::vector<double> above = above_list(m, chord), below = below_list(m, chord);
        // Already close, listed, in scale and clear of harsh or low clustered spacing, so there is
        // nothing to repair.
        if (u > m && l < m && u - m <= 4.0 && m - l <= 4.0 && contains_value(above, u - m) &&
            contains_value(below, m - l) && scale_ok(u) && scale_ok(l) && !harsh(u - l) && !low_cluster(u, l))
            return false;
        const std::vector<PitchPair> pairs = thirds_pairs(m, s, above, below);
        if (pairs.empty()) return false;
        const std::optional<PitchPair> prev = neighbour(i, false), next = neighbour(i, true);
        // The present pair carries extra penalties that the thirds pairs need not be charged, as
        // they are 3 or 4 from the melody by construction. An upper voice 15 above it adds 11 * 44
        // + 620 = 1104. The cost may also be infinite when a neighbour is out of reach, and then
        // any finite pair is an improvement.
        double penalised = thirds_both_repair_pair_cost(cur, cur, chord, prev, next, settings_);
        if (u - m > 4.0) penalised += (u - m - 4.0) * 44.0 + 620.0;
        if (!is_third_class(std::fmod(std::fabs(u - m), 12.0))) penalised += 900.0;
        if (!is_third_class(std::fmod(std::fabs(m - l), 12.0))) penalised += 900.0;
        if (m - l > 4.0) penalised += (m - l - 4.0) * 36.0 + 520.0;
        PitchPair best = cur;
        double best_cost = penalised;
        // The best pair inside the scale is tracked separately and preferred if it saves more than
        // 18, even when a pair outside the scale is cheaper.
        std::optional<PitchPair> scale_best;
        double scale_cost = kInf;
        for (const PitchPair& p : pairs) {
            const double c = thirds_both_repair_pair_cost(p, cur, chord, prev, next, settings_);
            if (c + kTie < best_cost) {
                best = p;
                best_cost = c;
            }
            if (scale_ok(p.first) && scale_ok(p.second) && c + kTie < scale_cost) {
                scale_best = p;
                scale_cost = c;
            }
        }
        std::optional<PitchPair> chosen;
        if (scale_best && penalised - scale_cost > 18.0) {
            chosen = scale_best;
        } else if (!(best == cur) && penalised - best_cost > 18.0) {
            chosen = best;
        }
        if (!chosen || *chosen == cur) return false;
        write(i, *chosen);
        return true;
    }

    // Measures how far a pair is from the rules for this slot, with 0 for a listed pair in scale
    // and without a close clash. With melody 60, the list {3, 4} and an upper voice at 72 the
    // upper part adds 9 * 80 + 1400 = 2120. The distance is taken from the first listed interval,
    // so neither list may be empty.
    double violation(const PitchPair& p, double m, const std::vector<double>& a, const std::vector<double>& b) const {
        const double u = p.first, l = p.second;
        double s = 0.0;
        if (m >= u && m > l) s += 2400.0;
        if (m <= l) s += m >= u ? 4800.0 : 2400.0;
        if (!contains_value(a, u - m)) s += std::fabs((u - m) - a[0]) * 80.0 + 1400.0;
        if (!contains_value(b, m - l)) s += std::fabs((m - l) - b[0]) * 80.0 + 1400.0;
        const double d = u - l, r = std::fmod(d, 12.0);
        if (d <= 8.0 && (r == 1.0 || r == 6.0 || r == 11.0)) s += 1800.0;
        if (d <= 6.0 && (r == 1.0 || r == 2.0 || r == 10.0 || r == 11.0)) s += 720.0;
        if (settings_.scale) {
            if (!scale_ok(u)) s += 1200.0;
            if (!scale_ok(l)) s += 1200.0;
        }
        return s;
    }

    void repair_off_thirds_by_fewest_leaps() {
        sweep_twice(n_, [&](std::size_t i) { return repair_off_thirds_at(i); });
    }

    // Slot i moved to the thirds pair that mends it with the fewest leaps; true when it wrote.
    bool repair_off_thirds_at(std::size_t i) {
        const double m = melody_at(i);
        const PitchPair cur = pair_at(i);
        const double u = cur.first, l = cur.second;
        const std::vector<double> chord = chords_.at(up_[i].start).pitch_classes;
        const std::vector<double> a = above_list(m, chord), b = below_list(m, chord);
        const double s = slot_ceiling(m, u);
        std::vector<PitchPair> pairs = thirds_pairs(m, s, a, b);
        // Second attempt with a different trade: harsh spacing between the voices is now accepted,
        // but both notes must be in the scale.
        if (pairs.empty()) {
            for (double ai : a) {
                if (!is_third_class(ai)) continue;
                const double p = m + ai;
                if ((p > 108.0 && p > s) || p < bounds_.upper_floor || !scale_ok(p)) continue;
                for (double bi : b) {
                    if (!is_third_class(bi)) continue;
                    const double q = m - bi;
                    if (q < lower_floor(m) || (q > 108.0 && q > bounds_.lower_ceiling) || !scale_ok(q) ||
                        p <= q || p - q <= 4.0)
                        continue;
                    pairs.push_back({p, q});
                }
            }
        }
        if (pairs.empty()) return false;
        if (u > m && l < m && contains_value(a, u - m) && contains_value(b, m - l) && scale_ok(u) && scale_ok(l)) return false;
        const std::optional<PitchPair> prev = neighbour(i, false), next = neighbour(i, true);
        // The leaps and the rule score of the present pair are the marks against which the
        // candidates are judged.
        const LeapStats cur_moves = moves(cur, prev, next);
        const double cur_score = violation(cur, m, a, b);
        PitchPair best = cur;
        LeapStats best_moves = cur_moves;
        double best_cost = kInf;
        double best_score = cur_score;
        for (const PitchPair& p : pairs) {
            const LeapStats mv = moves(p, prev, next);
            const double sc = violation(p, m, a, b);
            // Cost only decides between pairs with equal leap figures. It prefers staying near the
            // present pitches, easy moves on both sides, and chord tones.
            double c = 0.28 * std::fabs(p.first - u) + 0.24 * std::fabs(p.second - l);
            if (prev) {
                c += 0.35 * thirds_leap_cost(std::fabs(p.first - prev->first), settings_) +
                     0.3 * thirds_leap_cost(std::fabs(p.second - prev->second), settings_);
            }
            if (next) {
                c += 0.32 * thirds_leap_cost(std::fabs(next->first - p.first), settings_) +
                     0.28 * thirds_leap_cost(std::fabs(next->second - p.second), settings_);
            }
            if (!is_chord_tone(p.first, chord)) c += 18.0;
            if (!is_chord_tone(p.second, chord)) c += 18.0;
            const bool better = (sc + kTie < cur_score && mv.count <= cur_moves.count && mv.largest <= 11.0) ||
                                mv.count < best_moves.count ||
                                (mv.count == best_moves.count && mv.largest < best_moves.largest) ||
                                (mv.count == best_moves.count && mv.largest == best_moves.largest &&
                                 c + kTie < best_cost);
            if (better) {
                best = p;
                best_moves = mv;
                best_cost = c;
                best_score = sc;
            }
        }
        // The winner must break the rules less than the present pair and may not add leaps. With
        // the same number of leaps its largest move may grow only if it stays within 11. A move
        // growing from 5 to 9 is accepted, while one growing from 12 to 14 is not.
        if (best_score + kTie < cur_score &&
            (best_moves.count < cur_moves.count ||
             (best_moves.count == cur_moves.count && best_moves.largest <= cur_moves.largest) ||
             (best_moves.count == cur_moves.count && best_moves.largest <= 11.0)) &&
            !(best == cur)) {
            write(i, best);
            return true;
        }
        return false;
    }

    void repair_out_of_scale_pairs() {
        for (std::size_t i = 0; i < n_; ++i) {
            const double m = melody_at(i);
            const PitchPair cur = pair_at(i);
            const double u = cur.first, l = cur.second;
            // Looks only at pairs that are thirds by class on both sides but have a note outside
            // the scale. Other faults belong to the repairs before it.
            if (!(m < u && m > l && is_third_class(std::fmod(u - m, 12.0)) && is_third_class(std::fmod(m - l, 12.0)) &&
                  (!scale_ok(u) || !scale_ok(l))))
                continue;
            const std::optional<PitchPair> prev = neighbour(i, false), next = neighbour(i, true);
            std::optional<PitchPair> best;
            double best_cost = kInf;
            // Tries the four close pairs directly. For melody 60 and (63, 57) in C major, 63 and
            // 56 are out of scale, which leaves (64, 57). A tenth is pulled in to a close third on
            // the way.
            for (double p : {m + 3.0, m + 4.0}) {
                if (!scale_ok(p)) continue;
                for (double q : {m - 3.0, m - 4.0}) {
                    if (!scale_ok(q) || !(q < p)) continue;
                    // The largest move to either neighbour by either voice. Over 11 rejects the
                    // pair, so mending the scale cannot bring in an octave leap. If nothing
                    // passes, the slot keeps its pitches.
                    double largest = 0.0;
                    if (prev) largest = std::max({largest, std::fabs(p - prev->first), std::fabs(q - prev->second)});
                    if (next) largest = std::max({largest, std::fabs(next->first - p), std::fabs(next->second - q)});
                    if (largest > 11.0) continue;
                    // Nearness to the present pitches decides, and the leap size mostly separates
                    // close calls: changing 63 to 64 costs 1, while a largest move of 5 adds 0.5.
                    const double c = 0.1 * largest + std::fabs(p - u) + std::fabs(q - l);
                    if (c + kTie < best_cost) {
                        best = PitchPair{p, q};
                        best_cost = c;
                    }
                }
            }
            if (best && !(*best == cur)) write(i, *best);
        }
    }
};

}  // namespace

// Expects the upper voice at index 0 and the lower at index 1, and changes their pitches in place.
// Further voices are not touched, and the count argument is not used. The context has to hold the
// parameters of this pass, because the constructor reads the upper floor and register from them.
void final_pass_simple_harmony_3rds_2v_both(std::vector<Voice>& voices, std::size_t, const AdapterContext& context) {
    // The pass needs both voices and a melody to measure from; anything less is left as it is.
    if (!context.melody || context.melody->empty() || voices.size() < 2) return;
    BothPass(voices, context, *context.melody).run();
}

}  // namespace cantor::engine
