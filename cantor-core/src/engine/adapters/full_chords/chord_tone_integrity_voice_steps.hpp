// The two per-voice steps of the chord-tone integrity pass: the first step of every slot moves a
// voice off a non-chord tone, off the melody's whole-tone band and off semitone clashes; the last
// step re-places a voice still on a non-chord tone that clashes. Each moves one voice at a time
// and sees the pitches the voices before it were given.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/adapters/full_chords/chord_tone_integrity_slot.hpp"

namespace cantor::engine::full_chords {

struct IntegritySlot {
    const SlotHarmony& harmony;
    SlotWindow window;
    const std::optional<std::vector<double>>& scale_pcs;
    const IntegrityRegisters& registers;
    std::size_t voice_count = 0;
    bool both_one_up = false;  // side "both" with one voice above the melody
    bool not_chorale = true;   // the requested style is not "four-part-satb"
    std::size_t index = 0;     // the slot's melody note
    // Each voice's sounding notes, indexed once for the pass (the pass moves pitches only).
    const std::vector<SoundingWindowIndex>* sounding = nullptr;
};

void repair_voice_clashes(std::vector<Voice>& voices, const IntegritySlot& slot);
void replace_clashing_voices(std::vector<Voice>& voices, const IntegritySlot& slot);

}  // namespace cantor::engine::full_chords
