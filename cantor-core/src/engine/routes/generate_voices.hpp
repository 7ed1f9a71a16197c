// Simultaneous generation of all added voices: per-slot candidate voicings inside the voice
// ranges, narrowed against the melody note at each slot, labelled with the slot chord and searched
// jointly by the Viterbi search with its relaxation ladder. The default, shell-fill and hybrid
// routes call generate_voices.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/search/constraint_satisfaction.hpp"
#include "engine/routes/route_pipelines.hpp"
#include "engine/search/stochastic_sampling.hpp"
#include "engine/search/voicing_generator.hpp"

namespace cantor::engine {

struct VoiceGenerationResult {
    std::vector<GeneratedVoice> voices;
    std::vector<VoicedChord> chordStates;
    std::vector<ConstraintRecord> constraints;
    std::vector<std::string> constraintsRelaxed;
    std::vector<double> phraseProgress;
    double relaxationLevel = 0.0;
    double generationTime = 0.0;
    bool fallbackUsed = false;
    double roughnessTotal = 0.0;
};

// One slot's candidates before narrowing.
struct SlotCandidates {
    bool found = false;
    double melodyPitch = 0.0;
    std::vector<VoiceRange> voiceRanges;
    std::vector<Voicing> candidates;
    std::size_t slotIndex = 0;
};

// The default range of a voice index: 60-79, 55-74, 48-67, 40-60, 36-55, 33-52, then 48-72.
VoiceRange default_voice_range(std::size_t voiceIndex);

// A deep copy of a voicing.
Voicing clone_voicing(const Voicing& voicing);

// The slot's ranges shifted toward the melody's register band there; the band "middle", no segment
// or a shift that would empty a range give the ranges unchanged.
std::vector<VoiceRange> shift_ranges_for_register(const std::vector<VoiceRange>& ranges,
                                                  const std::optional<MelodyRegisterSegment>& segment);

// Candidates whose first pitch is consonant with the melody, narrowed to the perfect ones when any.
std::vector<Voicing> prefer_consonant_first_voice(const std::vector<Voicing>& candidates, double melodyPitch);

// Single-pitch voicings inside the interval window beside the melody, nearest first.
std::vector<Voicing> single_voice_window_candidates(double melodyPitch, const std::vector<double>& allowedPitchClasses,
                                                    Side side, double smallest, double largest,
                                                    const VoiceRange& range, double position, const std::string& chord);

// The tones of the chord at a slot from `ending` (tonic_ending_state) on when that chord is rooted on
// the tonic: all a single voice's window offers there where no chord candidate lies in it. Nothing
// before the ending or under a chord off the tonic.
std::optional<std::vector<double>> home_chord_classes(const HarmonicSkeleton& skeleton, std::size_t slot,
                                                      std::size_t ending);

// The narrowing filters; each keeps copies in input order.
std::vector<Voicing> without_melody_fifths(const std::vector<Voicing>& candidates, double m);
// `homeRoot`, at the last slot of a piece that ends on the tonic, is its root: a bass below the
// melody on it is the ending's root, not a doubling to thin out.
std::vector<Voicing> limit_melody_doubling(const std::vector<Voicing>& candidates, double m,
                                           std::optional<double> homeRoot = std::nullopt);
std::vector<Voicing> without_semitone_clashes(const std::vector<Voicing>& candidates, double m);
std::vector<Voicing> consonant_first_voice(const std::vector<Voicing>& candidates, double m);
std::vector<Voicing> perfect_first_voice(const std::vector<Voicing>& candidates, double m);
std::vector<Voicing> no_harsh_first_voice(const std::vector<Voicing>& candidates, double m);
std::vector<Voicing> side_window(const std::vector<Voicing>& candidates, double m, Side side, double maximum);

bool is_melodic_checkpoint(double time, const RouteInput& input, const std::optional<MelodicLineConfig>& config);

// Ranges of three or more voices pulled at least 2 semitones apart at their tops.
std::vector<VoiceRange> space_voice_ranges(std::vector<VoiceRange> ranges, double voiceCount);

// The tension curve sampled at each slot position (the beat value at floor(position), clamped to
// the curve); the curve holds one value per beat, not one per slot.
std::vector<double> tension_at_slots(const std::vector<double>& perBeat, const std::vector<ChordState>& states);

// One voicing per slot of the skeleton for all voices at once. `clock` is read exactly twice.
VoiceGenerationResult generate_voices(const RouteInput& input, RandomGenerator& random, const EngineClock& clock);

}  // namespace cantor::engine
