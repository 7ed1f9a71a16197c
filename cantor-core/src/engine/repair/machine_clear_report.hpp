// The one container in which every machine-clear check ("global", "voice-leading",
// "melody-clarity", "satb") returns its verdict, and the finaliser that turns a check's raw
// outcome into it. The output adapter chain and the style adapters read these reports.
//
// A finding type takes part by providing, next to its declaration (found by argument-dependent
// lookup), `machine_clear_evidence(const Finding&)` and `finding_is_warning_only(const Finding&)`,
// and by having the fields `code` and `message`.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cantor::engine {

// One check that a machine runs; its name is the code of the findings that belong to it.
struct MachineClearCheck {
    std::string name;
    std::vector<std::string> notes;
    bool warningOnly = false;
};

// One finding quoted in a check summary.
struct MachineClearEvidence {
    std::optional<double> noteIndex;
    std::optional<double> voiceIndex;
    std::optional<double> otherVoiceIndex;
    std::optional<double> time;
    std::string message;
};

// Status of a check summary.
inline constexpr std::uint8_t kCheckPass = 0;
inline constexpr std::uint8_t kCheckWarn = 1;
inline constexpr std::uint8_t kCheckFail = 2;
inline constexpr std::uint8_t kCheckNotEvaluated = 3;

// Status of a report.
inline constexpr std::uint8_t kReportPass = 0;
inline constexpr std::uint8_t kReportFail = 1;
inline constexpr std::uint8_t kReportNotEvaluated = 2;

// The outcome of one check of a machine.
struct MachineClearCheckSummary {
    std::string machine;
    std::string check;
    std::vector<MachineClearEvidence> evidence;  // the first findings of the check, at most 5
    std::vector<std::string> notes;
    double count = 0;
    bool warningOnly = false;
    std::uint8_t status = kCheckPass;
};

// What a check hands to the finaliser.
template <typename Finding, typename Summary>
struct MachineClearOutcome {
    std::string machine;
    std::vector<Finding> findings;
    std::vector<MachineClearCheck> checks;
    std::optional<std::vector<std::uint8_t>> sideFlags;  // 0 above the melody, 1 below
    std::optional<std::vector<std::string>> notes;
    Summary summary{};
    bool evaluated = false;
    // The severity of a finding comes from its check's definition instead of from the finding.
    bool hardFailPromotion = false;
    std::optional<bool> passed;           // absent: computed
    std::optional<std::uint8_t> status;   // absent: computed
};

template <typename Finding, typename Summary>
struct MachineClearReport {
    std::string machine;
    std::vector<std::uint8_t> sideFlags;
    std::vector<std::string> codes;  // distinct codes in order of first appearance
    std::vector<Finding> findings;
    std::vector<MachineClearCheckSummary> checks;
    std::vector<std::string> notes;
    Summary summary{};
    bool evaluated = false;
    bool passed = true;
    std::uint8_t status = kReportPass;
};

// One summary per check, in check order: its matching findings (code equal to the check's name),
// their count, the first five as evidence, the warning-only flag and the status.
template <typename Finding>
std::vector<MachineClearCheckSummary> machine_clear_check_summaries(const std::vector<MachineClearCheck>& checks,
                                                                     const std::vector<Finding>& findings,
                                                                     const std::string& machine, bool evaluated,
                                                                     bool hardFailPromotion) {
    std::vector<MachineClearCheckSummary> summaries;
    summaries.reserve(checks.size());
    for (const MachineClearCheck& check : checks) {
        MachineClearCheckSummary summary;
        summary.machine = machine;
        summary.check = check.name;
        summary.notes = check.notes;
        std::size_t count = 0;
        bool allWarningOnly = true;
        for (const Finding& finding : findings) {
            if (finding.code != check.name) continue;
            ++count;
            if (!finding_is_warning_only(finding)) allWarningOnly = false;
            if (summary.evidence.size() < 5) summary.evidence.push_back(machine_clear_evidence(finding));
        }
        summary.count = static_cast<double>(count);
        summary.warningOnly = (count == 0 || hardFailPromotion) ? check.warningOnly : allWarningOnly;
        if (!evaluated) {
            summary.status = kCheckNotEvaluated;
        } else if (count == 0) {
            summary.status = kCheckPass;
        } else {
            summary.status = summary.warningOnly ? kCheckWarn : kCheckFail;
        }
        summaries.push_back(std::move(summary));
    }
    return summaries;
}

// Derives the distinct codes, the passed flag, the status and the check summaries of an outcome.
template <typename Finding, typename Summary>
MachineClearReport<Finding, Summary> finalize_machine_clear_report(MachineClearOutcome<Finding, Summary> outcome) {
    MachineClearReport<Finding, Summary> report;
    for (const Finding& finding : outcome.findings) {
        bool known = false;
        for (const std::string& code : report.codes) {
            if (code == finding.code) {
                known = true;
                break;
            }
        }
        if (!known) report.codes.push_back(finding.code);
    }

    bool passed = true;
    if (outcome.passed.has_value()) {
        passed = *outcome.passed;
    } else if (outcome.hardFailPromotion) {
        for (const MachineClearCheck& check : outcome.checks) {
            if (check.warningOnly) continue;
            for (const Finding& finding : outcome.findings) {
                if (finding.code == check.name) {
                    passed = false;
                    break;
                }
            }
            if (!passed) break;
        }
    } else {
        for (const Finding& finding : outcome.findings) {
            if (!finding_is_warning_only(finding)) {
                passed = false;
                break;
            }
        }
    }

    if (outcome.status.has_value()) {
        report.status = *outcome.status;
    } else if (!outcome.evaluated) {
        report.status = kReportNotEvaluated;
    } else {
        report.status = passed ? kReportPass : kReportFail;
    }
    report.checks = machine_clear_check_summaries(outcome.checks, outcome.findings, outcome.machine, outcome.evaluated,
                                                  outcome.hardFailPromotion);
    report.passed = passed;
    report.machine = std::move(outcome.machine);
    report.findings = std::move(outcome.findings);
    report.summary = outcome.summary;
    report.evaluated = outcome.evaluated;
    if (outcome.sideFlags) report.sideFlags = std::move(*outcome.sideFlags);
    if (outcome.notes) report.notes = std::move(*outcome.notes);
    return report;
}

}  // namespace cantor::engine
