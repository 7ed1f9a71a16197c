// The clean-up of "gospel-voicings" with one voice above the melody: when the line rubs against the
// melody, leaves the chord or leaps past an octave, the whole line is re-chosen at once and kept only
// when clearly cheaper; leaps of 16 or more left over are smoothed note by note. The output adapter
// chain calls it through a stage wrapper in its later stages.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct Gospel1vAboveTransitionParams {
    double floor = 40.0;          // the lowest pitch the voice may take
    double high_ceiling = 96.0;   // the ceiling over a high melody
};

void output_adapter_gospel_1v_above_transition_cleanup(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// The limits of one call: lower limit lo, ceiling above the melody M, ceiling Cb for a note that
// may go below the melody, and the allowed pitch classes.
struct GospelAboveLimits {
    double lo = 40.0;
    double ceiling = 84.0;
    double below_ceiling = 96.0;
    std::optional<std::vector<double>> allowed;
};

// +infinity where the note may not go; otherwise prefers consonant places near its own pitch.
double gospel_above_note_cost(const GospelAboveLimits& limits, double x, double incoming, double melody,
                              const std::optional<std::vector<double>>& chord, bool may_go_below);
double gospel_above_motion_cost(double a, double b, double ma, double mb);
double gospel_above_leap_penalty(double d);

}  // namespace cantor::engine
