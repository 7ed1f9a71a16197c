// A pass of the four-part chorale adapters that the output adapter chain calls at the steps its tables give.
// Each changes the added voices in place and reads only the context fields its call lists.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// Where the melody repeats one pitch over one chord for three or more slots (slot u is note u of
// every voice), the voices take the voicing they use most there, unless the chain's four-part
// defect score rises.
void output_adapter_four_part_satb_held_run_flattener(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// Sets every voice to the target voicing over slots [first, end), skipping slots whose chord does
// not hold the target's pitch classes; undoes it all when the defect score rises above the
// baseline. True when the changes stand or nothing changed. The context needs its melody and
// chord pitch classes.
bool flatten_run_to_voicing(std::vector<Voice>& voices, std::size_t first, std::size_t end,
                            const std::vector<double>& target, const std::vector<double>& target_classes,
                            const AdapterContext& context, double baseline);

// The sorted distinct pitch classes of slot x joined with ","; "?x" for a slot without chord tones,
// so such slots never share a key.
std::string slot_chord_key(const OptionalPitchClassLists& tones, std::size_t x);

std::vector<std::string> format_pitch_texts(const std::vector<double>& values);

}  // namespace cantor::engine
