#include "engine/adapters/shared/output_adapter_vertical_clash_cleanup.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

double class_of(double a, double b) { return fmod12(std::fabs(a - b)); }
bool is_one_of(double c, std::initializer_list<double> values) {
    for (double v : values) {
        if (c == v) return true;
    }
    return false;
}

bool is_below(const AdapterContext& ctx, std::size_t voice) { return voice_is_below(*ctx.bounds, static_cast<double>(voice)); }

// Voices on one side are numbered outwards from the melody: below, the lower index sits higher.
bool crossed(const AdapterContext& ctx, std::size_t j, double pj, std::size_t k, double pk) {
    const bool below = is_below(ctx, j);
    if (below != is_below(ctx, k)) return false;
    const double plo = j < k ? pj : pk, phi = j < k ? pk : pj;
    return below ? !(plo > phi) : !(plo < phi);
}

const std::vector<double>* scale_of(const AdapterContext& ctx) {
    return ctx.scale && !ctx.scale->empty() ? ctx.scale : nullptr;
}

// Two pitches of the scale (or two semitones without one) fit between the melody and the ceiling.
// Pitch classes repeat by the octave, so two octaves of steps decide it.
bool room_above(const std::vector<double>* scale, double melody_pitch, double ceiling) {
    if (!scale) return melody_pitch + 2.0 <= ceiling;
    int found = 0;
    for (int step = 1; step <= 24 && melody_pitch + step <= ceiling; ++step) {
        if (contains_value(*scale, pitch_class(melody_pitch + step)) && ++found >= 2) return true;
    }
    return false;
}

}  // namespace

double vertical_clash_candidate_cost(const AdapterContext& ctx, const VerticalClashModes& modes,
                                     const std::vector<Voice>& voices, std::size_t j, std::size_t index, double x,
                                     double current, double X, const std::optional<std::vector<double>>& triad) {
    const StyleId style = ctx.style;
    const bool close = style == StyleId::CloseHarmony, quartal = style == StyleId::QuartalVoicings;
    const bool below = is_below(ctx, j);
    const std::vector<double>* scale = scale_of(ctx);
    const double floor = lowest_or_common_floor(ctx, j, ctx.params_as<VerticalClashCleanupParams>().common_floor);
    const double ceiling = below ? ctx.bounds->below_ceiling
                                 : (modes.smooth_pop_pair && X >= 90.0 ? 112.0 : ctx.bounds->above_ceiling);
    const double m = std::fabs(x - X);
    const double c = class_of(x, X);
    if (x < floor || x > ceiling) return kInfinity;
    if (below && x >= X) return kInfinity;
    if (!below && !modes.smooth_pop_pair && x <= X && ceiling - 1.0 > X) return kInfinity;
    if (!below && modes.smooth_pop_pair && x <= X && room_above(scale, X, ceiling)) return kInfinity;
    if (scale && !contains_value(*scale, pitch_class(x))) return kInfinity;
    if (quartal && below && is_one_of(c, {1.0, 11.0})) return kInfinity;

    double cost = std::fabs(x - current);
    if (triad && !triad->empty()) cost += contains_value(*triad, pitch_class(x)) ? -3.0 : 4.0;
    if (is_one_of(c, {1.0, 11.0})) cost += 600.0;
    if (modes.extended && !below && m <= 6.0 && X >= 79.0 && is_one_of(c, {2.0, 10.0})) cost += 160.0;
    if (close && m <= 5.0 && is_one_of(c, {2.0, 10.0})) cost += 120.0;
    if (close && m <= 9.0 && c == 6.0) cost += 160.0;
    if (quartal && m <= 11.0 && is_one_of(c, {1.0, 2.0, 10.0, 11.0})) cost += 100.0;

    for (std::size_t k = 0; k < voices.size(); ++k) {
        if (k == j || voices[k].notes.empty()) continue;
        const double P = melody_pitch_at(voices[k].notes, index, voices[j].notes[index].start);
        const double e = std::fabs(x - P), f = class_of(x, P);
        const bool k_below = is_below(ctx, k);
        const bool both_above = !below && !k_below, both_below = below && k_below;
        const bool high = modes.extended && both_above && X >= 79.0;
        const bool s = high && std::fabs(P - X) <= 6.0 && is_one_of(class_of(P, X), {2.0, 10.0});
        if (x == P) cost += 350.0;
        if (is_one_of(f, {1.0, 11.0})) cost += 360.0;
        const bool cross = crossed(ctx, j, x, k, P);
        if (cross) {
            if (modes.extended || (quartal && below)) return kInfinity;
            cost += 300.0;
        }
        if (s && e <= 5.0) cost += 220.0;
        if (!cross && high && e <= 6.0) {
            if (is_one_of(f, {2.0, 10.0})) cost += 140.0;
            if (f == 6.0) cost += 190.0;
        }
        if (style == StyleId::SmoothPopChords && both_below && (x < P ? x : P) <= 55.0 && e <= 2.0) cost += 220.0;
        if (quartal && both_below && (x > P ? x : P) <= 58.0 && e <= 3.0) cost += 120.0;
        if (close && below == k_below && e <= 8.0) {
            if (f == 6.0) cost += 280.0;
            if (is_one_of(f, {2.0, 10.0})) cost += 100.0;
        }
    }
    if (quartal && below && X - x > 16.0) {
        const double deep = 4.0 * (X - x - 16.0);
        cost += deep < 120.0 ? deep : 120.0;
    }
    return cost;
}

