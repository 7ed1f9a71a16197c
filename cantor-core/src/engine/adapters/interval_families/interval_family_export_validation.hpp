// Export validation of the interval-family styles ("open-harmony-3rds",
// "simple-harmony-octaves-fifths", "simple-harmony-3rds", "simple-harmony-6ths"): checks the
// arrangement slot by slot (one slot per melody note, voices aligned by note index) against the
// style's contract and reports findings. Changes nothing; the chain uses the report to reopen,
// keep or revert a final pass.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/chain/adapter_bounds.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/records/style_identity.hpp"

namespace cantor::engine {

struct ExportValidationInput {
    std::optional<double> floor_voice;        // the one voice with a floor of its own
    std::optional<double> floor_voice_floor;  // its floor when it sits below the melody
    std::optional<double> floor;              // every other voice's floor (0 when absent)
    const std::vector<Voice>* voices = nullptr;
    // Source of the side of each voice (side_of_voice) and its ceiling (ceiling_for_side); without
    // bounds every voice is "below" and the ceiling is 108.
    const AdapterBounds* bounds = nullptr;
    StyleId style = StyleId::None;
    Side placement = Side::None;
    const std::vector<Note>* melody = nullptr;
    std::optional<std::string> mode;  // "standard" or "inverted"
    std::vector<double> scale;
    std::optional<std::vector<std::optional<std::vector<double>>>> slot_chord_pitch_classes;
    std::optional<std::vector<std::optional<double>>> slot_roots;
    std::optional<std::vector<std::optional<std::string>>> slot_labels;
    std::string_view step;  // the chain step that asks (for traces)
};

// One added voice sounding at one slot.
struct VerticalEntry {
    Side side = Side::None;      // the voice's side: above or below
    Side relation = Side::None;  // above or below the melody; None: at it
    std::size_t voice_index = 0;
    double pitch = 0.0;
    double interval_mod_12 = 0.0;
    double distance = 0.0;
};

struct ExportValidationIssue {
    std::string message;
    std::string code;
    std::string severity;  // "error" or "warning"
    std::size_t slot = 0;
    double time = 0.0;
    bool operator==(const ExportValidationIssue&) const = default;
};

struct ExportValidationReport {
    std::string style_id;
    std::vector<std::string> error_codes;
    std::vector<std::string> warning_codes;
    std::vector<ExportValidationIssue> issues;
    std::size_t error_count = 0;
    std::size_t warning_count = 0;
    bool passed = true;
    bool failed = false;
    std::uint8_t status = 0;  // 0 passed, 4 failed
};

// Nothing unless the style is one of the four, the placement is present and the melody is not
// empty; otherwise a report, possibly without issues.
std::optional<ExportValidationReport> interval_family_export_validation(const ExportValidationInput& input);

// Drops this thread's remembered slot findings (the validation then checks every slot again).
void forget_interval_validation_findings();

// Builds the report's codes, counts and status from its issues.
ExportValidationReport finish_export_validation_report(std::string style_id, std::vector<ExportValidationIssue> issues);

}  // namespace cantor::engine
