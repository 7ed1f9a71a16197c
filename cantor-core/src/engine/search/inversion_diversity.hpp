// Cuts a long list of candidate voicings down to a bounded number while keeping root position,
// first and second inversion all represented. The voicing generator calls it above 200
// candidates; it never looks at scores, so each inversion keeps the generator's order.
#pragma once
#include <array>
#include <vector>

#include "engine/search/voicing_generator.hpp"

namespace cantor::engine {

struct InversionDiversityParams {
    double targetCount = 200.0;
    double minPerInversion = 20.0;
    double rootPositionWeight = 1.5;
};

// Root position, first inversion, second inversion (3 and above count as second), each in input
// order. An inversion that is negative, fractional or not a number ends the request.
std::array<std::vector<Voicing>, 3> categorizeByInversion(const std::vector<Voicing>& candidates);

// The guaranteed share of every inversion, then the weighted shares; usually fewer than
// targetCount candidates. A list no longer than the target comes back whole.
std::vector<Voicing> diversify_by_inversion(const std::vector<Voicing>& candidates,
                                            const InversionDiversityParams& params = {});

}  // namespace cantor::engine
