// Vertical clash clean-up: note by note, added-voice pitches a semitone from the melody, in unison
// or a semitone from another voice, out of order, crowding a high melody or muddy low down try
// nearby pitches and the sounding triad's tones and move only when the best is clearly cheaper.
// The chain calls it in its early stage and in the "smooth-pop-chords" finalisation.
#pragma once
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What one candidate cost reads besides the context, fixed for a call.
struct VerticalClashModes {
    bool extended = false;        // "above", 2+ voices, close-harmony, gospel, quartal or thirds
    bool smooth_pop_pair = false;  // "smooth-pop-chords", "above", exactly 2 voices
};

// Cost of giving note `index` of voice `voice` the pitch x (current pitch `current`, melody pitch
// `melody_pitch`); +infinity when x is not allowed. Lower is better. A cost that reaches `enough`
// may stop there: whatever comes back is then at least `enough`, and below it the cost is exact.
double vertical_clash_candidate_cost(const AdapterContext& context, const VerticalClashModes& modes,
                                     const std::vector<Voice>& voices, std::size_t voice, std::size_t index, double x,
                                     double current, double melody_pitch,
                                     const std::optional<std::vector<double>>& triad,
                                     double enough = std::numeric_limits<double>::infinity());

// What the driver's rows set; the default is the pass's own.
struct VerticalClashCleanupParams {
    double common_floor = 40.0;  // the floor of a voice other than the lowest
};

void output_adapter_vertical_clash_cleanup(std::vector<Voice>& voices, std::size_t count,
                                           const AdapterContext& context);

}  // namespace cantor::engine
