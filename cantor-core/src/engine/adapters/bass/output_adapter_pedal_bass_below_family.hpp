// A pass of power chords and bass that the output adapter chain calls at the steps its tables give.
// Each changes the added voices in place and reads only the context fields its call lists.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// The "pedal-bass" voice: held on the tonic or its fifth, low, re-timed to the melody's notes.
// With `room_under_floor` (the chain's last call), a drone its searches leave off the tonic and fifth
// under a melody too low for one over the floor meets such melody notes or goes under the floor there.
struct PedalBassParams {
    bool room_under_floor = false;
};
void output_adapter_pedal_bass_below_family(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// x - 12, x, ..., x + 60 for pitch class x, each kept when floor <= v < limit and v <= ceiling.
std::vector<double> pedal_octave_copies(double floor, double ceiling, double x, double limit);
// The two of those nearest the reference, the lower first on equal distance.
std::vector<double> pedal_nearest_octave_copies(double floor, double ceiling, double reference, double x, double limit);

// Joins runs of one pitch into notes lasting at most `limit` beats from the run's first start.
std::vector<Note> merge_repeated_notes(const std::vector<Note>& notes, double limit);

// The weight of a start time in a 4-beat bar: downbeats are cheap, off-beats dear.
double pedal_metric_weight(double t);

}  // namespace cantor::engine
