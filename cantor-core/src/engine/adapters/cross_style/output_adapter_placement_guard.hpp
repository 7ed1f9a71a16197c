// Placement guard: every added voice stays on its side of the melody and inside a window worked out
// note by note (a floor by style, side, voice and melody register; a ceiling raised for high
// melodies), then each slot's side groups are re-dealt in pitch order. The chain runs it five times.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's rows set; the default is the pass's own.
struct PlacementGuardParams {
    double general_floor = 40.0;  // the floor of a voice the bass does not hold
};

// Context: above-voice count, top pitch (96), bounds, style (or family) id, side, melody, scale,
// chord pitch classes by position (absent in the early run), pivot (bass index), lower (bass
// floor), and the parameters above.
void output_adapter_placement_guard(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// The floor of voice `voice` of `count` against melody pitch `melody_pitch`: a ladder on the melody
// pitch for the counterpoint, single-below and basic-triads rows, else the bass or general floor.
double placement_voice_floor(const AdapterContext& context, std::size_t count, double voice, bool below,
                             double melody_pitch);

// Re-deals the group's pitches at slot `slot` in pitch order (ascending for the voices above the
// melody, descending below it), then pushes touching or crossing neighbours apart and off the
// melody, snapping each moved pitch to the scale (and the chord for the basic-triads family).
void order_slot_group(std::vector<Voice>& voices, std::size_t count, const std::vector<std::size_t>& group,
                      bool descending, std::size_t slot, const AdapterContext& context);

// The nearest pitch at or beyond x in the direction, within [floor, ceiling], whose class is in the
// scale (and the chord when required; the scale alone when that finds nothing). x itself when it
// lies under the floor, when nothing is required, or when nothing is found.
double snap_to_allowed_pitch(double x, bool descending, double floor, double ceiling,
                             const std::optional<std::vector<double>>& scale,
                             const std::optional<std::vector<double>>& chord, bool chord_required);

}  // namespace cantor::engine
