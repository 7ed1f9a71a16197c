// The iterative part of the default route's tier 3: scans the lines for hard defects, re-chooses
// the pitches of the cells around the heaviest ones by blocked Gibbs resampling, and keeps a trial
// only when it does not raise the hard-defect count.
#pragma once
#include <optional>
#include <vector>

#include "engine/repair/defect_scanner.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/records/voice_leading_profile.hpp"

namespace cantor::engine {

struct RefinementResult {
    std::optional<double> initialDefectCount;
    std::optional<double> finalDefectCount;
    std::optional<double> initialHardViolations;
    std::optional<double> finalHardViolations;
    std::vector<GeneratedVoice> lines;
    double iterations = 0.0;
    double overallScore = 0.0;
    bool converged = true;
};

// The defects of the scan whose severity is exactly "hard", in list order.
std::vector<Defect> collect_hard_defects(const std::vector<Defect>& defects);

// `slotMelody` holds the melody pitch under each slot of the lines.
RefinementResult refine_bidirectionally(const std::vector<GeneratedVoice>& lines, const std::vector<double>& slotMelody,
                                        const HarmonicSkeleton& skeleton, double maxIterations,
                                        const VoiceLeadingProfile& profile, double tonic, bool isMinor,
                                        const std::vector<double>& allowedPitchClasses);

}  // namespace cantor::engine
