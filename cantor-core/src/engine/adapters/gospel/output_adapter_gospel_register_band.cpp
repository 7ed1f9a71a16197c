/*
 * Holds four separate passes that repair or colour gospel voicings one slot at a time, writing new
 * pitches straight into the voices. One adds a missing seventh, one lifts lower voices that lie
 * under a floor, one brings voices back above the melody, and one spreads tight low pairs over a
 * low melody. Each checks the style and the melody first and returns without changes when its
 * conditions fail. They share the helpers for slot counts and clearance, and none depends on state
 * kept by another. Within a slot, later choices see the pitches already written by earlier ones.
 */
#include "engine/adapters/gospel/output_adapter_gospel_register_band.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "engine/chain/adapter_bounds.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/chain/adapter_list_ops.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine {

namespace {

bool is_gospel(const AdapterContext& context) {
    return context.style == StyleId::GospelVoicings;
}

bool has_melody(const AdapterContext& context) { return context.melody && !context.melody->empty(); }

// The shortest of the melody and the counted voices sets the limit, so the passes can index the
// melody and each of those voices with t. One empty voice means no slots at all.
std::size_t slot_count(const std::vector<Voice>& voices, std::size_t count, const std::vector<Note>& melody) {
    std::size_t n = melody.size();
    for (std::size_t i = 0; i < count && i < voices.size(); ++i) n = std::min(n, voices[i].notes.size());
    return n;
}

// Farther than `margin` from every pitch.
bool clear_of(double c, const std::vector<double>& pitches, double margin) {
    // The distance is in real semitones, not classes: with margin 1, pitch 61 fails against 60,
    // while 62 and 73 pass. A NaN in the list makes the test fail.
    for (double q : pitches)
        if (!(std::fabs(c - q) > margin)) return false;
    return true;
}

std::vector<double> keep_at_or_above(const std::vector<double>& values, double bound) {
    std::vector<double> out;
    for (double v : values)
        if (v >= bound) out.push_back(v);
    return out;
}

// The first list is taken by value, so a caller can move it in and avoid a copy.
std::vector<double> concat_pitch_lists(std::vector<double> first, const std::vector<double>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace

// Gives one voice per slot the minor seventh of the chord when no voice or melody note has it.
// With root 7, voices 55, 59 and 62 and melody 67, class 5 is missing; 55 is the lowest and 59 the
// third, so 62 moves to 65, the nearest fit, if the ceiling allows.
void gospel_seventh_colour_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    if (!is_gospel(context) || count != 3 || voices.size() < 3 || !has_melody(context)) return;
    if (!context.scale || context.scale->empty()) return;
    const std::vector<double> allowed = pitch_classes(*context.scale);
    const std::vector<Note>& melody = *context.melody;
    const double floor = context.lower.value_or(0.0);
    const std::size_t slots = slot_count(voices, 3, melody);

    for (std::size_t t = 0; t < slots; ++t) {
        // A position without a root, or with NaN for one, is left alone.
        if (!context.roots || t >= context.roots->size() || std::isnan((*context.roots)[t])) continue;
        const double r = pitch_class((*context.roots)[t]);
        const double s = pitch_class(r + 10.0);
        // The seventh is added only where the scale contains it, so the pass brings in no foreign
        // class.
        if (!contains_value(allowed, s)) continue;

        std::optional<double> third, fifth;
        if (context.pitch_classes_by_position && t < context.pitch_classes_by_position->size() &&
            (*context.pitch_classes_by_position)[t]) {
            for (double c : pitch_classes(*(*context.pitch_classes_by_position)[t])) {
                // The offset above the root is folded into one octave: class 2 over root 7 gives
                // 7, a fifth. Offsets 6 and 8 count as altered fifths, and the first match is
                // kept.
                const double o = std::fmod(c - r + 12.0, 12.0);
                if (!third && (o == 3.0 || o == 4.0)) third = c;
                if (!fifth && (o == 8.0 || o == 6.0 || o == 7.0)) fifth = c;
            }
        }
        const double m = melody[t].pitch;
        std::vector<std::pair<std::size_t, double>> entries;
        for (std::size_t v = 0; v < 3; ++v) entries.emplace_back(v, voices[v].notes[t].pitch);
        std::vector<double> sounding;
        for (const auto& e : entries) sounding.push_back(pitch_class(e.second));
        sounding.push_back(pitch_class(m));
        if (contains_value(sounding, s)) continue;
        const auto class_count = [&](double pc) {
            return std::count(sounding.begin(), sounding.end(), pc);
        };

        // On equal pitches the earlier voice counts as the lowest and is the one kept in place.
        std::size_t lowest = 0;
        for (std::size_t v = 1; v < 3; ++v)
            if (entries[v].second < entries[lowest].second) lowest = v;
        // The voices that may take the seventh: never the lowest, nor the third when the triad is whole.
        std::vector<std::size_t> candidates;
        for (std::size_t v = 0; v < 3; ++v) {
            if (v == lowest) continue;
            if (third && fifth && pitch_class(entries[v].second) == *third) continue;
            candidates.push_back(v);
        }
        // The fifth is given up first, being the least needed, then a class that sounds at least
        // twice with the melody included.
        stable_order_by(candidates, [&](std::size_t a, std::size_t b) {
            const double pa = pitch_class(entries[a].second), pb = pitch_class(entries[b].second);
            if (fifth && (pa == *fifth) != (pb == *fifth)) return pa == *fifth;
            return class_count(pa) >= 2 && class_count(pb) < 2;
        });

        for (std::size_t v : candidates) {
            const double p = entries[v].second;
            // Reached when the chord has a third but no known fifth. The third may be given up
            // only if the melody or another voice still sounds it.
            if (third && pitch_class(p) == *third) {
                bool other_third = pitch_class(m) == *third;
                for (std::size_t w = 0; w < 3; ++w)
                    if (w != v && pitch_class(entries[w].second) == *third) other_third = true;
                if (!other_third) continue;
            }
            // The voice stays on its side of the melody. One in unison with it counts as above and
            // must move higher.
            const bool below = m > p;
            const double ceiling = context.bounds && (context.accessors & kSideBound)
                                       ? ceiling_for_side(*context.bounds, below ? Side::Below : Side::Above)
                                       : 127.0;
            const std::vector<double> others = keep_other_than(entries, v);
            std::optional<double> best;
            // Finds the lowest pitch of the seventh's class at or above the floor: floor 43 and
            // class 5 give ceil(38 / 12) * 12 + 5 = 53.
            double c = std::ceil((floor - s) / 12.0) * 12.0 + s;
            for (; c <= ceiling; c += 12.0) {
                if (c < 52.0) continue;
                if (p < m ? !(c < m) : !(c > m)) continue;
                if (interval_class(c - m) == 1.0) continue;
                bool ok = true;
                for (double q : others)
                    if (c == q || interval_class(c - q) == 1.0) ok = false;
                if (!ok) continue;
                // The strict comparison keeps the lower pitch when two are equally near.
                if (!best || std::fabs(c - p) < std::fabs(*best - p)) best = c;
            }
            // One change per slot is enough; if nothing fits this voice, the next candidate is
            // tried.
            if (best) {
                voices[v].notes[t].pitch = *best;
                break;
            }
        }
    }
}

// Raises lower voices by octaves until they reach the floor, provided they stay under the melody.
// With floor 40 and melody 60, a voice at 33 goes to 45, or to 57 if another lower voice holds 45.
void gospel_low_voice_floor_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    if (!is_gospel(context) || !has_melody(context)) return;
    const bool both = context.side_kind == Side::Both;
    if (!both && context.side_kind != Side::Below) return;
    if (count < 2) return;
    count = std::min(count, voices.size());
    const double floor = context.params_as<GospelLowVoiceFloorParams>().floor;
    // Voices below this index lie above the melody and are skipped; with voices below only, none
    // are.
    const double upper = both ? context.above_voice_count.value_or(1.0) : 0.0;
    const std::vector<Note>& melody = *context.melody;
    const std::size_t slots = slot_count(voices, count, melody);

