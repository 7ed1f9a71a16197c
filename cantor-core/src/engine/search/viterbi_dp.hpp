// Viterbi search over voicing candidates: the local score of a candidate, the transition score of
// a move between adjacent slots (with the per-voice state carried along a path), the relaxation
// ladder and the interval fallback. Used by simultaneous voice generation and the per-voice search.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/records/musical_records.hpp"
#include "engine/search/stochastic_sampling.hpp"
#include "engine/search/voice_leading_graph.hpp"
#include "engine/search/viterbi_search_state.hpp"
#include "engine/records/voice_leading_profile.hpp"
#include "engine/search/voicing_generator.hpp"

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

// Whether `pitch` resolves the open dissonance, and how well. The transition score asks the same
// of its packed entries; this reads the record form.
ResolutionCheck check_dissonance_resolution(const DissonanceEntry& entry, double pitch);

// Whether the move into `pitch` entered a dissonance against the melody, and how it should
// resolve. The entry's startSlot is -1 until the caller sets it.
std::optional<DissonanceEntry> detect_dissonance(double previousPitch, double pitch, double previousMelodyPitch,
                                                 double melodyPitch, bool checkpoint);

double voice_independence_score(const Voicing& previous, const Voicing& current, double melodyMotion);

// ---- search guidance and result ---------------------------------------------------------------

struct RepetitionLink {
    double sourceSlot = 0.0;
    double weight = 0.0;
};

// Per voice, twelve weights indexed by pitch class.
struct NeuralProposal {
    std::vector<std::vector<double>> voiceWeights;
};

struct GuidanceKey {
    double tonic = 0.0;
    bool isMinor = false;
};

// Per-slot guidance; an absent list, or a slot past its end, reads as 0, false or absent.
struct ViterbiGuidance {
    std::optional<double> neuralWeight;
    std::optional<double> chordThirdWeight;
    std::optional<MelodicLineConfig> melodicLineConfig;
    std::optional<std::vector<bool>> checkpointFlags;
    std::optional<std::vector<bool>> phraseEndFlags;
    std::optional<std::vector<bool>> strongBeatFlags;
    std::optional<std::vector<double>> phraseProgress;
    std::optional<std::vector<std::optional<RepetitionLink>>> repetitionLinks;
    std::optional<std::vector<std::vector<double>>> fixedVoicePitches;  // NaN where a voice has no note
    std::optional<std::vector<std::optional<NeuralProposal>>> neuralProposals;
    std::optional<GuidanceKey> key;
    // Whether the lowest searched voice is the lowest part of the texture (absent: it is); the
    // ending's bass preferences read only that voice.
    std::optional<bool> lowestPart;
};

struct ViterbiResult {
    std::vector<Voicing> path;
    double relaxationLevel = 0.0;
    double totalScore = 0.0;
    bool found = false;
};

// ---- local score --------------------------------------------------------------------------------

struct NextNoteRecord {
    bool hasNext = false;
    double nextPitch = 0.0;
    double tonic = 0.0;
    bool isMinor = false;
};

// Everything of one slot that the local score reads besides the candidate and the weights.
struct LocalSlot {
    bool checkpoint = false, phraseEnd = false, strongBeat = false;
    const NextNoteRecord* next = nullptr;   // present only when the guidance has a key
    const PhraseArcProfile* arc = nullptr;  // present only when the slot has a phrase progress
    double p = 0.0, N = 0.0;
    const NeuralProposal* proposal = nullptr;
    double neuralWeight = 0.0;
    bool lowestPart = true;  // the candidate's lowest pitch is the texture's bass
};

// The weights the scores read, defaults applied; melodic-line settings come from the guidance.
ViterbiScoreParams viterbi_score_params(const VoiceLeadingProfile& profile,
                                        const std::optional<MelodicLineConfig>& melodicLineConfig);

// Rating of one candidate at one slot, independent of the slot before; higher is better.
double local_score_core(const Voicing& candidate, double melodyPitch, double tension, const ViterbiScoreParams& params,
                        const LocalSlot& slot);

double local_voicing_score(const Voicing& candidate, double melodyPitch, double tension,
                           const VoiceLeadingProfile& profile, const std::optional<MelodicLineConfig>& melodicLineConfig,
                           bool checkpoint, bool phraseEnd, bool strongBeat, const std::optional<NextNoteRecord>& next,
                           std::optional<double> phraseProgress, double p, double N,
                           const std::optional<NeuralProposal>& proposal, double neuralWeight);

// ---- transition score ---------------------------------------------------------------------------

struct TransitionResult {
    std::vector<double> motions;
    std::vector<std::optional<DissonanceEntry>> dissonances;
    std::vector<double> leapRuns;
    double score = 0.0;
};

// The current slot as the transition score sees it.
struct TransitionSlot {
    double melodyMotion = 0.0;
    double previousMelodyPitch = 0.0, melodyPitch = 0.0;
    bool checkpoint = false, phraseEnd = false;
    const PhraseArcProfile* arc = nullptr;  // the slot's phrase-arc factors, when it has a progress
    bool hasPreviousDissonances = true;
    double slotIndex = 0.0;
    const std::vector<double>* fixedBefore = nullptr;
    const std::vector<double>* fixedNow = nullptr;
};

