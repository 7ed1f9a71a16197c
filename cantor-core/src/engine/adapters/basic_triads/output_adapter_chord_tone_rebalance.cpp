/*
 * Re-voices three voices around a melody, slot by slot. A set of fault tests picks the slots worth
 * touching, register candidates are listed for each voice, and the combinations that keep the
 * voice order are priced by one additive cost. The same cost prices the voicing already in place,
 * so a replacement has to beat it by a margin, or be cheaper with fewer non-chord tones. Slots are
 * judged without regard to their neighbours, and new pitches are written straight into the voices.
 */
#include "engine/adapters/basic_triads/output_adapter_chord_tone_rebalance.hpp"

#include <cmath>
#include <string>

#include "engine/adapters/basic_triads/three_voice_stack_score.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/theory/register_pitch_candidates.hpp"

namespace cantor::engine {

namespace {

// Folds a distance into one octave and keeps fractions: 14 gives 2 and 12 gives 0. Callers pass
// absolute distances, so the result is not negative.
double class_of(double d) { return std::fmod(d, 12.0); }
// The comparisons are exact, so a fractional distance such as 1.5 counts as neither rough nor
// harsh.
bool rough(double c) { return c == 1.0 || c == 2.0 || c == 10.0 || c == 11.0; }
bool harsh(double c) { return c == 1.0 || c == 6.0 || c == 11.0; }

// Rows shared by the two upper-voice pairs with the lower voice.
double with_lower_voice(double v, double c) {
    const double d = std::fabs(v - c), k = class_of(d);
    double cost = v == c ? 360.0 : 0.0;
    // Folding catches the clash in any octave, but it is cheaper far apart: 13 and 25 both fold to
    // 1 and cost 1800 and 1300.
    if (k == 1.0 || k == 11.0) cost += d <= 24.0 ? 1800.0 : 1300.0;
    else if (k == 6.0 && d <= 8.0) cost += 280.0;
    // Up to a distance of 6 folding changes nothing, so just 1 and 2 can match here. The row adds
    // to the one above: a semitone costs 1800 + 120 = 1920 before the low-register row.
    if (d <= 6.0 && rough(k)) cost += 120.0;
    if (d <= 3.0 && (v > c ? v : c) <= 60.0 && (v < c ? v : c) <= 52.0) cost += 340.0;
    return cost;
}

// Rows of one upper voice against the melody.
double upper_against_melody(double v, double X, bool excused) {
    const double d = std::fabs(v - X), k = class_of(d);
    double cost = 0.0;
    if (!excused && v <= X) cost += 1800.0;
    // An excused voice pays for closeness instead of for its side. The rows overlap at the unison,
    // which takes 1600 and also 420 from the v <= X row, 2020 in all.
    if (excused) {
        if (v == X) cost += 1600.0;
        if (v > X && v - X < 3.0) cost += 260.0;
        if (v <= X && X - v < 3.0) cost += 420.0;
        else if (v <= X && X - v < 5.0) cost += 180.0;
    }
    if (k == 1.0 || k == 11.0) cost += d <= 18.0 ? 1700.0 : 1200.0;
    if (k == 6.0) cost += d <= 12.0 ? 980.0 : 260.0;
    if (d <= 6.0 && rough(k)) cost += 260.0;
    // Starts with a step and then grows: 79 costs 40, 82 costs 40 + 48 = 88.
    if (v >= 79.0) cost += 40.0 + 16.0 * (v - 79.0);
    return cost;
}

}  // namespace

// Values are compared as given, without folding, so both lists must be in the same form; the pass
// below folds its pitches to classes first.
bool any_outside_pitch_list(const std::vector<double>& values, const std::vector<double>& list) {
    for (double v : values) {
        if (!contains_value(list, v)) return true;
    }
    return false;
}

// Sums independent rows with no early exit, so several faults add up and two poor voicings can
// still be ranked. When the current triple is priced against itself the movement row is zero,
// which gives the baseline for the gain.
double chord_tone_rebalance_cost(const VoiceTriple& candidate, const VoiceTriple& current, double X,
                                 const std::vector<double>& triad, const std::array<bool, 2>& excused,
                                 const std::optional<std::vector<double>>& allowed, double lowest_floor) {
    const double a = candidate[0], b = candidate[1], c = candidate[2];
    double cost = 0.0;
    const std::vector<double> sounding{pitch_class(a), pitch_class(b), pitch_class(c)};
    for (double t : triad) {
        // Doubling leaves a tone uncovered: a three-tone chord voiced with two of its tones costs
        // 120 here, even if the melody sings the third.
        if (!contains_value(sounding, t)) cost += 120.0;
    }
    for (std::size_t k = 0; k < 3; ++k) {
        cost += 1.2 * std::fabs(candidate[k] - current[k]);
        // Without a scale this row is off; with one, each pitch outside it pays separately from
        // the chord rows below.
        if (allowed && !is_chord_tone(*allowed, candidate[k])) cost += 1400.0;
    }
    if (!is_chord_tone(triad, a)) cost += 1800.0;
    if (!is_chord_tone(triad, b)) cost += 1800.0;
    if (!is_chord_tone(triad, c)) cost += 1200.0;
    cost += 12.0 * interval_fit(std::fabs(a - X), excused[0] ? std::vector<double>{4, 5, 7, 9, 12}
                                                               : std::vector<double>{3, 4, 5, 7, 9, 12});
    cost += 12.0 * interval_fit(std::fabs(b - X), {7, 9, 12, 15, 19});
    cost += upper_against_melody(a, X, excused[0]) + upper_against_melody(b, X, excused[1]);

    // g is signed, positive while the lower voice is under the melody, whereas dc is the plain
    // distance. The spacing rows need the sign so that a voice above the melody is pushed back
    // down.
    const double g = X - c;
    const double dc = std::fabs(c - X), kc = class_of(dc);
    if (c >= X) cost += 2200.0;
    cost += 16.0 * interval_fit(g, {5, 7, 9, 12, 15});
    // A gap of exactly 5 is free; a gap of 3 costs 900 + 320 = 1220.
    if (g < 5.0) cost += 900.0 + 160.0 * (5.0 - g);
    if (g > 15.0) cost += 320.0 + 64.0 * (g - 15.0);
    if (X <= 54.0 && g <= 3.0) cost += 760.0;
    if (kc == 1.0 || kc == 11.0) cost += dc <= 18.0 ? 1600.0 : 1100.0;
    // Past an octave the tritone costs 180 at any height; within it, 920 when the lower voice is
    // at 52 or below and 560 otherwise.
    if (kc == 6.0) cost += dc > 12.0 ? 180.0 : c <= 52.0 ? 920.0 : 560.0;
    if (dc <= 6.0 && rough(kc)) cost += c <= 50.0 ? 260.0 : 110.0;
    if (c < lowest_voice_floor(X, lowest_floor)) cost += 700.0;

    const double dab = std::fabs(a - b), kab = class_of(dab);
    const double top = a > b ? a : b, bottom = a < b ? a : b;
    if (a == b) cost += 900.0;
    if (kab == 1.0 || kab == 11.0) cost += dab <= 24.0 ? 2000.0 : 1400.0;
    else if (kab == 6.0 && dab <= 8.0) cost += 1100.0;
    if (dab <= 6.0 && rough(kab)) cost += 280.0;
    if (dab <= 3.0 && top <= 60.0 && bottom <= 52.0) cost += 620.0;
    cost += with_lower_voice(a, c) + with_lower_voice(b, c);
    if (b <= a) cost += 1600.0;
    // These rows stack on the pair rows above. Voices a semitone apart pay 2000 + 280 + 1100 + 280
    // = 3660 before any register row.
    if (dab <= 8.0 && harsh(kab)) cost += 1100.0;
    if (dab <= 5.0 && rough(kab)) cost += 280.0;
    if (top <= 60.0 && dab <= 3.0) cost += 720.0;
    if (top <= 60.0 && dab <= 4.0 && rough(kab)) cost += 260.0;
    if (dab <= 3.0 && top >= 74.0) cost += 220.0;
    if (const auto score = melody_inside_stack_score({a, b, c}, {current[0], current[1], current[2]}, triad, X)) {
        cost += *score;
    }
    return cost;
}

void output_adapter_chord_tone_rebalance(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    // Every guard returns before a note is changed. The melody, labels and bounds are dereferenced
    // further down on the strength of these tests.
    if (!context.melody || context.melody->empty() || context.side_kind == Side::None ||
        context.style != StyleId::BasicTriads || count != 3 || voices.size() < 3 || !context.labels ||
        context.labels->empty() || !context.bounds)
        return;
    const Side side = context.side_kind;
    if (upper_voice_count(context, 3.0) != 2.0 || (side != Side::Above && side != Side::Both)) return;

    const AdapterBounds& bounds = *context.bounds;
    std::optional<std::vector<double>> allowed;
    // An empty scale is treated as no scale, so allowed stays unset and the scale rows and tests
    // are skipped.
    if (context.scale && !context.scale->empty()) allowed = pitch_classes(*context.scale);
    const AllowedPitchSet allowed_set = allowed ? AllowedPitchSet(allowed) : AllowedPitchSet();
    RegisterCandidateBounds register_bounds;
    register_bounds.lowest_voice_index = context.pivot.value_or(-1.0);
    register_bounds.bass_floor = context.lower.value_or(0.0);
    register_bounds.upper_floor = context.params_as<ChordToneRebalanceParams>().upper_floor;
    register_bounds.upper_ceiling = bounds.above_ceiling;
    register_bounds.lowest_ceiling = bounds.below_ceiling;
    register_bounds.allowed_pitch_classes = allowed;
    // The same lower limit feeds the candidate bounds and the cost, so both work from one floor.
    const double lowest_floor = context.lower.value_or(0.0);
    const double tonic = context.tonic.value_or(0.0);
    const LabelChordIndex chords(*context.labels, tonic);

    // The shortest voice sets the number of slots; later notes in longer voices stay as they are.
    std::size_t slots = voices[0].notes.size();
    for (std::size_t k = 1; k < 3; ++k) slots = voices[k].notes.size() < slots ? voices[k].notes.size() : slots;
    for (std::size_t i = 0; i < slots; ++i) {
        // Voice 0 supplies the time for the whole slot, so the three voices must line up by index.
        const double t = voices[0].notes[i].start;
        const double X = melody_note_for(*context.melody, i, t)->pitch;
        const auto chord = chords.at(t);
        if (!chord) continue;
        const std::vector<double>& triad = chord->tones;
        const VoiceTriple current{voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
        const double a0 = current[0], b0 = current[1], c0 = current[2];
        const bool room_above = next_pitch_in_set_above(X, bounds.above_ceiling, allowed_set);
        std::array<bool, 2> excused{false, false};
        // Within 4 of the ceiling both upper voices are excused: with a ceiling of 84 that begins
        // at melody 80. Below that, a voice is excused if it already sits at or under the melody
        // and there is no room above.
        if (X >= bounds.above_ceiling - 4.0) excused = {true, true};
        else excused = {a0 <= X && !room_above, b0 <= X && !room_above};

        const double dab = std::fabs(a0 - b0), kab = class_of(dab);
        // A voice at or under the melody counts as a fault only when there is room above to move
        // it to.
        bool fault = (a0 <= X && room_above) || c0 >= X || (b0 <= X && room_above);
        fault = fault || (allowed && any_outside_pitch_set(std::vector<double>{a0, b0, c0}, allowed));
        fault = fault || any_outside_pitch_list(pitch_classes(std::vector<double>{a0, b0, c0}), triad);
        for (double v : current) fault = fault || (std::fabs(v - X) <= 12.0 && harsh(class_of(std::fabs(v - X))));
        fault = fault || (dab <= 8.0 && harsh(kab)) || (dab <= 5.0 && rough(kab));
        fault = fault || ((a0 > b0 ? a0 : b0) <= 60.0 && (dab <= 3.0 || (dab <= 4.0 && rough(kab))));
        // Gaps of 5 and 15 are both accepted, matching the limits at which the cost starts its gap
        // penalties.
        fault = fault || X - c0 < 5.0 || X - c0 > 15.0;
        // A slot without a fault is left alone even if a cheaper voicing exists, which also spares
        // the triple loop.
        if (!fault) continue;

        const auto list0 = register_pitch_candidates(0, a0, X, triad, false, excused[0], register_bounds);
        const auto list1 = register_pitch_candidates(1, b0, X, triad, false, excused[1], register_bounds);
        const auto list2 = register_pitch_candidates(2, c0, X, triad, true, false, register_bounds);
        const double own = chord_tone_rebalance_cost(current, current, X, triad, excused, allowed, lowest_floor);
        double best_cost = own;
        VoiceTriple best = current;
        for (double a : list0) {
            // Order is a hard rule in the search, not just a cost: a < b, c < X, and no unison
            // with the melody. If nothing survives, best stays the current voicing and the slot is
            // skipped.
            if (a == X || (a <= X && !excused[0])) continue;
            for (double b : list1) {
                if (b <= a || b == X || (b <= X && !excused[1])) continue;
                for (double c : list2) {
                    if (c >= X) continue;
                    const double cost =
                        chord_tone_rebalance_cost({a, b, c}, current, X, triad, excused, allowed, lowest_floor);
                    // The small tolerance keeps rounding noise from replacing an equal voicing, so
                    // on a tie the earlier one stands.
                    if (cost < best_cost - 0.000001) {
                        best_cost = cost;
                        best = {a, b, c};
                    }
                }
            }
        }
        if (best == current) continue;
        const double gain = own - best_cost;
        const double margin = excused[0] || excused[1] ? 18.0 : 24.0;
        const auto non_chord = [&](const VoiceTriple& v) {
            std::size_t outside = 0;
            for (double p : v) outside += is_chord_tone(triad, p) ? 0 : 1;
            return outside;
        };
        // With own 300 and best 280 the gain is 20: enough when an upper voice is excused (18),
        // otherwise (24) accepted only if the new voicing has fewer non-chord tones.
        if (gain >= margin || (non_chord(best) < non_chord(current) && gain >= 0.0)) {
            for (std::size_t k = 0; k < 3; ++k) voices[k].notes[i].pitch = best[k];
        }
    }
}

}  // namespace cantor::engine
