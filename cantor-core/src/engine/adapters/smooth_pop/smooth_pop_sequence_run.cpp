/*
 * Works out, slot by slot, which pitches each of three voices around a melody note may take and
 * how well they suit it. The melody pitch first yields a floor and a ceiling per voice; the top
 * voice's ceiling comes from a reading cached in the run. Candidate pitches are then gathered
 * around the present pitch, the previous one and the melody, cut to those limits and ranked. Two
 * free functions at the end judge a change to one voice against the whole current stack. No note
 * is written here: the cache is the only part of the run that changes.
 */
#include "engine/adapters/smooth_pop/smooth_pop_sequence_run.hpp"

#include <algorithm>
#include "engine/theory/pitch_set_filters.hpp"
#include <cmath>
#include <limits>
#include <string>

#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/chain/adapter_register_raises.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

const double kOffsets[] = {-24, -19, -17, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                           1,   2,   3,   4,   5,   7,   8,   9,   10,  12,  14,  17,  19,  24};

// Distances from the melody at which placements are seeded, negative below it and positive above.
// From m = 84 the upper lists also reach further out, so a melody at 84 seeds the top voice at
// 104, 106 and 108 too; the ceiling may still reject them.
std::vector<double> melody_anchors(StackRole role, double m) {
    switch (role) {
        case StackRole::kBottom: return {-7, -8, -9, -10, -12, -14, -17};
        case StackRole::kTop:
            if (m >= 84.0) return {7, 8, 9, 12, 15, 16, 19, 20, 22, 24};
            return {7, 8, 9, 12, 15, 16, 19};
        case StackRole::kInner:
            if (m >= 84.0) return {3, 4, 5, 7, 8, 9, 12, 20, 22};
            return {3, 4, 5, 7, 8, 9, 12};
    }
    return {};
}

void push_placements(DistinctValues& list, double pc, double anchor) {
    for (double p : smooth_pop::octave_placements(pc, anchor)) list.add(p);
}

}  // namespace

std::size_t SequenceRun::index_of(StackRole role) const {
    return role == StackRole::kInner ? inner : (role == StackRole::kTop ? top : bottom);
}

// The slot is located by the inner voice's start time. The lookup must yield a note, because its
// pitch is read directly.
double SequenceRun::melody_at(std::size_t k) const {
    return melody_note_for(melody, k, voices[inner].notes[k].start)->pitch;
}

StackChordTones SequenceRun::chord_at(std::size_t k) const {
    ChordReading r = chord_symbol_quality(chords, start(k), k, tonic);
    return StackChordTones{r.root, r.third, r.fifth, std::move(r.pitch_classes)};
}

// The infinite cost is never read by stack_transition_cost, which works from the four pitches
// alone.
StackCandidate SequenceRun::neighbour(std::size_t k) const {
    return StackCandidate{pitch(inner, k), pitch(top, k), pitch(bottom, k), kInf, melody_at(k), true, true};
}

double SequenceRun::raising(std::size_t voice, double m, double base) const {
    return high_melody_ceiling_raise(2.0, Side::Above, 3.0, static_cast<double>(voice), m, base, reference_top, false);
}

// For melodies from 84 up the bound may rise to m - 4, capped at 96, and the result stays at least
// a semitone under the melody. With below_bound 84 and m = 90 the bound becomes 86, which is
// already under 89. NaN is returned explicitly because std::min and std::max keep or drop it
// depending on argument order.
double SequenceRun::bottom_voice_ceiling(double m) const {
    double b = below_bound;
    if (m >= 84.0) b = std::max(b, std::min(m - 4.0, 96.0));
    if (std::isnan(b) || std::isnan(m)) return std::numeric_limits<double>::quiet_NaN();
    return std::min(b, m - 1.0);
}

double SequenceRun::bottom_floor(double m) const {
    return m <= 46.0 ? 30.0 : (m <= 52.0 ? 31.0 : (m <= 58.0 ? 33.0 : bass_floor));
}

