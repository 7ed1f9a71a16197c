// The interval families' slot checks for the export validation: the per-slot findings of the
// thirds and sixths styles, and the helpers every interval branch uses (side positions, crossings,
// the scale-truth excuse, the harsh-sonority and wrong-chord findings).
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/chain/interval_family_export_validation.hpp"
#include "engine/skeleton/vertical_sonority_microscope.hpp"

namespace cantor::engine {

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
