// The scoring side of the close-harmony clean-up of one voice above and one below the melody.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

namespace cantor::engine::close_2v_both {

struct BothPairContext {
    double bottom_voice_index = 1.0;
    double bottom_voice_floor = 28.0;
    double voice_floor = 40.0;
    double high_melody_ceiling = 88.0;
    double above_ceiling = 127.0;
    double below_ceiling = 127.0;
    // Absent and present-but-empty are distinct states here, so keep them apart when filling the
    // context.
    std::optional<std::vector<double>> scale_set;
};

struct PairSurroundings {
    double melody = 0.0;
    // Borrowed, and null until set: the vector must outlive this struct.
    const std::vector<double>* chord = nullptr;
    std::optional<double> root, fifth;
    double start = 0.0;
    double ref_upper = 0.0, ref_lower = 0.0;
    std::optional<std::pair<double, double>> previous;  // (upper, lower)
    // Held apart from `previous`, so either can be present without the other; test each before
    // reading it.
    std::optional<double> previous_melody;
    std::optional<std::pair<double, double>> next;
    std::optional<double> next_melody;
};

std::vector<double> close_2v_both_voice_candidates(std::size_t voice, double x, double m,
                                                   const std::vector<double>& chord, std::optional<double> prev,
                                                   std::optional<double> next, std::optional<double> root,
                                                   std::optional<double> fifth, const BothPairContext& context);
// Both pitches are plain doubles, so swapped arguments still compile: the upper voice goes first,
// as in the `previous` pair.
double close_2v_both_pair_cost(double upper, double lower, const PairSurroundings& s, const BothPairContext& context);

}  // namespace cantor::engine::close_2v_both
