// "counterpoint" with one voice below the melody: re-examines each note against the counterpoint
// policy and moves a note that breaks a chosen rule (or clashes with the melody) to a nearby pitch
// below the melody when that is at least 24 cheaper.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"
#include "engine/skeleton/counterpoint_policy_evaluator.hpp"

namespace cantor::engine {

// What one note of the line is judged against.
struct ChordIdentityNoteContext {
    double melody_pitch = 0.0;
    std::optional<double> chord_root;
    std::optional<std::string> chord_label;
    std::vector<double> chord_tones;
    bool strong_beat = false;
    double register_floor = 0.0;
    std::optional<double> generated_pitch;
    std::optional<double> previous_pitch;
    std::optional<double> next_pitch;
    double current_pitch = 0.0;
    std::vector<double> scale;
    std::optional<bool> minor_key;
};

CounterpointPolicyResult chord_identity_candidate_findings(const ChordIdentityNoteContext& note, double candidate);
double chord_identity_candidate_cost(const ChordIdentityNoteContext& note, double candidate);
bool chord_identity_candidate_acceptable(const ChordIdentityNoteContext& note, double candidate);

// Context: slot labels, tonic, style, side, melody, scale, lower and upper limits, and the run
// input (whose first generated voice gives the generated pitches).
void output_adapter_counterpoint_1v_below_chord_identity_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                                 const AdapterContext& context);

}  // namespace cantor::engine
