// Parallel perfect repair: parallel fifths and octaves between any two parts (melody included)
// from one slot to the next are removed by moving single added notes onto nearby chord tones, the
// best move at a time, while the slot's count falls. The chain's tail runs it twice.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's rows set; by default the pass does nothing.
struct ParallelPerfectRepairParams {
    bool run = false;
    bool keep_third = false;  // a move may not take away the slot's only third
    // A move may carry a voice across the melody or another voice; the caller keeps the result only where
    // the finished answer holds every voice on its side and in order. Each such move is counted here.
    bool across = false;
    std::size_t* moves_across = nullptr;
};

// Context: its parameters below, melody, chord pitch classes and roots by position, lower (bass
// floor), bounds.
void output_adapter_parallel_perfect_repair(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// The melody's pitch, then each voice's pitch at `slot`; absent where a part has no note there.
std::vector<std::optional<double>> slot_parts(const std::vector<Note>& melody, const std::vector<Voice>& voices,
                                              std::size_t slot);

}  // namespace cantor::engine