namespace {

bool runs(Side side, StyleId style, std::size_t count) {
    if (side == Side::Above) {
        return count >= 2 && (style == StyleId::CloseHarmony || style == StyleId::GospelVoicings ||
                              style == StyleId::QuartalVoicings || style == StyleId::SimpleHarmony3rds ||
                              style == StyleId::Counterpoint || style == StyleId::SmoothPopChords);
    }
    if (side == Side::Below) {
        return (style == StyleId::CloseHarmony && count == 2) || (style == StyleId::QuartalVoicings && count >= 3) ||
               (style == StyleId::SmoothPopChords && count >= 1);
    }
    return side == Side::Both && style == StyleId::SmoothPopChords && count >= 2;
}

bool current_pitch_faulty(const AdapterContext& ctx, const VerticalClashModes& modes, const std::vector<Voice>& voices,
                          std::size_t j, std::size_t index, double W, double X) {
    const StyleId style = ctx.style;
    const bool below = is_below(ctx, j);
    const double d = std::fabs(W - X), c = class_of(W, X);
    if (is_one_of(c, {1.0, 11.0})) return true;
    if (modes.extended && !below && d <= 6.0 && X >= 79.0 && is_one_of(c, {2.0, 10.0})) return true;
    if (style == StyleId::QuartalVoicings && d <= 11.0 && is_one_of(c, {2.0, 10.0})) return true;
    if (style == StyleId::CloseHarmony && ((d <= 5.0 && is_one_of(c, {2.0, 10.0})) || (d <= 9.0 && c == 6.0))) return true;
    for (std::size_t k = 0; k < voices.size(); ++k) {
        if (k == j || voices[k].notes.empty()) continue;
        const double P = melody_pitch_at(voices[k].notes, index, voices[j].notes[index].start);
        const double e = std::fabs(W - P), f = class_of(W, P);
        const bool k_below = is_below(ctx, k);
        if (W == P || is_one_of(f, {1.0, 11.0}) || crossed(ctx, j, W, k, P)) return true;
        if (modes.extended && !below && !k_below && X >= 79.0 &&
            ((std::fabs(P - X) <= 6.0 && is_one_of(class_of(P, X), {2.0, 10.0}) && e <= 5.0) ||
             (e <= 6.0 && is_one_of(f, {2.0, 6.0, 10.0}))))
            return true;
        if (style == StyleId::SmoothPopChords && below && k_below && (W < P ? W : P) <= 55.0 && e <= 2.0) return true;
        if (style == StyleId::QuartalVoicings && below && k_below && (W > P ? W : P) <= 58.0 && e <= 3.0) return true;
        if (style == StyleId::CloseHarmony && below == k_below && e <= 8.0 && is_one_of(f, {2.0, 6.0, 10.0})) return true;
    }
    return false;
}

// In extended mode only a high melody with a rub against it or a crowded neighbour is examined.
bool extended_worth_examining(const AdapterContext& ctx, const std::vector<Voice>& voices, std::size_t j,
                              std::size_t index, double W, double X) {
    if (X < 79.0) return false;
    const double d = std::fabs(W - X), c = class_of(W, X);
    if (is_one_of(c, {1.0, 11.0}) || (d <= 6.0 && is_one_of(c, {2.0, 10.0}))) return true;
    const bool below = is_below(ctx, j);
    for (std::size_t k = 0; k < voices.size(); ++k) {
        if (k == j || voices[k].notes.empty() || is_below(ctx, k) != below) continue;
        const double P = melody_pitch_at(voices[k].notes, index, voices[j].notes[index].start);
        const double e = std::fabs(W - P);
        if (e <= 6.0 && is_one_of(class_of(W, P), {1.0, 2.0, 6.0, 10.0, 11.0})) return true;
        if (std::fabs(P - X) <= 6.0 && e <= 5.0 && is_one_of(class_of(P, X), {2.0, 10.0})) return true;
    }
    return false;
}

std::vector<double> vertical_clash_candidates(double W, const std::optional<std::vector<double>>& triad) {
    std::vector<double> out;
    push_unique_value(out, W);
    for (double o : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 12.0}) {
        push_unique_value(out, W - o);
        push_unique_value(out, W + o);
    }
    if (triad) {
        const double b = std::floor(W / 12.0);
        for (double q : *triad) {
            for (double n = b - 2.0; n <= b + 2.0; n += 1.0) push_unique_value(out, 12.0 * n + q);
        }
    }
    return out;
}

}  // namespace

