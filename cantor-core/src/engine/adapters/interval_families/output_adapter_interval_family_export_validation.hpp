// The interval families' slot checks for the export validation: the per-slot findings of the
// thirds and sixths styles, and the helpers every interval branch uses (side positions, crossings,
// the scale-truth excuse, the harsh-sonority and wrong-chord findings).
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/chain/adapter_bounds.hpp"
#include "engine/adapters/interval_families/interval_family_export_validation.hpp"
#include "engine/skeleton/vertical_sonority_microscope.hpp"

namespace cantor::engine {

// One slot of a "simple-harmony-3rds" or "simple-harmony-6ths" result as the slot check reads it.
// Every pointer is read-only and must outlive the call.
struct IntervalSlotContext {
    StyleId style = StyleId::None;
    Side side = Side::None;  // above, below or both
    const std::vector<Voice>* voices = nullptr;
    double voice_count = 0.0;  // the number of added voices
    std::size_t slot = 0;
    double time = 0.0;
    double melody_pitch = 0.0;
    const std::vector<VerticalEntry>* entries = nullptr;  // the voices sounding at the slot, caller's order
    const SonorityReading* sonority = nullptr;
    const std::optional<std::vector<double>>* chord = nullptr;  // the slot's chord pitch classes
    std::optional<std::vector<double>> scale;                  // scale pitch classes; absent for none
    const AdapterBounds* bounds = nullptr;                     // ceilings by side; 108 without
    std::optional<double> last_voice_index;
    std::optional<double> high_floor;
    std::optional<double> crossing_floor;
    const std::string* message = nullptr;
};

// The thirds and sixths slot check: appends the slot's findings in check order (voice count,
// identity, role, overflow notes, placement, doubling, crossing, harshness, chord implication).
// Throws EngineInvariantError when a pitch compared for doubling is not a number.
void output_adapter_interval_family_export_validation(std::vector<ExportValidationIssue>& issues,
                                                      const IntervalSlotContext& context);

// True for the second "simple-harmony-3rds" voice of a two-voice side off the strong beats: it may
// stand a fifth or a sixth from the melody.
bool weak_beat_second_voice(const IntervalSlotContext& context,
                            const std::vector<std::pair<std::size_t, std::size_t>>& order_map,
                            const VerticalEntry& entry);

// The label of the style's contract for one voice on `side`, or nothing.
std::optional<std::string_view> single_voice_contract_label(const IntervalSlotContext& context, Side side);

// A "wrong_chord_implication" error, unconditionally.
void push_wrong_chord_implication_error(std::vector<ExportValidationIssue>& issues, std::size_t slot, double time,
                                        const std::string& message);

// (voice index, side position): the "above" entries first, then the "below" ones, each group by
// voice index, numbered 0, 1, 2 ...
std::vector<std::pair<std::size_t, std::size_t>> side_voice_order_map(const std::vector<VerticalEntry>& entries);

// True when the "above" entries (by voice index) do not rise strictly, or the "below" ones do not
// fall strictly.
bool side_voice_crossing_found(const std::vector<VerticalEntry>& entries);

// Excuses a fourth above (a fifth below) the melody when the fifth above (fourth below) is not in
// the scale but the melody and the entry are.
bool scale_truth_missing_pc(const std::optional<std::vector<double>>& scale, double melody_pitch,
                            const VerticalEntry& entry);

// At most one "harsh_local_sonority" finding for the slot.
void push_harsh_local_sonority_issue(std::vector<ExportValidationIssue>& issues, std::size_t slot, double time,
                                     const std::string& message, const SonorityReading& sonority);

// One "wrong_chord_implication" warning on a strong beat when no sounding note is a chord tone.
void push_wrong_chord_implication_issue(std::vector<ExportValidationIssue>& issues, std::size_t slot, double time,
                                        const std::string& message, const std::vector<SonorityNote>& notes,
                                        const std::optional<std::vector<double>>& chord_pitch_classes);

}  // namespace cantor::engine
