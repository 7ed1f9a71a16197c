// The chord-degree term a single voice's candidate cost adds: a bonus for keeping a chord tone or
// taking a third that does not rub the melody, a penalty for a rubbing third or for doubling the
// melody's own chord degree. Called by the one-voice passes of several styles.
#pragma once
#include <optional>
#include <vector>

namespace cantor::engine {

// 0 without chord classes; `reference` is the voice's current (or previous) pitch.
double stack_clash_cost_optional(std::optional<double> root, std::optional<double> fifth,
                                 const std::vector<double>& chord, double candidate, double reference, double melody);

}  // namespace cantor::engine
