// Candidate voicings of one slot: every admissible voicing of a chord inside per-voice ranges,
// interval candidates beside the melody, substitutions from related chords and bass variants.
// Called by the per-slot candidate builder of voice generation and by the route runners.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/records/musical_records.hpp"
#include "engine/records/voice_leading_profile.hpp"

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

// Every voicing of the chord with voice i inside voiceRanges[i]: the list never rises, three or
// more voices keep adjacent voices 2..12 apart (the lowest pair up to 19). The enumeration stops
// descending at 400 accepted combinations; more than 200 are cut with inversion diversity.
// Fewer ranges than voices ends the request.
std::vector<Voicing> generateAllVoicings(const std::string& chord, double tonic, double voiceCount,
                                         const std::vector<VoiceRange>& voiceRanges, bool isMinor, double position);

// ---- interval candidates beside the melody ----------------------------------------------------

// One slot under the melodic-line rules (several voices: the stacked form below).
std::vector<Voicing> melodic_line_interval_candidates(double melodyPitch, const std::vector<double>& allowedPitchClasses,
                                                      const std::vector<VoiceRange>& voiceRanges, double position,
                                                      double voiceCount, bool checkpoint,
                                                      const std::optional<MelodicLineConfig>& config, bool anchor);

// Voices stacked below the melody at the given intervals (voice v lowered by 3v), each at least 2
// and at most 12 below the voices above it; at most 200.
std::vector<Voicing> generateMultiVoiceIntervalCandidates(double melodyPitch,
                                                          const std::vector<double>& allowedPitchClasses,
                                                          const std::vector<double>& intervals,
                                                          const std::vector<VoiceRange>& voiceRanges, double position,
                                                          double voiceCount);

// One voice at each interval in order, kept when inside the range and allowed; no range ends the request.
std::vector<Voicing> generateSingleVoiceIntervalCandidates(double melodyPitch,
                                                           const std::vector<double>& allowedPitchClasses,
                                                           const std::vector<double>& intervals,
                                                           const std::optional<VoiceRange>& range, double position);

// ---- substitutions and bass alternatives --------------------------------------------------------

struct VoicingModeSetting {
    std::optional<std::string> mode;
    std::optional<bool> enabled;  // absent counts as true
};

// Primary voicings (source "primary"), then up to 25 of each related chord (source "substitution").
std::vector<Voicing> voicing_candidates_for_mode(const std::string& chord, double tonic, double voiceCount,
                                                 const std::vector<VoiceRange>& voiceRanges, bool isMinor,
                                                 double position, const std::optional<VoicingModeSetting>& setting);

// Each voicing followed by its variants with another chord tone in the bass, cut at maxCount.
std::vector<Voicing> voicing_candidates_from_pitches(const std::vector<Voicing>& voicings, double root,
                                                     const std::optional<std::string>& quality,
                                                     const VoiceRange& bassRange, double maxCount);

// The voicing itself, then root, third and fifth in octaves 1..5 as new basses inside the range.
std::vector<Voicing> bass_alternatives(const Voicing& voicing, double root, const std::optional<std::string>& quality,
                                       const VoiceRange& bassRange);

}  // namespace cantor::engine