SequenceRun::RoomReading SequenceRun::room_reading(double m) const {
    for (const RoomReading& r : room_readings) {
        if (r.m == m) return r;
    }
    RoomReading r;
    r.m = m;
    const double c_in = raising(inner, m, above_bound);
    const double c_top = raising(top, m, above_bound);
    if (has_room_for_upper_pair(allowed, m, c_in, c_top)) {
        r.top_ceiling = c_top;
    } else {
        // The one retry: with reference_top 96 and m = 80 the top may reach 89. If even that
        // leaves no room, the unlifted ceiling is kept, so a lift happens only when it helps.
        const double alt = std::max(c_top, std::min(reference_top, m + 9.0));
        r.top_ceiling = has_room_for_upper_pair(allowed, m, c_in, alt) ? alt : c_top;
    }
    r.room = has_room_for_upper_pair(allowed, m, raised_voice_ceiling(inner, m), r.top_ceiling);
    // A NaN would never match the search above and would only use up places. Once 128 readings are
    // held, further pitches are worked out on every call with the same result. This write happens
    // in a const method, so const calls on one run still share changing state.
    if (!std::isnan(m) && room_readings.size() < 128) room_readings.push_back(r);
    return r;
}

std::vector<double> filter_voice_candidates(const std::vector<double>& candidates, double floor, double ceiling,
                                            bool is_bottom, double m, const OptionalPitchClasses& allowed) {
    std::vector<double> out;
    for (double c : candidates) {
        if (c >= floor && c <= ceiling && (!is_bottom || c < m) && in_allowed_classes(allowed, c)) out.push_back(c);
    }
    return out;
}

std::vector<double> SequenceRun::voice_candidate_pitches(StackRole role, double x, double m,
                                                         const StackChordTones& chord,
                                                         std::optional<double> previous) const {
    const bool is_bottom = role == StackRole::kBottom;
    const std::size_t voice = index_of(role);
    double floor, ceiling;
    if (is_bottom) {
        floor = bottom_floor(m);
        ceiling = bottom_voice_ceiling(m);
    } else if (role == StackRole::kTop) {
        floor = voice_floor;
        ceiling = raising(voice, m, top_voice_ceiling(m));
    } else {
        floor = voice_floor;
        ceiling = raising(voice, m, raising(voice, m, above_bound));
    }

    // Hundreds of pitches a slot, most of them repeats: a linear search for each would cost more
    // than the rest of the list's building.
    DistinctValues gathered;
    gathered.add(x);
    if (previous && *previous != x) gathered.add(*previous);
    for (double t : kOffsets) {
        gathered.add(x + t);
        if (previous) gathered.add(*previous + t);
    }
    std::vector<double> seeds;
    for (double a : melody_anchors(role, m)) seeds.push_back(m + a);
    seeds.push_back(x);
    if (previous) seeds.push_back(*previous);
    for (double s : seeds) {
        gathered.add(s);
        for (double c : chord.tones) push_placements(gathered, c, s);
        if (is_bottom) {
            if (chord.root) push_placements(gathered, *chord.root, s);
            if (chord.fifth) push_placements(gathered, *chord.fifth, s);
        }
    }

    std::vector<double> kept = filter_voice_candidates(gathered.values(), floor, ceiling, is_bottom, m, allowed);
    // Here x comes back even if it lies outside the window, so a caller cannot take the limits as
    // met.
    if (kept.empty()) return {x};
    if (kept.size() == 1) return kept;
    const std::vector<double>& targets = stack_target_intervals(role);
    const bool top_role = role == StackRole::kTop;
    // Lower keys rank first. Movement and interval fit decide between similar pitches, while the
    // harsh penalties outweigh ordinary movement. The bottom voice gets no harsh penalty at this
    // stage; it pays for depth instead, so a pitch of 29 adds (31 - 29) * 12 = 24.
    stable_sort_by_key(kept, [&](double p) {
        const double d = std::fabs(p - m);
        double key = (is_bottom ? 0.9 : 1.0) * std::fabs(p - x);
        key += (is_bottom ? 10.0 : 12.0) * interval_fit(d, targets);
        if (!chord.tones.empty() && !contains_value(chord.tones, pitch_class(p))) key += is_bottom ? 20.0 : 14.0;
        if (!is_bottom) {
            if (harsh_within_eight(d)) key += top_role ? 680.0 : 760.0;
            if (harsh_within_six(d)) key += top_role ? 110.0 : 140.0;
        } else if (p < 31.0) {
            key += (31.0 - p) * 12.0;
        }
        return key;
    });
    if (kept.size() > 24) kept.resize(24);
    return kept;
}

