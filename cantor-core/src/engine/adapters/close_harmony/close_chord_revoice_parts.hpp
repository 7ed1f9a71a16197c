// The chord reading of the close-harmony chord re-voice: triad shapes by quality text and the test
// whether a stack is heard on another root than the planned one.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace cantor::engine::close_chord_revoice {

struct TriadShape {
    int third = 4;
    int fifth = 7;
};

// "minor", "diminished" and "augmented" (exact, whole text); anything else or none is major.
TriadShape triad_shape(const std::optional<std::string>& quality);

// True when the stack (ascending) misses both the root and the third of the planned chord, or when
// its bass is no chord tone and the root template reads another root by a margin of 3 or more.
bool root_misread(const std::vector<double>& stack, double root, const std::optional<std::string>& quality,
                  const std::vector<double>& scale);

}  // namespace cantor::engine::close_chord_revoice
