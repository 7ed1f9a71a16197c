// Split geometry of three "smooth-pop-chords" voices with two above the melody: keeps the voices
// stacked (lowest under the melody, two over it when room allows), removes harsh intervals, and
// re-voices a position by an exhaustive search over per-voice candidates when a test fails.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"
#include "engine/chain/output_adapter_chord_metadata.hpp"

namespace cantor::engine {

// True when a consonant pair of upper pitches exists over melody pitch m under ceilings c0, c1.
bool split_geometry_upper_pair_fits(const std::vector<double>* scale, double m, double c0, double c1);

// The ceilings of the two upper voices over melody pitch n: `first` for voice 0, `second` for voice 1
// over it (84 where a consonant pair fits under it, else raised for the melody).
struct SplitGeometryCeilings {
    double first = 0;
    double second = 0;
};
SplitGeometryCeilings split_geometry_upper_ceilings(std::optional<double> above, Side side, double above_ceiling,
                                                    const std::vector<double>* scale, double n,
                                                    double second_voice_ceiling = 84.0, double reference_top = 96.0);

// What the position search reads of one position.
struct SplitGeometrySlot {
    double n = 0;  // melody pitch
    ChordReading chord;
    bool room = true;  // the upper pair fits over the melody
    double start = 0;
};

// The cost of a stack (voices 0, 1 and 2) against the position's current and previous stacks.
double split_geometry_stack_cost(const std::array<double, 3>& stack, const std::array<double, 3>& current,
                                 const std::optional<std::array<double, 3>>& previous, const SplitGeometrySlot& slot,
                                 const std::vector<double>* scale);
// No stack over the upper pair stack[0], stack[1] (stack[2] unread) costs less: the pair's terms
// in the cost's order, less the bass credit of at most 24 the cost takes last. Every term left out
// is >= 0, and a rounded sum never drops when a term >= 0 joins it.
double split_geometry_upper_pair_floor(const std::array<double, 3>& stack, const std::array<double, 3>& current,
                                       const std::optional<std::array<double, 3>>& previous,
                                       const SplitGeometrySlot& slot, const std::vector<double>* scale);

// What the driver's rows set; the defaults are the pass's own.
struct SmoothPopSplit3vAboveParams {
    double second_voice_ceiling = 84.0;  // the second voice's base ceiling
    std::optional<double> upper_floor;   // the upper voices' floor; absent, the lower band's top
    double reference_top = 96.0;         // the high reference the ceilings over a high melody are read against
};

// Context: tonic, above, slot records, bounds, style, side, melody, scale and the parameters above;
// the lowest-voice floor is the bounds' bass floor.
void output_adapter_smooth_pop_split_3v_above_geometry(std::vector<Voice>& voices, std::size_t count,
                                                       const AdapterContext& context);

}  // namespace cantor::engine