// What the transition score reads of one voicing alone, against one melody pitch: the lattice
// works it out once per candidate and slot instead of once per pair of candidates.
struct TransitionCandidate {
    std::array<double, kMaxSearchVoices> sorted{};  // the pitches ascending
    bool sortedOk = true;                           // false when a pitch is NaN
    double bassDegree = 0.0;                        // the bass against the root, as the current voicing
    // fmod12 |x - y| for every pair of the vertical [melody, pitches...], row-major.
    std::array<double, (kMaxSearchVoices + 1) * (kMaxSearchVoices + 1)> pairClasses{};
};

// The facts of `voicing` with `melodyPitch` as the vertical's first voice. No allocation.
void transition_candidate_into(const Voicing& voicing, double melodyPitch, TransitionCandidate& out);

// Score of the move previous -> current, writing the state the path carries on into `out`.
// Allocation-free; the search's hot loop.
double transition_score_into(const Voicing& previous, const Voicing& current, const ViterbiScoreParams& params,
                             const TransitionState& from, const TransitionSlot& slot, TransitionState& out);

// The same with the facts of previous (against the slot's previous melody pitch) and of current
// (against its melody pitch) worked out already.
double transition_score_into(const Voicing& previous, const Voicing& current, const ViterbiScoreParams& params,
                             const TransitionState& from, const TransitionSlot& slot, TransitionState& out,
                             const TransitionCandidate& previousFacts, const TransitionCandidate& currentFacts);

// An upper bound of transition_score_into for the same move, with room for rounding, from terms the
// lattice works out once per candidate and a few cheap ones of the move; infinite when the voicings
// differ in size or the profile's numbers are too large for the room. The lattice skips a move
// whose ceiling cannot reach the best total.
double transition_score_ceiling(const Voicing& previous, const Voicing& current, const ViterbiScoreParams& params,
                                const TransitionState& from, const TransitionSlot& slot,
                                const TransitionCandidate& previousFacts, const TransitionCandidate& currentFacts);

void initial_transition_state_into(const Voicing& voicing, TransitionState& out);

TransitionResult transition_score(const Voicing& previous, const Voicing& current, double melodyMotion,
                                  const VoiceLeadingProfile& profile, const std::vector<double>& previousMotions,
                                  double previousMelodyPitch, double melodyPitch,
                                  const std::optional<MelodicLineConfig>& melodicLineConfig, bool checkpoint,
                                  bool phraseEnd, std::optional<double> phraseProgress,
                                  const std::optional<std::vector<std::optional<DissonanceEntry>>>& previousDissonances,
                                  double slotIndex, const std::vector<double>& previousLeapRuns,
                                  const std::optional<std::vector<double>>& fixedVoicesBefore,
                                  const std::optional<std::vector<double>>& fixedVoicesNow);

// Empty motions and leap runs, one empty dissonance per pitch.
TransitionResult initial_transition_state(const Voicing& voicing);

// ---- the search ---------------------------------------------------------------------------------

// Similarity of a candidate to the best candidate of an earlier slot, times the link weight.
double repetition_similarity(const Voicing& candidate, const Voicing& reference, double weight);

// One voicing per melody note at fixed intervals from it (the no-path answer).
std::vector<Voicing> interval_fallback_voicings(const std::vector<Note>& melody,
                                                const std::vector<double>& allowedPitchClasses,
                                                const std::optional<std::vector<double>>& preferredIntervals,
                                                const std::optional<MelodicLineConfig>& melodicLineConfig);

// Best path at relaxation level 0; fails (found false) without slots or with an empty slot.
ViterbiResult viterbi_lattice_search(const std::vector<std::vector<Voicing>>& slots, const std::vector<Note>& melody,
                                     const std::vector<double>& tension, const VoiceLeadingProfile& profile,
                                     const std::optional<ViterbiGuidance>& guidance, RandomGenerator& random);

// The same search scoring every candidate on its own instead of once per group of candidates that
// score alike, and every move instead of those that can win; it answers exactly as
// viterbi_lattice_search and exists to check that.
ViterbiResult viterbi_lattice_search_each_candidate(const std::vector<std::vector<Voicing>>& slots,
                                                    const std::vector<Note>& melody, const std::vector<double>& tension,
                                                    const VoiceLeadingProfile& profile,
                                                    const std::optional<ViterbiGuidance>& guidance,
                                                    RandomGenerator& random);

// The relaxation ladder around the lattice search, then the interval fallback (level 5).
ViterbiResult viterbi_entry(const std::vector<std::vector<Voicing>>& slots, const std::vector<Note>& melody,
                            const std::vector<double>& tension, const VoiceLeadingProfile& profile,
                            double maxRelaxationLevel, const std::vector<double>& allowedPitchClasses,
                            const std::optional<std::vector<double>>& preferredIntervals,
                            const std::optional<ViterbiGuidance>& guidance, RandomGenerator& random);

// The same over packed layers, which it unpacks two at a time.
ViterbiResult viterbi_entry(const PackedVoicingLayers& slots, const std::vector<Note>& melody,
                            const std::vector<double>& tension, const VoiceLeadingProfile& profile,
                            double maxRelaxationLevel, const std::vector<double>& allowedPitchClasses,
                            const std::optional<std::vector<double>>& preferredIntervals,
                            const std::optional<ViterbiGuidance>& guidance, RandomGenerator& random);

}  // namespace cantor::engine
