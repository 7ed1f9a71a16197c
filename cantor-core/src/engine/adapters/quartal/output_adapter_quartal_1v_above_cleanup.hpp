// One quartal voice above the melody: a whole-line re-voicing over fourth- and fifth-based
// candidates by a path search, then a touch-up of semitones and tritones over a high melody.
// The chain runs it in its main block and in the quartal finalisation.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct Quartal1vAboveParams {
    double floor = 40.0;
    double threshold = 96.0;
};

void output_adapter_quartal_1v_above_cleanup(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// One priced choice for one note.
struct QuartalNoteOption {
    double pitch = 0.0;
    double cost = 0.0;
    double melody_pitch = 0.0;
    bool above_available = false;
};

double quartal_1v_above_transition_cost(const QuartalNoteOption& u, const QuartalNoteOption& v);

}  // namespace cantor::engine
