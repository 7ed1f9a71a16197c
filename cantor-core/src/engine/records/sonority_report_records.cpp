/*
 * Writes the sonority report as JSON text and scores a list of issues by severity.
 */
#include "engine/records/sonority_report_records.hpp"

namespace cantor::engine {

std::string sonority_report_response_to_json(const SonorityReportResponse& response) {
    return to_json_text(response);
}

double preset_fit_score(const std::vector<SonorityIssue>& issues) {
    double penalty = 0;
    for (const auto& issue : issues) {
        if (issue.severity == "error") {
            penalty += 0.4;
        } else if (issue.severity == "warning") {
            penalty += 0.15;
        } else {
            penalty += 0.05;
        }
    }
    // An error and a warning leave about 0.45; three errors reach about -0.2, which becomes 0.
    const double score = 1 - penalty;
    return score < 0 ? 0 : score;
}

}  // namespace cantor::engine
