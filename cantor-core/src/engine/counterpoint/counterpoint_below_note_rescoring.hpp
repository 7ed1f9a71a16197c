// "counterpoint" with one voice below the melody: re-scores every note's possible pitches under
// the melody (consonance, chord membership, motion, repetition) and moves a note when another
// pitch scores clearly better.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

struct CounterpointBelowScoring {
    double melody_pitch = 0.0;
    std::vector<double> chord_pitch_classes;  // possibly empty
    std::optional<double> previous_pitch;
    std::optional<double> previous_melody_pitch;
    std::vector<double> recent_pitches;  // up to eight previous notes of the voice
};

double counterpoint_below_candidate_score(const CounterpointBelowScoring& inputs, double x);

// Context: tonic, slot labels, style, side, melody, scale, lower and upper bounds.
void counterpoint_below_note_rescoring(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine
