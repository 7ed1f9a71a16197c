// How far a set of voices moves from one slot to the next, and the layered candidate structure
// that the Viterbi searches walk (every candidate of a layer may follow every one of the layer before).
#pragma once
#include <cstdint>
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

// The same layers held compactly, for a long melody: a layer keeps once the fields its voicings
// share (chord, root, quality, source, position, inversion) and every voicing's pitches in one
// array, a few dozen bytes a voicing instead of a few hundred. The search unpacks a layer or a
// single voicing when it reads one; what it unpacks equals the voicing packed, field for field.
class PackedVoicingLayers {
public:
    void push_layer(const std::vector<Voicing>& layer);
    std::size_t size() const { return layers_.size(); }
    std::size_t layer_size(std::size_t layer) const { return layers_[layer].shapeOf.size(); }
    // Fills `out` with the layer's voicings, reusing its storage.
    void unpack_layer(std::size_t layer, std::vector<Voicing>& out) const;
    void unpack_voicing(std::size_t layer, std::size_t index, Voicing& out) const;

private:
    struct Layer {
        std::vector<Voicing> shapes;        // the shared fields, pitches left empty
        std::vector<std::uint16_t> shapeOf;  // per voicing
        std::vector<std::uint32_t> pitchStart;  // per voicing, and one past the last
        std::vector<double> pitches;
    };
    std::vector<Layer> layers_;
};

}  // namespace cantor::engine
