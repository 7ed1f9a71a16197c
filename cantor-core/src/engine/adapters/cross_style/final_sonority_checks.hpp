// Measures for judging a final sonority against the one before it: voice-leading fault counts and
// how completely it sounds a planned chord. Pure functions.
#pragma once
#include <optional>
#include <vector>

#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

// The melody's id in a sonority; voice indices are never negative.
inline constexpr double kMelodySonorityId = -1.0;

struct SonorityEntry {
    double id = 0.0;  // voice index, or the melody's own id
    double pitch = 0.0;
};

struct SonorityCounts {
    unsigned crossings = 0;
    unsigned wide_gaps = 0;
    unsigned hidden_perfect = 0;
    unsigned parallel_perfects = 0;
    unsigned leading_tones = 0;
    unsigned bad_leaps = 0;
    bool operator==(const SonorityCounts&) const = default;
};

struct ChordCoverage {
    unsigned bass_degree = 0;
    unsigned root_or_third_missing = 0;
    unsigned chord_tone_missing = 0;
    bool operator==(const ChordCoverage&) const = default;
    auto operator<=>(const ChordCoverage&) const = default;
};

SonorityCounts sonority_motion_counts(const std::vector<SonorityEntry>& previous, const std::vector<SonorityEntry>& next,
                                      int tonic);

unsigned count_parallel_perfects(const std::vector<SonorityEntry>& previous, const std::vector<SonorityEntry>& next);

ChordCoverage final_chord_coverage(const std::vector<SonorityEntry>& sonority, double melody_pitch, int root,
                                   std::optional<int> third, std::optional<int> fifth);

}  // namespace cantor::engine
