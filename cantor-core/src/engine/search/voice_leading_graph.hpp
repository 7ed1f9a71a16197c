// How far a set of voices moves from one slot to the next, and the layered candidate structure
// that the Viterbi searches walk (every candidate of a layer may follow every one of the layer before).
#pragma once
#include <vector>

#include "engine/search/voicing_generator.hpp"

namespace cantor::engine {

struct VoiceLeadingGraph {
    std::vector<std::vector<Voicing>> layers;
};

// Sorted lists paired from the bottom, plus an octave for every voice one side lacks; 0 when
// either list is empty.
double voice_leading_distance(const std::vector<double>& a, const std::vector<double>& b);

// Allocation-free form for the search: `scratch_a` and `scratch_b` are reused buffers.
double voice_leading_distance(const std::vector<double>& a, const std::vector<double>& b,
                              std::vector<double>& scratch_a, std::vector<double>& scratch_b);

VoiceLeadingGraph build_voice_leading_graph(std::vector<std::vector<Voicing>> candidates);

}  // namespace cantor::engine
