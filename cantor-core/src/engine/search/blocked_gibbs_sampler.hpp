// One deterministic blocked Gibbs step of the tier-3 refinement: the (note, voice) pairs around
// the current hard defects, and the re-choice of one note's pitch by best score while every other
// note stays. Nothing is sampled: the first best candidate wins.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/records/melodic_placement.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/records/voice_leading_profile.hpp"

namespace cantor::engine {

// One hard defect as the refinement passes it on.
struct RefinementBlock {
    std::vector<double> notePositions;
    std::vector<double> voiceIndices;  // negative entries (the melody) are ignored
};

// Another voice at the scored note index.
struct OtherVoiceNote {
    std::optional<double> previousPitch;
    double pitch = 0.0;
};

// What the candidate list of one re-chosen note reads.
struct GibbsNoteContext {
    std::optional<double> melodyPitch;
    std::optional<double> melodyBefore;
    std::optional<double> previousPitch;
    std::optional<double> melodyAfter;
    std::optional<double> nextPitch;
    double currentPitch = 0.0;
    double moveWindow = 12.0;
    VoiceLeadingProfile profile;
    std::optional<std::vector<double>> scalePitchClasses;
    std::vector<OtherVoiceNote> otherVoices;
    bool chordLocked = false;
};

// ---- scores ---------------------------------------------------------------------------------------

// 0 contrary, 1 oblique, 2 similar, 3 parallel (both held counts as parallel).
double melody_motion_class(double melodyMotion, double voiceMotion);

double incoming_motion_score(double candidate, double voice, double note, const std::vector<GeneratedVoice>& voices,
                             const std::vector<double>& melody, const VoiceLeadingProfile& profile);
double outgoing_motion_score(double candidate, double voice, double note, const std::vector<GeneratedVoice>& voices,
                             const std::vector<double>& melody, const VoiceLeadingProfile& profile);
bool find_parallel_with_other_voices(double previousPitch, double candidate, const std::vector<OtherVoiceNote>& others);

// Higher is better: motion into and out of the note, chord tone, third or sixth against the
// melody, crossing a neighbouring voice, parallels with another voice, spacing.
double score_gibbs_candidate(double candidate, double voice, double note, const std::vector<GeneratedVoice>& voices,
                             const std::vector<double>& melody, const HarmonicSkeleton& skeleton,
                             const VoiceLeadingProfile& profile, const std::vector<OtherVoiceNote>& others);

// ---- candidates -----------------------------------------------------------------------------------

std::vector<double> chord_tone_pitches_in_range(const std::string& numeral, double low, double high, double tonic,
                                                bool isMinor, const std::optional<std::vector<double>>& scale);

// The melodic line's placement rule alone, in place and in order: with d = x - melody, "below"
// keeps d <= -spacing, "above" d >= spacing, a free line a unison or |d| >= spacing.
void filter_min_melody_distance(std::vector<double>& list, double melody, MelodicPlacement placement,
                                double min_distance);

// Drops candidates moving in parallel perfects into or out of the slot or beyond the move
// window; never empties the list.
std::vector<double> filter_parallel_perfects(const std::vector<double>& candidates, const GibbsNoteContext& context);

std::vector<double> gibbs_note_candidates(double note, const std::string& numeral, const VoiceRange& range,
                                          double tonic, bool isMinor, const GibbsNoteContext& context);

// ---- the refinement step --------------------------------------------------------------------------

// Ordered, distinct (note index, voice index) pairs of the first blocks; mode 0 adds the
// neighbouring notes. Capped at min(capBase, 8 / 4 / 2) by mode.
std::vector<std::pair<double, double>> gibbs_block_candidates(const std::vector<RefinementBlock>& blocks, double mode,
                                                              double capBase);

// A copy of the voices with at most the one note's pitch re-chosen.
std::vector<GeneratedVoice> blocked_gibbs_refine(const std::vector<GeneratedVoice>& voices, double voiceIndex,
                                                 double noteIndex, const std::vector<double>& melody,
                                                 const HarmonicSkeleton& skeleton, const VoiceLeadingProfile& profile,
                                                 const VoiceRange& range, double tonic, bool isMinor,
                                                 const std::optional<std::vector<double>>& scalePitchClasses);

}  // namespace cantor::engine
