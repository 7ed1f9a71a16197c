/*
 * Reads generation requests from JSON, text or a command argument, and sends all three through one
 * check that also normalises the result. The phrase and pinned-chord readers skip that step and
 * return the record as read.
 */
#include "engine/records/generation_request.hpp"

#include "engine/records/generation_request_check.hpp"

namespace cantor::engine {

Result<PlanPipelineRequest> checked_generation_request(Result<PlanPipelineRequest> read) {
    read = checked_read(std::move(read), generation_request_refusal);
    // Only an accepted request is reordered, since a refused one holds no value to work on.
    // Callers therefore receive the scale with its tonic first and the melody in time order,
    // whichever order was sent.
    if (read) {
        put_tonic_first(read->input);
        put_melody_in_time_order(*read);
    }
    return read;
}

Result<PlanPipelineRequest> read_plan_pipeline_request(const Json& value) {
    return checked_generation_request(read_from_value<PlanPipelineRequest>(value));
}
Result<PlanPipelineRequest> read_plan_pipeline_request_text(std::string_view text) {
    return checked_generation_request(read_from_text<PlanPipelineRequest>(text));
}
Result<PhraseBoundary> read_phrase_boundary(const Json& value) { return read_from_value<PhraseBoundary>(value); }
Result<RecordedPhraseDetection> read_recorded_phrase_detection(const Json& value) {
    return read_from_value<RecordedPhraseDetection>(value);
}
Result<PinnedSkeletonChord> read_pinned_skeleton_chord(const Json& value) {
    return read_from_value<PinnedSkeletonChord>(value);
}

Result<PlanPipelineRequest> plan_pipeline_request_arg(const Json& args, std::string_view command) {
    return checked_generation_request(read_command_arg<PlanPipelineRequest>(args, "request", command));
}

}  // namespace cantor::engine
