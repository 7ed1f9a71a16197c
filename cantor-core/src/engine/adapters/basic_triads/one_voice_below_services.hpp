// What every pass of the basic-triads one-voice-below clean-up shares: the chord sounding at a
// voice note, the register window of the single voice under the melody, its candidate pitches and
// the cost of one candidate. The clean-up's passes and their tests use these.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine::one_voice_below {

// The register every routine of the clean-up receives, read once per call.
struct OneVoiceBelowRegister {
    double context_floor = 36.0;
    double below_ceiling = 84.0;
    double above_ceiling = 84.0;
    std::optional<std::vector<double>> allowed;  // distinct scale classes; absent = no filter
};

// The chord at one voice note. An empty list stands for an absent one (every rule treats the two
// alike).
struct NoteChordTones {
    std::vector<double> pitch_classes;
    std::optional<double> root;
    std::optional<double> fifth;
};

// The chain's per-position chord lists first, else the chord slot sounding at the note's time
// (start <= time + 0.01; of equal starts the later slot in the list wins). Nothing when no chord
// is known.
std::optional<NoteChordTones> slot_chord_tones(const AdapterContext& context, double tonic, std::size_t index,
                                               double time);

// The preferred distances under melody pitch m, in their order of preference ties.
const std::vector<double>& below_target_intervals(double m);

// The context floor, raised under a low melody.
double one_voice_below_floor(const OneVoiceBelowRegister& reg, double m);
// The below ceiling, lifted under a melody of 95 or more.
double one_voice_below_ceiling(const OneVoiceBelowRegister& reg, double m);

// Whether a chord tone (any pitch without a chord) lies at a preferred distance under m inside
// the window and the scale.
bool has_chord_tone_below_option(const OneVoiceBelowRegister& reg, double m, const NoteChordTones& chord);

// At most 18 pitches for the voice at current pitch b under melody m, best first (the list may be
// empty when nothing passes the window and the scale).
std::vector<double> below_voice_candidates(const OneVoiceBelowRegister& reg, double b, double m,
                                           const NoteChordTones& chord, bool has_previous, double previous);

// Cost of candidate a for a note now at b under melody m; +infinity rejects it.
double below_voice_candidate_cost(const OneVoiceBelowRegister& reg, double a, double b, double m,
                                  const NoteChordTones& chord);

}  // namespace cantor::engine::one_voice_below
