// The voices below the melody, slot by slot: ordered high to low, close clashes between them
// moved apart, non-chord tones replaced by chord tones and a missing chord tone taken by one of
// the voices that double another.
#include "engine/adapters/smooth_pop/final_pass_smooth_pop_below_stack_normalization.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/adapters/sixths/sixths_chord_at_time.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

// What stays fixed while the slots are worked through. Positions in the stack (p, j, k) and voice
// indices (v, w) are different numbers, and stack_order turns the first into the second.
struct BelowStackContext {
    // Voice indices from the top of the stack to the bottom; the last entry is the lowest voice.
    std::vector<std::size_t> stack_order;
    // Absent when there is no scale, and then no pitch class is refused.
    std::optional<std::vector<double>> palette;
    const std::vector<Note>* melody = nullptr;
    AdapterBounds bounds;
    // The default of -1 equals no voice index, so every voice would use the upper floor.
    double bass_voice_index = -1.0;
    double bass_floor = 36.0;
    double upper_floor = 40.0;
};

bool has_note(const std::vector<Voice>& voices, std::size_t v, std::size_t i) { return i < voices[v].notes.size(); }

// Only pitches are dealt out again; each note keeps its voice and timing. Voices holding 60, 64,
// 55 end with 64, 60, 55. Each voice in the order must have a note in the slot, which the slot
// count in the pass ensures.
void sort_slot_pitches_descending(std::vector<Voice>& voices, const std::vector<std::size_t>& order, std::size_t i) {
    std::vector<double> pitches;
    for (std::size_t v : order) pitches.push_back(voices[v].notes[i].pitch);
    stable_sort_by(pitches, [](double a, double b) { return a > b; });
    for (std::size_t p = 0; p < order.size(); ++p) voices[order[p]].notes[i].pitch = pitches[p];
}

// The gate for every single-voice move in this pass: may voice v, at stack position p, take pitch
// x in slot i? It compares x with the pitches as they stand now, so an earlier move in the same
// slot can open or close a later one.
bool below_stack_candidate_allowed(const std::vector<Voice>& voices, const BelowStackContext& ctx, std::size_t v,
                                   std::size_t p, std::size_t i, double x) {
    if (!has_note(voices, v, i)) return false;
    const double r = melody_note_for(*ctx.melody, i, voices[v].notes[i].start)->pitch;
    if (!(x < r)) return false;
    const double floor = static_cast<double>(v) == ctx.bass_voice_index ? ctx.bass_floor : ctx.upper_floor;
    if (!(x >= floor)) return false;
    const double ceiling = voice_is_below(ctx.bounds, static_cast<double>(v)) ? ctx.bounds.below_ceiling
                                                                              : ctx.bounds.above_ceiling;
    if (!(x <= ceiling)) return false;
    if (ctx.palette && !contains_value(*ctx.palette, pitch_class(x))) return false;
    const double d = std::fabs(x - r), rd = fmod12(d);
    // A semitone against the melody is refused in any octave, a whole tone only close by. Under a
    // melody of 72, both 71 and 59 fail, 70 fails too, but 58 passes this test.
    if (rd == 1.0 || rd == 11.0 || (d <= 5.0 && (rd == 2.0 || rd == 10.0))) return false;
    const std::vector<std::size_t>& order = ctx.stack_order;
    // Strictly between its stack neighbours: a move may neither cross nor meet them, which keeps
    // the high to low order intact.
    if (p > 0 && has_note(voices, order[p - 1], i) && !(x < voices[order[p - 1]].notes[i].pitch)) return false;
    if (p + 1 < order.size() && has_note(voices, order[p + 1], i) && !(x > voices[order[p + 1]].notes[i].pitch))
        return false;
    // Looks at every voice, including those above the melody. Unisons and semitones in any octave
    // are refused, and low down whole tones as well: 55 with 57 fails, 56 with 58 passes.
    for (std::size_t w = 0; w < voices.size(); ++w) {
        if (w == v || !has_note(voices, w, i)) continue;
        const double f = voices[w].notes[i].pitch, g = std::fabs(x - f), rg = fmod12(g);
        if (x == f || rg == 1.0 || rg == 11.0 || (std::min(x, f) <= 55.0 && g <= 2.0)) return false;
    }
    return true;
}

// Narrower than the test for a new pitch: only pairs up to 8 semitones apart count. Two voices 13
// apart are left where they are, although no move may create that distance, and a unison clashes
// only at 55 or lower.
bool stack_pair_clashes(double c, double b) {
    const double d = std::fabs(c - b), r = fmod12(d);
    return d <= 8.0 && (r == 1.0 || r == 11.0 || (std::min(c, b) <= 55.0 && d <= 2.0));
}

