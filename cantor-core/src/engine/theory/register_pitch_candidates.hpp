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

// The lowest voice's floor under a low melody: 29, 31, 33 or 34 up to melody pitches 43, 46, 50
// and 54, else the given floor.
double lowest_voice_floor(double melody, double bass_floor);

// Never empty: the current pitch alone when nothing survives the filter. Ties keep the order in
// which candidates were generated (current pitch, steps, chord placements).
std::vector<double> register_pitch_candidates(std::size_t voice_index, double current, double melody,
                                              const std::vector<double>& chord_pitch_classes, bool is_lowest,
                                              bool may_cross, const RegisterCandidateBounds& bounds);

// The ranking cost of one candidate x (lower is better): its motion from the current pitch, how
// well its interval to the melody fits the voice (the bass: a fourth to two octaves below, with
// penalties for rising, crowding and depth; the upper voices: their target intervals, with a
// penalty within a minor third of the melody for an excused voice) and 35 (bass) or 45 for a
// pitch class outside the chord. Terms are added in that order. Also `register_candidate_order`'s
// key; the candidate search sorts by it stably.
double register_candidate_cost(double melody, double current, bool bass, bool later_voice, bool excused,
                               const std::vector<double>& chord_pitch_classes, double x);

}  // namespace cantor::engine
