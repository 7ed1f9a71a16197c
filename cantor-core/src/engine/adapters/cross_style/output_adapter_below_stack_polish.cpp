/*
 * Re-pitches the voices of the stack under the melody, slot by slot, without touching note times.
 * The entry function picks the stack and the slot's chord, then runs a chain of repairs: crowded
 * or crossed neighbours first, then spacing and chord tones by style, then low dissonances. The
 * repairs share the voices through one Polish object and reread pitches after each write, so every
 * step sees what the earlier ones left, and their order matters. Nearly all writes must first pass
 * accept, which holds the range, scale and spacing rules; when no candidate passes, the old pitch
 * stays.
 */
#include "engine/adapters/cross_style/output_adapter_below_stack_polish.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/adapters/cross_style/register_guard_support.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

// The direction of movement that bias_cost charges extra for; the charge steers the choice but
// forbids nothing.
enum class MoveBias { down_discouraged, up_discouraged, none };

// Limits for repitch_in_window. least and greatest are inclusive distances below the melody, not
// pitches, and an unset one leaves that side open.
struct RepitchWindow {
    std::optional<double> least;
    std::optional<double> greatest;
    bool add_chord_tones = false;
    bool penalise_non_chord_tones = false;
};

const double kRepitchOffsets[] = {-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12};

// The fixed facts of one slot. Voice pitches are left out on purpose of freshness: they are read
// through pitch_of, since the repairs change them within the slot.
struct SlotView {
    std::size_t slot = 0;
    double time = 0.0;
    double melody = 0.0;
    std::optional<std::vector<double>> chord;
};

bool chord_has(const std::optional<std::vector<double>>& chord, double x) {
    return chord && contains_value(*chord, pitch_class(x));
}

bool step_dissonant(double x, double m) { return is_second_or_seventh(x, m); }

// Adds the tritone to the seconds and sevenths, but only at close range: a gap of 6 counts, a gap
// of 18 does not.
bool quartal_dissonant(double x, double m) {
    const double a = std::fabs(x - m);
    return step_dissonant(x, m) || (a <= 8.0 && std::fmod(a, 12.0) == 6.0);
}

void add_unique(std::vector<double>& list, double x) {
    if (!contains_value(list, x)) list.push_back(x);
}

// Working state for one run. It borrows the voices and the context, so both must outlive it. stack
// lists voice indices from the top voice to the bottom one, and the position in that list, not the
// voice index, decides who is whose neighbour.
struct Polish {
    std::vector<Voice>& voices;
    std::size_t count;
    const AdapterContext& c;
    bool quartal = false;
    std::vector<std::size_t> stack;
    std::optional<std::vector<double>> scale;

    std::optional<std::size_t> position_in_stack(std::size_t n) const {
        for (std::size_t p = 0; p < stack.size(); ++p) {
            if (stack[p] == n) return p;
        }
        return std::nullopt;
    }

