/*
 * Prices whole three-voice stacks, two upper voices and a bass, against a melody pitch and a
 * chord. frame_slots first lays out the times, melody pitches and chords per slot, and stack_at
 * and write_stack move pitches between the voices and a stack. The stack cost sums a row set per
 * voice, a row set per pair and a few rows for the stack as a whole, while the transition cost and
 * the parallel count compare two stacks with their melody pitches. The work record carries the
 * scale and limits that the costs read.
 */
#include "engine/adapters/basic_triads/redistributed_stack_costs.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "engine/adapters/basic_triads/redistributed_family_candidates.hpp"
#include "engine/adapters/basic_triads/three_voice_stack_score.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/theory/register_pitch_candidates.hpp"
#include "engine/theory/voice_queries.hpp"
#include "engine/voice_leading/parallel_motion.hpp"
#include "engine/voice_leading/part_order.hpp"

namespace cantor::engine::redistributed {

namespace {


double distance_class(double d) { return std::fmod(d, 12.0); }

bool is_one_of(double x, std::initializer_list<double> values) {
    for (double v : values) {
        if (x == v) return true;
    }
    return false;
}

bool harsh_relation(double x, double y) { return harsh_interval(std::fabs(x - y)); }

bool close_low_pair(double x, double y) {
    return std::fabs(x - y) <= 3.0 && low_register_pair(x, y);
}

// Prices one upper voice at w, with r as its pitch in the reference stack and m as the melody. The
// below flag replaces the flat charge for sitting at or under the melody with graded ones.
double upper_voice_cost(const RedistributedWork& work, double w, double r, bool is_upper, bool below, double m,
                        const std::vector<double>& chord, bool melody_outside) {
    const double n = std::fabs(w - m);
    const double f = distance_class(n);
    double cost = 1.1 * std::fabs(w - r);
    if (work.scale_pitch_classes && !contains_value(*work.scale_pitch_classes, pitch_class(w))) cost += 1400.0;
    if (!is_chord_tone(chord, w)) cost += 2200.0;
    cost += 12.0 * interval_fit(n, voice_distance_table(is_upper ? kUpper : kLower, false, below));

    if (below) {
        if (w <= m) {
            const double d = m - w;
            if (d < 3.0) cost += 420.0;
            else if (d < 5.0) cost += 180.0;
            // The upper voice pays from the unison down, the lower one only past 9: at 11 under
            // the melody the lower voice pays 46 * 2 + 240 = 332, the upper 48 * 11 + 520 = 1048.
            if (is_upper) cost += 48.0 * d + 520.0;
            else if (d > 9.0) cost += 46.0 * (d - 9.0) + 240.0;
        } else if (w - m < 3.0) {
            cost += 640.0;
        }
    } else if (w <= m) {
        cost += 1800.0;
    }

    // The closeness rows nest. Against a melody outside the chord, a lower voice at distance 2
    // pays 7200 + 900 + 280 = 8380; against a chord-tone melody it pays 3200.
    if (n <= 2.0) cost += melody_outside ? (is_upper ? 6600.0 : 7200.0) : (is_upper ? 2600.0 : 3200.0);
    if (melody_outside) {
        if (n <= 3.0) cost += is_upper ? 780.0 : 900.0;
        if (n <= 5.0) cost += is_upper ? 200.0 : 280.0;
    }

    // A semitone costs 980 + 260 = 1240. A distance of 13 also folds to 1 but is past the octave,
    // so it costs 260.
    if (f == 1.0) {
        cost += n <= 12.0 ? 980.0 : 260.0;
        if (n <= 6.0) cost += 260.0;
    } else {
        if (f == 6.0 || f == 11.0) cost += n <= 12.0 ? 980.0 : 260.0;
        if (n <= 6.0 && is_one_of(f, {2.0, 10.0, 11.0})) cost += 260.0;
    }
    // The height charge is dropped once the melody itself is above 88, where the voices over it
    // cannot avoid the high register.
    if (m <= 88.0 && w >= 79.0) cost += 16.0 * (w - 79.0) + 40.0;
    return cost;
}

double bass_cost(const RedistributedWork& work, double w, double r, double m, const std::vector<double>& chord) {
    // The signed gap, positive while the bass is under the melody, drives the spacing rows; the
    // clash rows use the absolute distance n.
    const double d = m - w;
    const double n = std::fabs(d);
    const double f = distance_class(n);
    double cost = 1.1 * std::fabs(w - r);
    if (work.scale_pitch_classes && !contains_value(*work.scale_pitch_classes, pitch_class(w))) cost += 1400.0;
    if (!is_chord_tone(chord, w)) cost += 1600.0;
    if (w >= m) cost += 2400.0;
    cost += 16.0 * interval_fit(d, voice_distance_table(kBass, true, false));
    if (d < 5.0) cost += 160.0 * (5.0 - d) + 900.0;
    // Gaps from 5 to 15 are free of both gap rows; 18 costs 64 * 3 + 320 = 512.
    if (d > 15.0) cost += 64.0 * (d - 15.0) + 320.0;
    if (m <= 54.0 && d <= 3.0) cost += 760.0;
    // Unlike the tritone, this clash costs the same however many octaves lie between, and more
    // when the bass is at 52 or lower.
    if (f == 1.0 || f == 11.0) cost += w <= 52.0 ? 3200.0 : 2400.0;
    else if (f == 6.0) cost += n > 12.0 ? 180.0 : (w <= 52.0 ? 920.0 : 560.0);
    if (rough_interval(n)) cost += w <= 50.0 ? 260.0 : 110.0;
    // The floor tightens under low melodies so the bass keeps out of the mud.
    if (w < lowest_voice_floor(m, work.bass_floor)) cost += 700.0;
    return cost;
}

// Weights for a unison, a harsh interval, a rough interval and a close pair in the low register,
// in the order the brace lists below rely on.
struct PairWeights {
    double same, harsh, step, low;
};

// The rows are not exclusive, so an interval that is both harsh and rough pays both weights.
double pair_cost(double a, double b, const PairWeights& p) {
    const double x = std::fabs(a - b);
    const bool low = std::max(a, b) <= 60.0 && std::min(a, b) <= 52.0;
    double cost = 0.0;
    if (x == 0.0) cost += p.same;
    if (harsh_interval(x)) cost += p.harsh;
    if (rough_interval(x)) cost += p.step;
    if (x <= 3.0 && low) cost += p.low;
    return cost;
}

}  // namespace

// The bass flag overrides the voice index, and below matters just for the lower voice, whose table
// then drops the 3. The tables are static, so the returned reference stays valid after the call.
const std::vector<double>& voice_distance_table(std::size_t voice, bool bass, bool below) {
    static const std::vector<double> lower_above{3, 4, 5, 7, 9, 12};
    static const std::vector<double> lower_below{4, 5, 7, 9, 12};
    static const std::vector<double> upper{7, 9, 12, 15, 19};
    static const std::vector<double> bass_table{5, 7, 9, 12, 15};
    if (bass) return bass_table;
    if (voice != kLower) return upper;
    return below ? lower_below : lower_above;
}

// work.tonic must be set before the call, because the chord index is built from it. The four slot
// fields are filled together and share one index.
void frame_slots(RedistributedWork& work, const std::vector<Voice>& voices, const std::vector<Note>& melody,
                 const std::vector<SlotLabel>& labels) {
    const std::size_t n = std::min({voices[kLower].notes.size(), voices[kUpper].notes.size(), voices[kBass].notes.size()});
    const LabelChordIndex chords(labels, work.tonic);
    work.slot_count = n;
    work.slot_times.resize(n);
    work.slot_melody.resize(n);
    // Clears chords from an earlier framing; a slot whose time has no chord keeps an empty list.
    work.slot_chords.assign(n, {});
    for (std::size_t i = 0; i < n; ++i) {
        const double t = voices[kLower].notes[i].start;
        work.slot_times[i] = t;
        work.slot_melody[i] = melody_pitch_at(melody, i, t);
        if (const auto chord = chords.at(t)) work.slot_chords[i] = chord->tones;
    }
}

// The slot must exist in all three voices, which holds for any index below the slot_count computed
// from the same voices.
RedistributedStack stack_at(const std::vector<Voice>& voices, std::size_t slot) {
    return {voices[kLower].notes[slot].pitch, voices[kUpper].notes[slot].pitch, voices[kBass].notes[slot].pitch};
}

void write_stack(std::vector<Voice>& voices, std::size_t slot, const RedistributedStack& stack) {
    voices[kLower].notes[slot].pitch = stack.lower;
    voices[kUpper].notes[slot].pitch = stack.upper;
    voices[kBass].notes[slot].pitch = stack.bass;
}

std::vector<double> slot_triad_pitch_classes(const std::vector<SlotLabel>& labels, double tonic, double t) {
    const auto chord = label_chord_at(labels, t, tonic);
    return chord ? chord->tones : std::vector<double>{};
}

// Near the ceiling the answer is yes wherever the voice is: with a ceiling of 84, from melody 80
// up. Otherwise a voice above the melody must stay there, and one at or under it may remain only
// if no allowed pitch fits above.
bool upper_voice_may_go_below(const RedistributedWork& work, double w, double m) {
    if (m >= work.above_ceiling - 4.0) return true;
    if (w > m) return false;
    const AllowedPitchSet allowed = work.scale_pitch_classes ? AllowedPitchSet(work.scale_pitch_classes) : AllowedPitchSet();
    return !next_pitch_in_set_above(m, work.above_ceiling, allowed);
}

// Compares a candidate c with the reference r, so a clash the reference already has does not count
// against the candidate.
bool introduces_new_clash(const RedistributedStack& c, const RedistributedStack& r, double m) {
    const auto harsh_watched = [m](const RedistributedStack& s) {
        // Watches the three voices against the melody and the upper voice against the other two;
        // the lower voice against the bass is not among them.
        return std::array<bool, 5>{harsh_relation(s.lower, m), harsh_relation(s.upper, m), harsh_relation(s.bass, m),
                                   harsh_relation(s.upper, s.lower), harsh_relation(s.upper, s.bass)};
    };
    const auto any_close_low = [](const RedistributedStack& s) {
        return close_low_pair(s.lower, s.upper) || close_low_pair(s.upper, s.bass) || close_low_pair(s.lower, s.bass);
    };
    const auto now = harsh_watched(c);
    const auto before = harsh_watched(r);
    for (std::size_t k = 0; k < now.size(); ++k) {
        // Matched position by position: curing one harsh pair does not pay for a new one
        // elsewhere. The close low pairs below are instead judged as a group, so such a pair may
        // move between voices.
        if (now[k] && !before[k]) return true;
    }
    if (any_close_low(c) && !any_close_low(r)) return true;
    // Flags the step past an octave, not a wide spread as such: going from 12 to 13 counts, from
    // 14 to 16 does not.
    return c.upper - c.lower > 12.0 && r.upper - r.lower <= 12.0;
}

double redistributed_transition_cost(const RedistributedStack& a, const RedistributedStack& b, double ma, double mb) {
    double cost = 0.0;
    std::size_t octaves = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        const double d = std::fabs(b[k] - a[k]);
        cost += redistributed_candidates::leap_motion_cost(d, k == kBass);
        if (d >= 12.0) ++octaves;
    }
    // Octave leaps in several voices at once cost extra: two add 320, three add 180 + 320 + 260 =
    // 760.
    if (octaves >= 2) cost += 180.0 * static_cast<double>(octaves - 2) + 320.0;
    if (octaves == 3) cost += 260.0;
    // Measures the shift relative to the melody, which can reach an octave with no large leap: the
    // melody rising 5 while the voice falls 7 gives 12.
    if (std::fabs((b.lower - mb) - (a.lower - ma)) >= 12.0) cost += 120.0;
    if (std::fabs((b.upper - mb) - (a.upper - ma)) >= 12.0) cost += 140.0;
    if (std::fabs((mb - b.bass) - (ma - a.bass)) >= 12.0) cost += 140.0;
    return cost;
}

