// Candidate lists of the four-part integrity adapter that other styles' adapters call too. The
// rest of the four-part list builders and member queries come with the four-part adapter.
#pragma once
#include <optional>
#include <vector>

namespace cantor::engine {

// Keeps, in place and in order, p with low <= p <= high, strictly above the reference with `above`
// (else strictly below), and, when `filter_by_set` is on, pc(p) in the set. Unlike the
// close-harmony filters an absent set passes everything here; an empty one passes nothing.
void collect_sided_optional_pc(std::vector<double>& list, double low, double high, double reference, bool above,
                               bool filter_by_set, const std::optional<std::vector<double>>& set);

}  // namespace cantor::engine
