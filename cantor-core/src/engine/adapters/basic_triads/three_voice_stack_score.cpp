/*
 * Scores how well a set of voices covers a chord around a melody note, where lower is better and
 * negative scores are normal. The input form with optional parts is turned into a view and passed
 * to the main scorer, which adds up charges and rewards for coverage, doubling, the third and held
 * notes. The melody-inside variant first checks the register and spacing of its stack, then uses
 * the same scorer. No score means the input could not be judged, which differs from a score of
 * zero.
 */
#include "engine/adapters/basic_triads/three_voice_stack_score.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

std::optional<double> score_three_voice_stack(const StackScoreInput& input) {
    // Parts that are not given stay empty spans, so absent voices or an absent chord yield no
    // score. The view borrows the input's storage.
    StackScoreView view{input.root_pitch_class, input.fifth_pitch_class, {}, {}, {}, input.melody_pitch,
                        input.emphasize_top_third};
    if (input.voice_pitches) view.voice_pitches = *input.voice_pitches;
    if (input.chord_pitch_classes) view.chord_pitch_classes = *input.chord_pitch_classes;
    if (input.previous_pitches) view.previous_pitches = *input.previous_pitches;
    return score_three_voice_stack(view);
}

std::optional<double> score_three_voice_stack(const StackScoreView& input) {
    const std::span<const double> voices = input.voice_pitches;
    const std::span<const double> chord = input.chord_pitch_classes;
    if (voices.empty() || chord.empty()) return std::nullopt;

    const double n = static_cast<double>(voices.size());
    const double m = pitch_class(input.melody_pitch);
    const bool melody_chord_tone = contains_value(chord, m);
    const bool triad = chord.size() >= 3;
    // The chord must list its third second, and its entries must be pitch classes, since they are
    // compared exactly.
    const double third = triad ? chord[1] : 0.0;
    const bool third_clash = triad && is_harsh_pitch_class_pair(input.melody_pitch, third, chord, true, third);

    // The voices' distinct classes, on the stack for the usual few voices: this runs for every
    // candidate stack of the searches.
    constexpr std::size_t kInline = 8;
    std::array<double, kInline> inline_set{};
    // Declared outside the branch because voice_set may point into it until the end of the
    // scoring.
    std::vector<double> spilled;
    std::span<const double> voice_set;
    if (voices.size() <= kInline) {
        std::size_t count = 0;
        for (double p : voices) {
            const double pc = pitch_class(p);
            if (!contains_value(std::span<const double>(inline_set.data(), count), pc)) inline_set[count++] = pc;
        }
        voice_set = std::span<const double>(inline_set.data(), count);
    } else {
        spilled = distinct_pitch_classes(voices);
        voice_set = spilled;
    }
    const double k = static_cast<double>(voice_set.size());

    // A chord tone counts as covered by the voices or, when the melody is a chord tone, by it.
    double missing = 0;
    for (double entry : chord) {
        if (!contains_value(voice_set, entry) && !(melody_chord_tone && entry == m)) missing += 1;
    }
    double g = 0;
    for (double p : voices) {
        if (pitch_class(p) == m) g += 1;
    }
    // Taken from the highest pitch, not from a fixed position, so the order of the voices does not
    // matter here.
    const double top = pitch_class(*std::max_element(voices.begin(), voices.end()));

    // The base is -18 for full coverage, -4 for one missing tone, then 20, 30 and so on. Doubling
    // is charged only while a tone is missing: voices 60, 72, 64 on chord 0, 4, 7 under a melody
    // of class 2 miss the 7 and repeat the 0, giving -4 + 18 = 14.
    double cost = missing == 0 ? -18.0 : (missing == 1 ? -4.0 : 10.0 * missing);
    if (missing >= 1 && n > k) cost += 18.0 * (n - k);

    const bool third_voiced = triad && contains_value(voice_set, third);
    if (triad) {
        if (third_voiced) {
            const bool top_third = input.emphasize_top_third && top == third;
            if (third_clash) {
                cost += top_third ? 28.0 : 18.0;
            } else {
                cost -= top_third ? 8.0 : 5.0;
            }
        } else if (third_clash) {
            if (input.root_pitch_class && input.fifth_pitch_class && contains_value(voice_set, *input.root_pitch_class) &&
                contains_value(voice_set, *input.fifth_pitch_class)) {
                cost -= 10.0;
            }
        } else if (m != third) {
            cost += 14.0;
        }
    }

    if (triad && input.root_pitch_class && melody_chord_tone && m == *input.root_pitch_class) {
        double r = 0;
        for (double p : voices) {
            if (pitch_class(p) == *input.root_pitch_class) r += 1;
        }
        if (r >= 1) {
            if (third_voiced) {
                if (r >= 2) cost += 8.0;
            } else {
                // With the melody on the root and no third voiced, one voice on the root costs 18
                // and two cost 24; with the third voiced, only the second root onwards brings the
                // flat 8.
                cost += 6.0 * r + 12.0;
            }
        }
    }

    if (missing >= 1 && melody_chord_tone && g >= 1) {
        // Repeating the melody's class while another chord tone is missing wastes a voice, and
        // weighs more on the root: two such voices cost 44 there and 24 elsewhere.
        cost += (input.root_pitch_class && *input.root_pitch_class == m) ? g * 22.0 : g * 12.0;
    }

    if (triad && input.root_pitch_class && input.fifth_pitch_class && missing == 0 &&
        contains_value(voice_set, *input.root_pitch_class) && third_voiced &&
        contains_value(voice_set, *input.fifth_pitch_class)) {
        // Voices 60, 64, 67 on chord 0, 4, 7 with root 0, fifth 7 and a third that does not clash
        // reach -18 - 5 - 6 = -29 before held notes.
        cost -= 6.0;
    }

    // Voices are matched by position, so the previous pitches must come in the same order; a
    // different count switches the reward off.
    if (!input.previous_pitches.empty() && input.previous_pitches.size() == voices.size()) {
        for (std::size_t i = 0; i < voices.size(); ++i) {
            if (voices[i] == input.previous_pitches[i] && contains_value(chord, pitch_class(voices[i]))) cost -= 4.0;
        }
    }
    return cost;
}

std::optional<double> melody_inside_stack_score(const std::array<double, 3>& stack,
                                                const std::array<double, 3>& previous,
                                                std::span<const double> chord_pitch_classes, double melody_pitch) {
    const double lower = stack[0], upper = stack[1], bass = stack[2], gap = std::fabs(upper - lower);
    // Writing the test as a negated conjunction also rejects NaN pitches. Over melody 67, the
    // stack 72, 79, 48 passes with a gap of 7, while 72, 76, 48 fails with 4.
    if (!(lower > melody_pitch && upper > melody_pitch && upper <= 84.0 && melody_pitch > bass && gap >= 5.0 &&
          gap <= 12.0 && bass >= 36.0)) {
        return std::nullopt;
    }
    // Root and fifth are not passed, so the rewards and charges that need them do not apply, and a
    // doubled melody costs 12 per voice when a tone is missing.
    return score_three_voice_stack(StackScoreView{std::nullopt, std::nullopt, stack, chord_pitch_classes, previous,
                                                  melody_pitch, true});
}

}  // namespace cantor::engine
