// The named candidate filters and picks of the four-part stages: each keeps or takes candidates in
// list order by the tests a stage applies, so that the stages read as which rule they use.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/adapters/four_part/four_part_voice_candidates.hpp"
#include "engine/adapters/four_part/four_part_voicing.hpp"

namespace cantor::engine {

// What `satb_candidate_voicing_check` is given besides the candidate.
struct CandidateVoicingCheck {
    double melody = 0.0;
    PartVoicing voicing;
    std::uint8_t part = kAlto;
    PartVoicing reference;
};
// The first candidate the check accepts.
std::optional<Candidate> satb_first_acceptable_candidate(const std::vector<Candidate>& candidates,
                                                         const CandidateVoicingCheck& check);

}  // namespace cantor::engine
