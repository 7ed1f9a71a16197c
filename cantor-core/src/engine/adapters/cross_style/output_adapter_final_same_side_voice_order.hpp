// Final same-side voice order: on each side of the melody the voices' pitches are handed out in
// pitch order, numbered from the melody outwards. The last step of every per-style finalisation;
// the quartal extreme-top fallback also calls it.
#pragma once
#include <cstddef>
#include <functional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// Context: side, above-voice count, melody. With a melody, the notes sounding at each melody note
// are ordered per side; without one, slot by slot within the side groups.
void output_adapter_final_same_side_voice_order(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// At each melody note, the pitches of the voices sounding there are handed out in pitch order within each
// group: `group_of(voice, pitch, melody note index)` gives 1 for the group numbered upwards (the lowest-indexed
// voice takes the lowest pitch), -1 for the one numbered downwards, 0 for a voice left alone.
void order_voices_at_melody_notes(std::vector<Voice>& voices, std::size_t count, const std::vector<Note>& melody,
                                  const std::function<int(std::size_t, double, std::size_t)>& group_of);

// The pitches at note index `slot` of the group's voices that have such a note, in group order.
std::vector<double> slot_pitches(const std::vector<Voice>& voices, const std::vector<std::size_t>& group,
                                 std::size_t slot);

}  // namespace cantor::engine
