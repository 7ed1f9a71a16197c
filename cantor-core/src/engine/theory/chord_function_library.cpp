/*
 * Turns Roman numerals into pitch classes, roots, qualities and related chords through fixed
 * tables matched by exact spelling. Two routes lead to a chord: one table holds whole chords as
 * offsets from the tonic and ignores the key's mode, while the other functions look up a root
 * offset for the mode and place an interval template on it. The candidate ordering and the
 * coverage test build on the first route, so a change to that table also changes ranking. A
 * numeral that no table lists falls back to a chord on the tonic. Nothing here keeps state between
 * calls.
 */
#include "engine/theory/chord_function_library.hpp"

#include <array>
#include <cmath>
#include <initializer_list>

#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {
namespace {

constexpr std::string_view kTonic = "tonic";
constexpr std::string_view kPredominant = "predominant";
constexpr std::string_view kDominant = "dominant";

// Intervals are semitones above the tonic with the chord root first, which root_distance relies
// on. Only the first `size` entries count: the last 0 of "iv" {5, 8, 0, 0} is padding, but the
// last 0 of "ii7" {2, 5, 9, 0} is its seventh, so the value alone cannot tell them apart.
struct NumeralRow {
    std::string_view numeral;
    std::array<double, 4> intervals;
    int size;
    std::string_view function;
    // Last tie-break when candidates are ordered. The sevenths and "IVdor" share 14, the same key
    // an unlisted numeral gets.
    int order_key;
};

// Triads first (order keys by scale degree), then the sevenths, which take their triad's function.
constexpr std::array<NumeralRow, 28> kNumerals{{
    {"i", {0, 3, 7, 0}, 3, kTonic, 0},
    {"I", {0, 4, 7, 0}, 3, kTonic, 1},
    {"ii", {2, 5, 9, 0}, 3, kPredominant, 2},
    {"ii\u00b0", {2, 5, 8, 0}, 3, kPredominant, 3},
    {"iii", {4, 7, 11, 0}, 3, kTonic, 4},
    {"III", {3, 7, 10, 0}, 3, kTonic, 5},
    {"iv", {5, 8, 0, 0}, 3, kPredominant, 6},
    {"IV", {5, 9, 0, 0}, 3, kPredominant, 7},
    {"v", {7, 10, 2, 0}, 3, kDominant, 8},
    {"V", {7, 11, 2, 0}, 3, kDominant, 9},
    {"vi", {9, 0, 4, 0}, 3, kTonic, 10},
    {"VI", {8, 0, 3, 0}, 3, kTonic, 11},
    {"VII", {10, 2, 5, 0}, 3, kDominant, 12},
    {"vii\u00b0", {11, 2, 5, 0}, 3, kDominant, 13},
    {"IVdor", {5, 9, 0, 0}, 3, kPredominant, 14},
    {"V7", {7, 11, 2, 5}, 4, kDominant, 14},
    {"ii7", {2, 5, 9, 0}, 4, kPredominant, 14},
    {"iii7", {4, 7, 11, 2}, 4, kTonic, 14},
    {"vi7", {9, 0, 4, 7}, 4, kTonic, 14},
    {"VI7", {8, 0, 3, 6}, 4, kTonic, 14},
    {"ii\u00f87", {2, 5, 8, 0}, 4, kPredominant, 14},
    {"vii\u00f87", {11, 2, 5, 9}, 4, kDominant, 14},
    {"IMaj7", {0, 4, 7, 11}, 4, kTonic, 14},
    {"iMaj7", {0, 3, 7, 11}, 4, kTonic, 14},
    {"IVMaj7", {5, 9, 0, 4}, 4, kPredominant, 14},
    {"ivMaj7", {5, 8, 0, 4}, 4, kPredominant, 14},
    {"IIIMaj7", {3, 7, 10, 2}, 4, kTonic, 14},
    {"VIIMaj7", {10, 2, 5, 9}, 4, kDominant, 14},
}};

// string_view equality compares the length first, then the bytes as a whole.
const NumeralRow* find_numeral(std::string_view numeral) {
    for (const auto& row : kNumerals) {
        if (row.numeral == numeral) return &row;
    }
    return nullptr;
}

// The fallback is taken by position, so "I" must stay the second row of kNumerals.
const NumeralRow& numeral_row_or_tonic_major(std::string_view numeral) {
    const NumeralRow* row = find_numeral(numeral);
    return row ? *row : kNumerals[1];
}

struct OffsetRow {
    std::string_view numeral;
    double offset;
};

// "v" and "IVdor" (minor-key borrowings) are listed with their real roots, so that voice search
// builds the chords the planners chose rather than a triad on the tonic.
constexpr std::array<OffsetRow, 14> kMajorModeOffsets{{
    {"I", 0}, {"IMaj7", 0}, {"ii", 2}, {"ii7", 2}, {"iii", 4}, {"iii7", 4}, {"IV", 5},
    {"IVMaj7", 5}, {"V", 7}, {"V7", 7}, {"vi", 9}, {"vi7", 9}, {"vii\u00b0", 11}, {"vii\u00f87", 11},
}};

constexpr std::array<OffsetRow, 16> kMinorModeOffsets{{
    {"i", 0}, {"iMaj7", 0}, {"ii\u00b0", 2}, {"ii\u00f87", 2}, {"III", 3}, {"IIIMaj7", 3},
    {"iv", 5}, {"ivMaj7", 5}, {"IVdor", 5}, {"v", 7}, {"V", 7}, {"V7", 7}, {"VI", 8}, {"VI7", 8},
    {"VII", 10}, {"VIIMaj7", 10},
}};

template <std::size_t N>
std::optional<double> find_offset(const std::array<OffsetRow, N>& rows, std::string_view numeral) {
    for (const auto& row : rows) {
        if (row.numeral == numeral) return row.offset;
    }
    return std::nullopt;
}

// The key's own list is asked first, then the other mode's, so a borrowed numeral still finds its
// root: "iv" in a major key is missing from the major list and takes 5 from the minor one. A
// numeral in neither list gets 0, the tonic.
double mode_root_offset(std::string_view numeral, bool minor_key) {
    std::optional<double> first = minor_key ? minor_mode_degree_offset(numeral) : major_mode_degree_offset(numeral);
    if (first) return *first;
    std::optional<double> second = minor_key ? major_mode_degree_offset(numeral) : minor_mode_degree_offset(numeral);
    return second ? *second : 0.0;
}

// Semitones above the chord's own root, unlike NumeralRow, which counts from the tonic. Entries
// past `size` are padding.
struct Template {
    std::array<double, 4> intervals;
    int size;
};

constexpr Template kMajorTriad{{0, 4, 7, 0}, 3};
constexpr Template kMinorTriad{{0, 3, 7, 0}, 3};
constexpr Template kDiminishedTriad{{0, 3, 6, 0}, 3};
constexpr Template kDominantSeventh{{0, 4, 7, 10}, 4};
constexpr Template kMinorSeventh{{0, 3, 7, 10}, 4};
constexpr Template kMajorSeventh{{0, 4, 7, 11}, 4};
constexpr Template kMinorMajorSeventh{{0, 3, 7, 11}, 4};
constexpr Template kHalfDiminishedSeventh{{0, 3, 6, 10}, 4};

bool is_one_of(std::string_view numeral, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
        if (name == numeral) return true;
    }
    return false;
}

