// Below register continuity: at each slot the added voices under the melody may move by octaves,
// keeping their order, to come as near as possible to where they were at the previous slot. For
// "basic-triads" and "smooth-pop-chords" in the chain's tail.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// Context: lower (bass floor, 0 when absent), style, melody, the side-bound accessor (127 without).
void output_adapter_below_register_continuity(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// One voice under the melody at a slot: its octave candidates (ascending), index, current pitch c
// and previous pitch q.
struct OctaveCandidates {
    std::vector<double> pitches;
    std::size_t voice = 0;
    double current = 0.0;
    double previous = 0.0;
};

// The pitches of c's class from max(min(c, m - 24), floor) up to min(m - 1, ceiling), per voice.
std::vector<OctaveCandidates> below_voice_octave_candidates(const std::vector<OctaveCandidates>& low_voices,
                                                            double melody_pitch, double floor, double ceiling);

// One candidate per record, strictly falling from the first record to the last, with the least
// total motion from the previous pitches, then the least largest motion; the first found on a tie.
std::optional<std::vector<double>> best_descending_assignment(const std::vector<OctaveCandidates>& records);

// The second lowest pitch minus the lowest; nothing for fewer than two pitches.
std::optional<double> bottom_gap(std::vector<double> pitches);

}  // namespace cantor::engine
