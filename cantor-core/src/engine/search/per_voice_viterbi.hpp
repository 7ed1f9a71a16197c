// Added voices written one at a time: per slot a short list of single-pitch candidates (pedal,
// melodic line, melody intervals, diatonic intervals or chord tones), linked slot to slot and
// chosen by the Viterbi search; every voice written constrains the later ones. The shell-fill,
// hybrid and per-voice routes call per_voice_viterbi.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/records/generation_request.hpp"
#include "engine/records/melodic_placement.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/records/style_identity.hpp"
#include "engine/search/stochastic_sampling.hpp"
#include "engine/search/viterbi_dp.hpp"
#include "engine/records/voice_leading_profile.hpp"
#include "engine/search/voicing_generator.hpp"

namespace cantor::engine {

// ---- diatonic and melody-interval targets ---------------------------------------------------------

// above: p >= highest neighbour + g, else p <= lowest neighbour - g; and |p - n| >= g for each.
bool beyond_neighbours(double p, const std::vector<double>& neighbours, bool above, double g);

// The pitch `steps` scale steps above `pitch` (below when negative). An empty scale ends the
// request: no step can be taken in it.
double diatonic_step(double pitch, double steps, const std::vector<double>& scale);

std::vector<Voicing> diatonic_interval_candidates(double melodyPitch, const std::vector<double>& scale, double steps,
                                                  Side side, const VoiceRange& range, double position,
                                                  const std::vector<double>& neighbours, const std::string& numeral,
                                                  bool includeIntervalVariants, double minGap, bool aboveWithOthers,
                                                  const std::optional<std::vector<double>>& targetIntervalSemitones,
                                                  bool strictDiatonic);

std::vector<Voicing> melody_interval_candidates(double melodyPitch, const std::vector<double>& allowed,
                                                const std::vector<double>& intervals, const VoiceRange& range,
                                                double position, const std::vector<double>& neighbours,
                                                const std::string& numeral, const std::vector<double>& chordTemplate,
                                                double minGap, Side side);

// Appends the chord's third in every octave of the range on the voice's side, away from the
// melody and the neighbours.
void add_chord_third_candidates(std::vector<Voicing>& candidates, const std::string& quality, double root,
                                double melodyPitch, const VoiceRange& range, double position,
                                const std::vector<double>& neighbours, const std::vector<double>& allowed,
                                double minGap, Side side, const std::string& numeral);

// ---- one voice at one slot ------------------------------------------------------------------------

struct SlotTargets {
    std::optional<double> minGap;
    std::optional<double> diatonicSteps;
    std::optional<double> pedalOctave;
    std::optional<double> maxPitch;
    std::optional<double> melodicWindow;
    std::optional<double> minMelodySpacing;
    MelodicPlacement melodicPlacement = MelodicPlacement::Below;  // a line with no placement lies below
    std::optional<std::string> strategy;
    std::optional<std::vector<double>> preferredIntervals;
    Side side = Side::Below;
    std::optional<std::vector<double>> targetIntervalSemitones;
    std::vector<double> contextPitches;
    bool includeIntervalVariants = true;
    bool aboveWithOthers = false;
    bool strictDiatonic = false;
    bool closeThirdVoice = false;
};

std::vector<Voicing> per_voice_slot_candidates(const std::string& numeral, double tonic, bool isMinor,
                                               double melodyPitch, const VoiceRange& range, double position,
                                               const std::vector<double>& neighbours,
                                               const std::vector<double>& allowed, const SlotTargets& targets);

// ---- the search -----------------------------------------------------------------------------------

struct PerVoiceInput {
    VoiceLeadingProfile profile;
    std::optional<double> neuralWeightOverride;
    std::vector<Note> melody;
    HarmonicSkeleton skeleton;
    std::vector<double> tensionCurve;
    std::vector<PhraseBoundary> phrases;
    std::vector<VoiceRange> voiceRanges;
    std::vector<double> scalePitchClasses;
    Side side = Side::None;  // None and Other take the profile's interval direction
    std::optional<std::vector<std::vector<double>>> fixedVoices;
    std::optional<std::vector<double>> ceilingPitches;
    std::optional<std::vector<std::optional<NeuralProposal>>> neuralProposals;
    std::optional<std::vector<std::optional<VoiceLeadingProfile>>> voiceProfiles;
    double voiceCount = 0.0;
    double tonic = 0.0;
    bool isMinor = false;
};

struct PerVoiceViterbiResult {
    std::vector<GeneratedVoice> voices;
    std::vector<VoicedChord> chordStates;
    double relaxationLevel = 0.0;
};

// One note per slot with the melody pitch sounding at the slot (else melody note s, else 60).
std::vector<Note> melody_at_slots(const HarmonicSkeleton& skeleton, const std::vector<Note>& melody);

// Phrase-end and strong-beat flags and the phrase progress of every slot.
ViterbiGuidance build_per_voice_guidance(const HarmonicSkeleton& skeleton, const std::vector<PhraseBoundary>& phrases,
                                         const std::vector<Note>& melody);

// Writes the voices one after the other; fewer ranges than voices ends the request.
PerVoiceViterbiResult per_voice_viterbi(const PerVoiceInput& input, RandomGenerator& random);

}  // namespace cantor::engine
