// The counter-melody composer of the "counterpoint" style. The adapter chain's stage wrapper
// replaces the first added voice's notes with the line it composes; the finishing steps turn the
// reconciled line into notes, shorten notes before clashing melody entries and fill longer gaps.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/adapter_chain_types.hpp"
#include "engine/counterpoint_complementary_rhythm.hpp"

namespace cantor::engine {

// The context carries the melody, tonic, scale, side "below" and, in `constants`, the floor,
// the ceiling, the bar length 4.0 and 0.
std::vector<Note> compose_counter_melody(const std::vector<Voice>& voices, std::size_t count,
                                         const AdapterContext& context);

// One note per event in event order: velocity 0.8, no id. A pitch list shorter than the events
// ends the request.
std::vector<Note> counter_notes_from_events(std::span<const CounterEvent> events, std::span<const double> pitches);

// Per-note side texts of the line; absent when the line keeps the request's side throughout.
using CounterPlacements = std::optional<std::span<const std::string>>;

// A copy of each note, shortened to end at the first later melody entry that clashes with it:
// a unison, second-like or tritone class always, a fourth-like class when that entry is long
// (0.75 beat of overlap) or on a strong beat. A note that would keep less than 0.5 beat stays whole.
std::vector<Note> trim_counter_clashes(std::span<const Note> notes, CounterPlacements placements,
                                       std::string_view side, std::span<const Note> melody, double beats_per_bar);

// Every note in order, each followed by at most one filler note in a gap longer than half a beat:
// the scale tone in [max(low, 40), min(high, 105)] on the note's side of every melody pitch of the
// gap, consonant with them, within 9 of both neighbours, nearest both (lowest on a tie).
std::vector<Note> fill_counter_gaps(std::span<const Note> notes, std::span<const Note> melody,
                                    std::span<const double> scale, std::string_view side, double low, double high,
                                    CounterPlacements placements);

}  // namespace cantor::engine