    for (std::size_t t = 0; t < slots; ++t) {
        const double m = melody[t].pitch;
        std::vector<std::size_t> lower;
        for (std::size_t v = 0; v < count; ++v)
            if (static_cast<double>(v) >= upper) lower.push_back(v);
        // The lowest voice goes first, and the voices after it measure against its new pitch.
        stable_order_by(lower, [&](std::size_t a, std::size_t b) {
            return voices[a].notes[t].pitch < voices[b].notes[t].pitch;
        });
        for (std::size_t v : lower) {
            // The finite test also stops negative infinity, which adding 12 would never raise, so
            // the loop would not end.
            double x = voices[v].notes[t].pitch;
            // A pitch that is not a number cannot be lifted; leave it where it is.
            if (!std::isfinite(x) || x >= floor) continue;
            std::vector<double> others{m};
            for (std::size_t w : lower)
                if (w != v) others.push_back(voices[w].notes[t].pitch);
            while (x < floor && x <= 127.0) x += 12.0;
            // If each octave under the melody is blocked, nothing is written and the voice keeps
            // its low pitch.
            while (x < m && x <= 127.0) {
                if (clear_of(x, others, 1.0)) {
                    voices[v].notes[t].pitch = x;
                    break;
                }
                x += 12.0;
            }
        }
    }
}

