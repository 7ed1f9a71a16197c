#include "engine/adapters/shared/output_adapter_vertical_clash_cleanup.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/base/pitch_class.hpp"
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

namespace {

// What a candidate's cost reads besides the candidate and the current pitch: fixed for one note,
// so the clean-up aims the frame at a note once and prices every candidate against it. The frame
// keeps its partner list from note to note.
class CandidateFrame {
public:
    CandidateFrame(const AdapterContext& ctx, const VerticalClashModes& modes)
        : ctx_(ctx),
          modes_(modes),
          style_(ctx.style),
          close_(style_ == StyleId::CloseHarmony),
          quartal_(style_ == StyleId::QuartalVoicings),
          extended_(modes.extended),
          scale_(scale_of(ctx)),
          common_floor_(ctx.params_as<VerticalClashCleanupParams>().common_floor) {}

    void aim(const std::vector<Voice>& voices, std::size_t j, std::size_t index, double X,
             const std::optional<std::vector<double>>& triad) {
        below_ = is_below(ctx_, j);
        triad_ = triad && !triad->empty() ? &*triad : nullptr;
        floor_ = lowest_or_common_floor(ctx_, j, common_floor_);
        ceiling_ = below_ ? ctx_.bounds->below_ceiling
                          : (modes_.smooth_pop_pair && X >= 90.0 ? 112.0 : ctx_.bounds->above_ceiling);
        X_ = X;
        forbid_not_above_ = !below_ && !modes_.smooth_pop_pair && ceiling_ - 1.0 > X;
        forbid_pair_not_above_ = !below_ && modes_.smooth_pop_pair && room_above(scale_, X, ceiling_);
        partners_.clear();
        for (std::size_t k = 0; k < voices.size(); ++k) {
            if (k == j || voices[k].notes.empty()) continue;
            Partner p;
            p.pitch = melody_pitch_at(voices[k].notes, index, voices[j].notes[index].start);
            p.below = is_below(ctx_, k);
            p.after = j < k;
            p.high = extended_ && !below_ && !p.below && X >= 79.0;
            p.rubs_melody = p.high && std::fabs(p.pitch - X) <= 6.0 && is_one_of(class_of(p.pitch, X), {2.0, 10.0});
            partners_.push_back(p);
        }
    }

    // The cost of pitch x for a note now at `current`; +infinity when x is not allowed. Past the
    // triad's -3 or +4 every term adds something non-negative, and adding a non-negative number
    // never rounds a sum down, so once the sum reaches `enough` the whole cost would too: it is
    // returned as it stands, at least `enough`, for a caller that only asks whether x costs less.
    double cost(double x, double current, double enough = kInfinity) const {
        const double m = std::fabs(x - X_);
        const double c = class_of(x, X_);
        if (x < floor_ || x > ceiling_) return kInfinity;
        if (below_ && x >= X_) return kInfinity;
        if (forbid_not_above_ && x <= X_) return kInfinity;
        if (forbid_pair_not_above_ && x <= X_) return kInfinity;
        if (scale_ && !contains_value(*scale_, pitch_class(x))) return kInfinity;
        if (quartal_ && below_ && is_one_of(c, {1.0, 11.0})) return kInfinity;

        double cost = std::fabs(x - current);
        if (triad_) cost += contains_value(*triad_, pitch_class(x)) ? -3.0 : 4.0;
        if (is_one_of(c, {1.0, 11.0})) cost += 600.0;
        if (extended_ && !below_ && m <= 6.0 && X_ >= 79.0 && is_one_of(c, {2.0, 10.0})) cost += 160.0;
        if (close_ && m <= 5.0 && is_one_of(c, {2.0, 10.0})) cost += 120.0;
        if (close_ && m <= 9.0 && c == 6.0) cost += 160.0;
        if (quartal_ && m <= 11.0 && is_one_of(c, {1.0, 2.0, 10.0, 11.0})) cost += 100.0;

        for (const Partner& p : partners_) {
            if (cost >= enough) return cost;
            const double P = p.pitch;
            const double e = std::fabs(x - P), f = class_of(x, P);
            const bool both_below = below_ && p.below;
            if (x == P) cost += 350.0;
            if (is_one_of(f, {1.0, 11.0})) cost += 360.0;
            const bool cross = crossed(p, x);
            if (cross) {
                if (extended_ || (quartal_ && below_)) return kInfinity;
                cost += 300.0;
            }
            if (p.rubs_melody && e <= 5.0) cost += 220.0;
            if (!cross && p.high && e <= 6.0) {
                if (is_one_of(f, {2.0, 10.0})) cost += 140.0;
                if (f == 6.0) cost += 190.0;
            }
            if (style_ == StyleId::SmoothPopChords && both_below && (x < P ? x : P) <= 55.0 && e <= 2.0) cost += 220.0;
            if (quartal_ && both_below && (x > P ? x : P) <= 58.0 && e <= 3.0) cost += 120.0;
            if (close_ && below_ == p.below && e <= 8.0) {
                if (f == 6.0) cost += 280.0;
                if (is_one_of(f, {2.0, 10.0})) cost += 100.0;
            }
        }
        if (quartal_ && below_ && X_ - x > 16.0) {
            const double deep = 4.0 * (X_ - x - 16.0);
            cost += deep < 120.0 ? deep : 120.0;
        }
        return cost;
    }

private:
    // Another voice's note at the same index, and how it stands to the note priced.
    struct Partner {
        double pitch = 0.0;
        bool below = false;
        bool after = false;        // numbered after the note's voice
        bool high = false;         // extended mode, both above a melody of 79 or more
        bool rubs_melody = false;  // high, and a second or seventh within 6 of the melody
    };