// Quality comes from the numeral's spelling alone. Whatever no list names, such as "V", "VII" or
// "IVdor", is a major triad.
const Template& chord_template(std::string_view numeral) {
    if (is_one_of(numeral, {"i", "ii", "iii", "iv", "v", "vi"})) return kMinorTriad;
    if (is_one_of(numeral, {"ii\u00b0", "vii\u00b0"})) return kDiminishedTriad;
    if (is_one_of(numeral, {"V7", "VI7"})) return kDominantSeventh;
    if (is_one_of(numeral, {"ii7", "iii7", "vi7"})) return kMinorSeventh;
    if (is_one_of(numeral, {"IMaj7", "IVMaj7", "IIIMaj7", "VIIMaj7"})) return kMajorSeventh;
    if (is_one_of(numeral, {"iMaj7", "ivMaj7"})) return kMinorMajorSeventh;
    if (is_one_of(numeral, {"ii\u00f87", "vii\u00f87"})) return kHalfDiminishedSeventh;
    return kMajorTriad;
}

// Keeps template order, root first, rather than sorting: the minor seventh on root 9 gives 9, 0,
// 4, 7. std::fmod keeps the sign of its dividend, so the root must not be negative if the results
// are to lie from 0 up to 12.
std::vector<double> place_template(const Template& t, double root) {
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(t.size));
    for (int k = 0; k < t.size; ++k) out.push_back(std::fmod(t.intervals[k] + root, 12.0));
    return out;
}

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }

// ---- related-chord vocabulary ----

struct RelatedRow {
    std::string_view numeral;
    std::array<std::string_view, 1> tier1;
    int tier1_size;
    std::array<std::string_view, 1> tier2;
    int tier2_size;
    std::array<std::string_view, 3> tier3;
    int tier3_size;
};

// Tier 1 is offered in every mode, tier 2 adds the parallel major or minor chord, and tier 3 adds
// chromatic choices. "V7" has only a tier 3 entry, so it yields nothing in the conservative and
// moderate modes.
constexpr std::array<RelatedRow, 11> kRelated{{
    {"I", {"vi"}, 1, {"i"}, 1, {"III", "bIII", "bVI"}, 3},
    {"i", {"III"}, 1, {"I"}, 1, {}, 0},
    {"IV", {"ii"}, 1, {"iv"}, 1, {}, 0},
    {"iv", {"VI"}, 1, {"IV"}, 1, {}, 0},
    {"ii", {"IV"}, 1, {}, 0, {}, 0},
    {"vi", {"I"}, 1, {}, 0, {}, 0},
    {"VI", {"iv"}, 1, {}, 0, {}, 0},
    {"V", {"iii"}, 1, {}, 0, {}, 0},
    {"iii", {"V"}, 1, {}, 0, {}, 0},
    {"III", {"i"}, 1, {}, 0, {}, 0},
    {"V7", {}, 0, {}, 0, {"bII7"}, 1},
}};

// "V7", "v" and "IVdor" carry their real roots here too (a dominant seventh on the fifth degree,
// the minor v, the Dorian IV), in both key lists.
constexpr std::array<OffsetRow, 12> kAlternativeMajorOffsets{{
    {"I", 0}, {"i", 0}, {"ii", 2}, {"iii", 4}, {"IV", 5}, {"iv", 5}, {"V", 7}, {"vi", 9},
    {"vii\u00b0", 11}, {"V7", 7}, {"v", 7}, {"IVdor", 5},
}};

// "III" stands at 3 here but is left out of the major list on purpose of lookup: in a major key it
// must fall through to kChromatic, which puts it at 4.
constexpr std::array<OffsetRow, 12> kAlternativeMinorOffsets{{
    {"I", 0}, {"i", 0}, {"ii\u00b0", 2}, {"III", 3}, {"IV", 5}, {"iv", 5}, {"V", 7}, {"VI", 8},
    {"VII", 10}, {"V7", 7}, {"v", 7}, {"IVdor", 5},
}};

struct ChromaticRow {
    std::string_view numeral;
    double offset;
    const Template* chord;
};

// Consulted only after the key's own list has missed. With tonic 0, "bII7" becomes 1, 5, 8, 11.
constexpr std::array<ChromaticRow, 4> kChromatic{{
    {"III", 4, &kMajorTriad},
    {"bIII", 3, &kMajorTriad},
    {"bVI", 8, &kMajorTriad},
    {"bII7", 1, &kDominantSeventh},
}};

