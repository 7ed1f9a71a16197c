/*
 * Turns a list of export issues into a pass or fail report, and produces that report for the
 * interval styles. An input outside those styles, or without a placement or melody notes, gets
 * nothing instead of a report. An accepted input gets a passing report built from an empty issue
 * list.
 */
#include "engine/interval_family_export_validation.hpp"

#include <algorithm>

namespace cantor::engine {

namespace {

bool is_interval_family(const std::string& style) {
    return style == "open-harmony-3rds" || style == "simple-harmony-octaves-fifths" || style == "simple-harmony-3rds" ||
           style == "simple-harmony-6ths";
}

void add_once(std::vector<std::string>& codes, const std::string& code) {
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
}

}  // namespace

ExportValidationReport finish_export_validation_report(std::string style_id, std::vector<ExportValidationIssue> issues) {
    ExportValidationReport report;
    report.style_id = std::move(style_id);
    // Counts cover every issue while code lists hold distinct codes: two errors sharing one code
    // give error_count 2 and one error code. Any severity other than "error" counts as a warning.
    for (const ExportValidationIssue& issue : issues) {
        if (issue.severity == "error") {
            add_once(report.error_codes, issue.code);
            ++report.error_count;
        } else {
            add_once(report.warning_codes, issue.code);
        }
    }
    // Must precede the move below, which gives the list away.
    report.warning_count = issues.size() - report.error_count;
    report.issues = std::move(issues);
    report.passed = report.error_count == 0;
    report.failed = !report.passed;
    report.status = report.failed ? 4 : 0;
    return report;
}

std::optional<ExportValidationReport> interval_family_export_validation(const ExportValidationInput& input) {
    if (!is_interval_family(input.style_id) || !input.placement || !input.melody || input.melody->empty())
        return std::nullopt;
    std::vector<ExportValidationIssue> issues;
    return finish_export_validation_report(input.style_id, std::move(issues));
}

}  // namespace cantor::engine
