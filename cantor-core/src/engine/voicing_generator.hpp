// Candidate voicings of one slot: every admissible voicing of a chord inside per-voice ranges,
// interval candidates beside the melody, substitutions from related chords and bass variants.
// Called by the per-slot candidate builder of voice generation and by the route runners.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace cantor::engine {

// One candidate voicing at one slot. Pitches run from voice 1 (the highest) down.
struct Voicing {
    std::optional<double> root;          // chord root pitch class, when known
    std::vector<double> pitches;
    std::string chord;                   // Roman numeral the voicing realises
    std::optional<std::string> quality;
    std::optional<std::string> source;   // "primary" or "substitution"
    std::optional<std::string> substituteFor;
    double position = 0.0;               // slot time in beats
    double inversion = 0.0;              // 0 root position, 1 first, 2 second
};

// The numeral without decimal digits and without '+', 'M', 'a', 'j', '°' and 'ø'.
std::string strip_numeral_suffix(const std::string& numeral);

}  // namespace cantor::engine