void output_adapter_vertical_clash_cleanup(std::vector<Voice>& voices, std::size_t count,
                                           const AdapterContext& context) {
    if (!context.melody || context.melody->empty() || context.style == StyleId::None || context.side_kind == Side::None ||
        !context.bounds)
        return;
    const StyleId style = context.style;
    const Side side = context.side_kind;
    if (!runs(side, style, count)) return;
    VerticalClashModes modes;
    modes.extended = side == Side::Above && count >= 2 &&
                     (style == StyleId::CloseHarmony || style == StyleId::GospelVoicings ||
                      style == StyleId::QuartalVoicings || style == StyleId::SimpleHarmony3rds);
    modes.smooth_pop_pair = style == StyleId::SmoothPopChords && side == Side::Above && count == 2;
    const double margin = style == StyleId::CloseHarmony || modes.extended ? 8.0 : 20.0;
    const double tonic = context.tonic.value_or(0.0);
    const std::optional<LabelChordIndex> chords =
        context.labels ? std::optional<LabelChordIndex>(std::in_place, *context.labels, tonic) : std::nullopt;
    const std::vector<Note>& melody = *context.melody;
    const int passes = modes.extended ? 3 : 2;
    for (int pass = 0; pass < passes; ++pass) {
        bool changed = false;
        for (std::size_t j = 0; j < voices.size(); ++j) {
            for (std::size_t u = 0; u < voices[j].notes.size(); ++u) {
                Note& note = voices[j].notes[u];
                const double W = note.pitch;
                const double X = melody_pitch_at(melody, u, note.start);
                std::optional<std::vector<double>> triad;
                if (context.labels) {
                    if (auto chord = chords->at(note.start)) triad = chord->tones;
                }
                const double c0 = vertical_clash_candidate_cost(context, modes, voices, j, u, W, W, X, triad);
                if (std::isfinite(c0) && !current_pitch_faulty(context, modes, voices, j, u, W, X)) continue;
                if (modes.extended && !extended_worth_examining(context, voices, j, u, W, X)) continue;
                double best = std::isfinite(c0) ? c0 : 1000000.0;
                double choice = W;
                for (double x : vertical_clash_candidates(W, triad)) {
                    const double cost = vertical_clash_candidate_cost(context, modes, voices, j, u, x, W, X, triad);
                    if (std::isfinite(cost) && cost < best - 0.000001) {
                        best = cost;
                        choice = x;
                    }
                }
                if (choice != W && (!std::isfinite(c0) || c0 > best + margin)) {
                    note.pitch = choice;
                    changed = true;
                }
            }
        }
        if (!changed) break;
    }
}

}  // namespace cantor::engine
