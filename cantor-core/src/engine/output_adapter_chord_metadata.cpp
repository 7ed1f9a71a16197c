/*
 * Matches chord slots to melody onsets and collects the pitch classes under each one. The builder
 * asks the slot lookup once per position, passing the position's index for slots that have no
 * finite start.
 */
#include "engine/output_adapter_chord_metadata.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/pitch_class.hpp"
#include "engine/stable_sort.hpp"

namespace cantor::engine {

std::optional<std::size_t> chord_slot_at_time(const std::vector<ChordSlot>& slots, double t,
                                              std::size_t position_index) {
    if (slots.empty()) return std::nullopt;
    const bool any_finite = std::any_of(slots.begin(), slots.end(), [](const ChordSlot& s) { return std::isfinite(s.position); });
    // With 3 slots, note 1 takes slot 1 and note 5 takes slot 2.
    if (!any_finite) return std::min(position_index, slots.size() - 1);
    // Sorting indices rather than slots lets the result refer to the caller's order.
    std::vector<std::size_t> order(slots.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto start_of = [&](std::size_t i) {
        const double p = slots[i].position;
        return std::isfinite(p) ? p : std::numeric_limits<double>::infinity();
    };
    stable_sort_by(order, [&](std::size_t a, std::size_t b) { return start_of(a) < start_of(b); });
    std::optional<std::size_t> found;
    for (std::size_t i : order) {
        // No early exit, so the latest started slot wins. The 0.01 tolerance lets a note at 3.995
        // take a chord starting at 4.0.
        if (start_of(i) <= t + 0.01) found = i;
    }
    return found ? *found : order.front();
}

OptionalPitchClassLists build_chord_metadata(const std::vector<ChordSlot>& slots, const std::vector<double>& positions,
                                             double) {
    OptionalPitchClassLists out;
    out.reserve(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const auto slot = chord_slot_at_time(slots, positions[i], i);
        if (!slot) {
            // An empty entry keeps the output aligned with positions.
            out.emplace_back(std::vector<double>{});
            continue;
        }
        out.emplace_back(pitch_classes_of(slots[*slot].pitch_classes));
    }
    return out;
}

}  // namespace cantor::engine
