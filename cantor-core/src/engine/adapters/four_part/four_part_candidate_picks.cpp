#include "engine/adapters/four_part/four_part_candidate_picks.hpp"

namespace cantor::engine {

std::optional<Candidate> satb_first_acceptable_candidate(const std::vector<Candidate>& candidates,
                                                         const CandidateVoicingCheck& check) {
    for (const Candidate& c : candidates) {
        if (satb_candidate_voicing_check(check.melody, check.voicing, check.part, check.reference, c.pitch)) return c;
    }
    return std::nullopt;
}

}  // namespace cantor::engine
