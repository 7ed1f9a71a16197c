// Candidate costs of the basic-triads clean-ups that place voices on both sides of the melody: the
// pair cost and one-voice order of the three-voice clean-up, its option index lists, and the
// one-voice cost by which the two-voice clean-up ranks a voice's pitches. Lower is better.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "engine/theory/dp_rows.hpp"

namespace cantor::engine {

// What the three-voice clean-up's stack cost reads of one melody note besides the pitches, borrowed
// from the caller.
struct ThreeVoiceStackFacts {
    double melody = 0.0;                          // M
    std::span<const double> chord_pitch_classes;  // root, third, fifth, ... (may be empty)
    std::optional<double> root;
    const std::vector<double>* allowed_pitch_classes = nullptr;  // null: every class
    double inner_floor = 40.0;  // the upper voice's floor, and the middle's over a melody above 52
    double bass_floor = 36.0;   // the bass's over a melody above 55
};

// The middle voice's and the bass's floors under melody m: lower under a low melody.
double three_voice_middle_floor(double m, double inner_floor);
double three_voice_bass_floor(double m, double bass_floor);

// One voice's own terms of the stack cost (voice 0 the upper, above the melody; 1 the middle and 2
// the bass, below it), added to `cost` in the cost's order: its move, class, floor and intervals to
// the melody. `middle` and `bass` are the pitches the bass's root term reads; infinite ones leave out
// its one charge that depends on them, for a bound on the cost of any stack with this voice.
void add_three_voice_terms(double& cost, std::size_t voice, double pitch, double current,
                           const ThreeVoiceStackFacts& facts, double middle, double bass);

// Cost of a whole stack (upper, middle, bass) against the current one: coverage, each voice's own
// terms, pairwise intervals, the lower pair's register, the high- and middle-melody terms and the
// shared stack score. The clean-up's stack rescue searches for the least.
double three_voice_stack_cost(const std::array<double, 3>& stack, const std::array<double, 3>& current,
                              const ThreeVoiceStackFacts& facts);

// The slot of a candidate pair: the current pair, the fixed bass and the ceiling of the voices above
// the melody.
struct ThreePairSlot {
    double current_upper = 0.0;  // c0
    double current_middle = 0.0; // c1
    double bass = 0.0;           // w, not re-chosen here
    double ceiling = 84.0;
};

// Cost of the upper voice at x0 (above the melody) and the middle voice at u (below it) over the
// fixed bass: the stack cost, then the pair's own terms (order against the melody and the bass, the
// pair's interval, the middle over the bass, a high melody's reach). The clean-up's upper-pair
// sequence prices each slot's pairs by it.
double three_voice_pair_cost(double x0, double u, const ThreePairSlot& slot, const ThreeVoiceStackFacts& facts);

// The same cost over owned values, one melody note of the clean-up.
struct ThreeVoicePairInput {
    double current_upper = 0.0;   // c0
    double current_middle = 0.0;  // c1
    double bass = 0.0;            // w, not re-chosen here
    double melody = 0.0;          // M
    std::vector<double> chord_pitch_classes;  // root, third, fifth, ... (may be empty)
    std::optional<double> root;
    std::optional<std::vector<double>> allowed_pitch_classes;
    double inner_floor = 40.0;
    double bass_floor = 36.0;
    double ceiling = 84.0;  // highest pitch for voices above the melody
};
double three_voice_pair_cost(double x0, double u, const ThreeVoicePairInput& in);

// One voice's candidate order of the three-voice clean-up: true when a costs strictly less than b.
struct VoiceCandidateOrder {
    std::vector<double> chord_pitch_classes;
    bool upper = false;   // the voice above the melody
    double melody = 0.0;  // M
    bool middle = false;
    bool bass = false;
    std::optional<double> root;
    double current = 0.0;  // h
};
double voice_candidate_cost(const VoiceCandidateOrder& o, double p);
bool voice_candidate_less(double a, double b, const VoiceCandidateOrder& o);

// Per record, the option indices 0, 1, ..., n - 1 as floats, n the length of its option list.
template <typename Record, typename OptionsFn>
std::vector<std::vector<double>> slot_option_indices(const std::vector<Record>& records, OptionsFn options) {
    return index_lists(records, options);
}

// One voice's pitch x against the reference r (the melody): its fit to the preferred intervals on
// its side (thirds to sixths when `near`, fourths to octaves otherwise), motion from the anchor h,
// a non-chord class, harsh and crowded intervals, and (below, with both given) a class that is
// neither o1 nor o2.
struct BothSidePitchCost {
    bool upward = false;  // the voice lies above the reference
    double reference = 0.0;
    bool near = false;
    double anchor = 0.0;
    const std::vector<double>* chord_pitch_classes = nullptr;
    std::optional<double> first_class;   // o1
    std::optional<double> second_class;  // o2
};
double both_side_pitch_cost(double x, const BothSidePitchCost& c);

}  // namespace cantor::engine