    // The slot number doubles as the note index while the voice is long enough; a shorter voice
    // answers with the note starting nearest to time, the first one on a tie. Stack voices have a
    // note at each slot visited, so the fallback serves the voices outside the stack.
    std::optional<std::size_t> note_at(std::size_t voice, std::size_t slot, double time) const {
        if (voice >= voices.size()) invariant_failed("stack voice within the voices");
        const auto& notes = voices[voice].notes;
        if (notes.empty()) return std::nullopt;
        if (slot < notes.size()) return slot;
        std::optional<std::size_t> best;
        double best_distance = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < notes.size(); ++k) {
            const double d = std::fabs(notes[k].start - time);
            if (d < best_distance) {
                best = k;
                best_distance = d;
            }
        }
        return best;
    }

    std::optional<double> pitch_of(std::size_t voice, const SlotView& s) const {
        const auto k = note_at(voice, s.slot, s.time);
        if (!k) return std::nullopt;
        return voices[voice].notes[*k].pitch;
    }

    bool write(std::size_t voice, const SlotView& s, double x) {
        const auto k = note_at(voice, s.slot, s.time);
        if (!k) return false;
        voices[voice].notes[*k].pitch = x;
        return true;
    }

    // The lowest pitch voice n may take under melody m. A quartal stack gets lower floors as the
    // melody sinks, so that its voices still find room: at m = 48 the bottom may go to 28, a
    // middle voice to 31 and the top to 35. In the other styles the voice named by pivot gets the
    // bass floor. Needs c.bounds, which the entry function checks.
    double floor_of(std::size_t n, double m) const {
        const auto p = position_in_stack(n);
        const double bass_floor = c.lower.value_or(c.bounds->bass_floor);
        const double upper_floor = c.params_as<BelowStackPolishParams>().upper_floor;
        if (quartal && p) {
            const bool bottom = *p + 1 == stack.size();
            const bool top = *p == 0 && !bottom;
            if (m <= 45.0) return bottom ? 26.0 : top ? 33.0 : 30.0;
            if (m <= 50.0) return bottom ? 28.0 : top ? 35.0 : 31.0;
            if (m <= 55.0) return bottom ? 30.0 : top ? 36.0 : 33.0;
            return bottom ? bass_floor : upper_floor;
        }
        return c.pivot && *c.pivot == static_cast<double>(n) ? bass_floor : upper_floor;
    }

    // The gate for a new pitch x in voice n: range, scale, order within the stack, then distance
    // to the other voices. It compares x with the neighbours' current pitches, so a move may be
    // refused now and pass once a neighbour has moved.
    bool accept(std::size_t n, double x, const SlotView& s) const {
        const double m = s.melody;
        const bool below = voice_is_below(*c.bounds, static_cast<double>(n));
        if (x < floor_of(n, m)) return false;
        if (below ? (x >= m || x > c.bounds->below_ceiling) : (x <= m || x > c.bounds->above_ceiling)) return false;
        if (scale && !contains_value(*scale, pitch_class(x))) return false;
        if (const auto p = position_in_stack(n)) {
            if (*p > 0) {
                if (const auto up = pitch_of(stack[*p - 1], s); up && x >= *up) return false;
            }
            if (*p + 1 < stack.size()) {
                if (const auto down = pitch_of(stack[*p + 1], s); down && *down >= x) return false;
            }
        }
        for (std::size_t k = 0; k < count; ++k) {
            if (k == n) continue;
            const auto v = pitch_of(k, s);
            if (!v) continue;
            // w is the real distance and r the distance within the octave, so a semitone clash is
            // caught across octaves too: 60 against 47 gives w = 13 and r = 1 and is refused.
            const double w = std::fabs(x - *v), r = std::fmod(w, 12.0);
            // std::max would return x when x is not a number, so the other pitch is taken in that
            // case.
            const double t = std::isnan(x) ? *v : std::max(x, *v);
            if (x == *v || r == 1.0 || r == 11.0) return false;
            // The rules below concern muddy spacing inside the stack; voices outside it only have
            // to pass the unison and semitone test above.
            if (!position_in_stack(k)) continue;
            if (quartal && t <= 55.0 && (r == 2.0 || r == 10.0)) return false;
            if (quartal && c.side_kind == Side::Both && w <= 2.0 && t >= 58.0 && m - t <= 7.0) return false;
            // The limits depend on the higher of the two pitches: 50 over 38 is refused as a low
            // octave, while 57 over 45 passes because 57 is above 55.
            if ((t <= 57.0 && w <= 2.0) || (t <= 55.0 && w == 12.0)) return false;
        }
        return true;
    }

    // Stable ascending by cost; the first accepted (after the filter) is written.
    template <typename Cost, typename Filter>
    void write_cheapest(std::size_t voice, const SlotView& s, std::vector<double> candidates, double cur, Cost cost,
                        Filter filter) {
        // The current pitch is dropped from the candidates and its cost is not compared, so a call
        // moves the voice whenever any candidate passes, even a dearer one. Callers must decide
        // beforehand that a move is wanted.
        std::vector<std::pair<double, double>> keyed;
        for (double x : candidates) {
            if (x != cur) keyed.emplace_back(cost(x), x);
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [ignored, x] : keyed) {
            if (!filter(x) || !accept(voice, x, s)) continue;
            write(voice, s, x);
            return;
        }
    }

    void add_chord_placements(std::vector<double>& list, const std::optional<std::vector<double>>& chord, double around) {
        if (!chord) return;
        for (double pc : *chord) {
            for (double x : octave_placements(pc, around)) add_unique(list, x);
        }
    }

    double bias_cost(MoveBias bias, double x, double cur, double charge) const {
        if ((bias == MoveBias::down_discouraged && x < cur) || (bias == MoveBias::up_discouraged && x > cur)) return charge;
        return 0.0;
    }

    // Moves the voice towards target, with the window as a hard limit. Distance from the target
    // weighs three times the distance moved. From 52 with target 55, a non-chord 55 costs 3 + 18 =
    // 21 when the penalty is on, while a chord tone at 57 costs 5 + 6 = 11 and is tried first.
    void repitch_in_window(std::size_t voice, const SlotView& s, double target, MoveBias bias,
                           const std::optional<std::vector<double>>& chord, const RepitchWindow& window) {
        const auto cur = pitch_of(voice, s);
        if (!cur) return;
        std::vector<double> list{target};
        if (window.add_chord_tones) add_chord_placements(list, chord, *cur);
        for (double o : kRepitchOffsets) add_unique(list, *cur + o);
        const bool penalise = window.penalise_non_chord_tones && chord && !chord->empty();
        write_cheapest(
            voice, s, list, *cur,
            [&](double x) {
                return std::fabs(x - *cur) + 3.0 * std::fabs(x - target) + bias_cost(bias, x, *cur, 10.0) +
                       (penalise && !chord_has(chord, x) ? 18.0 : 0.0);
            },
            [&](double x) {
                const double below_melody = s.melody - x;
                if (window.least && below_melody < *window.least) return false;
                if (window.greatest && below_melody > *window.greatest) return false;
                return true;
            });
    }

    // The looser relative of repitch_in_window: no window and no charge for leaving the chord. The
    // target is a centre of attraction rather than a candidate of its own, and chord tones are
    // listed first so that they win equal costs.
    void repitch_toward_target(std::size_t voice, const SlotView& s, double target, MoveBias bias) {
        const auto cur = pitch_of(voice, s);
        if (!cur) return;
        std::vector<double> list;
        add_chord_placements(list, s.chord, *cur);
        for (double o : kRepitchOffsets) add_unique(list, *cur + o);
        write_cheapest(
            voice, s, list, *cur,
            [&](double x) { return std::fabs(x - *cur) + 3.0 * std::fabs(x - target) + bias_cost(bias, x, *cur, 6.0); },
            [](double) { return true; });
    }

    // Draws candidates from the chord alone, so without a chord nothing moves. Classes in avoid
    // cost 18, which makes them a last choice rather than a forbidden one.
    void repitch_to_chord_tone(std::size_t voice, const SlotView& s, bool discourage_up,
                               const std::optional<std::vector<double>>& avoid) {
        const auto cur = pitch_of(voice, s);
        if (!cur) return;
        std::vector<double> list;
        add_chord_placements(list, s.chord, *cur);
        write_cheapest(
            voice, s, list, *cur,
            [&](double x) {
                return std::fabs(x - *cur) + (discourage_up && x > *cur ? 2.0 : 0.0) +
                       (is_second_or_seventh(x, s.melody) ? 6.0 : 0.0) +
                       (avoid && contains_value(*avoid, pitch_class(x)) ? 18.0 : 0.0);
            },
            [&](double x) { return !(x <= 55.0 && is_second_or_seventh(x, s.melody)); });
    }

    // The first offset that is accepted and passes `also`.
    template <typename Also>
    bool first_offset(std::size_t voice, const SlotView& s, double from, std::initializer_list<double> offsets, Also also) {
        // The order of the offsets is the preference; there is no cost, and the first one that
        // passes ends the search.
        for (double o : offsets) {
            const double x = from + o;
            if (!also(x) || !accept(voice, x, s)) continue;
            write(voice, s, x);
            return true;
        }
        return false;
    }

    // Works from the top pair down, so a lower voice moved for one pair is judged again as the
    // upper voice of the next. The lower voice is tried first, and the upper one only if the lower
    // has nowhere to go.
    void repair_adjacent_pairs(const SlotView& s) {
        for (std::size_t i = 0; i + 1 < stack.size(); ++i) {
            const std::size_t upper = stack[i], lower = stack[i + 1];
            const auto u = pitch_of(upper, s), l = pitch_of(lower, s);
            if (!u || !l) continue;
            const double top = std::isnan(*u) ? *l : std::max(*u, *l);
            const double gap = std::fabs(*u - *l);
            const double r = std::fmod(gap, 12.0);
            const bool bad = *l >= *u || (top <= 57.0 && gap <= 2.0) || (top <= 55.0 && gap == 12.0) ||
                             (quartal && top <= 55.0 && (r == 2.0 || r == 10.0)) ||
                             (quartal && c.side_kind == Side::Both && top >= 58.0 && s.melody - top <= 7.0 && gap <= 2.0);
            if (!bad) continue;
            auto any = [](double) { return true; };
            if (first_offset(lower, s, *l, {-3, 3, -4, 4, -5, 5, -7, 7, -2, 2, -1, 1, -12, 12}, any)) continue;
            first_offset(upper, s, *u, {3, -3, 4, -4, 5, -5, 7, -7, 2, -2, 1, -1, 12, -12}, any);
            const auto u2 = pitch_of(upper, s), l2 = pitch_of(lower, s);
            // Last resort for a pair that is still crossed: exchanging the pitches restores the
            // order without asking accept, since both pitches already sound in the slot. An upper
            // 50 with a lower 54 becomes 54 over 50.
            if (u2 && l2 && *l2 >= *u2) {
                write(upper, s, *l2);
                write(lower, s, *u2);
            }
        }
    }

    // For a melody of 67 or more and at least two stack voices. It closes wide gaps under the
    // melody, first at this slot alone and then against the bass note of the slot before.
    void space_stack_under_high_melody(const SlotView& s) {
        const std::size_t top = stack.front(), bottom = stack.back();
        const std::optional<std::size_t> middle = stack.size() >= 3 ? std::optional<std::size_t>(stack[1]) : std::nullopt;
        const double m = s.melody;
        RepitchWindow window{std::nullopt, std::nullopt, s.chord.has_value(), true};
        // With two voices the upper one is drawn to 4 to 10 below the melody: under 72 it aims for
        // 64 and must land between 62 and 68.
        if (c.side_kind == Side::Below && stack.size() == 2) {
            if (const auto t = pitch_of(top, s); t && m - *t > 12.0) {
                RepitchWindow lone = window;
                lone.least = 4.0;
                lone.greatest = 10.0;
                repitch_in_window(top, s, m - 8.0, MoveBias::down_discouraged, s.chord, lone);
            }
        }
        RepitchWindow bass = window;
        bass.least = middle ? 12.0 : 8.0;
        bass.greatest = middle ? 19.0 : 17.0;
        {
            const auto t = pitch_of(top, s), b = pitch_of(bottom, s);
            // Without a middle voice the top one stands in for it, so both spacing tests then
            // measure the same gap.
            const auto a = middle ? pitch_of(*middle, s) : t;
            if (t && b && a && m - *b >= 19.0 && (*t - *b >= 7.0 || *a - *b >= 12.0)) {
                // The target only ranks the candidates; the window decides. With melody 72 and
                // middle voice 57 the target is 49, yet a bass 12 to 19 below the melody must lie
                // between 53 and 60, so the cheapest accepted pitch in that range is taken.
                const double target = middle ? std::min(*a - 8.0, m - 17.0) : std::min(*a - 5.0, m - 16.0);
                repitch_in_window(bottom, s, target, MoveBias::down_discouraged, s.chord, bass);
            }
        }
        // The rest compares with the previous slot, which the main loop has already polished.
        if (s.slot == 0) return;
        const auto& bottom_notes = voices[bottom].notes;
        if (s.slot - 1 >= bottom_notes.size()) return;
        const double pb = bottom_notes[s.slot - 1].pitch;
        const std::vector<Note>& melody = *c.melody;
        const double pm = melody[std::min(s.slot - 1, melody.size() - 1)].pitch;
        const auto t = pitch_of(top, s), b = pitch_of(bottom, s);
        if (!t || !b) return;
        // The melody has barely moved but the bass has jumped by 5 or more, so the bass is pulled
        // back towards its earlier pitch. If that pitch was lower, going down must be free of
        // charge, hence the switch to MoveBias::none.
        if (std::fabs(m - pm) <= 3.0 && m - *b >= 17.0 && std::fabs(*b - pb) >= 5.0 && (*b <= pb - 4.0 || *t - *b >= 7.0)) {
            const double target = std::min(pb, middle ? m - 17.0 : m - 16.0);
            repitch_in_window(bottom, s, target, pb < *b ? MoveBias::none : MoveBias::down_discouraged, s.chord, bass);
        }
    }

    // Spaces the stack from the top down, because each target is taken from the voice just placed
    // above. The top should be at most 12 below the melody, the middle 4 to 10 below the top and
    // the bottom 5 to 12 below the middle. Needs three or more voices.
    void space_gospel_below_stack(const SlotView& s) {
        const std::size_t top = stack[0], middle = stack[1], bottom = stack.back();
        const double m = s.melody;
        if (const auto t = pitch_of(top, s); t && m - *t > 12.0)
            repitch_toward_target(top, s, m - 8.0, MoveBias::down_discouraged);
        if (const auto t = pitch_of(top, s), mid = pitch_of(middle, s); t && mid) {
            const double d = *t - *mid;
            if (d < 4.0) repitch_toward_target(middle, s, *t - 7.0, MoveBias::up_discouraged);
            else if (d > 10.0) repitch_toward_target(middle, s, *t - 7.0, MoveBias::down_discouraged);
        }
        if (const auto mid = pitch_of(middle, s), b = pitch_of(bottom, s); mid && b) {
            const double d = *mid - *b;
            if (d < 5.0) repitch_toward_target(bottom, s, *mid - 8.0, MoveBias::up_discouraged);
            else if (d > 12.0) repitch_toward_target(bottom, s, *mid - 8.0, MoveBias::down_discouraged);
        }
        // A second try for gaps that are still too narrow: the middle may have been blocked by the
        // bottom voice, which has since had its chance to move down.
        const auto t = pitch_of(top, s), mid = pitch_of(middle, s), b = pitch_of(bottom, s);
        if (t && mid && *t - *mid < 4.0) repitch_toward_target(middle, s, *t - 7.0, MoveBias::up_discouraged);
        if (mid && b && *mid - *b < 5.0) repitch_toward_target(bottom, s, *mid - 8.0, MoveBias::up_discouraged);
    }

    // A missing above count is taken as one, in which case voice 0 is the voice above the melody
    // that the callers read and move.
    bool one_above_of_three() const {
        return count >= 3 && c.above_voice_count.value_or(1.0) == 1.0;
    }

    // Moves the top voice onto a chord tone, and turns to the second voice only when both are
    // still outside the chord. The caller guarantees a chord with tones and at least two stack
    // voices.
    void secure_gospel_chord_tones(const SlotView& s) {
        const std::size_t top = stack[0], second = stack[1];
        if (const auto t = pitch_of(top, s); t && !chord_has(s.chord, *t)) repitch_to_chord_tone(top, s, true, std::nullopt);
        const auto sp = pitch_of(second, s);
        const bool second_in = !sp || chord_has(s.chord, *sp);
        if (const auto t = pitch_of(top, s); t && !chord_has(s.chord, *t) && !second_in)
            repitch_to_chord_tone(second, s, true, std::nullopt);
        if (!one_above_of_three()) return;
        const auto u = pitch_of(0, s), t = pitch_of(top, s);
        // Here the top doubles the voice above the melody. With 76 above, the top at 64 and chord
        // classes 0, 4 and 7, another 4 costs 18 extra, so 67 or 60 is preferred.
        if (u && t && s.melody - *t <= 10.0 && pitch_class(*u) == pitch_class(*t))
            repitch_to_chord_tone(top, s, false, std::vector<double>{pitch_class(*u)});
    }

    // Looks for a better pitch for voice 0 when it clashes with the melody or when at least two of
    // the three voices leap an octave or more from the previous slot. The previous pitches are
    // already polished; the next one is still as it came in.
    void rescue_gospel_upper_voice(const SlotView& s) {
        if (!one_above_of_three()) return;
        const std::size_t top = stack[0], second = stack[1];
        const auto u = pitch_of(0, s), t = pitch_of(top, s), sp = pitch_of(second, s);
        if (!u || !t || !sp) return;
        auto previous = [&](std::size_t voice) -> std::optional<double> {
            if (s.slot == 0 || s.slot - 1 >= voices[voice].notes.size()) return std::nullopt;
            return voices[voice].notes[s.slot - 1].pitch;
        };
        const auto prev_u = previous(0), prev_t = previous(top), prev_s = previous(second);
        const std::optional<double> next_u =
            s.slot + 1 < voices[0].notes.size() ? std::optional<double>(voices[0].notes[s.slot + 1].pitch) : std::nullopt;
        const double m = s.melody;
        // Counts clashes close to the melody: a gap of 1 counts twice, gaps of 2 and 6 once, and a
        // gap of 13 not at all.
        auto clash_count = [&](double x) {
            const double d = std::fabs(x - m), r = std::fmod(d, 12.0);
            const bool c8 = d <= 8.0 && (r == 1.0 || r == 6.0 || r == 11.0);
            const bool c6 = d <= 6.0 && (r == 1.0 || r == 2.0 || r == 10.0 || r == 11.0);
            return (c8 ? 1 : 0) + (c6 ? 1 : 0);
        };
        auto leap = [](std::optional<double> from, double to) { return from && std::fabs(to - *from) >= 12.0 ? 1 : 0; };
        const int clashes = clash_count(*u);
        const int leaps = leap(prev_u, *u) + leap(prev_t, *t) + leap(prev_s, *sp);
        if (clashes == 0 && leaps < 2) return;
        std::vector<double> list{*u};
        for (double o : {3.0, 4.0, 5.0, 7.0, 9.0, 12.0, 15.0}) add_unique(list, m + o);
        add_chord_placements(list, s.chord, *u);
        for (double o : kRepitchOffsets) add_unique(list, *u + o);
        if (prev_u) add_unique(list, *prev_u);
        if (next_u) add_unique(list, *next_u);
        // Prefers the listed distances from the melody and short moves. The large constants make
        // clashes and octave leaps outweigh the rest: 11 semitones from the previous pitch add
        // 17.6, while 12 add 54 + 620 = 674.
        auto cost = [&](double x) {
            const double a = std::fabs(x - m), r = std::fmod(a, 12.0);
            double nearest = std::numeric_limits<double>::infinity();
            for (double d : {4.0, 5.0, 7.0, 9.0, 12.0, 15.0}) nearest = std::min(nearest, std::fabs(a - d));
            double total = 12.0 * nearest + 1.1 * std::fabs(x - *u);
            if (a <= 8.0 && (r == 1.0 || r == 6.0 || r == 11.0)) total += 2400.0;
            if (a <= 6.0 && (r == 1.0 || r == 2.0 || r == 10.0 || r == 11.0)) total += 720.0;
            if (prev_u) {
                const double v = std::fabs(x - *prev_u);
                total += v < 12.0 ? 1.6 * v : 54.0 * (v - 11.0) + 620.0;
            }
            if (next_u) {
                const double v = std::fabs(*next_u - x);
                total += v < 12.0 ? 1.2 * v : 44.0 * (v - 11.0) + 520.0;
            }
            return total;
        };
        double best = *u, best_cost = cost(*u);
        for (double x : list) {
            if (x == *u || !accept(0, x, s) || !(x > *t)) continue;
            // A candidate may not buy a lower cost with more clashes or more leaps than the slot
            // has now.
            if (clash_count(x) > clashes) continue;
            if (leap(prev_u, x) + leap(prev_t, *t) + leap(prev_s, *sp) > leaps) continue;
            const double cx = cost(x);
            if (cx < best_cost - 0.000001) {
                best = x;
                best_cost = cx;
            }
        }
        // Small gains are ignored: the voice moves only for a saving of at least 8, so near-equal
        // choices do not disturb the line.
        if (best != *u && cost(*u) - best_cost >= 8.0) write(0, s, best);
    }

    void clean_low_register(const SlotView& s) {
        const std::size_t top = stack.front(), bottom = stack.back();
        const double m = s.melody;
        auto consonant = [&](double x) { return !step_dissonant(x, m); };
        const double limit = c.style == StyleId::GospelVoicings ? 48.0 : 43.0;
        // Upward offsets come first, to lift a low bass out of the clash. In the gospel style, 47
        // under a melody of 60 is 13 away and dissonant, and 48 is the first pitch tried.
        if (const auto b = pitch_of(bottom, s); b && *b <= limit && step_dissonant(*b, m))
            first_offset(bottom, s, *b, {1, 2, 3, 4, 5, 7, 8, 9, 10, 12, -1, -2, -3, -4, -5, -7}, consonant);
        if (c.style == StyleId::SmoothPopChords) {
            if (const auto t = pitch_of(top, s); t && *t <= 50.0 && step_dissonant(*t, m))
                first_offset(top, s, *t, {-2, 2, -3, 3, -4, 4, -5, 5, -7, 7, -1, 1, -12, 12}, consonant);
        }
        if (c.style == StyleId::GospelVoicings && c.side_kind == Side::Below && stack.size() == 2 && s.chord &&
            !s.chord->empty()) {
            const auto b = pitch_of(bottom, s);
            if (!b || !(*b <= 40.0) || chord_has(s.chord, *b)) return;
            std::vector<double> list;
            add_chord_placements(list, s.chord, *b);
            std::stable_sort(list.begin(), list.end(),
                             [&](double x, double y) { return std::fabs(x - *b) < std::fabs(y - *b); });
            // Chord tones are tried nearest first, at 40 or higher in the first pass and at any
            // height in the second.
            for (int pass = 0; pass < 2; ++pass) {
                for (double x : list) {
                    if (pass == 0 && x < 40.0) continue;
                    if (!accept(bottom, x, s)) continue;
                    write(bottom, s, x);
                    return;
                }
            }
        }
    }

    void soften_quartal_low_register(const SlotView& s) {
        const double m = s.melody;
        for (std::size_t voice : stack) {
            const auto p = pitch_of(voice, s);
            if (!p || *p > 55.0 || !quartal_dissonant(*p, m)) continue;
            // The first pass insists on a chord tone when the chord is known; the second settles
            // for any accepted pitch that no longer clashes.
            for (int pass = 0; pass < 2; ++pass) {
                const bool need_chord = pass == 0 && s.chord.has_value();
                if (first_offset(voice, s, *p, {-2, 2, -3, 3, -4, 4, -5, 5, -7, 7, -1, 1, -12, 12}, [&](double x) {
                        return !quartal_dissonant(x, m) && (!need_chord || chord_has(s.chord, x));
                    }))
                    break;
            }
        }
    }

    // Fills in one missing triad tone near a whole beat: a slot at 4.03 qualifies, one at 4.1 does
    // not. It returns after the first write, because the donors were worked out from the pitches
    // before it.
    void cover_quartal_triad(const SlotView& s) {
        if (!s.chord || s.chord->size() != 3) return;
        const double whole = static_cast<double>(round_saturating(s.time));
        if (!(std::fabs(s.time - whole) <= 0.05)) return;
        std::vector<std::optional<double>> classes;
        for (std::size_t voice : stack) {
            const auto pitch = pitch_of(voice, s);
            // An empty entry keeps classes in step with stack, since the donor positions index
            // both.
            classes.push_back(pitch ? std::optional<double>(pitch_class(*pitch)) : std::nullopt);
        }
        const DoubledToneDonors found = doubled_tone_donors(classes, *s.chord);
        if (found.missing.empty()) return;
        for (double pc : found.missing) {
            for (std::size_t d : found.donors) {
                const std::size_t voice = stack[d];
                const auto w = pitch_of(voice, s);
                if (!w) continue;
                auto placements = octave_placements(pc, *w);
                std::vector<double> list(placements.begin(), placements.end());
                std::stable_sort(list.begin(), list.end(),
                                 [&](double x, double y) { return std::fabs(x - *w) < std::fabs(y - *w); });
                for (double x : list) {
                    if (step_dissonant(x, s.melody) || !accept(voice, x, s)) continue;
                    write(voice, s, x);
                    return;
                }
            }
        }
    }
};

}  // namespace

