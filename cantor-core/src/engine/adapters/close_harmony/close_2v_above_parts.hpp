// The building blocks of the close-harmony clean-up of two voices above the melody: the room test,
// the per-voice candidates and the pair and transition prices. The first added voice is the lower.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

namespace cantor::engine::close_2v_above {

struct CloseAboveSettings {
    double melody_ceiling = 88.0;
    double lower_ceiling = 92.0;
    double upper_ceiling = 96.0;
    double voice_floor = 40.0;
    std::optional<std::vector<double>> scale_pcs;
};

struct ChordRoles {
    std::vector<double> chord_pcs;
    std::optional<double> root_pc, third_pc, fifth_pc;
};

struct PairVoicing {
    double lower_pitch = 0.0;
    double upper_pitch = 0.0;
    double cost = 0.0;
    double lower_offset = 0.0;
    double upper_offset = 0.0;
};

enum class PairVoice { lower, upper };

bool close_2v_above_lacks_room(const CloseAboveSettings& s, double melody, double lower, double upper,
                               const std::vector<double>& chord_pcs);
std::vector<double> close_2v_above_voice_candidates(const CloseAboveSettings& s, PairVoice voice, double current,
                                                    double other, double melody, const ChordRoles& chord, bool tight,
                                                    bool lacks, std::optional<double> previous);

struct PairPosition {
    double melody = 0.0;
    double ref_lower = 0.0, ref_upper = 0.0;
    const ChordRoles* chord = nullptr;
    bool tight = false;
    double start = 0.0;
};
double close_2v_above_pair_cost(const CloseAboveSettings& s, double lower, double upper, const PairPosition& p);
// With `parallel_price`, each pair of parts (the melody and the two voices) moving from `a` to `b` in
// parallel fifths or octaves costs that much more; with `leap_price`, each voice leaping nine or more.
double close_2v_above_transition_cost(const PairVoicing& a, const PairVoicing& b, double parallel_price = 0.0,
                                      double leap_price = 0.0);

}  // namespace cantor::engine::close_2v_above
