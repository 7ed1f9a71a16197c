// Conversions between the shapes the output adapter chain moves the arrangement through: pipeline
// note events to shaped Notes, chord slots to adapter chord records, voices back to events, and
// the per-voice flags that say which added voices lie below the melody.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine {

// One pipeline note as the chain receives it; the first start present is its start.
struct InputEvent {
    std::optional<double> first_start;
    std::optional<double> second_start;
    std::optional<double> third_start;
    double pitch = 0.0;
    double duration = 0.0;
};

// One Note per event with a shaped velocity: an arch over the voice peaking at 65 % of its length,
// an accent on beats 1 and 3 (of g >= 4 beats per bar), and a deterministic +-10 % ripple from the
// engine's sine; clamped to [0.4, 1.0] (NaN stays NaN). An event without a start takes its position.
std::vector<Note> events_to_shaped_notes(const std::vector<InputEvent>& events, double beats_per_bar);

// Appends one adapter chord record per slot (start always present) to `out`.
void clone_named_records(std::vector<ChordSlot>::const_iterator first, std::vector<ChordSlot>::const_iterator last,
                         std::vector<ChordEvent>& out);

std::vector<ChordEvent> collect_named_records(const std::vector<ChordSlot>& slots);

// Per voice, its notes as events (first start = the note's start); velocity and id are dropped.
std::vector<std::vector<VoiceEvent>> voices_to_event_lists(const std::vector<Voice>& voices);

// Where the added voices sit: the context's side, its count of voices above and its voice count.
struct PlacementSource {
    Side side = Side::None;
    std::optional<double> count_above;
    double voice_count = 0.0;
};

// One flag per voice index in [a, b): 1 below the melody, 0 above. No side: 1. "both": 0 for the
// first k (the count above, else 1). "above": 0 for i < k = min(voice count, count above) (all
// voices without a count), 1 when k is not a number or not positive. Any other side: 1.
std::vector<std::uint8_t> voice_below_flags(const PlacementSource& placement, std::size_t a, std::size_t b);

// The indices (counted from `first_index`) whose flag is 0, respectively 1, ascending.
std::vector<std::size_t> indices_where_zero(const std::vector<std::uint8_t>& flags, std::size_t first_index);
std::vector<std::size_t> indices_where_one(const std::vector<std::uint8_t>& flags, std::size_t first_index);

}  // namespace cantor::engine
