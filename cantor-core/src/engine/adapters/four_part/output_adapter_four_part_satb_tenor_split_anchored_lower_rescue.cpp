/*
 * Compares the two added voices at the starts of neighbouring melody notes and, where they moved
 * in a parallel perfect interval, may write the lower voice's earlier pitch over its later one.
 * Notes are matched by start time, not by index, so the voices may hold different numbers of
 * notes. Edits go straight into the voice, so a held pitch becomes the starting pitch of the next
 * comparison.
 */
#include "engine/adapters/four_part/output_adapter_four_part_satb_tenor_split_anchored_lower_rescue.hpp"

#include <cmath>
#include <optional>

#include "engine/base/pitch_class.hpp"
#include "engine/voice_leading/parallel_motion.hpp"

namespace cantor::engine {

namespace {

constexpr double kSameStart = 0.000001;

// Index of the first note (in note order) that starts at t.
std::optional<std::size_t> note_starting_at(const Voice& voice, double t) {
    for (std::size_t i = 0; i < voice.notes.size(); ++i) {
        if (std::fabs(voice.notes[i].start - t) < kSameStart) return i;
    }
    return std::nullopt;
}

}  // namespace

void output_adapter_four_part_satb_tenor_split_anchored_lower_rescue(std::vector<Voice>& voices, std::size_t count,
                                                                     const AdapterContext& context) {
    if (context.style != StyleId::FourPartSatb) return;
    if (!context.melody || context.melody->empty()) return;
    if (count != 2 || voices.size() < 2) return;
    if (!context.role_text || *context.role_text != "tenor") return;
    if (context.side_kind != Side::Both) return;
    const std::vector<Note>& melody = *context.melody;
    if (melody.size() < 2) return;
    if (context.above_voice_count && *context.above_voice_count != 1.0) return;
    if (!context.pitch_classes_by_position) return;
    const OptionalPitchClassLists& tones = *context.pitch_classes_by_position;

    Voice& upper = voices[0];
    Voice& lower = voices[1];
    for (std::size_t i = 1; i < melody.size(); ++i) {
        // Without chord tones for this position the earlier pitch cannot be checked, so the lower
        // voice stays as it is.
        if (i >= tones.size() || !tones[i] || tones[i]->empty()) continue;
        const double s0 = melody[i - 1].start, s1 = melody[i].start;
        const auto u0 = note_starting_at(upper, s0), u1 = note_starting_at(upper, s1);
        const auto l0 = note_starting_at(lower, s0), l1 = note_starting_at(lower, s1);
        if (!u0 || !u1 || !l0 || !l1) continue;
        const double U0 = upper.notes[*u0].pitch, U1 = upper.notes[*u1].pitch;
        const double L0 = lower.notes[*l0].pitch, L1 = lower.notes[*l1].pitch;

        if (!is_parallel_perfect_as_written(U0, L0, U1, L1)) continue;

        const double m = melody[i].pitch;
        const double held = std::fmod(std::fabs(U1 - L0), 12.0);
        const bool chord_tone = contains_value(pitch_classes(*tones[i]), pitch_class(L0));
        // With the upper voice going 67 to 69 and the lower 60 to 62 around a melody note of 65
        // with pitch classes 5, 9 and 0, the earlier 60 is a chord tone 9 below 69, so 60 replaces
        // 62.
        const bool anchor = L0 != L1 && L0 < U1 && L0 < m && m < U1 && chord_tone && held != 1.0 && held != 6.0 &&
                            held != 11.0;
        if (anchor) lower.notes[*l1].pitch = L0;
    }
}

}  // namespace cantor::engine
