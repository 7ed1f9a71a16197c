/*
 * Reads typed requests from JSON values, text or command arguments, and writes pinned chords into
 * a harmonic skeleton. The readers only pick the record type and pass on the helper's Result, so
 * callers must check it for failure.
 */
#include "engine/generation_request.hpp"

namespace cantor::engine {

Result<PlanPipelineRequest> read_plan_pipeline_request(const Json& value) {
    return read_from_value<PlanPipelineRequest>(value);
}
Result<PlanPipelineRequest> read_plan_pipeline_request_text(std::string_view text) {
    return read_from_text<PlanPipelineRequest>(text);
}
Result<PhraseBoundary> read_phrase_boundary(const Json& value) { return read_from_value<PhraseBoundary>(value); }
Result<RecordedPhraseDetection> read_recorded_phrase_detection(const Json& value) {
    return read_from_value<RecordedPhraseDetection>(value);
}
Result<PinnedSkeletonChord> read_pinned_skeleton_chord(const Json& value) {
    return read_from_value<PinnedSkeletonChord>(value);
}

Result<PlanPipelineRequest> plan_pipeline_request_arg(const Json& args, std::string_view command) {
    return read_command_arg<PlanPipelineRequest>(args, "request", command);
}

void apply_pinned_chords(HarmonicSkeleton& skeleton, const std::vector<PinnedSkeletonChord>& pins,
                         const std::function<std::string(const std::string& chord)>& function_of) {
    for (const auto& pin : pins) {
        ChordState* slot = nullptr;
        for (auto& state : skeleton.skeleton) {
            // There is no break, so the last slot in list order at or before the pin wins: with
            // slots at 0, 4 and 8, a pin at 6 takes the one at 4.
            if (state.position <= pin.position) slot = &state;
        }
        // A pin ahead of every slot is dropped. When two pins reach one slot, the later in the
        // list overwrites the earlier.
        if (!slot) continue;
        slot->chord = pin.chord;
        slot->function = function_of(pin.chord);
        slot->isLocked = true;
        slot->melodyFit = 1;
        slot->melodyChordTone = "root";
    }
}

}  // namespace cantor::engine