// The unchanged pitch returns its reference cost before any test, so it stays available even where
// the tests would refuse it. Any other pitch must lie within 7 semitones, be a chord tone, keep
// the number of sounded tones and bring no regression.
double bottom_repick_cost(const BottomRepick& c, double x) {
    const Stack& cur = c.current;
    if (x == cur[2]) return c.reference_cost;
    if (std::fabs(x - cur[2]) > 7.0) return kInf;
    const std::vector<double>& tones = c.chord->tones;
    if (!contains_value(tones, pitch_class(x))) return kInf;
    const Stack n{cur[0], cur[1], x};
    if (chord_tones_sounded(n, c.m, tones) < c.sounded || stack_change_regresses(n, cur, c.m)) return kInf;
    const StackCandidate q{cur[0], cur[1], x, kInf, c.m, c.inner_above, c.top_above};
    double t = stack_candidate_cost(*c.allowed, q, cur, c.m, *c.chord);
    if (!std::isfinite(t)) return kInf;
    const StackCandidate p{c.previous[0], c.previous[1], c.previous[2], kInf, c.previous_melody, c.inner_above,
                           c.top_above};
    t += 1.1 * stack_transition_cost(p, q);
    if (c.next && c.next_melody) {
        const StackCandidate nx{(*c.next)[0], (*c.next)[1], (*c.next)[2], kInf, *c.next_melody, c.inner_above,
                                c.top_above};
        t += 0.35 * stack_transition_cost(q, nx);
    }
    // Credits for movement in the bass. With the current, previous and next bottoms all 48 and m =
    // 64, trying 52 earns 280 + 120 + 120 + 40 = 560.
    t -= 280.0;
    if (x != c.previous[2]) t -= 120.0;
    if (x > cur[2] && c.m - x >= 8.0) t -= 120.0;
    if (c.next && x != (*c.next)[2]) t -= 40.0;
    return t;
}

std::vector<double> top_raise_candidates(const std::vector<double>& candidates, const Stack& cur, double ceiling,
                                         const OptionalPitchClasses& allowed, double m,
                                         const std::vector<double>& chord, bool colour, double root, double coverage) {
    // Compound intervals count as well: 19 leaves 7 and 24 leaves 0.
    const auto fifth_or_unison = [](double d) {
        const double r = std::fmod(d, 12.0);
        return r == 0.0 || r == 7.0;
    };
    std::vector<double> out;
    for (double a : candidates) {
        if (!(a > cur[1] && a <= ceiling && a > cur[0])) continue;
        if (!in_allowed_classes(allowed, a)) continue;
        if (!(a > m && clear_of(a - m))) continue;
        if (fifth_or_unison(std::fabs(a - m)) || fifth_or_unison(std::fabs(a - cur[0])) ||
            fifth_or_unison(std::fabs(a - cur[2]))) {
            continue;
        }
        const Stack n{cur[0], a, cur[2]};
        if (chord_coverage_score(n, m, chord, colour, root) < coverage) continue;
        if (stack_change_regresses(n, cur, m)) continue;
        out.push_back(a);
    }
    return out;
}

}  // namespace cantor::engine
