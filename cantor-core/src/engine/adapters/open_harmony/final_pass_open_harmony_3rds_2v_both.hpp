// The final pass of "open-harmony-3rds" with two added voices framing the melody: voice 0 above it,
// voice 1 below it. Standard mode puts a third above and the octave below; inverted mode the octave
// above and a third below. The output adapter chain calls it among its interval final passes and
// again in the per-style finalisation; the interval-family reopen calls it too.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct OpenThirds2vBothParams {
    std::optional<double> inner_floor;  // the upper voice's floor; absent, the lower band's top
};

void final_pass_open_harmony_3rds_2v_both(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// What the pair cost and the voice candidates read, built once per call.
struct OpenThirdsContext {
    bool inverted = false;
    bool standard_text = false;  // the mode text is exactly "standard"
    std::vector<double> upper_above;
    std::vector<double> upper_below;
    std::vector<double> lower;
    std::vector<double> lower_targets;
    std::optional<std::vector<double>> allowed;  // distinct pitch classes; absent for no list or an empty one
    double ceiling_up = 108.0;
    double ceiling_down = 84.0;
    double bass_floor = 28.0;
    double other_floor = 40.0;
};

// The tables of a mode: "inverted" is inverted, any other text (or none) standard.
OpenThirdsContext open_thirds_context(std::optional<std::string_view> mode_text,
                                      const std::optional<std::vector<double>>& allowed_list, double ceiling_up,
                                      double ceiling_down, double bass_floor, double other_floor);

struct OpenThirdsPair {
    double upper = 0.0;
    double lower = 0.0;
    bool operator==(const OpenThirdsPair&) const = default;
};

// Lower is better; +infinity for a forbidden pair (upper at or under the melody unless the melody is
// at the top, lower at or above the melody or at or above the upper pitch).
double open_thirds_pair_cost(const OpenThirdsContext& ctx, OpenThirdsPair pair, OpenThirdsPair reference,
                             std::optional<OpenThirdsPair> previous, double melody, bool melody_at_top);

// Candidate pitches of voice 0 (upper) or 1 (lower) at a slot, best first, never empty, at most 22;
// only those with the style's exact interval to the melody when any survive.
std::vector<double> open_thirds_voice_candidates(const OpenThirdsContext& ctx, int voice, double current, double melody,
                                                 bool melody_at_top, std::optional<double> previous);

// True when no upper pitch with the style's interval above the melody fits the register and the set.
bool open_thirds_melody_at_top(const OpenThirdsContext& ctx, double melody);

// The steps j >= 1 where either voice moves 12 or more.
double count_octave_leaps(const std::vector<OpenThirdsPair>& pairs);

}  // namespace cantor::engine
