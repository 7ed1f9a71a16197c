/*
 * Repairs hard defects by repeated trial: each round turns the current scan's hard defects into
 * blocks, resamples the cells chosen from them on a copy of the lines, and rescans that copy. The
 * lines, their scan and their overall score are replaced together, so the final counts and score
 * describe the lines returned. Rounds end when no hard defect is left, no cell is offered, or the
 * iterations run out.
 */
#include "engine/routes/bidirectional_refinement.hpp"

#include "engine/search/blocked_gibbs_sampler.hpp"
#include "engine/routes/quality_metrics.hpp"

namespace cantor::engine {

std::vector<Defect> collect_hard_defects(const std::vector<Defect>& defects) {
    std::vector<Defect> hard;
    for (const auto& d : defects) {
        if (d.severity == "hard") hard.push_back(d);
    }
    return hard;
}

RefinementResult refine_bidirectionally(const std::vector<GeneratedVoice>& lines, const std::vector<double>& melody,
                                        const HarmonicSkeleton& skeleton, double maxIterations,
                                        const VoiceLeadingProfile& profile, double tonic, bool isMinor,
                                        const std::vector<double>& allowed) {
    RefinementResult result;
    if (lines.empty()) return result;
    result.lines = lines;
    // The negated test also catches a NaN limit. On this exit the four defect counts stay unset,
    // since nothing was scanned.
    if (!(maxIterations > 0.0) || result.lines.front().notes.size() <= 1) {
        result.overallScore = compute_quality_metrics(result.lines, melody).overallScore;
        result.converged = true;
        return result;
    }

    const DefectScanConfig scanConfig{12.0, 19.0, profile.allowParallelPerfects, true};
    DefectScanResult scan = scan_defects(result.lines, melody, scanConfig);
    double overall = compute_quality_metrics(result.lines, melody).overallScore;
    result.initialDefectCount = static_cast<double>(scan.defects.size());
    result.initialHardViolations = scan.hardCount;
    if (scan.hardCount == 0.0) {
        result.finalDefectCount = result.initialDefectCount;
        result.finalHardViolations = result.initialHardViolations;
        result.overallScore = overall;
        return result;
    }

    bool stopped = false;
    double j = 1.0;
    for (; j <= maxIterations; j += 1.0) {
        result.iterations = j;
        const auto hard = collect_hard_defects(scan.defects);
        const double ratio = j / maxIterations;
        // With 10 iterations, rounds 1-2 run in phase 0, 3-6 in phase 1 and 7-10 in phase 2; a
        // single iteration has ratio 1 and goes straight to phase 2.
        const double phase = ratio <= 0.25 ? 0.0 : (ratio <= 0.6 ? 1.0 : 2.0);
        std::vector<RefinementBlock> blocks;
        for (const auto& defect : hard) blocks.push_back(RefinementBlock{defect.positions, defect.voices});
        const auto cells =
            gibbs_block_candidates(blocks, phase, static_cast<double>(result.lines.front().notes.size()));
        if (cells.empty()) {
            stopped = true;
            break;
        }
        std::vector<GeneratedVoice> trial = result.lines;
        for (const auto& cell : cells) {
            const double slot = cell.first;
            const double line = cell.second;
            // Written so that NaN fails too, before the cast to an index.
            if (!(line >= 0.0 && line < static_cast<double>(trial.size()))) continue;
            const auto lineIndex = static_cast<std::size_t>(line);
            // The slot count given above came from the first line, so a shorter line needs its own
            // check.
            if (!(slot >= 0.0 && slot < static_cast<double>(trial[lineIndex].notes.size()))) continue;
            const VoiceRange range = trial[lineIndex].range;
            trial = blocked_gibbs_refine(trial, line, slot, melody, skeleton, profile, range, tonic, isMinor, allowed);
        }
        DefectScanResult trialScan = scan_defects(trial, melody, scanConfig);
        // An equal count is accepted, so the total of defects may still rise. After a rejection
        // the next round starts from the same lines and scan.
        if (trialScan.hardCount > scan.hardCount) continue;
        result.lines = std::move(trial);
        scan = std::move(trialScan);
        overall = compute_quality_metrics(result.lines, melody).overallScore;
        if (scan.hardCount == 0.0) {
            stopped = true;
            break;
        }
    }
    // True also when no cells were offered while hard defects remain; false only when the
    // iterations ran out.
    result.converged = stopped;
    result.finalDefectCount = static_cast<double>(scan.defects.size());
    result.finalHardViolations = scan.hardCount;
    result.overallScore = overall;
    return result;
}

}  // namespace cantor::engine
