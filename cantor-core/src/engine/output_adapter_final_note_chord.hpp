// Final-note chord: the voices that begin on the melody's last note take the chord the skeleton
// planner chose for it. generate-full runs it when the planner left a final chord. This first form
// keeps the voices as they are.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/musical_records.hpp"

namespace cantor::engine {

struct FinalNoteChordGates {
    bool crossings = true;
    bool wideGaps = true;
    bool hiddenPerfects = true;
    bool parallelPerfects = true;
    bool leadingTones = true;
};

void output_adapter_final_note_chord(std::vector<Voice>& voices, const std::vector<Note>& melody,
                                     const std::vector<double>& chordPitchClasses, double root, double tonic,
                                     double lowest, double highest, const FinalNoteChordGates& gates);

}  // namespace cantor::engine
