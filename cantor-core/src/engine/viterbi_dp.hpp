// Viterbi search over voicing candidates: the local score of a candidate, the transition score of
// a move between adjacent slots (with the per-voice state carried along a path), the relaxation
// ladder and the interval fallback. Used by simultaneous voice generation and the per-voice search.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/voicing_generator.hpp"

namespace cantor::engine {

// ---- chord tones, tendency tones, phrase arc ------------------------------------------------

// Root first (as given), then third, fifth and, for "dominant7", the seventh, each mod 12 and
// skipped when already present. No root gives nothing; a missing quality counts as "major".
std::optional<std::vector<double>> chord_pitch_classes(std::optional<double> root,
                                                       const std::optional<std::string>& quality);

struct MelodicTendency {
    std::string name;  // "leading-tone", "supertonic", "raised-four", "lowered-seven"
    double resolution = 0.0;
    double weight = 0.0;
};

std::optional<MelodicTendency> melodic_tendency(double melodyPitch, double tonic, bool isMinor);

double tendency_resolution_score(bool hasNext, double nextPitch, double melodyPitch, double tonic, bool isMinor,
                                 double chordRoot);

struct PhraseArcProfile {
    double toleranceFactor = 0.0;
    double motionFactor = 0.0;
    double pressureFactor = 0.0;
    double consonanceFactor = 0.0;
    double leapFactor = 0.0;
};

// Shaping factors for the slot's position in its phrase arc; progress above 1 counts as 1.
PhraseArcProfile phrase_arc_profile(double progress, double sensitivity, double creativity);

// ---- dissonance tracking and voice independence ---------------------------------------------

// A voice that entered a dissonance against the melody and has not resolved it yet.
struct DissonanceEntry {
    std::optional<double> direction;
    std::string kind;                // "neighbor", "passing", "appoggiatura", "suspension", "unknown"
    std::string expectedResolution;  // "return", "continue-direction", "stepwise-down", "stepwise-up"
    double startSlot = -1.0;
    double pitch = 0.0;
};

struct ResolutionCheck {
    bool resolved = false;
    std::string quality;      // "proper", "acceptable", "unresolved"
    std::string description;
};

ResolutionCheck check_dissonance_resolution(const DissonanceEntry& entry, double pitch);

// Whether the move into `pitch` entered a dissonance against the melody, and how it should
// resolve. The entry's startSlot is -1 until the caller sets it.
std::optional<DissonanceEntry> detect_dissonance(double previousPitch, double pitch, double previousMelodyPitch,
                                                 double melodyPitch, bool checkpoint);

// Allocation-free test used by the hot loop: same answer as check_dissonance_resolution without
// the description text.
bool dissonance_resolved(const DissonanceEntry& entry, double pitch, bool& proper);

double voice_independence_score(const Voicing& previous, const Voicing& current, double melodyMotion);

}  // namespace cantor::engine