// The melody takes part as a fourth line, so six pairs are tested and the result runs from 0 to 6.
std::size_t parallel_perfect_pair_count(const RedistributedStack& a, const RedistributedStack& b, double ma,
                                        double mb) {
    const std::array<double, 4> before{ma, a.lower, a.upper, a.bass};
    const std::array<double, 4> after{mb, b.lower, b.upper, b.bass};
    std::size_t count = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = i + 1; j < 4; ++j) {
            if (is_parallel_perfect_as_written(before[i], before[j], after[i], after[j])) ++count;
        }
    }
    return count;
}

std::size_t sounded_chord_tone_count(const RedistributedStack& stack, double m, const std::vector<double>& chord) {
    std::vector<double> sounded{pitch_class(stack.lower), pitch_class(stack.upper), pitch_class(stack.bass)};
    const double melody_class = pitch_class(m);
    // The melody helps to cover the chord only when it is a chord tone itself. Counting over the
    // chord below means that a doubled tone counts once.
    if (contains_value(chord, melody_class) && !contains_value(sounded, melody_class)) sounded.push_back(melody_class);
    std::size_t count = 0;
    for (double c : chord) {
        if (contains_value(sounded, c)) ++count;
    }
    return count;
}

double redistributed_stack_cost(const RedistributedWork& work, const RedistributedStack& s,
                                const RedistributedStack& r, double m, const std::vector<double>& chord,
                                const BelowFlags& flags) {
    // A melody pitch outside the chord raises the price of missing tones and of voices close to
    // it.
    const bool outside = !is_chord_tone(chord, m);
    const std::array<double, 3> sounded{pitch_class(s.lower), pitch_class(s.upper), pitch_class(s.bass)};
    double missing = 0.0;
    for (double c : chord) {
        // Only the three voices count here; unlike in sounded_chord_tone_count, a tone sung by the
        // melody alone is still missing.
        if (!contains_value(sounded, pitch_class(c))) missing += 1.0;
    }
    double cost = missing * (outside ? 320.0 : 180.0);

    cost += upper_voice_cost(work, s.lower, r.lower, false, flags[kLower], m, chord, outside);
    cost += upper_voice_cost(work, s.upper, r.upper, true, flags[kUpper], m, chord, outside);
    cost += bass_cost(work, s.bass, r.bass, m, chord);

    cost += pair_cost(s.lower, s.upper, {900.0, 1100.0, 280.0, 620.0});
    cost += pair_cost(s.lower, s.bass, {360.0, 280.0, 120.0, 340.0});
    cost += pair_cost(s.upper, s.bass, {360.0, 280.0, 120.0, 340.0});

    // The upper pair is priced a second time on purpose: crossing and close seconds up there are
    // what a listener notices first.
    const double x = std::fabs(s.upper - s.lower);
    const double top = std::max(s.lower, s.upper);
    if (s.upper <= s.lower) cost += 1600.0;
    if (harsh_interval(x)) cost += 1100.0;
    if (x <= 5.0 && rough_interval(x)) cost += 280.0;
    if (top <= 60.0) {
        if (x <= 3.0) cost += 720.0;
        if (x <= 4.0 && rough_interval(x)) cost += 260.0;
    }
    if (top >= 74.0 && x <= 3.0) cost += 220.0;

    const bool both_near = std::fabs(s.lower - m) <= 5.0 && std::fabs(s.upper - m) <= 5.0;
    // The difference is signed, so a lower voice anywhere under the melody pays too. With a melody
    // outside the chord and both voices near, the charge is 4200 + 1500 = 5700; the else branch
    // keeps the 1500 from being added twice.
    if (s.lower - m <= 2.0) cost += outside ? 4200.0 + (both_near ? 1500.0 : 0.0) : 1800.0;
    else if (outside && both_near) cost += 1500.0;
    const double gap = std::min(std::fabs(s.lower - m), std::fabs(s.upper - m));
    // Keeps at least one upper voice near the melody: if the nearer one is 12 away, the cost is 42
    // * 3 + 260 = 386.
    if (gap > 9.0) cost += 42.0 * (gap - 9.0) + 260.0;
    if (top <= m) cost += 44.0 * (m - top) + 620.0;

    // The score is optional; when none is returned the sum stands as it is.
    if (const auto score = melody_inside_stack_score({s.lower, s.upper, s.bass}, {r.lower, r.upper, r.bass}, chord, m)) {
        cost += *score;
    }
    return cost;
}

}  // namespace cantor::engine::redistributed
