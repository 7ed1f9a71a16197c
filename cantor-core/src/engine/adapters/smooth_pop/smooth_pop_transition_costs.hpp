// Cost functions of the smooth-pop transition adapters for voices above the melody: the single
// voice's base cost and sort keys, and the pair's cost and second-voice ceiling. Lower is better;
// +infinity marks an inadmissible candidate.
#pragma once
#include <functional>
#include <optional>
#include <vector>

namespace cantor::engine {

// Leap cost "A": 0.9 l with steps at 10, 12 and 24 semitones.
double smooth_pop_leap_cost(double l);

struct SingleAboveBaseCapture {
    double base_ceiling = 0.0;
    double reference = 96.0;
    double floor = 0.0;
    double comfort = 0.0;
    bool scale_switch = false;
    std::optional<std::vector<double>> scale;  // pitch classes
};
double single_above_transition_base_cost(const SingleAboveBaseCapture& c, double a, double previous, double melody,
                                         const std::vector<double>& chord);

// The neighbour terms of the single-voice key, added to the candidate's own cost.
struct TransitionNeighbour {
    double pitch = 0.0;
    double melody = 0.0;
};
double single_above_neighbour_transition_key(double candidate_cost, double x, double melody,
                                             const std::optional<TransitionNeighbour>& previous,
                                             const std::optional<TransitionNeighbour>& next);

struct SingleAboveMelodySideCapture {
    double melody = 0.0;
    double base_ceiling = 0.0;
    double reference = 96.0;
    double floor_value = 0.0;
    std::vector<double> chord;
    bool strict_chord = false;
    double previous = 0.0;
    std::optional<double> earlier;
    double comfort = 0.0;
};
double single_above_melody_side_key(const SingleAboveMelodySideCapture& c, double x);

struct PairAboveCeilingCapture {
    double base_ceiling = 0.0;
    bool scale_switch = false;
    std::optional<std::vector<double>> scale;
    double raise_ceiling = 0.0;
    double reference = 96.0;
    std::optional<std::pair<double, double>> limit;
};
double pair_above_second_voice_ceiling(const PairAboveCeilingCapture& c, double melody);

struct PairChord {
    std::vector<double> pitch_classes;
    std::optional<double> root;
    std::optional<double> third;
    std::optional<double> fifth;
};

// The close shapes of (melody, lower upper pitch, higher upper pitch) belong to the smooth-pop
// sequence passes; the pair cost takes them as given.
using CloseShapeTest = std::function<bool(double melody, double p1, double p2)>;

struct PairAboveCapture {
    PairAboveCeilingCapture ceiling;
    double comfort = 0.0;
    bool scale_switch = false;
    std::optional<std::vector<double>> scale;
    bool crossing = false;
    CloseShapeTest second_top;
    CloseShapeTest minor_third_top;
};
double pair_above_transition_pair_cost(const PairAboveCapture& c, double p1, double p2, double melody, double k1,
                                       double k2, const PairChord& chord, double start);

}  // namespace cantor::engine
