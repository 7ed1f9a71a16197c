// Counterpoint repair of one freshly generated voice of the counterpoint route: finds crossings of
// the melody, parallel perfect intervals (with the melody and with the voices written before),
// voices too close to or too far from an earlier voice, unrecovered leaps and tones outside the
// scale, and moves single notes to nearby scale tones inside the voice's range, for a bounded
// number of rounds. Position p of the voice sounds against note p of the melody and of every
// earlier voice.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/records/musical_records.hpp"
#include "engine/records/style_identity.hpp"

namespace cantor::engine {

struct CounterpointViolation {
    std::string rule;  // "voiceCrossing", "parallelPerfect", "interVoiceParallelPerfect",
                       // "interVoiceSpacing", "unrecoveredLeap" or "scaleMembership"
    double position = 0.0;
    std::optional<double> other_voice;  // the earlier voice, for the two inter-voice rules
};

// The pitch when its class is in the scale; else the first of pitch + d, pitch - d (d = 1 .. 6)
// that is; else the pitch itself (always so with an empty scale).
double snap_to_scale_up_first(double pitch, const std::vector<double>& scale);

// Every violation of the voice, position by position, in detection order.
std::vector<CounterpointViolation> detect_counterpoint_violations(
    const std::vector<Note>& melody, const std::vector<Note>& voice, const std::vector<double>& scale,
    const std::optional<std::vector<std::vector<Note>>>& earlier_voices, Side side);

// A copy of the voice with some pitches moved; starts, durations, velocities and ids are kept.
// At most `max_iterations` rounds of detection and fixes (a huge or infinite limit is capped).
// A fix that needs the melody note of a voice position past the melody's end ends the request.
std::vector<Note> repair_counterpoint(const std::vector<Note>& melody, const std::vector<Note>& voice,
                                      const std::vector<double>& scale, double low, double high,
                                      double max_iterations,
                                      const std::optional<std::vector<std::vector<Note>>>& earlier_voices,
                                      Side side);

}  // namespace cantor::engine