// Of the sevenths only "V7" has a four-note template here, unlike in chord_template.
const Template& alternative_triad_template(std::string_view numeral) {
    if (is_one_of(numeral, {"i", "ii", "iii", "iv", "v", "vi"})) return kMinorTriad;
    if (is_one_of(numeral, {"ii\u00b0", "vii\u00b0"})) return kDiminishedTriad;
    if (numeral == "V7") return kDominantSeventh;
    return kMajorTriad;
}

}  // namespace

// The tonic shifts every entry and the result wraps at 12: "V7" on tonic 2 gives 9, 1, 4, 7. An
// unlisted numeral reads as "I".
std::vector<double> numeral_pitch_classes(std::string_view numeral, double tonic) {
    const NumeralRow& row = numeral_row_or_tonic_major(numeral);
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(row.size));
    for (int k = 0; k < row.size; ++k) out.push_back(std::fmod(row.intervals[k] + tonic, 12.0));
    return out;
}

std::string_view numeral_function(std::string_view numeral) {
    const NumeralRow* row = find_numeral(numeral);
    return row ? row->function : kTonic;
}

int numeral_order_key(std::string_view numeral) {
    const NumeralRow* row = find_numeral(numeral);
    return row ? row->order_key : 14;
}

bool notes_cover_numeral_chord(std::string_view numeral, double tonic, const std::vector<double>& pitches) {
    if (pitches.empty()) return true;
    std::vector<double> present = distinct_pitch_classes(pitches);
    // Twelve distinct classes of whole-number pitches already hold every possible chord tone, so
    // the search is skipped. An empty pitch list also counts as covering the chord.
    if (present.size() > 11) return true;
    for (double entry : numeral_pitch_classes(numeral, tonic)) {
        if (!contains_value(present, pitch_class(entry))) return false;
    }
    return true;
}

namespace {

int shared_with_reference(std::string_view numeral, const NumeralOrderContext& context) {
    int shared = 0;
    for (double entry : numeral_pitch_classes(numeral, context.tonic)) {
        if (contains_value(context.reference_pitch_classes, pitch_class(entry))) ++shared;
    }
    return shared;
}

// Distance runs the shorter way round the octave: roots 11 and 0 differ by 11 directly but by 1
// across the wrap, so 1 is returned.
double root_distance(std::string_view numeral, const NumeralOrderContext& context) {
    std::vector<double> chord = numeral_pitch_classes(numeral, context.tonic);
    double root = chord.empty() ? context.tonic : pitch_class(chord.front());
    double d = std::fabs(root - context.reference_root);
    double other = 12.0 - d;
    return d < other ? d : other;
}

}  // namespace

// More tones shared with the reference win, then the nearer root, then the lower order key.
// Against reference classes 0, 4, 7 and root 0 on tonic 0, "IV" and "V" each share one tone at
// distance 5, so key 7 puts "IV" before "V" with key 9.
bool numeral_candidate_order(std::string_view a, std::string_view b, const NumeralOrderContext& context) {
    int shared_a = shared_with_reference(a, context);
    int shared_b = shared_with_reference(b, context);
    if (shared_a != shared_b) return shared_a > shared_b;
    double distance_a = root_distance(a, context);
    double distance_b = root_distance(b, context);
    // NaN compares false both ways and would leave the sort without a consistent order.
    if (std::isnan(distance_a) || std::isnan(distance_b)) invariant_failed("distances are finite");
    if (distance_a == distance_b) return numeral_order_key(a) < numeral_order_key(b);
    return distance_a < distance_b;
}

// Candidates equal on all three criteria, as sevenths with their common key can be, stay in the
// caller's order.
void sort_numeral_candidates(std::vector<std::string>& candidates, const NumeralOrderContext& context) {
    stable_sort_by(candidates, [&context](const std::string& a, const std::string& b) {
        return numeral_candidate_order(a, b, context);
    });
}

std::optional<double> major_mode_degree_offset(std::string_view numeral) {
    return find_offset(kMajorModeOffsets, numeral);
}

std::optional<double> minor_mode_degree_offset(std::string_view numeral) {
    return find_offset(kMinorModeOffsets, numeral);
}

