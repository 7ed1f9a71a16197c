// Passes of close harmony, three voices that the output adapter chain calls at the steps its tables give.
// Each changes the added voices in place and reads only the context fields its call lists.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's rows set for the passes that read a floor; the default is the passes' own.
struct CloseHarmony3vAboveParams {
    double other_floor = 40.0;  // the floor of a voice that is not the bass
};

void close_3v_above_melody_clash_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);
void close_3v_above_stack_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);
void close_3v_above_step_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);
void close_3v_above_melody_nudge_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);
void close_3v_above_missing_third_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);
void output_adapter_close_harmony_3v_above(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine
