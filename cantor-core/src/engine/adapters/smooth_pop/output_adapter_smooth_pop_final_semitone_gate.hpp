// The final semitone gate of "smooth-pop-chords": finds the added-voice notes that lie a semitone
// or a major seventh (mod 12) from the melody note they sound with. The chain re-voices the notes
// it reports.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// A clash at melody note `melody_index` in voice `voice_index` (voices are note-aligned here).
struct ClashPair {
    std::size_t melody_index = 0;
    std::size_t voice_index = 0;
    bool operator==(const ClashPair&) const = default;
};

std::vector<ClashPair> output_adapter_smooth_pop_final_semitone_gate(const std::vector<Voice>& voices,
                                                                     std::size_t count,
                                                                     const AdapterContext& context);

// One byte per voice, 1 when it counts as below the melody: the register bounds' grouping, then,
// for the chord styles, each voice's own side where it keeps to one side.
std::vector<std::uint8_t> semitone_gate_side_mask(const std::vector<Voice>& voices, std::size_t count,
                                                  const AdapterContext& context);

// The clashes per melody note in voice order; the lowest voice below the melody is spared a deep
// bass clash when another voice sounds cleanly between it and the melody.
std::vector<ClashPair> semitone_gate_collect_clashes(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                                     std::vector<std::uint8_t> mask);

}  // namespace cantor::engine