// The root comes from the offset lists, but the quality is read from the characters of the
// numeral, so the order of the tests matters. The half-diminished sign reports "diminished" before
// the trailing 7 is looked at, "IMaj7" is kept out of "dominant7" and ends as "major", and "ii7"
// ends as "minor".
NumeralRootQuality numeral_root_and_quality(std::string_view numeral, double tonic, bool minor_key) {
    double offset = mode_root_offset(numeral, minor_key);
    NumeralRootQuality result;
    // The second fmod lifts a negative remainder into range: tonic -3 with offset 0 goes to -3,
    // then 9.
    result.root = std::fmod(std::fmod(tonic + offset, 12.0) + 12.0, 12.0);
    auto contains = [numeral](std::string_view part) { return numeral.find(part) != std::string_view::npos; };
    // Must come first, because front() and back() are undefined on an empty view.
    if (numeral.empty()) {
        result.quality = "major";
    } else if (contains("\u00b0") || contains("dim") || contains("\u00f8")) {
        result.quality = "diminished";
    } else if (contains("+")) {
        result.quality = "augmented";
    } else if (numeral.back() == '7' && !contains("Maj7") && is_ascii_upper(numeral.front())) {
        result.quality = "dominant7";
    } else if (!is_ascii_upper(numeral.front())) {
        result.quality = "minor";
    } else {
        result.quality = "major";
    }
    return result;
}

// The mode decides the root and the spelling decides the shape: "ii7" in a major key on tonic 7
// has root 9 and gives 9, 0, 4, 7.
std::vector<double> numeral_chord_template(std::string_view numeral, double tonic, bool minor_key) {
    double root = std::fmod(tonic + mode_root_offset(numeral, minor_key), 12.0);
    return place_template(chord_template(numeral), root);
}

// Tiers accumulate until the mode stops them: "I" gives "vi" when conservative, "vi" and "i" when
// moderate, and all five when the mode is any other string. An unlisted numeral gives an empty
// list.
std::vector<std::string_view> related_numeral_chords(std::string_view numeral, std::string_view creativity_mode) {
    std::vector<std::string_view> out;
    for (const auto& row : kRelated) {
        if (row.numeral != numeral) continue;
        for (int k = 0; k < row.tier1_size; ++k) out.push_back(row.tier1[k]);
        if (creativity_mode == "conservative") break;
        for (int k = 0; k < row.tier2_size; ++k) out.push_back(row.tier2[k]);
        if (creativity_mode == "moderate") break;
        for (int k = 0; k < row.tier3_size; ++k) out.push_back(row.tier3[k]);
        break;
    }
    return out;
}

// The lookup order is the key's own list, the chromatic table, then the other mode's list. On
// tonic 0, "III" gives 3, 7, 10 in minor but 4, 8, 11 in major; asking the other mode before
// kChromatic would turn the second into the first.
std::vector<double> numeral_chord_tones(std::string_view numeral, double tonic, bool minor_key) {
    std::optional<double> offset = minor_key ? find_offset(kAlternativeMinorOffsets, numeral)
                                             : find_offset(kAlternativeMajorOffsets, numeral);
    if (offset) return place_template(alternative_triad_template(numeral), std::fmod(tonic + *offset, 12.0));
    for (const auto& row : kChromatic) {
        if (row.numeral == numeral) return place_template(*row.chord, std::fmod(tonic + row.offset, 12.0));
    }
    offset = minor_key ? find_offset(kAlternativeMajorOffsets, numeral) : find_offset(kAlternativeMinorOffsets, numeral);
    return place_template(alternative_triad_template(numeral), std::fmod(tonic + offset.value_or(0.0), 12.0));
}

// The chord must hold the pitch's class as well, and its entries are compared exactly, so they
// need to be reduced classes. In minor on tonic 9, pitch 68 lies 11 above the tonic class and
// counts when the chord is 4, 8, 11.
bool holds_raised_leading_tone(double pitch, double tonic, bool minor_key, std::span<const double> chord) {
    return minor_key && pitch_class(pitch - tonic) == 11.0 && contains_value(chord, pitch_class(pitch));
}

}  // namespace cantor::engine
