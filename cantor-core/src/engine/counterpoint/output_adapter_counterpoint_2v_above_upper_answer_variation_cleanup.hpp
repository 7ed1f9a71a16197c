// "counterpoint" with two voices above the melody: the upper voice tends to give a returning melody
// pitch the same answer, to sit on one pitch, or to double the melody or the lower voice. This pass
// moves such an upper note to a clearly cheaper pitch nearby. Called by the output adapter chain.
#pragma once
#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// The triad of a slot's chord as pitch classes.
struct UpperAnswerChord {
    double root = 0.0;
    double third = 0.0;
    double fifth = 0.0;
};

// One slot of the upper voice as the cost reads it. `upper_notes` borrows voice 1's notes as they
// stand (earlier slots already changed); `index` is the slot.
struct UpperAnswerSlot {
    const std::vector<Note>* upper_notes = nullptr;
    std::size_t index = 0;
    double melody = 0.0;  // m
    double upper = 0.0;   // u, the current upper pitch
    double lower = 0.0;   // l
    double ceiling = 0.0;
    double floor = 0.0;
    std::optional<double> previous_upper, previous_lower, previous_melody;
    std::optional<double> next_upper, next_lower, next_melody;
    std::optional<UpperAnswerChord> chord;
    std::vector<std::size_t> repeated_answers;  // earlier slots with the same melody pitch and answer
    double run_length = 1.0;
    const std::vector<double>* scale_classes = nullptr;
    double reference_texture_motion = 0.0;  // texture_similar_motion(u)
    double reference_pair_motion = 0.0;     // voice_pair_similar_motion(u)
    // How many of `upper_notes` hold each pitch, kept by the clean-up as it moves pitches so the
    // count elsewhere is a look-up; without it the notes are counted.
    const std::map<double, double>* upper_counts = nullptr;
};

// Neighbours (previous, next) at which the upper voice taken at x and the lower voice move the same
// way, both moves non-zero: 0 to 2.
double voice_pair_similar_motion(const UpperAnswerSlot& slot, double x);

// Neighbours at which melody, lower voice and the upper voice taken at x all move the same non-zero
// way: 0 to 2.
double texture_similar_motion(const UpperAnswerSlot& slot, double x);

// Voice 1's notes other than the slot's whose pitch is x.
double upper_pitch_count_elsewhere(const UpperAnswerSlot& slot, double x);

// Weighted cost of answering the slot with x (lower is better); +infinity when x leaps more than 7
// from an upper neighbour, is not above both the melody and the lower voice, leaves [floor, ceiling]
// or leaves the scale.
double answer_variation_cost(const UpperAnswerSlot& slot, double x);

// What the driver's rows set; the defaults are the pass's own.
struct CounterpointUpperAnswerVariationParams {
    double floor = 40.0;
    double cap = 96.0;  // the ceiling's cap
};

// Context: tonic, slot labels, bounds (above-melody ceiling), style, side, melody, scale, and the
// parameters above. Changes only the pitches of voice 1; count must be 2.
void counterpoint_2v_above_upper_answer_variation_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                          const AdapterContext& context);

}  // namespace cantor::engine