// Tries the offsets in table order from the pitch the voice had and takes the first one allowed.
// On false nothing has changed, so the caller can go on to the other voice.
bool try_steps(std::vector<Voice>& voices, const BelowStackContext& ctx, std::size_t p, std::size_t i, double base,
               const double (&steps)[14]) {
    const std::size_t v = ctx.stack_order[p];
    for (double s : steps) {
        if (below_stack_candidate_allowed(voices, ctx, v, p, i, base + s)) {
            voices[v].notes[i].pitch = base + s;
            return true;
        }
    }
    return false;
}

void resolve_below_stack_clashes(std::vector<Voice>& voices, const BelowStackContext& ctx, std::size_t i) {
    const std::vector<std::size_t>& order = ctx.stack_order;
    sort_slot_pitches_descending(voices, order, i);
    if (order.size() < 2) return;
    // The order is the preference: thirds, fourths and fifths come before octaves, and whole and
    // half steps are the last resort. The lower voice tries down first and the upper voice up
    // first, so the pair tends to open.
    static constexpr double kLower[14] = {-3, 3, -4, 4, -5, 5, -7, 7, 12, -12, -2, 2, -1, 1};
    static constexpr double kUpper[14] = {3, -3, 4, -4, 5, -5, 7, -7, 12, -12, 2, -2, 1, -1};
    // One move can bring about or free another, hence the repeated sweeps. The limit of three
    // bounds the work, and a clash with no allowed move simply stays.
    for (int sweep = 0; sweep < 3; ++sweep) {
        bool moved = false;
        for (std::size_t j = 0; j + 1 < order.size(); ++j) {
            if (!has_note(voices, order[j], i)) continue;
            for (std::size_t k = j + 1; k < order.size(); ++k) {
                if (!has_note(voices, order[k], i)) continue;
                const double c = voices[order[j]].notes[i].pitch, b = voices[order[k]].notes[i].pitch;
                if (stack_pair_clashes(c, b)) {
                    // The upper voice is tried only after all fourteen steps of the lower one have
                    // failed.
                    if (try_steps(voices, ctx, k, i, b, kLower) || try_steps(voices, ctx, j, i, c, kUpper)) moved = true;
                    sort_slot_pitches_descending(voices, order, i);
                }
            }
        }
        if (!moved) return;
    }
}

// Placements of pitch class c around p, nearest first.
std::vector<double> placements_near(double c, double p) {
    std::vector<double> out;
    // For class 4 around pitch 62 the octave is 5, which gives 40, 52, 64, 76 and 88; sorted by
    // distance the order is 64, 52, 76, 40, 88.
    const double q = std::floor(p / 12.0);
    for (double o = -2.0; o <= 2.0; o += 1.0) push_unique_value(out, c + 12.0 * (q + o));
    sort_by_distance_from(out, p);
    return out;
}

bool replace_with_first_allowed(std::vector<Voice>& voices, const BelowStackContext& ctx, std::size_t p, std::size_t i,
                                const std::vector<double>& candidates) {
    const std::size_t v = ctx.stack_order[p];
    for (double x : candidates) {
        if (below_stack_candidate_allowed(voices, ctx, v, p, i, x)) {
            voices[v].notes[i].pitch = x;
            return true;
        }
    }
    return false;
}

