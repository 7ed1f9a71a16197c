/*
 * Turns finished answers into JSON and holds the fixed rules that fill parts of them. The writers
 * lean on the field tables in the header, so a change of format belongs there. The tier-3 budget
 * is worked out first and then handed to stamp_tier3_route, which tells refinement from repair by
 * it.
 */
#include "engine/records/generation_results.hpp"

#include <cmath>

namespace cantor::engine {

std::string generate_response_to_json(const GenerateFullResponse& response) { return to_json_text(response); }
std::string pipeline_response_to_json(const PipelineResponse& response) { return to_json_text(response); }
std::string skeleton_response_to_json(const SkeletonResponse& response) { return to_json_text(response); }
Json engine_info_to_json(const Info& info) { return to_json_value(info); }

std::vector<std::string> constraints_relaxed_for_level(double level) {
    static const char* const groups[] = {"soft_preferences", "spacing", "voice_ranges", "parallel_rules",
                                         "all_constraints"};
    std::vector<std::string> relaxed;
    for (int i = 0; i < 5; ++i) {
        // The groups add up with the level: 2 or 2.5 gives "soft_preferences" and "spacing". A
        // level below 1 or NaN gives none.
        if (level >= i + 1) relaxed.emplace_back(groups[i]);
    }
    return relaxed;
}

double tier3_iteration_budget(StyleId style, std::string_view route) {
    return style == StyleId::QuartalVoicings && route == "simultaneous-viterbi-tier3" ? 5 : 0;
}

void stamp_tier3_route(GenerationMetadata& metadata, std::string_view route, double budget) {
    const bool tier3 = route == "simultaneous-viterbi-tier3";
    if (tier3 && budget > 0) {
        metadata.tier3Mode = "iterative-refinement";
        metadata.tier3Role = "tier3b-soft-refinement";
    } else if (tier3) {  // a budget of 0 or NaN
        metadata.tier3Mode = "repair-only";
        metadata.tier3Role = "tier3a-deterministic-repair";
    } else {
        metadata.tier3Mode = "not-run";
        metadata.tier3Role = "none";
    }
    metadata.resolvedRoute = std::string(route);
    metadata.configuredMaxIterations = budget;
}

std::string open_thirds_orientation(const VoiceLeadingProfile& profile) {
    const auto& intervals = profile.voiceIntervals;
    // The size is tested before the entries are read; entries after the second do not matter.
    if (intervals && intervals->size() >= 2 && (*intervals)[0] == 7 && (*intervals)[1] == 2) return "inverted";
    return "standard";
}

// Fields not set here keep their defaults, so the other ratios stay 0 and the route fields stay
// absent.
GenerationOutput empty_melody_generation_output() {
    GenerationOutput output;
    output.qualityScore.spacingQuality = 1;
    output.qualityScore.overallScore = 100;
    output.metadata.converged = true;
    return output;
}

}  // namespace cantor::engine
