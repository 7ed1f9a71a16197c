// The interval families' validation-and-reopen step: when the export validation finds errors in an
// interval-style result, the style's final pass, the two reopen repairs and the identity lock run
// again, and a state is kept only when it validates strictly better; otherwise every pitch returns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"
#include "engine/adapters/interval_families/interval_family_export_validation.hpp"

namespace cantor::engine {

// What the driver's rows set; the defaults are the pass's own.
struct IntervalReopenParams {
    double crossing_floor = 40.0;   // the floor of a voice the bass does not hold
    double upper_register = 96.0;   // handed to the final passes that reckon their top from it
};

// Gives the report of the state the voices are left in: the adopted one, else the report handed in.
std::optional<ExportValidationReport> output_adapter_interval_family_export_validation_reopen(
    std::vector<Voice>& voices, std::size_t count, const AdapterContext& context, const ExportValidationReport& report);

struct ExportValidationStatus {
    ExportValidationReport report;
    std::uint8_t code = 0;  // 0 passed, 1 failed, 2 passed with "bounded_overflow_allowed" among the warnings
    std::uint8_t flag = 0;  // the report's status byte
};

ExportValidationStatus export_validation_status(const ExportValidationReport& report);

namespace interval_reopen {

// 1000 per error plus one per warning: an error outweighs any number of warnings below a thousand.
double validation_score(const ExportValidationReport& report);

// The validation of the voices as they stand, with the reopen context's inputs.
std::optional<ExportValidationReport> validate(const std::vector<Voice>& voices, const AdapterContext& context);

// Runs the one final pass that belongs to the context's style, side and voice count; false when the
// table holds none (nothing runs then).
bool rerun_interval_final_pass(const AdapterContext& context, std::vector<Voice>& voices, std::size_t count);

// Breaks runs of three or more equal pitches in the second voice of two sixths voices above the
// melody: every second note from the third on moves to a nearby chord-friendly pitch. At most
// three passes; a pass that changes nothing ends it.
void sixths_above_repeat_breaker(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// The slots of error-severity issues with one of the codes, each once, in first-seen order.
std::vector<std::size_t> error_slots_with_codes(const std::vector<ExportValidationIssue>& issues,
                                                std::initializer_list<std::string_view> codes);

// Re-voices flagged slots of two "simple-harmony-6ths" voices below the melody from the sixth
// contract's anchored triad, the pair moving least winning. True when a slot was rewritten.
bool reopen_repair_sixths_2v_below(const AdapterContext& context, std::vector<Voice>& voices, std::size_t count,
                                   const std::vector<ExportValidationIssue>& issues);

// Re-voices flagged slots of two "simple-harmony-3rds" voices below the melody (close triad) or
// around it (compact split). True when a slot was rewritten.
bool reopen_repair_thirds_2v(const AdapterContext& context, std::vector<Voice>& voices, std::size_t count,
                             const std::vector<ExportValidationIssue>& issues);

// Each value of the list once (first occurrence), then those of 3, 4 and 5 not yet present.
std::vector<double> with_default_third_intervals(const std::vector<double>& list);

}  // namespace interval_reopen

}  // namespace cantor::engine