// The stack runs from the first voice below the melody to the last voice. For side both with one
// voice above and a count of 4 it is voices 1, 2 and 3; for the remaining sides it is empty, which
// ends the pass.
std::vector<std::size_t> below_stack_indices(Side side, std::optional<double> above, std::size_t count) {
    std::size_t from = count;
    if (side == Side::Below) {
        from = 0;
    } else if (side == Side::Both) {
        // A negative or fractional count must neither reach past the voices nor drop the bass.
        const double a = above.value_or(1.0);
        from = std::isnan(a) ? 0 : saturating_index(std::clamp(a, 0.0, static_cast<double>(count)));
    }
    return voice_range(from, count);
}

// Pitch class p in the octave of r and in two octaves either side, rising. For p = 4 and r = 50
// this gives 28, 40, 52, 64 and 76.
std::array<double, 5> octave_placements(double p, double r) {
    const double q = pitch_class(p), o = std::floor(r / 12.0);
    return {(o - 2.0) * 12.0 + q, (o - 1.0) * 12.0 + q, o * 12.0 + q, (o + 1.0) * 12.0 + q, (o + 2.0) * 12.0 + q};
}

bool is_second_or_seventh(double a, double b) {
    const double r = std::fmod(std::fabs(a - b), 12.0);
    return r == 1.0 || r == 2.0 || r == 10.0 || r == 11.0;
}

