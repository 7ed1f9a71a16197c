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

// split_stack_cost of every stack drawn from three candidate lists (voices 0, 1 and 2) against one
// slot: the pass prices a few thousand stacks a slot, so each voice's and each pair's terms are
// worked out once and added in the plain cost's order, the same to the last bit.
class SplitStackCosts {
public:
    // Keeps references to the lists, which must outlive the table.
    SplitStackCosts(const std::vector<double>& a0, const std::vector<double>& a1, const std::vector<double>& a2,
                    const SplitStack& current, double m, const std::vector<double>& chord,
                    const std::optional<std::vector<double>>& scale, bool x0, bool x1);
    double cost(std::size_t i, std::size_t j, std::size_t k) const;
    // No stack {a0[i], a1[j], any} costs less: every term is >= 0, and a rounded sum never drops
    // when a term >= 0 joins it, so leaving terms out gives a lower value.
    double floor(std::size_t i, std::size_t j) const;

private:
    const std::vector<double>& a0_;
    const std::vector<double>& a1_;
    const std::vector<double>& a2_;
    const std::vector<double>& chord_;
    double pc_m_;
    bool melody_sounds_chord_tone_;
    std::array<std::vector<double>, 3> classes_, voice_costs_;
    std::vector<double> pairs01_, pairs02_, pairs12_;
};

void output_adapter_smooth_pop_split_stack_revoice(std::vector<Voice>& voices, std::size_t count,
                                                   const AdapterContext& context);

}  // namespace cantor::engine
