// The per-slot passes of the basic-triads clean-up for two voices above the melody that follow its
// sequence re-voicing and pair repair: each walks the slots in order over the pitches the passes
// before it left, and rewrites pitches only.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/adapters/basic_triads/above_cleanup_pairs.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine::two_above {

// Slot i is note i of both voices; its melody pitch is melody note i, or the nearest by start.
struct AboveCleanupSlots {
    std::vector<Voice>& voices;
    const AdapterContext& context;
    const std::vector<Note>& melody;
    AboveCleanupEnvironment env;
    std::size_t slots = 0;

    double& lower(std::size_t i) { return voices[0].notes[i].pitch; }
    double& upper(std::size_t i) { return voices[1].notes[i].pitch; }
    double time(std::size_t i) const { return voices[0].notes[i].start; }
    double melody_at(std::size_t i) const;
    SlotChordSummary chord_at(std::size_t i) const { return slot_chord_summary(context, i, time(i)); }
};

void rescue_harsh_upper_voice(AboveCleanupSlots& c);      // melody 79..84
void place_missing_upper_chord_tone(AboveCleanupSlots& c);
void replace_non_chord_tones(AboveCleanupSlots& c);
void rebuild_harsh_or_disordered_pairs(AboveCleanupSlots& c);
void release_held_upper_voice(AboveCleanupSlots& c);
void split_pair_around_high_melody(AboveCleanupSlots& c);  // melody 84 and up
void narrow_upper_voice_over_high_melody(AboveCleanupSlots& c);
void complete_root_melody_triad(AboveCleanupSlots& c);
void rebuild_high_melody_pairs(AboveCleanupSlots& c);  // melody 79 and up
void order_pair_per_slot(AboveCleanupSlots& c);

}  // namespace cantor::engine::two_above
