// Three voices under the melody: a stack with a hard fault takes any cheaper strictly descending
// stack, one with a soft fault only a much cheaper one, a sound stack stays.
#include "engine/adapters/basic_triads/output_adapter_basic_triads_3v_below_stack_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <string>

#include "engine/adapters/basic_triads/basic_triads_slot_services.hpp"
#include "engine/adapters/basic_triads/three_voice_below_stack.hpp"
#include "engine/adapters/basic_triads/three_voice_stack_score.hpp"
#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/adapters/full_chords/voice_register_by_side.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine {

namespace three_voice_below_stack {

namespace {

// Caps each voice's list, so a slot has at most 18 * 18 * 18 = 5832 stacks to look at. It also
// sizes the fixed cost table in the search, which is why a candidate list must never be longer
// than this.
constexpr std::size_t kMostCandidates = 18;
// How far below the voices' own terms the rest of a stack cost can reach: the two spacing rewards
// and the stack score's best at once, and 1 for rounding.
constexpr double kRestFloor = 24.0 + 20.0 + 44.0 + 1.0;
// Steps tried around the present pitch. Zero is absent because the pitch itself is added
// separately.
constexpr double kTopOffsets[] = {-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12};

bool remainder_in(double z, std::initializer_list<double> list) {
    return std::find(list.begin(), list.end(), z) != list.end();
}
// max that ignores a NaN side.
double max_of(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

// One voice's own terms of the stack cost, added to `cost` in the cost's order.
void add_voice_terms(double& cost, const Classes& scale, std::size_t v, double w, double current, double m,
                     const StackChord& chord) {
    const std::vector<double>& pcs = *chord.pitch_classes;
    const double d = m - w, dist = std::fabs(d), z = fmod12(dist);
    // Movement is charged per semitone from the present pitch, so the unchanged stack pays nothing
    // here and each alternative has to earn back its own leap.
    cost += 1.3 * std::fabs(w - current);
    if (scale && !contains_value(*scale, pitch_class(w))) cost += 900.0;
    if (!is_chord_tone(pcs, w)) cost += 420.0;
    if (w >= m) cost += 1700.0;
    const bool semitone = z == 1.0 || z == 11.0;
    const bool second = dist <= 6.0 && (z == 2.0 || z == 10.0);
    // The top voice is held closest to the melody, and more tightly under a very high one: 12
    // below a melody at 96 costs 330, 12 below a melody at 90 only 22. The lower two voices get
    // wider free distances, 15 and 21, and smaller charges beyond them.
    if (v == 0) {
        if (d < 3.0) cost += 950.0;
        if (m >= 95.0) {
            if (d > 9.0) cost += 110.0 * (d - 9.0);
        } else if (d > 11.0) {
            cost += 22.0 * (d - 11.0);
        }
        if (dist <= 8.0) cost += semitone ? 1100.0 : z == 6.0 ? 860.0 : 0.0;
        if (second) cost += 240.0;
    } else if (v == 1) {
        if (d > 15.0) cost += 12.0 * (d - 15.0);
        if (dist <= 8.0) cost += semitone ? 760.0 : z == 6.0 ? 880.0 : 0.0;
        if (second) cost += 220.0;
    } else {
        if (d > 21.0) cost += 8.0 * (d - 21.0);
        if (dist <= 8.0 && w <= 52.0) cost += semitone ? 220.0 : z == 6.0 ? 260.0 : 0.0;
        if (second && w <= 50.0) cost += 120.0;
        const double pw = pitch_class(w);
        // The bottom voice is rewarded for carrying the root, less so for the fifth, and more
        // strongly when the melody is at 55 or lower. These negative amounts are part of the
        // voice's own terms, so the search bound already includes them and kRestFloor must not
        // count them again.
        if (chord.root && pw == *chord.root) cost += m <= 55.0 ? -46.0 : -28.0;
        else if (chord.fifth && pw == *chord.fifth) cost += m <= 55.0 ? -28.0 : -16.0;
        else if (m <= 52.0) cost += 42.0;
        // Under a low melody the bottom voice is pushed away from it: 6 below a melody at 50 adds
        // 18 * 5 = 90.
        if (m <= 52.0 && d < 11.0) cost += 18.0 * (11.0 - d);
    }
}

}  // namespace

// The lowest pitch voice k may take. Up to a melody of 55 the limits come from a table that sinks
// with the melody, leaving room for three voices beneath it; above that the window's floors apply,
// raised to at least 40, with NaN read as 40. A melody at 50 falls in the 52 column and gives 38,
// 35 and 27 from the top voice down.
double below_stack_voice_floor(std::size_t k, double m, const StackWindow& w) {
    const double upper = std::max(std::isnan(w.upper_floor) ? 40.0 : w.upper_floor, 40.0);
    const double bottom = std::max(std::isnan(w.bottom_floor) ? 40.0 : w.bottom_floor, 40.0);
    static constexpr double kSteps[] = {45, 48, 52, 55};
    static constexpr double kTable[3][4] = {{36, 37, 38, -1}, {29, 31, 35, 36}, {24, 25, 27, 29}};
    for (std::size_t s = 0; s < 4; ++s) {
        // The -1 entry sends the top voice to the ordinary upper floor for melodies above 52 and
        // up to 55.
        if (m <= kSteps[s]) return kTable[k][s] >= 0 ? kTable[k][s] : upper;
    }
    return k == 2 ? bottom : upper;
}

double below_stack_voice_ceiling(std::size_t k, double m, const StackWindow& w) {
    RegisterContext q;
    q.side = Side::Below;
    q.voice_count = 3;
    q.voice_index = static_cast<double>(k);
    q.upper_voice_count = 0;
    q.melody_pitch = m;
    q.default_ceiling = w.below_ceiling;
    q.upper_ceiling_base = w.above_ceiling;
    q.lower_voice_ceiling = w.above_ceiling;
    q.allow_under_melody = true;
    return harmony_voice_ceiling_by_side(q);
}

// Gathers pitches from two sources, fixed steps around the present pitch x and chord tones near
// typical distances under the melody, then filters, orders and caps them. The result is never
// empty, which the search relies on.
std::vector<double> below_stack_voice_candidates(std::size_t k, double x, double m, const std::vector<double>& chord,
                                                 const Classes& scale, const StackWindow& w) {
    const double floor = below_stack_voice_floor(k, m, w), ceiling = below_stack_voice_ceiling(k, m, w);
    DistinctValues distinct;
    distinct.add(x);
    if (k >= 2) distinct.add(x - 17);
    if (k >= 1) distinct.add(x - 14);
    for (double o : kTopOffsets) distinct.add(x + o);
    const std::vector<double> anchors = k == 0   ? std::vector<double>{x, m - 4, m - 5, m - 7, m - 9}
                                        : k == 1 ? std::vector<double>{x, m - 7, m - 9, m - 12, m - 14}
                                                 : std::vector<double>{x, m - 10, m - 12, m - 15, m - 17, m - 19};
    // Each chord class is placed in five octaves around the anchor. An anchor of 65 lies in octave
    // 5, so class 4 yields 40, 52, 64, 76 and 88; the register filter then removes those out of
    // reach.
    for (double a : anchors) {
        const double o = std::floor(a / 12.0);
        for (double c : chord)
            for (double j = -2.0; j <= 2.0; j += 1.0) distinct.add(12.0 * (o + j) + pitch_class(c));
    }
    const std::vector<double> list = distinct.take();
    // keep_below_stack_candidates
    std::vector<double> kept;
    for (double p : list)
        if (floor <= p && p <= ceiling && p < m && (!scale || contains_value(*scale, pitch_class(p)))) kept.push_back(p);
    // If nothing passes, the voice keeps its present pitch as the sole choice, even where that
    // pitch is out of range or not under the melody, so the other two voices can still be
    // searched.
    if (kept.empty()) return {x};
    below_stack_voice_candidate_order(kept, BelowStackOrder{chord, m, static_cast<int>(k), x});
    // The cut has to follow the ordering, since it drops whatever stands at the end of the list.
    if (kept.size() > kMostCandidates) kept.resize(kMostCandidates);
    return kept;
}

// Prices a whole stack, lower being better, and the result may be negative. Only differences
// between stacks of the same slot mean anything, because movement is measured from `current` and
// the other terms from that slot's melody and chord.
double below_stack_cost(const Classes& scale, const Stack& s, const Stack& current, double m, const StackChord& chord) {
    const std::vector<double>& pcs = *chord.pitch_classes;
    const double a = s[0], b = s[1], c = s[2];
    const double qm = pitch_class(m);
    const bool melody_in_chord = contains_value(pcs, qm);
    // The stack's distinct classes in first-seen order, kept on the stack: this runs for every
    // candidate stack of every slot.
    std::array<double, 3> class_buffer{};
    std::size_t class_count = 0;
    for (double p : s) {
        const double q = pitch_class(p);
        if (!contains_value(std::span<const double>(class_buffer.data(), class_count), q)) class_buffer[class_count++] = q;
    }
    const std::span<const double> classes(class_buffer.data(), class_count);
    double cost = 0.0;

    // Coverage and doubling of the melody.
    std::size_t missing = 0;
    bool others_covered = true;
    for (double q : pcs) {
        const bool in_stack = contains_value(classes, q);
        // A chord tone the melody already sings does not count as missing.
        if (!in_stack && !(melody_in_chord && q == qm)) ++missing;
        if (q != qm && !in_stack) others_covered = false;
    }
    cost += 420.0 * double(missing);
    if (classes.size() < 3) cost += double(3 - classes.size()) * 260.0;
    double doubling = 0.0;
    for (double p : s) doubling += pitch_class(p) == qm ? 1.0 : 0.0;
    // Doubling the melody is charged only once the stack covers the rest of the chord. With
    // classes 0, 4, 7 and the melody on 7, a stack of 0, 4, 7 pays 320 here, while 0, 4, 0 pays
    // 260 above for having two distinct classes, so repeating another chord tone comes out
    // cheaper.
    if (doubling > 0.0 && melody_in_chord && others_covered) cost += 320.0 * doubling;

    for (std::size_t v = 0; v < 3; ++v) add_voice_terms(cost, scale, v, s[v], current[v], m, chord);

    for (const auto& [u, l] : {std::pair{a, b}, std::pair{a, c}, std::pair{b, c}}) {
        const double dd = u - l, zp = fmod12(std::fabs(dd));
        // The search tries only strictly descending stacks, so there these two charges can fall
        // only on the present stack, making a crossed one expensive to keep. A unison pays both,
        // 2400 in all.
        if (u <= l) cost += 1500.0;
        if (u == l) cost += 900.0;
        if (std::fabs(dd) <= 8.0) cost += remainder_in(zp, {1.0, 11.0}) ? 340.0 : zp == 6.0 ? 260.0 : 0.0;
        if (std::fabs(dd) <= 6.0 && remainder_in(zp, {2.0, 10.0})) cost += 170.0;
    }

    const double d01 = a - b, d12 = b - c, hi01 = max_of(a, b), hi12 = max_of(b, c);
    const double z01 = fmod12(std::fabs(d01)), z12 = fmod12(std::fabs(d12));
    // The charges for narrow gaps add up as the gap shrinks and the register drops. Voices at 58
    // and 55 pay 280 for a gap within 3 and 180 for one within 4, 460 together.
    if (d01 <= 2.0) cost += 420.0;
    if (d01 <= 3.0) {
        if (hi01 <= 54.0) cost += 520.0;
        else if (hi01 <= 60.0) cost += 280.0;
    }
    if (d01 <= 4.0 && hi01 <= 60.0) {
        cost += 180.0;
        if (remainder_in(z01, {1.0, 2.0, 10.0, 11.0})) cost += 220.0;
    }
    if (d12 <= 3.0) {
        if (hi12 <= 54.0) cost += 520.0;
        else if (hi12 <= 58.0) cost += 320.0;
    }
    if (d12 <= 4.0 && hi12 <= 58.0 && remainder_in(z12, {1.0, 2.0, 10.0, 11.0})) cost += 220.0;
    if (m <= 52.0) {
        if (d01 < 5.0) cost += 120.0 * (5.0 - d01);
        if (d12 < 5.0) cost += 100.0 * (5.0 - d12);
    }

    const StackScoreView score{chord.root, chord.fifth, s, pcs, current, m, false};
    if (const auto value = score_three_voice_stack(score)) cost += *value;

    // These two rewards and the best stack score are the amounts summed in kRestFloor. A new or
    // larger reward outside add_voice_terms must be added there as well, or the search would
    // discard stacks that could win.
    if (hi01 <= 54.0 && d01 >= 4.0 && d01 <= 9.0) cost -= 24.0;
    if (hi12 <= 54.0 && d12 >= 4.0 && d12 <= 12.0) cost -= 20.0;
    if (hi01 <= 60.0 && d01 <= 12.0 && pitch_class(a) == pitch_class(b)) cost += 180.0;
    if (d12 <= 12.0 && hi12 <= 58.0 && pitch_class(b) == pitch_class(c)) cost += 160.0;
    return cost;
}

}  // namespace three_voice_below_stack

namespace {

using namespace three_voice_below_stack;

bool harsh_class(double z) { return z == 1.0 || z == 6.0 || z == 11.0; }

enum class StackState { kSound, kGuarded, kForced };

// Tests run in order and the first match decides, with the hard faults ahead of the soft ones, so
// a stack with both kinds is kForced.
StackState classify(const Stack& p, double m, const ChordReading& chord, const Classes& scale) {
    const double q = pitch_class(m);
    const double r = pitch_class(p[0]), o = pitch_class(p[1]), pp = pitch_class(p[2]);
    bool complete = true;
    for (double c : chord.pitch_classes) complete = complete && (c == q || c == r || c == o || c == pp);
    // Intervals are reduced by octaves, so the hard test further down treats a distance of 13
    // between neighbouring voices like 1, however wide the spacing.
    const auto ic = [](double x, double y) { return std::fmod(std::fabs(x - y), 12.0); };
    const auto outside = [&](double c) { return scale && !contains_value(*scale, c); };
    if (p[0] < 40.0 || p[1] < 40.0 || p[2] < 40.0) return StackState::kForced;
    if (outside(r) || outside(o) || outside(pp)) return StackState::kForced;
    if (m - p[0] < 3.0) return StackState::kForced;
    if (ic(p[1], p[2]) == 11.0 || ic(p[0], p[1]) == 11.0 || ic(p[0], p[1]) == 1.0 || ic(p[1], p[2]) == 1.0)
        return StackState::kForced;
    if (p[1] >= p[0] || p[2] >= p[1]) return StackState::kForced;
    // Doubling the melody counts as a hard fault only when the melody is a chord tone and the
    // chord is complete without further notes; in an incomplete chord it passes this test.
    if ((r == q || o == q || pp == q) && contains_value(chord.pitch_classes, q) && complete) return StackState::kForced;

    const double top_gap = std::fabs(p[0] - m);
    if (top_gap > (m >= 95.0 ? 9.0 : 11.0)) return StackState::kGuarded;
    // Clashes with the melody count only within 8 semitones, and only for the upper two voices;
    // the bottom voice is not tested against it.
    if (top_gap <= 8.0 && harsh_class(ic(p[0], m))) return StackState::kGuarded;
    if (std::fabs(p[1] - m) <= 8.0 && harsh_class(ic(p[1], m))) return StackState::kGuarded;
    if (p[0] - p[1] <= 2.0) return StackState::kGuarded;
    if (p[0] - p[1] <= 3.0 && p[0] <= 60.0) return StackState::kGuarded;
    if (p[1] - p[2] <= 3.0 && p[1] <= 58.0) return StackState::kGuarded;
    if (m <= 52.0 && (p[1] - p[2] <= 4.0 || p[0] - p[1] <= 4.0)) return StackState::kGuarded;
    return StackState::kSound;
}

}  // namespace

void output_adapter_basic_triads_3v_below_stack_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                        const AdapterContext& context) {
    if (count != 3 || voices.size() < 3) return;
    if (!context.melody || context.melody->empty()) return;
    if (!context.records || context.records->empty()) return;
    const std::vector<Note>& melody = *context.melody;
    Classes scale;
    // With no scale given this stays unset, and the scale tests in the filter, the cost and the
    // classification then let any pitch class through.
    if (context.scale && !context.scale->empty()) scale = distinct_pitch_classes(*context.scale);
    StackWindow window;
    if (context.bounds) {
        window.below_ceiling = ceiling_for_side(*context.bounds, Side::Below);
        window.above_ceiling = ceiling_for_side(*context.bounds, Side::Above);
    } else {
        window.below_ceiling = window.above_ceiling = std::numeric_limits<double>::quiet_NaN();
    }
    const auto& params = context.params_as<BasicTriads3vBelowStackParams>();
    window.bottom_floor = params.bass_floor;
    window.upper_floor = params.upper_floor;
    const double tonic = context.tonic.value_or(0.0);
    const std::vector<ChordEvent> events = chord_events_of_records(context.records);
    const ChordEventIndex index(events);

    // Slots are matched by index, so the shortest voice sets the limit. Each slot reads and writes
    // only its own three notes, so a change in one does not influence the next.
    const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
    for (std::size_t i = 0; i < n; ++i) {
        const Stack current{voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
        const double t = voices[0].notes[i].start;
        const double m = melody_note_for(melody, i, t)->pitch;
        const ChordReading chord = chord_symbol_quality(index, t, 0, tonic);
        if (chord.pitch_classes.empty()) continue;
        const StackState state = classify(current, m, chord, scale);
        if (state == StackState::kSound) continue;

        std::array<std::vector<double>, 3> lists;
        for (std::size_t k = 0; k < 3; ++k)
            lists[k] = below_stack_voice_candidates(k, current[k], m, chord.pitch_classes, scale, window);
        const StackChord stack_chord{&chord.pitch_classes, chord.root, chord.fifth};
        Stack best = current;
        // The present stack is the starting best, so a candidate has to beat it and not merely be
        // the cheapest of the new ones.
        const double current_cost = below_stack_cost(scale, current, current, m, stack_chord);
        double best_cost = current_cost;
        // A stack is priced only when its voices' own terms, with the rest of the cost at its
        // lowest, could still beat the best so far by the tie margin.
        std::array<std::array<double, kMostCandidates>, 3> floors{};
        // The cheapest own terms for each voice stand in for voices not yet chosen, which lets the
        // outer loops drop a whole branch at once. They end up finite because each list holds at
        // least one pitch.
        std::array<double, 3> least{INFINITY, INFINITY, INFINITY};
        for (std::size_t k = 0; k < 3; ++k) {
            for (std::size_t j = 0; j < lists[k].size(); ++j) {
                add_voice_terms(floors[k][j], scale, k, lists[k][j], current[k], m, stack_chord);
                least[k] = std::min(least[k], floors[k][j]);
            }
        }
        // Must stay a true lower bound of below_stack_cost; both build on add_voice_terms for that
        // reason. With a best of 500, own terms of 589 leave 589 - 89 = 500 and are skipped, while
        // 588 could still reach 499 and is priced.
        const auto hopeless = [&](double floor) { return floor - kRestFloor + 0.000001 >= best_cost; };
        for (std::size_t i0 = 0; i0 < lists[0].size(); ++i0) {
            const double a = lists[0][i0];
            // Still needed after the candidate filter, because the fallback to the present pitch
            // can put a note at or over the melody into the list.
            if (a >= m) continue;
            if (hopeless(floors[0][i0] + least[1] + least[2])) continue;
            for (std::size_t i1 = 0; i1 < lists[1].size(); ++i1) {
                const double b = lists[1][i1];
                if (b >= m || b >= a) continue;
                if (hopeless(floors[0][i0] + floors[1][i1] + least[2])) continue;
                for (std::size_t i2 = 0; i2 < lists[2].size(); ++i2) {
                    const double c = lists[2][i2];
                    if (c >= m || c >= b) continue;
                    if (hopeless(floors[0][i0] + floors[1][i1] + floors[2][i2])) continue;
                    const double cost = below_stack_cost(scale, {a, b, c}, current, m, stack_chord);
                    // The margin keeps the earlier stack on a tie, so rounding differences cannot
                    // cause a change.
                    if (cost + 0.000001 < best_cost) best = {a, b, c}, best_cost = cost;
                }
            }
        }
        if (best == current) continue;
        const double gain = current_cost - best_cost;
        // A soft fault has to gain at least 18, or 16 under a melody at 52 or lower, so small
        // savings do not disturb a usable stack; for a hard fault whatever improvement the search
        // found is enough.
        const bool accept = state == StackState::kForced ? gain > 0.0 : gain >= (m <= 52.0 ? 16.0 : 18.0);
        if (!accept) continue;
        // Only pitches are written back; starts and durations stay as they were.
        for (std::size_t k = 0; k < 3; ++k) voices[k].notes[i].pitch = best[k];
    }
}

}  // namespace cantor::engine
