/*
 * Answers both label questions from one constant table through a shared linear search, so a
 * label's root and quality cannot come from different entries. Case matters: "VI" is 8 and major,
 * "vi" is 9 and minor.
 */
#include "engine/chord_label_tests.hpp"

#include <array>

namespace cantor::engine {

namespace {

struct LabelEntry {
    std::string_view label;
    double root_offset;
    std::string_view quality;
};

// Non-ASCII signs are spelled as UTF-8 bytes. The literal is split before a following "7" because
// a hex escape would otherwise swallow that digit.
constexpr std::array<LabelEntry, 26> kLabels{{
    {"I", 0, "major"},          {"i", 0, "minor"},          {"V", 7, "major"},
    {"ii", 2, "minor"},         {"IV", 5, "major"},         {"iv", 5, "minor"},
    {"V7", 7, "major"},         {"vi", 9, "minor"},         {"VI", 8, "major"},
    {"ii7", 2, "minor"},        {"iii", 4, "minor"},        {"III", 3, "major"},
    {"vi7", 9, "minor"},        {"VI7", 8, "major"},        {"VII", 10, "major"},
    {"ii\xC2\xB0", 2, "diminished"},      {"iii7", 4, "minor"},
    {"IMaj7", 0, "major"},      {"iMaj7", 0, "minor"},      {"ii\xC3\xB8" "7", 2, "diminished"},
    {"vii\xC2\xB0", 11, "diminished"},    {"IVMaj7", 5, "major"},     {"ivMaj7", 5, "minor"},
    {"vii\xC3\xB8" "7", 11, "diminished"}, {"IIIMaj7", 3, "major"},   {"VIIMaj7", 10, "major"},
}};

const LabelEntry* find_label(std::string_view label) {
    // Seven bytes is the longest entry ("IIIMaj7"), so longer text is refused unsearched; a longer
    // new label needs this bound raised.
    if (label.empty() || label.size() > 7) return nullptr;
    for (const auto& entry : kLabels) {
        if (entry.label == label) return &entry;
    }
    return nullptr;
}

}  // namespace

std::optional<double> roman_numeral_root_offset(std::string_view label) {
    const LabelEntry* entry = find_label(label);
    if (!entry) return std::nullopt;
    return entry->root_offset;
}

std::optional<std::string_view> roman_numeral_triad_quality(std::string_view label) {
    const LabelEntry* entry = find_label(label);
    if (!entry) return std::nullopt;
    return entry->quality;
}

}  // namespace cantor::engine
