// Compact per-path state of the Viterbi search and the flat, profile-resolved weights that its
// scores read. Both exist so the transition score, which runs for every pair of adjacent
// candidates, neither allocates nor looks up optional profile keys.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/records/melodic_placement.hpp"

namespace cantor::engine {

// Most added voices a search voicing may carry (requests hold at most six).
inline constexpr std::size_t kMaxSearchVoices = 8;

enum class DissonanceKind : std::uint8_t { neighbor, passing, appoggiatura, suspension, unknown };
enum class DissonanceResolution : std::uint8_t { returnToOrigin, continueDirection, stepwiseDown, stepwiseUp };

// An open dissonance of one voice, without texts.
struct DissonanceSlot {
    double pitch = 0.0;
    double startSlot = -1.0;
    double direction = 0.0;
    bool present = false;
    bool hasDirection = false;
    DissonanceKind kind = DissonanceKind::unknown;
    DissonanceResolution expected = DissonanceResolution::stepwiseDown;
};

// The state a path carries to the next move: last motions, leap runs and open dissonances.
struct TransitionState {
    std::uint8_t motionCount = 0;
    std::uint8_t leapRunCount = 0;
    std::uint8_t dissonanceCount = 0;
    std::array<double, kMaxSearchVoices> motions{};
    std::array<double, kMaxSearchVoices> leapRuns{};
    std::array<DissonanceSlot, kMaxSearchVoices> dissonances{};
};

// Melodic-line settings with every default filled in.
struct MelodicLineSettings {
    std::vector<double> checkpointBeats{0, 2};
    double beatsPerMeasure = 4;
    std::vector<double> consonantIntervals{-9, -8, -4, -3, 0, 3, 4, 8, 9};
    std::vector<double> consonantClasses;  // distinct |i| mod 12 of consonantIntervals
    MelodicPlacement placement = MelodicPlacement::Either;
    double minMelodySpacing = 2;
    double melodicWindow = 12;
    double dissonantStepPenalty = -6;
    double dissonantLeapPenalty = -12;
    double dissonantResolutionBonus = 6;
    double staticNotePenalty = -6;
    double checkpointDissonancePenalty = -40;
};

// Every profile key the local and transition scores read, with its default applied.
struct ViterbiScoreParams {
    // transition
    double commonToneBonus = 0, stepwiseBonus = 0, contraryMotionBonus = 0;
    double largeLeapPenalty = -10;
    double parallelMotionPenalty = 0;
    double antiLockstepPenalty = 0;  // 0: off
    double innerVoiceObliqueBonus = 0, innerVoiceCommonToneDirectBonus = 0;
    double voiceIndependenceWeight = 0.2, bassWeight = 0.25;
    double parallelPerfectPenalty = 0;
    bool forbidParallelPerfects = false;  // the profile does not allow them: each costs the full penalty
    bool cadenceChords = false;           // a chord style: the tonic ends in the bass, no phrase ends on a 6/4
    double voiceOverlapPenalty = 0, voiceCrossingPenalty = 0, tritoneLeapPenalty = 0;
    bool requireLeapRecovery = false;
    bool diatonicInterval = false, melodicLine = false;
    double arcSensitivity = 0.7, creativityLevel = 0;
    double interVoiceContextWeight = 0, interVoiceContraryBonus = 4, interVoiceObliqueBonus = 0,
           interVoiceParallelMotionPenalty = 0;
    bool hasRoleConfig = false;
    std::optional<std::vector<double>> stepwiseMultipliers, commonToneMultipliers, leapPenaltyMultipliers,
        contraryMotionMultipliers;
    bool trackDissonance = true;
    double properResolutionBonus = 8, acceptableResolutionBonus = 4, unresolvedTimeoutPenalty = -12,
           maxDissonanceAge = 2, phraseEndUnresolvedPenalty = -20;
    MelodicLineSettings melodic;  // from the search guidance
    // local
    double thirdSixthBonus = 0, unisonPenalty = 0;
    bool allowMajorTriadBrightness = false;
    double majorTriadBrightnessPenalty = 0, voicingDuplicatePenalty = 0, chordCompletenessBonus = 0,
           voiceSpacingViolationPenalty = 0, melodyCeilingPenalty = 0, registerSpreadBonus = 0,
           targetVoiceSpread = 7, picardyThirdInclusionBonus = 0, targetIntervalBonus = 0,
           compoundIntervalPenalty = 0, substitutionPenalty = 0, phraseEndBrighterIntervalBonus = 0;
    std::optional<std::vector<double>> targetIntervals;  // present and not empty
};

}  // namespace cantor::engine
