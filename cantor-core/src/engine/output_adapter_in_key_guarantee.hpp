// In-key guarantee: out-of-key harmony notes move to scale tones; the note-level variant serves
// "simple-harmony-octaves-fifths". generate-full runs them for the styles that ask for them. This
// first form keeps the voices as they are.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/musical_records.hpp"

namespace cantor::engine {

struct InKeyGuaranteeContext {
    std::string styleId;
    std::vector<Note> melody;
    std::vector<double> scalePitchClasses;
    std::vector<VoicedChord> chordStates;
    double lowerBound = 0.0;
    double upperBound = 0.0;
    double tonic = 0.0;
    bool isMinor = false;
};

void output_adapter_in_key_guarantee(std::vector<Voice>& voices, const InKeyGuaranteeContext& context);

struct InKeyNotePassContext {
    std::vector<Note> melody;
    std::vector<double> scalePitchClasses;
    double tonic = 0.0;
    double lowerBound = 0.0;
};

void in_key_guarantee_note_pass(std::vector<Voice>& voices, const InKeyNotePassContext& context);

}  // namespace cantor::engine
