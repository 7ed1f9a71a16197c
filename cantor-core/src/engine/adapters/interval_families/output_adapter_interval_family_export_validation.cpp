#include "engine/adapters/interval_families/output_adapter_interval_family_export_validation.hpp"

#include <cmath>

#include "engine/theory/pitch_class.hpp"
#include "engine/theory/stable_sort.hpp"

namespace cantor::engine {

std::vector<std::pair<std::size_t, std::size_t>> side_voice_order_map(const std::vector<VerticalEntry>& entries) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (const char* side : {"above", "below"}) {
        std::vector<std::size_t> indices;
        for (const VerticalEntry& e : entries) {
            if (e.side == side) indices.push_back(e.voice_index);
        }
        stable_sort_by(indices, [](std::size_t a, std::size_t b) { return a < b; });
        for (std::size_t i = 0; i < indices.size(); ++i) out.emplace_back(indices[i], i);
    }
    return out;
}

bool side_voice_crossing_found(const std::vector<VerticalEntry>& entries) {
    for (const char* relation : {"above", "below"}) {
        std::vector<const VerticalEntry*> group;
        for (const VerticalEntry& e : entries) {
            if (e.relation == relation) group.push_back(&e);
        }
        stable_sort_by(group, [](const VerticalEntry* a, const VerticalEntry* b) { return a->voice_index < b->voice_index; });
        const bool above = std::string_view(relation) == "above";
        for (std::size_t i = 1; i < group.size(); ++i) {
            const double previous = group[i - 1]->pitch, current = group[i]->pitch;
            if (above ? !(current > previous) : !(current < previous)) return true;
        }
    }
    return false;
}

bool scale_truth_missing_pc(const std::optional<std::vector<double>>& scale, double m, const VerticalEntry& e) {
    if (!scale) return false;
    const double r = std::fmod(e.distance, 12.0);
    double partner;
    if (e.relation == "above" && r == 5.0) partner = m + 7.0;
    else if (e.relation == "below" && r == 7.0) partner = m - 5.0;
    else return false;
    return contains_value(*scale, pitch_class(m)) && !contains_value(*scale, pitch_class(partner)) &&
           contains_value(*scale, pitch_class(e.pitch));
}

void push_harsh_local_sonority_issue(std::vector<ExportValidationIssue>& issues, std::size_t slot, double time,
                                     const std::string& message, const SonorityReading& sonority) {
    bool error = false, warning = false;
    for (const SonorityNote& n : sonority.harmonyNotes) error = error || n.clashesWithMelody;
    for (const SonorityPair& p : sonority.pairs) {
        if (p.melodyInvolved && p.span <= 8.0 && interval_remainder_in(p.span, {1.0, 6.0, 11.0})) error = true;
        if (p.bothHarmony && p.span <= 6.0 && interval_remainder_in(p.span, {1.0, 6.0, 11.0})) error = true;
        if (p.melodyInvolved && p.span <= 4.0 && interval_remainder_in(p.span, {1.0, 2.0, 10.0, 11.0})) warning = true;
    }
    if (!error && !warning) return;
    issues.push_back(ExportValidationIssue{message, "harsh_local_sonority", error ? "error" : "warning", slot, time});
}

void push_wrong_chord_implication_issue(std::vector<ExportValidationIssue>& issues, std::size_t slot, double time,
                                        const std::string& message, const std::vector<SonorityNote>& notes,
                                        const std::optional<std::vector<double>>& chord) {
    if (!chord || chord->empty()) return;
    const double beat = std::fmod(time, 4.0);
    const bool strong = std::fabs(beat) <= 1e-6 || std::fabs(beat - 2.0) <= 1e-6 || std::fabs(beat - 4.0) <= 1e-6;
    if (!strong) return;
    const std::vector<double> classes = pitch_classes_of(*chord);
    for (const SonorityNote& n : notes) {
        if (contains_value(classes, pitch_class(n.pitch))) return;
    }
    issues.push_back(ExportValidationIssue{message, "wrong_chord_implication", "warning", slot, time});
}

}  // namespace cantor::engine
