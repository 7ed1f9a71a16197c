/*
 * Brings the generated voices into range, into the scale and onto their side of the melody, in
 * three passes that each work on the pitches the pass before left. The window of a voice comes
 * from floor_of and ceiling_of, which the fold and the snap share; the side repair sets its own
 * ceiling by target side. That last pass moves by octaves first and turns to nearest_allowed_pitch
 * when an octave does not fit. Without bounds nothing is changed, and without a melody or a side
 * the work ends after the snap.
 */
#include "engine/adapters/cross_style/output_adapter_early_normalization.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

std::optional<double> nearest_allowed_pitch(const std::optional<std::vector<double>>& pitch_classes, double m,
                                            double current, Side side, double floor, double ceiling) {
    const bool above = side == Side::Above;
    std::optional<double> best;
    double best_distance = std::numeric_limits<double>::infinity();
    auto consider = [&](double pitch) {
        if (!(floor <= pitch && pitch <= ceiling)) return;
        // Strict on both sides, so a unison with the melody is never offered.
        if (above ? !(pitch > m) : !(pitch < m)) return;
        const double d = std::fabs(pitch - current);
        if (!best || d < best_distance) {
            best = pitch;
            best_distance = d;
        }
    };
    if (pitch_classes) {
        // The octaves are counted from the melody, not from `current`: for m = 67 the base octave
        // is 5, and class 0 is tried from 12 to 108.
        const double octave = std::floor(m / 12.0);
        for (double c : *pitch_classes) {
            for (double k = octave - 4.0; k <= octave + 4.0; k += 1.0) consider(12.0 * k + c);
        }
    } else {
        for (int step = 1; step <= 24; ++step) consider(above ? m + step : m - step);
    }
    return best;
}

void early_register_normalization(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    if (!context.bounds) return;
    const AdapterBounds& bounds = *context.bounds;
    static const std::vector<Note> kNoMelody;
    const std::vector<Note>& melody = context.melody ? *context.melody : kNoMelody;
    const MelodyNoteIndex nearest(melody);
    const Side side = context.side_kind;
    const bool smooth_pop_pair_above = context.style == StyleId::SmoothPopChords && side == Side::Above && count == 2;
    const double voice_floor =
        context.params_as<EarlyNormalizationParams>().voice_floor.value_or(bounds.lower_band.second);
    const std::size_t n = std::min(count, voices.size());

    auto floor_of = [&](std::size_t i) {
        return static_cast<double>(i) == bounds.bass_voice_index ? bounds.bass_floor : voice_floor;
    };
    auto ceiling_of = [&](std::size_t i, const Note& note) {
        const bool upper = !voice_is_below(bounds, static_cast<double>(i));
        double ceiling = upper ? bounds.above_ceiling : bounds.below_ceiling;
        // Lifts the ceiling just for a note already over it while the melody is at 90 or higher;
        // otherwise the fold could drop the note an octave, under that high melody.
        if (smooth_pop_pair_above && !melody.empty() && upper && note.pitch > ceiling) {
            const Note* m = nearest.at(melody.size(), note.start);
            if (m && m->pitch >= 90.0) ceiling = 112.0;
        }
        return ceiling;
    };

    // 1. Octave fold.
    for (std::size_t i = 0; i < n; ++i) {
        const double f = floor_of(i);
        for (Note& note : voices[i].notes) {
            const double c = ceiling_of(i, note);
            double p = note.pitch;
            // An octave step is taken only if it stays inside the window, so a narrow window can
            // leave a note outside: in 50 to 58, 45 becomes 57, but 48 stays because 60 is too
            // high. The guard ends the loop for pitches that adding 12 cannot change.
            for (int guard = 0; p < f && guard < 64; ++guard) {
                if (p + 12.0 > c) break;
                p += 12.0;
            }
            for (int guard = 0; p > c && guard < 64; ++guard) {
                if (p - 12.0 < f) break;
                p -= 12.0;
            }
            note.pitch = p;
        }
    }

    // 2. Scale snap.
    if (context.scale && !context.scale->empty()) {
        // Duplicates go but the scale's order stays, since it settles ties in the snap.
        std::vector<double> values;
        for (double v : *context.scale) {
            if (!contains_value(values, v)) values.push_back(v);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const double f = floor_of(i);
            for (Note& note : voices[i].notes) {
                const double t = std::fmod(note.pitch, 12.0);
                if (contains_value(values, t)) continue;
                std::optional<double> move;
                for (double g : values) {
                    // Takes the shorter way round the octave: from 1 to 0, up is 11 and down is 1,
                    // so the move is -1. With 2 also in the scale the move +1 is equally short,
                    // and the class listed first wins.
                    const double up = pitch_class(g - t);
                    const double down = pitch_class(t - g);
                    const double candidate = up < down ? up : -down;
                    if (!move || std::fabs(candidate) < std::fabs(*move)) move = candidate;
                }
                if (!move) continue;
                const double c = ceiling_of(i, note);
                const double target = note.pitch + *move;
                // If the nearest scale pitch lies outside the window the note stays as it is; the
                // second nearest is not tried.
                if (f <= target && target <= c) note.pitch = target;
            }
        }
    }

    // 3. Side repair.
    if (melody.empty() || side == Side::None) return;
    std::optional<std::vector<double>> allowed;
    // A scale that is present but empty yields no candidates in the search below, while an absent
    // one allows chromatic steps.
    if (context.scale) allowed = distinct_pitch_classes(*context.scale);
    for (std::size_t i = 0; i < n; ++i) {
        // With voices on both sides the first above_voice_count voices, one by default, belong
        // above and the rest below.
        Side target;
        if (side == Side::Above || side == Side::Below) target = side;
        else if (side == Side::Both)
            target = static_cast<double>(i) < context.above_voice_count.value_or(1.0) ? Side::Above : Side::Below;
        else continue;
        const double f = floor_of(i);
        for (Note& note : voices[i].notes) {
            const Note* melody_note = nearest.at(melody.size(), note.start);
            const double m = melody_note->pitch;
            double p = note.pitch;
            double own = target == Side::Above ? bounds.above_ceiling : bounds.below_ceiling;
            const double other = target == Side::Above ? bounds.below_ceiling : bounds.above_ceiling;
            if (smooth_pop_pair_above && p > own && m >= 90.0) own = 112.0;
            const Side other_side = target == Side::Above ? Side::Below : Side::Above;
            // A unison counts as the wrong side. Octave steps come first because they keep the
            // pitch class that the snap settled.
            for (int guard = 0; guard < 64; ++guard) {
                const bool wrong = target == Side::Above ? m >= p : m <= p;
                if (!wrong) break;
                const double moved = target == Side::Above ? p + 12.0 : p - 12.0;
                if (target == Side::Above ? moved <= own : moved >= f) {
                    p = moved;
                    continue;
                }
                // Reached when the next octave leaves the range. For a voice above, with m = 80, p
                // = 75 and ceiling 84, 87 is too high, so in C major the nearest fit is 81.
                auto found = nearest_allowed_pitch(allowed, m, p, target, f, own);
                // As a last resort the other side is accepted, which at least clears a unison; if
                // that fails too, the pitch reached so far stands.
                if (!found) found = nearest_allowed_pitch(allowed, m, p, other_side, f, other);
                if (found) p = *found;
                break;
            }
            note.pitch = p;
        }
    }
}

}  // namespace cantor::engine