void output_adapter_below_stack_polish(std::vector<Voice>& voices, std::size_t count, const AdapterContext& c) {
    if (c.side_kind == Side::None || c.style == StyleId::None || !c.melody || c.melody->empty() || !c.bounds) return;
    const std::size_t n = std::min(count, voices.size());
    const bool quartal = c.style == StyleId::QuartalVoicings;
    if (quartal) {
        if (n < 3 || c.side_kind == Side::Above) return;
    } else if (c.style == StyleId::GospelVoicings || c.style == StyleId::SmoothPopChords) {
        if (n < 2) return;
    } else {
        return;
    }
    Polish polish{voices, n, c, quartal, below_stack_indices(c.side_kind, c.above_voice_count, n), std::nullopt};
    // The code below reads stack[0] and takes the shortest stack voice as the slot count, so an
    // empty stack must stop here.
    if (polish.stack.empty()) return;
    if (c.scale && !c.scale->empty()) polish.scale = *c.scale;
    const std::vector<Note>& melody = *c.melody;
    const double tonic = c.tonic.value_or(0.0);
    std::size_t slots = std::numeric_limits<std::size_t>::max();
    for (std::size_t v : polish.stack) slots = std::min(slots, voices[v].notes.size());
    const bool gospel = c.style == StyleId::GospelVoicings;
    // Every slot reads the chord at its time: the labels are indexed once, not walked per slot.
    const std::optional<LabelChordIndex> labels =
        c.labels ? std::optional<LabelChordIndex>(std::in_place, *c.labels, tonic) : std::nullopt;

    for (std::size_t slot = 0; slot < slots; ++slot) {
        SlotView s;
        s.slot = slot;
        s.time = voices[polish.stack[0]].notes[slot].start;
        s.melody = melody_note_for(melody, slot, s.time)->pitch;
        if (c.labels) {
            if (const auto chord = labels->at(s.time)) s.chord = chord->tones;
        }
        // Crossings go first because the spacing steps assume a falling stack; the low register is
        // cleaned after them, so a bass they moved is still checked against the melody.
        polish.repair_adjacent_pairs(s);
        if (!quartal && s.melody >= 67.0 && polish.stack.size() >= 2) polish.space_stack_under_high_melody(s);
        if (gospel && c.side_kind == Side::Below && polish.stack.size() >= 3) polish.space_gospel_below_stack(s);
        if (gospel && c.side_kind == Side::Both && polish.stack.size() >= 2 && s.chord && !s.chord->empty()) {
            polish.secure_gospel_chord_tones(s);
            polish.rescue_gospel_upper_voice(s);
        }
        polish.clean_low_register(s);
        if (quartal) {
            polish.soften_quartal_low_register(s);
            polish.cover_quartal_triad(s);
        }
    }
}

}  // namespace cantor::engine
