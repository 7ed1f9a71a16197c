/*
 * Narrows a candidate list in place by packing the pitch window, the side of the reference and the
 * pitch-class rule into one CandidateWindow for the shared filter keep_candidates.
 */
#include "engine/adapters/four_part/four_part_candidate_lists.hpp"

#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine {

void collect_sided_optional_pc(std::vector<double>& list, double low, double high, double reference, bool above,
                               bool filter_by_set, const std::optional<std::vector<double>>& set) {
    CandidateWindow w;
    w.low = low;
    w.high = high;
    w.side = above ? SideRule::kAbove : SideRule::kBelow;
    w.reference = reference;
    w.classes = pitch_class_test(filter_by_set, set, true);
    keep_candidates(list, w);
}

}  // namespace cantor::engine
