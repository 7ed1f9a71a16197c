// Global machine-clear analysis: verifies finished added voices against the melody's export
// contract note by note (presence, timing, range, scale, side, harshness, order) and reports the
// findings as the "global" machine-clear report. The adapter chain's machine-clear stage and the
// style rescues of "basic-triads" and "quartal-voicings" run it; it changes no voice.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/repair/machine_clear_report.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/records/style_identity.hpp"

namespace cantor::engine {

// (pitch, melody note index, voice index, melody pitch) -> the contact or pitch is allowed.
using MachineClearPitchExemption = std::function<bool(double, double, double, double)>;
// (pitch, melody note index, voice index, melody pitch, voice side byte) -> a wrong side is allowed.
using MachineClearPlacementExemption = std::function<bool(double, double, double, double, std::uint8_t)>;
// (melody note index or none, first voice, second voice, time, side byte of the pair) -> allowed.
using MachineClearOrderExemption =
    std::function<bool(std::optional<double>, double, double, double, std::uint8_t)>;
// (default floor, default ceiling, pitch, note index, voice index, melody pitch, voice side) -> bound.
using MachineClearBoundRule =
    std::function<double(double, double, double, double, double, double, std::uint8_t)>;

struct GlobalMachineClearInput {
    std::optional<double> aboveVoiceCount;
    std::optional<std::vector<std::uint8_t>> voiceSides;  // used when it has one entry per voice
    std::optional<std::vector<double>> voiceCeilings;
    std::optional<std::vector<double>> scalePitchClasses;  // absent or empty: no scale check
    std::vector<Note> melody;
    std::vector<Voice> voices;
    Side side = Side::None;
    MachineClearPitchExemption scaleExemption;
    MachineClearPitchExemption harshnessExemption;
    MachineClearPlacementExemption placementExemption;
    MachineClearOrderExemption orderExemption;
    MachineClearBoundRule ceilingRule;
    MachineClearBoundRule floorRule;
    double lowestVoiceFloor = 28;
    double voiceFloor = 40;
    double aboveCeiling = 96;
    double belowCeiling = 84;
    bool sustainAware = false;
};

struct GlobalMachineClearFinding {
    std::optional<double> noteIndex;  // absent for "cross_time_overlap_violation"
    std::optional<double> voiceIndex;
    std::optional<double> otherVoiceIndex;
    std::optional<double> time;
    std::string code;
    std::string message;
};

// Findings per code in check order, then the total.
struct GlobalMachineClearSummary {
    double missingHarmony = 0;
    double timingMismatch = 0;
    double durationMismatch = 0;
    double outOfRange = 0;
    double outOfScale = 0;
    double placementViolation = 0;
    double sameTimeOrderViolation = 0;
    double crossTimeOverlapViolation = 0;
    double melodyHarshness = 0;
    double total = 0;
};

using GlobalMachineClearReport = MachineClearReport<GlobalMachineClearFinding, GlobalMachineClearSummary>;

// The report hooks: the global finding fills every evidence place and has no warning flag of its
// own, so where a rule asks for one it counts as warning-only.
MachineClearEvidence machine_clear_evidence(const GlobalMachineClearFinding& finding);
bool finding_is_warning_only(const GlobalMachineClearFinding& finding);

// One byte per voice, 0 above and 1 below the melody: "below" all 1; "both" the first
// aboveVoiceCount voices (1 when absent, counted upwards when fractional) above; "above" with a
// count smaller than the number of voices as "both"; anything else all 0.
std::vector<std::uint8_t> voice_side_mask(Side side, std::size_t voiceCount,
                                          std::optional<double> aboveVoiceCount);

GlobalMachineClearSummary count_global_findings(const std::vector<GlobalMachineClearFinding>& findings);

// The nine checks in check order, all hard.
std::vector<MachineClearCheck> global_machine_clear_checks();

// Runs the whole-output check; passes exactly when there is no finding.
GlobalMachineClearReport global_machine_clear_analysis(const GlobalMachineClearInput& input);

}  // namespace cantor::engine
