/*
 * Accepts the chord, range and gates but reads none of them, so the voices stay unchanged.
 */
#include "engine/output_adapter_final_note_chord.hpp"

namespace cantor::engine {

void output_adapter_final_note_chord(std::vector<Voice>&, const std::vector<Note>&, const std::vector<double>&, double,
                                     double, double, double, const FinalNoteChordGates&) {}

}  // namespace cantor::engine
