/*
 * Resolves a chord label to its root offset and triad quality through one constant table. Both
 * lookups go through find_label, which packs the query into a 64-bit key and scans a key array
 * built at compile time in the table's order, so an index found in the keys is valid in the rows.
 * Nothing here is written at run time, so calls need no order or locking.
 */
#include "engine/theory/chord_label_tests.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace cantor::engine {
namespace {

struct LabelRow {
    std::string_view label;
    double root_offset;
    std::string_view quality;
};

constexpr std::string_view kMajor = "major";
constexpr std::string_view kMinor = "minor";
constexpr std::string_view kDiminished = "diminished";

// The scan takes the first match, so a label repeated further down would never be reached. Case
// selects the row: "VI" sits at 8, "vi" at 9.
constexpr std::array<LabelRow, 26> kLabels{{
    {"I", 0, kMajor},         {"i", 0, kMinor},          {"V", 7, kMajor},
    {"ii", 2, kMinor},        {"IV", 5, kMajor},         {"iv", 5, kMinor},
    {"V7", 7, kMajor},        {"vi", 9, kMinor},         {"VI", 8, kMajor},
    {"ii7", 2, kMinor},       {"iii", 4, kMinor},        {"III", 3, kMajor},
    {"vi7", 9, kMinor},       {"VI7", 8, kMajor},        {"VII", 10, kMajor},
    {"ii\u00b0", 2, kDiminished},   {"iii7", 4, kMinor},       {"IMaj7", 0, kMajor},
    {"iMaj7", 0, kMinor},     {"ii\u00f87", 2, kDiminished},  {"vii\u00b0", 11, kDiminished},
    {"IVMaj7", 5, kMajor},    {"ivMaj7", 5, kMinor},     {"vii\u00f87", 11, kDiminished},
    {"IIIMaj7", 3, kMajor},   {"VIIMaj7", 10, kMajor},
}};

// A label of up to seven bytes packed with its length into one integer: the look-up runs for
// every slot of every chord walk, so it compares integers rather than strings.
constexpr std::uint64_t packed_label(std::string_view label) {
    std::uint64_t key = label.size();
    // The length fills the low byte and character i goes to bits 8(i+1) and up, so "V7" becomes
    // 0x375602. An eighth character would need a shift by 64, which is undefined.
    for (std::size_t i = 0; i < label.size(); ++i) key |= std::uint64_t{static_cast<unsigned char>(label[i])} << (8 * (i + 1));
    return key;
}

// Sizes count bytes, not characters: the degree sign and "ø" take two each in UTF-8.
static_assert(std::all_of(kLabels.begin(), kLabels.end(), [](const LabelRow& row) { return row.label.size() <= 7; }));

constexpr std::array<std::uint64_t, kLabels.size()> kPackedLabels = [] {
    std::array<std::uint64_t, kLabels.size()> keys{};
    for (std::size_t i = 0; i < kLabels.size(); ++i) keys[i] = packed_label(kLabels[i].label);
    return keys;
}();

const LabelRow* find_label(std::string_view label) {
    // Must come before packing, which only holds for up to seven bytes.
    if (label.empty() || label.size() > 7) return nullptr;
    const std::uint64_t key = packed_label(label);
    for (std::size_t i = 0; i < kPackedLabels.size(); ++i) {
        if (kPackedLabels[i] == key) return &kLabels[i];
    }
    return nullptr;
}

}  // namespace

std::optional<double> roman_numeral_root_offset(std::string_view label) {
    const LabelRow* row = find_label(label);
    if (!row) return std::nullopt;
    return row->root_offset;
}

std::optional<std::string_view> roman_numeral_triad_quality(std::string_view label) {
    const LabelRow* row = find_label(label);
    if (!row) return std::nullopt;
    return row->quality;
}

}  // namespace cantor::engine
