/*
 * Builds two parallel lists, one root and one quality per position, by finding the slot for each
 * position and looking its label up twice in the fixed vocabulary. The slots are turned into
 * events and indexed once, before the loop.
 */
#include "engine/chain_driver/chord_labels_by_position.hpp"

#include "engine/theory/chord_label_tests.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

ChordLabelsByPosition chord_labels_by_position(const std::vector<ChordSlot>& slots, const std::vector<double>& positions,
                                               double tonic) {
    ChordLabelsByPosition out;
    if (slots.empty()) {
        out.roots.assign(positions.size(), tonic);
        out.qualities = collect_quality_labels(positions);
        return out;
    }
    out.roots.reserve(positions.size());
    out.qualities.reserve(positions.size());
    const std::vector<ChordEvent> events = chord_events_of(slots);
    const ChordEventIndex index(events);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const ChordEvent* slot = index.at(positions[i], i);
        const auto offset = roman_numeral_root_offset(slot->label);
        // The sum can pass the octave, so it is reduced: tonic 9 with label "V" (offset 7) gives
        // 16, stored as 4.
        const double root = offset ? pitch_class(tonic + *offset) : pitch_class(tonic);
        out.roots.push_back(root);
        const auto quality = roman_numeral_triad_quality(slot->label);
        out.qualities.emplace_back(quality ? std::string(*quality) : std::string("major"));
    }
    return out;
}

}  // namespace cantor::engine
