/*
 * Turns findings into evidence records and tallies, lists the checks, and works out which voices
 * count as above or below. The tally and the check list share one table of codes, so their
 * spelling cannot drift apart. Nothing is kept between calls.
 */
#include "engine/global_machine_clear_analysis.hpp"

#include <cmath>

#include "engine/message_text.hpp"
#include "engine/pitch_class.hpp"

namespace cantor::engine {
namespace {

// The order matters: count_global_findings pairs entry c with pointer c of its own list. Adding or
// moving a code means changing that list and its loop bound of 9 as well.
const char* const kCodes[] = {"missing_harmony",           "timing_mismatch",         "duration_mismatch",
                              "out_of_range",              "out_of_scale",            "placement_violation",
                              "same_time_order_violation", "cross_time_overlap_violation", "melody_harshness"};

[[maybe_unused]] std::string index_text(std::size_t i) { return std::to_string(i); }
[[maybe_unused]] std::string num(double x) { return format_message_number(x); }

[[maybe_unused]] double note_end(const Note& n) { return n.duration > 0 ? n.start + n.duration : n.start + 0.01; }

[[maybe_unused]] const char* side_word(std::uint8_t side) { return side == 0 ? "above" : "below"; }

}  // namespace

MachineClearEvidence machine_clear_evidence(const GlobalMachineClearFinding& finding) {
    return MachineClearEvidence{finding.noteIndex, finding.voiceIndex, finding.otherVoiceIndex, finding.time,
                                finding.message};
}

bool finding_is_warning_only(const GlobalMachineClearFinding&) { return true; }

std::vector<std::uint8_t> voice_side_mask(const std::string& side, std::size_t voiceCount,
                                          std::optional<double> aboveVoiceCount) {
    auto split = [&](double k) {
        // In the mask 0 is above and 1 is below, so a NaN count leaves each voice below.
        std::vector<std::uint8_t> mask(voiceCount, 1);
        if (std::isnan(k)) return mask;
        const double h = std::max(0.0, std::min(static_cast<double>(voiceCount), k));
        // With 4 voices and k = 2.5, indices 0, 1 and 2 are less than h, giving 0, 0, 0, 1.
        for (std::size_t i = 0; i < voiceCount; ++i) mask[i] = static_cast<double>(i) < h ? 0 : 1;
        return mask;
    };
    if (side == "below") return std::vector<std::uint8_t>(voiceCount, 1);
    if (side == "both") return split(aboveVoiceCount.value_or(1.0));
    if (side == "above" && aboveVoiceCount && *aboveVoiceCount < static_cast<double>(voiceCount))
        return split(*aboveVoiceCount);
    // Reached by "above" without a count smaller than the number of voices, and by any
    // unrecognised side word.
    return std::vector<std::uint8_t>(voiceCount, 0);
}

GlobalMachineClearSummary count_global_findings(const std::vector<GlobalMachineClearFinding>& findings) {
    GlobalMachineClearSummary s;
    double* slots[] = {&s.missingHarmony,         &s.timingMismatch,           &s.durationMismatch,
                       &s.outOfRange,             &s.outOfScale,               &s.placementViolation,
                       &s.sameTimeOrderViolation, &s.crossTimeOverlapViolation, &s.melodyHarshness};
    for (const auto& f : findings) {
        for (std::size_t c = 0; c < 9; ++c)
            if (f.code == kCodes[c]) *slots[c] += 1;
    }
    // Counts each finding, even one whose code is not in the table, so the total can exceed the
    // sum of the nine slots.
    s.total = static_cast<double>(findings.size());
    return s;
}

std::vector<MachineClearCheck> global_machine_clear_checks() {
    std::vector<MachineClearCheck> checks;
    for (const char* code : kCodes) checks.push_back(MachineClearCheck{code, {}, false});
    return checks;
}

}  // namespace cantor::engine