    // As `crossed` with the note's voice j and the partner's voice k.
    bool crossed(const Partner& p, double x) const {
        if (below_ != p.below) return false;
        const double plo = p.after ? x : p.pitch, phi = p.after ? p.pitch : x;
        return below_ ? !(plo > phi) : !(plo < phi);
    }

    const AdapterContext& ctx_;
    const VerticalClashModes& modes_;
    StyleId style_;
    bool close_, quartal_, extended_;
    const std::vector<double>* scale_;
    double common_floor_;
    // The note aimed at.
    bool below_ = false;
    const std::vector<double>* triad_ = nullptr;
    double floor_ = 0.0, ceiling_ = 0.0, X_ = 0.0;
    bool forbid_not_above_ = false, forbid_pair_not_above_ = false;
    std::vector<Partner> partners_;
};

}  // namespace

double vertical_clash_candidate_cost(const AdapterContext& ctx, const VerticalClashModes& modes,
                                     const std::vector<Voice>& voices, std::size_t j, std::size_t index, double x,
                                     double current, double X, const std::optional<std::vector<double>>& triad,
                                     double enough) {
    CandidateFrame frame(ctx, modes);
    frame.aim(voices, j, index, X, triad);
    return frame.cost(x, current, enough);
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

// Calls try(x) for the pitches a note at W may move to: steps of up to a sixth and the octave each
// way, then the triad's tones within two octaves. A pitch may come twice; a repeat costs what it did
// the first time, and a choice needs a strictly lower cost, so it never changes the pick.
template <typename Try>
void for_each_vertical_clash_candidate(double W, const std::optional<std::vector<double>>& triad, Try&& try_pitch) {
    for (double o : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 12.0}) {
        try_pitch(W - o);
        try_pitch(W + o);
    }
    if (triad) {
        const double b = std::floor(W / 12.0);
        for (double q : *triad) {
            for (double n = b - 2.0; n <= b + 2.0; n += 1.0) try_pitch(12.0 * n + q);
        }
    }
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
    CandidateFrame frame(context, modes);
    for (int pass = 0; pass < passes; ++pass) {
        bool changed = false;
        for (std::size_t j = 0; j < voices.size(); ++j) {
            for (std::size_t u = 0; u < voices[j].notes.size(); ++u) {
                Note& note = voices[j].notes[u];
                const double W = note.pitch;
                const double X = melody_pitch_at(melody, u, note.start);
                std::optional<std::vector<double>> triad;
                if (context.labels) {
                    if (auto chord = chords->at(note.start)) triad = std::move(chord->tones);
                }
                frame.aim(voices, j, u, X, triad);
                const double c0 = frame.cost(W, W);
                if (std::isfinite(c0) && !current_pitch_faulty(context, modes, voices, j, u, W, X)) continue;
                if (modes.extended && !extended_worth_examining(context, voices, j, u, W, X)) continue;
                // W itself, the first candidate, costs c0, which best starts from: it is never picked.
                double best = std::isfinite(c0) ? c0 : 1000000.0;
                double choice = W;
                for_each_vertical_clash_candidate(W, triad, [&](double x) {
                    const double cost = frame.cost(x, W, best - 0.000001);
                    if (std::isfinite(cost) && cost < best - 0.000001) {
                        best = cost;
                        choice = x;
                    }
                });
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
