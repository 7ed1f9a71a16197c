// The steps of the chord-tone integrity pass that re-voice several voices of one slot together:
// the below-side stack, the three-voice groups, the lowest voice under two upper ones, and the
// coverage re-voicing that searches every combination of candidates for two or three voices.
#pragma once
#include <optional>
#include <vector>

#include "engine/adapters/full_chords/chord_tone_integrity_voice_steps.hpp"

namespace cantor::engine::full_chords {

// Two voices above the melody and one under it, rebuilt as "near", "upper" and "foundation".
void revoice_three_roles(std::vector<Voice>& voices, const IntegritySlot& slot);
void revoice_below_stack(std::vector<Voice>& voices, const IntegritySlot& slot);
void revoice_three_voice_groups(std::vector<Voice>& voices, const IntegritySlot& slot);
void replace_lowest_voice_below_melody(std::vector<Voice>& voices, const IntegritySlot& slot);
void revoice_for_chord_coverage(std::vector<Voice>& voices, const IntegritySlot& slot);

// The running best of the coverage search; `combination` replaces it only when cheaper by 1e-6.
struct StackSearch {
    const std::vector<double>& melody_chord_tones;
    const std::vector<double>& chord_pcs;
    double coverable = 0.0;
    const std::vector<double>& starting;
    double melody = 0.0;
    std::optional<double> root, fifth, third;
    const std::vector<PlacedVoiceSlotNote>& combined;
    double upper_group_size = 0.0;
    double widest_offset = 15.0;
    double best_cost;
    std::vector<double> best;
};
void stack_voicing_cost(const std::vector<double>& combination, StackSearch& search);

// The voices with a sounding note, split by side the way the group steps read them.
std::vector<VoiceSlotNote> voice_slot_notes(const std::vector<Voice>& voices,
                                            const std::vector<std::optional<std::size_t>>& notes, double melody,
                                            const IntegrityRegisters& registers, bool side_by_index);
std::vector<VoiceSlotNote> upper_group_notes(const std::vector<VoiceSlotNote>& notes);
std::vector<VoiceSlotNote> lower_group_notes(const std::vector<VoiceSlotNote>& notes);

}  // namespace cantor::engine::full_chords