void gospel_above_side_restore_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    if (!is_gospel(context) || context.side_kind != Side::Above || !has_melody(context)) return;
    if (count < 2) return;
    count = std::min(count, voices.size());
    const double ceiling = context.params_as<GospelAboveSideRestoreParams>().ceiling;
    const std::vector<Note>& melody = *context.melody;
    const std::size_t slots = slot_count(voices, count, melody);
    for (std::size_t t = 0; t < slots; ++t) {
        const double m = melody[t].pitch;
        std::vector<std::size_t> under;
        for (std::size_t v = 0; v < count; ++v)
            if (voices[v].notes[t].pitch < m) under.push_back(v);
        // The highest stray voice goes first. Once lifted it counts as an upper voice, so the next
        // one looks for a place beneath it, which helps to keep their order.
        stable_order_by(under, [&](std::size_t a, std::size_t b) {
            return voices[a].notes[t].pitch > voices[b].notes[t].pitch;
        });
        for (std::size_t v : under) {
            const double p = voices[v].notes[t].pitch;
            std::vector<double> others;
            for (std::size_t w = 0; w < count; ++w)
                if (w != v) others.push_back(voices[w].notes[t].pitch);
            const std::vector<double> uppers = keep_above(others, m);
            std::vector<double> tries;
            for (double c = pitch_class(p); c <= ceiling; c += 12.0)
                if (c > m) tries.push_back(c);
            if (!uppers.empty()) {
                // Places under the lowest upper voice come first, nearest to it, then those from
                // it upwards. With melody 60, a voice at 55 and the lowest upper voice at 84, the
                // order up to 96 is 79, 67, 91.
                const double w = *std::min_element(uppers.begin(), uppers.end());
                std::vector<double> lower = keep_below(tries, w);
                std::reverse(lower.begin(), lower.end());
                tries = concat_pitch_lists(std::move(lower), keep_at_or_above(tries, w));
            }
            // Strays that are still under the melody count as obstacles too. If every try is
            // blocked, the voice stays where it is.
            std::vector<double> against = others;
            against.push_back(m);
            for (double c : tries)
                if (clear_of(c, against, 1.0)) {
                    voices[v].notes[t].pitch = c;
                    break;
                }
        }
    }
}

void gospel_low_melody_spread_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    if (!is_gospel(context) || context.side_kind == Side::Above || !has_melody(context)) return;
    if (count < 2) return;
    count = std::min(count, voices.size());
    const std::vector<Note>& melody = *context.melody;
    double lowest = std::numeric_limits<double>::infinity();
    for (const Note& n : melody) lowest = std::min(lowest, n.pitch);
    // One melody note under 45 opens the pass for all slots, including those where the melody is
    // higher.
    if (!(lowest < 45.0)) return;
    const double ceiling = context.params_as<GospelLowMelodySpreadParams>().ceiling;
    const std::size_t slots = slot_count(voices, count, melody);
    for (std::size_t t = 0; t < slots; ++t) {
        const double m = melody[t].pitch;
        // Each round lifts at most one voice and then sorts again, as the lift can change the
        // order. The voice count bounds the rounds, so the loop must end.
        for (std::size_t round = 0; round < count; ++round) {
            std::vector<std::size_t> above;
            for (std::size_t v = 0; v < count; ++v)
                if (voices[v].notes[t].pitch > m) above.push_back(v);
            stable_order_by(above, [&](std::size_t a, std::size_t b) {
                return voices[a].notes[t].pitch < voices[b].notes[t].pitch;
            });
            std::optional<std::size_t> lift;
            for (std::size_t j = 1; j < above.size(); ++j) {
                const double lo = voices[above[j - 1]].notes[t].pitch;
                const double hi = voices[above[j]].notes[t].pitch;
                // Looks for the lowest pair above the melody that is at most 2 apart with its
                // lower note at 55 or less. For 50 and 52 the upper one is lifted to 64.
                if (lo <= 55.0 && hi - lo <= 2.0) {
                    lift = above[j];
                    break;
                }
            }
            if (!lift) break;
            std::vector<double> against{m};
            for (std::size_t w = 0; w < count; ++w)
                if (w != *lift) against.push_back(voices[w].notes[t].pitch);
            bool moved = false;
            // The new place must be at least 2 from the melody and from every other voice: with
            // another voice at 65, 64 is refused and 76 is tried.
            for (double x = voices[*lift].notes[t].pitch + 12.0; x <= ceiling; x += 12.0)
                if (std::all_of(against.begin(), against.end(), [x](double q) { return std::fabs(x - q) >= 2.0; })) {
                    voices[*lift].notes[t].pitch = x;
                    moved = true;
                    break;
                }
            // Without a move the next round would find the same pair again, so the slot ends here.
            if (!moved) break;
        }
    }
}

}  // namespace cantor::engine
