// Joint re-voicing of two added voices above the melody for the style "counterpoint": a Viterbi
// search over (lower, upper) pitch pairs per slot, so the pair forms good chord tones and moves
// smoothly. The output adapter chain calls it in its finishing stage.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"
#include "engine/records/musical_records.hpp"

namespace cantor::engine {

// What the search reads of the chain's context.
struct JointVoicingContext {
    std::vector<Note> melody;
    std::vector<double> scalePitchClasses;
    std::vector<std::optional<std::vector<double>>> chordPitchClasses;  // per slot, root first
    double high = 84.0;  // the chain's ceiling for the "above" side
    double tonic = 0.0;
    double low = 40.0;   // the register floor
};

struct SlotChordTones {
    double root = 0.0;
    std::optional<double> third;
    std::optional<double> fifth;
    std::vector<double> pitchClasses;
};

SlotChordTones slot_chord_tones(double slot, const std::vector<std::optional<std::vector<double>>>& chordPitchClasses,
                                double tonic);

// Chord-tone pitches of the band in chord order, then (passing) scale steps of -2..+2 around the anchor.
std::vector<double> voice_pitch_options(const std::vector<double>& chordPitchClasses, bool passing, double anchor,
                                        const std::vector<double>& scalePitchClasses, double low, double high);

double joint_pair_score(double lower, double upper, double slot, const JointVoicingContext& context);

// Voice 0 takes the lower, voice 1 the upper pitch of each chosen pair; starts and durations stay.
// Nothing happens unless `count` is 2.
void joint_voicing(std::vector<Voice>& voices, std::size_t count, const JointVoicingContext& context);

// What the driver's row sets for the chain step; the default is the step's own.
struct JointVoicingParams {
    double low = 40.0;  // the pair's floor
};

// The search's context from the chain's: melody, scale, per-slot chord pitch classes, the above
// ceiling of the bounds, the tonic and the floor of `JointVoicingParams`.
JointVoicingContext joint_voicing_context_from(const AdapterContext& context);

}  // namespace cantor::engine
