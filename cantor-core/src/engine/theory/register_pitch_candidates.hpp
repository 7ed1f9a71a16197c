// Replacement pitches for one added voice at one slot, for the three-voice chord-tone rebalance of
// "basic-triads": small steps and chord tones around melody-relative anchors, kept inside the
// voice's register and on its side of the melody, ranked best first (at most 16).
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

namespace cantor::engine {

// The adapter-context values the candidates read.
struct RegisterCandidateBounds {
    double lowest_voice_index = -1.0;  // number of added voices - 1, or -1 when none is designated
    double bass_floor = 0.0;
    double upper_floor = 40.0;
    double upper_ceiling = 0.0;
    double lowest_ceiling = 0.0;
    std::optional<std::vector<double>> allowed_pitch_classes;  // absent or empty: no restriction
};

// Never empty: the current pitch alone when nothing survives the filter. Ties keep the order in
// which candidates were generated (current pitch, steps, chord placements).
std::vector<double> register_pitch_candidates(std::size_t voice_index, double current, double melody,
                                              const std::vector<double>& chord_pitch_classes, bool is_lowest,
                                              bool may_cross, const RegisterCandidateBounds& bounds);

// Score of one survivor (lower is better).
double register_candidate_score(double x, std::size_t voice_index, double current, double melody,
                                const std::vector<double>& chord_pitch_classes, bool is_lowest, bool may_cross);

}  // namespace cantor::engine