// Works in two stages: first each voice off the triad moves to the nearest allowed chord tone,
// then voices that share a pitch class are offered the tones nobody holds. Each move passes the
// same gate as the clash steps.
void chord_step(std::vector<Voice>& voices, const BelowStackContext& ctx, std::size_t i,
                const std::array<double, 3>& triad) {
    const std::vector<std::size_t>& order = ctx.stack_order;
    const std::vector<double> tones(triad.begin(), triad.end());
    for (std::size_t p = 0; p < order.size(); ++p) {
        const std::size_t v = order[p];
        const double pitch = voices[v].notes[i].pitch;
        if (!contains_value(tones, pitch_class(pitch))) {
            std::vector<double> candidates;
            const double q = std::floor(pitch / 12.0);
            for (double c : tones) {
                for (double o = -2.0; o <= 2.0; o += 1.0) push_unique_value(candidates, c + 12.0 * (q + o));
            }
            sort_by_distance_from(candidates, pitch);
            // The result is not needed: when no candidate is allowed the voice keeps its non-chord
            // pitch.
            replace_with_first_allowed(voices, ctx, p, i, candidates);
        }
        sort_slot_pitches_descending(voices, order, i);
    }
    // Two voices cannot hold all three chord tones, so the search for missing ones needs a stack
    // of three.
    if (order.size() < 3) return;
    struct Group {
        double pitch_class;
        std::vector<std::size_t> positions;
    };
    // Groups stack positions by pitch class. With triad 0, 4, 7 and voices on classes 0, 4, 0,
    // positions 0 and 2 share a group, so 7 is missing and those two may move.
    std::vector<Group> groups;
    for (std::size_t p = 0; p < order.size(); ++p) {
        if (!has_note(voices, order[p], i)) continue;
        const double c = pitch_class(voices[order[p]].notes[i].pitch);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.pitch_class == c; });
        if (it == groups.end()) groups.push_back(Group{c, {p}});
        else it->positions.push_back(p);
    }
    std::vector<double> missing;
    for (double t : tones) {
        if (std::none_of(groups.begin(), groups.end(), [&](const Group& g) { return g.pitch_class == t; }))
            missing.push_back(t);
    }
    std::vector<std::size_t> movable;
    for (const Group& g : groups) {
        if (g.positions.size() < 2) continue;
        for (std::size_t p : g.positions) {
            if (std::find(movable.begin(), movable.end(), p) == movable.end()) movable.push_back(p);
        }
    }
    const std::size_t last = order.size() - 1;
    // Voices nearest the middle of the stack are asked first and the lowest voice last. With four
    // positions the centre is 1.5, so if all are movable the order is 1, 2, 0, 3; the stable sort
    // settles the tie between 1 and 2.
    const double centre = (static_cast<double>(order.size()) - 1.0) / 2.0;
    std::vector<std::size_t> inner, bottom;
    for (std::size_t p : movable) (p == last ? bottom : inner).push_back(p);
    stable_sort_by_key(inner, [&](std::size_t p) { return std::fabs(static_cast<double>(p) - centre); },
                       "positions are numbers");
    inner.insert(inner.end(), bottom.begin(), bottom.end());
    for (double m : missing) {
        for (std::size_t p : inner) {
            const std::size_t v = order[p];
            if (!has_note(voices, v, i)) continue;
            if (replace_with_first_allowed(voices, ctx, p, i, placements_near(m, voices[v].notes[i].pitch))) {
                sort_slot_pitches_descending(voices, order, i);
                break;
            }
        }
    }
}

}  // namespace

void final_pass_smooth_pop_below_stack_normalization(std::vector<Voice>& voices, std::size_t count,
                                                     const AdapterContext& context) {
    const std::size_t n = std::min(count, voices.size());
    if (n < 3 || !context.melody || context.melody->empty()) return;
    BelowStackContext ctx;
    if (context.side_kind == Side::Below) {
        for (std::size_t i = 0; i < n; ++i) ctx.stack_order.push_back(i);
    } else if (context.side_kind == Side::Both) {
        // Voices are numbered with those above the melody first, so the stack starts at this
        // index: with four voices and one above, it is 1, 2, 3. A count that leaves nobody below
        // ends the pass.
        const double k = std::trunc(std::max(0.0, context.above_voice_count.value_or(1.0)));
        if (std::isnan(k) || !(k < static_cast<double>(n))) return;
        for (std::size_t i = static_cast<std::size_t>(k); i < n; ++i) ctx.stack_order.push_back(i);
    } else {
        return;
    }
    if (ctx.stack_order.size() < 2) return;
    if (context.scale && !context.scale->empty()) {
        std::vector<double> palette;
        for (double x : *context.scale) push_unique_value(palette, x);
        ctx.palette = std::move(palette);
    }
    ctx.melody = context.melody;
    if (context.bounds) ctx.bounds = *context.bounds;
    // The context's own values, where present, win over those in the bounds.
    ctx.bass_voice_index = context.pivot.value_or(ctx.bounds.bass_voice_index);
    ctx.bass_floor = context.lower.value_or(ctx.bounds.bass_floor);
    ctx.upper_floor = context.params_as<SmoothPopBelowStackParams>().upper_floor;
    // The shortest voice of the stack sets the limit, so its members can be indexed in each slot
    // without a further check.
    std::size_t slots = voices[ctx.stack_order.front()].notes.size();
    for (std::size_t v : ctx.stack_order) slots = std::min(slots, voices[v].notes.size());
    const bool chords = context.records && !context.records->empty();
    // Every slot reads the triad at its start: the records are indexed once, not walked per slot.
    const std::optional<SixthsChordIndex> triads =
        chords ? std::optional<SixthsChordIndex>(std::in_place, *context.records, context.tonic, true) : std::nullopt;
    for (std::size_t i = 0; i < slots; ++i) {
        resolve_below_stack_clashes(voices, ctx, i);
        if (chords) {
            const double start = voices[ctx.stack_order.front()].notes[i].start;
            const auto triad = triads->triad_at(start);
            if (triad) chord_step(voices, ctx, i, *triad);
        }
        // Runs again because the chord step changes which moves are open, so a clash that was
        // stuck before may now be solved. It checks the scale but not the triad, so it can take a
        // voice off a chord tone.
        resolve_below_stack_clashes(voices, ctx, i);
    }
}

}  // namespace cantor::engine
