/*
 * Checks how a finished outcome becomes a report: findings are grouped by code under the declared
 * checks, and severity decides each check's status and the overall verdict. The report is a
 * template, so small local finding and summary types stand in for a real machine's. The two free
 * functions on TestFinding supply its evidence and its severity. Most tests start from
 * outcome_with, which declares a hard check at index 0 and a warning-only check at index 1.
 */
#include "engine/repair/machine_clear_report.hpp"

#include <gtest/gtest.h>

namespace cantor::engine {
namespace {

struct TestFinding {
    std::optional<double> noteIndex;
    std::string code;
    std::string message;
    bool warningOnly = false;
};

// Nothing here calls this directly; it serves the report template, as does
// finding_is_warning_only. Both should stay in the namespace of TestFinding so that
// argument-dependent lookup can find them.
MachineClearEvidence machine_clear_evidence(const TestFinding& f) {
    MachineClearEvidence e;
    e.noteIndex = f.noteIndex;
    e.message = f.message;
    return e;
}
bool finding_is_warning_only(const TestFinding& f) { return f.warningOnly; }

// Only fills the template's summary parameter; no test reads it.
struct TestSummary {
    double total = 0;
};

using Outcome = MachineClearOutcome<TestFinding, TestSummary>;

// Leaves passed and status unset, so the report works out the verdict itself.
Outcome outcome_with(std::vector<TestFinding> findings, bool promotion = false) {
    Outcome o;
    o.machine = "test";
    o.checks = {{"hard", {}, false}, {"soft", {"a note"}, true}};
    o.findings = std::move(findings);
    o.evaluated = true;
    o.hardFailPromotion = promotion;
    return o;
}

TestFinding finding(const char* code, double note, bool warningOnly) {
    // The cast to int gives "soft at 4"; std::to_string on the double would give "4.000000".
    return TestFinding{note, code, std::string(code) + " at " + std::to_string(static_cast<int>(note)), warningOnly};
}

TEST(MachineClearReport, NoFindingsPasses) {
    auto report = finalize_machine_clear_report(outcome_with({}));
    EXPECT_TRUE(report.passed);
    EXPECT_EQ(report.status, kReportPass);
    EXPECT_TRUE(report.codes.empty());
    ASSERT_EQ(report.checks.size(), 2u);
    // Declared checks are reported even when no finding names them.
    for (const auto& check : report.checks) {
        EXPECT_EQ(check.count, 0);
        EXPECT_TRUE(check.evidence.empty());
        EXPECT_EQ(check.status, kCheckPass);
        EXPECT_EQ(check.machine, "test");
    }
    EXPECT_EQ(report.checks[1].notes, std::vector<std::string>{"a note"});
    // Lists that the outcome leaves unset come out empty.
    EXPECT_TRUE(report.sideFlags.empty());
    EXPECT_TRUE(report.notes.empty());
}

TEST(MachineClearReport, NotEvaluatedGivesStatusTwoAndChecksThree) {
    // The hard finding would fail an evaluated outcome; here the not-evaluated status wins for the
    // report and for both checks.
    Outcome o = outcome_with({finding("hard", 0, false)});
    o.evaluated = false;
    auto report = finalize_machine_clear_report(o);
    EXPECT_EQ(report.status, kReportNotEvaluated);
    for (const auto& check : report.checks) EXPECT_EQ(check.status, kCheckNotEvaluated);
}

TEST(MachineClearReport, EvidenceKeepsFirstFiveAndCodesAreDistinct) {
    std::vector<TestFinding> findings;
    // Six soft findings at notes 0 to 5, and a seventh after the unknown one. The count reaches 7
    // while the evidence stops at notes 0 to 4.
    for (int i = 0; i < 6; ++i) findings.push_back(finding("soft", i, true));
    findings.push_back(finding("unknown", 9, false));
    findings.push_back(finding("soft", 7, true));
    auto report = finalize_machine_clear_report(outcome_with(findings));
    EXPECT_EQ(report.codes, (std::vector<std::string>{"soft", "unknown"}));
    const auto& soft = report.checks[1];
    EXPECT_EQ(soft.count, 7);
    ASSERT_EQ(soft.evidence.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(soft.evidence[i].noteIndex, i);
    EXPECT_EQ(soft.evidence[4].message, "soft at 4");
    EXPECT_EQ(soft.status, kCheckWarn);
    // A hard finding of a code that names no check still fails the output without promotion.
    EXPECT_FALSE(report.passed);
    EXPECT_EQ(report.status, kReportFail);
    EXPECT_EQ(report.findings.size(), 8u);
}

TEST(MachineClearReport, PromotionTakesSeverityFromTheCheck) {
    // Under promotion a finding of a warning-only check never fails, whatever its own flag says.
    auto warnOnly = finalize_machine_clear_report(outcome_with({finding("soft", 0, false)}, true));
    EXPECT_TRUE(warnOnly.passed);
    EXPECT_EQ(warnOnly.checks[1].status, kCheckWarn);
    EXPECT_TRUE(warnOnly.checks[1].warningOnly);

    // The finding calls itself a warning, but its check is hard, so it fails.
    auto hard = finalize_machine_clear_report(outcome_with({finding("hard", 0, true)}, true));
    EXPECT_FALSE(hard.passed);
    EXPECT_EQ(hard.checks[0].status, kCheckFail);
    EXPECT_FALSE(hard.checks[0].warningOnly);

    // Without promotion the findings' own flags decide.
    auto mixed = finalize_machine_clear_report(outcome_with({finding("hard", 0, true), finding("hard", 1, false)}));
    EXPECT_EQ(mixed.checks[0].status, kCheckFail);
    // With warnings alone, a check declared hard is reported as warning-only and the output
    // passes.
    auto soft = finalize_machine_clear_report(outcome_with({finding("hard", 0, true)}));
    EXPECT_TRUE(soft.passed);
    EXPECT_EQ(soft.checks[0].status, kCheckWarn);
    EXPECT_TRUE(soft.checks[0].warningOnly);
}

TEST(MachineClearReport, SettledVerdictAndCopiedLists) {
    Outcome o = outcome_with({finding("hard", 0, false)});
    // A verdict already set on the outcome is kept: the hard finding would otherwise fail it, and
    // 7 passes through unchanged.
    o.passed = true;
    o.status = 7;
    o.sideFlags = std::vector<std::uint8_t>{0, 1};
    o.notes = std::vector<std::string>{"policy"};
    auto report = finalize_machine_clear_report(o);
    EXPECT_TRUE(report.passed);
    EXPECT_EQ(report.status, 7);
    EXPECT_EQ(report.sideFlags, (std::vector<std::uint8_t>{0, 1}));
    EXPECT_EQ(report.notes, std::vector<std::string>{"policy"});
}

}  // namespace
}  // namespace cantor::engine
