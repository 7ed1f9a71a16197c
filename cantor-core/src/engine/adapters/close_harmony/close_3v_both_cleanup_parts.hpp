// The building blocks of the close-harmony "both" clean-up: per-voice candidates and the voicing
// cost. Voice 0 sits above the melody, voices 1 and 2 below it.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace cantor::engine::close_both_cleanup {

using Voicing = std::array<double, 3>;

struct CleanupContext {
    double other_voice_floor = 0.0;
    double last_voice_floor = 0.0;
    double above_pitch_limit = 127.0;
    double general_pitch_limit = 127.0;
    std::optional<std::vector<double>> scale_set;
};

double close_3v_both_cleanup_rank(std::size_t k, double p, double x, double m, const std::vector<double>& chord,
                                  std::optional<double> root);
std::vector<double> close_3v_both_cleanup_candidates(std::size_t k, double x, double m,
                                                     const std::vector<double>& chord, std::optional<double> root,
                                                     const CleanupContext& context);
double close_3v_both_cleanup_cost(const Voicing& c, const Voicing& r, double m, const std::vector<double>& chord,
                                  std::optional<double> root, double time, const CleanupContext& context);
// The chord's third is wanted and nothing sounds it (the melody a semitone from it excuses it).
bool absent_chord_third(const Voicing& v, double m, const std::vector<double>& chord, std::optional<double> root);

}  // namespace cantor::engine::close_both_cleanup
