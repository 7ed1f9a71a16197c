// The candidate cost and voicing utilities of the basic-triads re-planning of three voices under
// an anchor pitch (voice 2 the lowest).
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace cantor::engine::below_transition_candidates {

struct BelowTransitionInputs {
    double anchor = 0.0;                       // A
    const std::vector<double>* distances = nullptr;  // preferred distances under the anchor; never empty
    std::size_t voice = 0;
    double current = 0.0;                      // c
    std::optional<double> previous;            // V
    const std::vector<double>* chord = nullptr;  // P
    std::optional<double> role_class_1;        // k1, read for voice 2
    std::optional<double> role_class_2;        // k2
};

double below_transition_candidate_cost(const BelowTransitionInputs& in, double y);
// Stable, ascending; a cost that is not a number compares false both ways.
void below_transition_candidate_order(std::vector<double>& candidates, const BelowTransitionInputs& in);

using Voicing = std::array<double, 3>;
struct ScoredVoicing {
    Voicing pitches;
    double score = 0.0;
};
std::vector<Voicing> take_first_voicings(const std::vector<ScoredVoicing>& ranked, std::size_t n);

struct VoicingSlot {
    std::vector<Voicing> candidates;
    Voicing current;
};
// Per slot, the position of its current voicing among its candidates; 0 when absent. Any slot
// record with `candidates` and `current` will do.
template <typename Slot>
std::vector<double> current_voicing_indices(const std::vector<Slot>& slots) {
    std::vector<double> out;
    out.reserve(slots.size());
    for (const Slot& slot : slots) {
        const auto it = std::find(slot.candidates.begin(), slot.candidates.end(), slot.current);
        out.push_back(it == slot.candidates.end() ? 0.0 : static_cast<double>(it - slot.candidates.begin()));
    }
    return out;
}
inline std::vector<double> current_voicing_indices(const std::vector<VoicingSlot>& slots) {
    return current_voicing_indices<VoicingSlot>(slots);
}

}  // namespace cantor::engine::below_transition_candidates
