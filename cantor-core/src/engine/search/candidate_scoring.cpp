/*
 * Checks the two lists against each other, then makes a single pass that remembers the index of
 * the highest score and returns the candidate at that index, with bad input reported as an error
 * result.
 */
#include "engine/search/candidate_scoring.hpp"

#include <string>

namespace cantor::engine {

Result<double> select_candidate(const std::vector<double>& candidates, const std::vector<double>& scores) {
    if (candidates.empty()) return error_text("Cannot select from empty candidates array");
    if (candidates.size() != scores.size()) {
        return error_text("Candidates and scores arrays must have same length (got " +
                          std::to_string(candidates.size()) + " and " + std::to_string(scores.size()) + ")");
    }
    std::size_t best = 0;
    double best_score = scores[0];
    for (std::size_t i = 1; i < scores.size(); ++i) {
        // The strict comparison keeps the earlier index on a tie: scores 3, 5, 5 choose index 1.
        if (scores[i] > best_score) {
            best = i;
            best_score = scores[i];
        }
    }
    return candidates[best];
}

}  // namespace cantor::engine
