// Split-stack re-voicing of three "smooth-pop-chords" voices asked for as two above the melody and
// one below, where the stack leaves a chord tone unsounded, rubs the melody or crowds its upper
// pair. Unlike the three-voice stack pass, an upper voice may sit at or under a melody that nears
// its ceiling. The chain calls it in its main block and again in the smooth-pop finalisation.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct SmoothPopSplitStackParams {
    double common_floor = 40.0;      // the floor of a voice that is not the bass
    double high_melody_base = 96.0;  // the high reference the ceilings over a high melody are read against
};

// Pitches of voices 0 (inner upper), 1 (top) and 2 (below the melody).
using SplitStack = std::array<double, 3>;

// What one voice's candidate search needs of its slot.
struct SplitStackVoice {
    std::size_t voice = 0;
    double current = 0.0;
    bool below = false;
    bool crossing = false;  // an upper voice may sit at or below the melody
    double floor = 0.0;
    double ceiling = 0.0;
};

// At most 14 pitches for the voice, nearest its preferred distances from the melody first; its
// current pitch alone when nothing passes the window, side and scale tests.
std::vector<double> split_stack_voice_candidates(const SplitStackVoice& voice, double m,
                                                 const std::vector<double>& chord,
                                                 const std::optional<std::vector<double>>& scale);

// Lower is better: chord coverage, movement, scale and chord tones, rubs with the melody and
// between the voices, and the upper pair's spacing.
double split_stack_cost(const SplitStack& stack, const SplitStack& current, double m, const std::vector<double>& chord,
                        const std::optional<std::vector<double>>& scale, bool x0, bool x1);

void output_adapter_smooth_pop_split_stack_revoice(std::vector<Voice>& voices, std::size_t count,
                                                   const AdapterContext& context);

}  // namespace cantor::engine
