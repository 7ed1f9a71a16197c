// Small pitch-set predicates, filters and maps of the style adapters and clean-up passes.
// Membership is exact 64-bit equality (NaN is never a member); results keep the input order.
// (pitch_classes and pitch_classes_of live in pitch_class.hpp.)
#pragma once
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "engine/records/musical_records.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

// A two-level allowed set: outer absent = no restriction; outer present with the inner list absent
// = nothing allowed; otherwise the inner list holds the allowed pitch classes.
using AllowedPitchSet = std::optional<std::optional<std::vector<double>>>;

// The values that equal no member of `list`, in order.
std::vector<double> pitch_classes_outside_set(std::span<const double> values, std::span<const double> list);

// True when the pitch class of every note's pitch is in `pitch_classes` (true for no notes).
bool all_pitch_classes_in_set(std::span<const Note> notes, std::span<const double> pitch_classes);

// True when some value is not in the list; with no list, true as soon as there is a value.
bool any_outside_pitch_set(std::span<const double> values, const std::optional<std::vector<double>>& list);

bool in_optional_pitch_set(double pitch, const AllowedPitchSet& allowed);

// Whether some pitch x + 1, x + 2, ... not above the ceiling is allowed.
bool next_pitch_in_set_above(double x, double ceiling, const AllowedPitchSet& allowed);

// Whether b (its nearest whole number's class in `pitch_classes`, floor <= b <= ceiling) lies more
// than 0.000001 above the reference with `above`, else more than 0.000001 below it with `below`.
bool allowed_pitch_on_side(double b, std::span<const double> pitch_classes, double floor, double ceiling, bool above,
                           bool below, double reference);

// Appends the value unless an equal value is already there (NaN is always appended).
void push_unique_value(std::vector<double>& list, double value);

// The values v with limit >= reference - v.
std::vector<double> keep_within_below(std::span<const double> values, double reference, double limit);

// The values strictly above the bound.
std::vector<double> keep_above(std::span<const double> values, double bound);

// The values that equal the first field of no record; `first` reads that field.
template <typename Record, typename FirstField>
std::vector<double> keep_unlisted_values(std::span<const double> values, const std::vector<Record>& records,
                                         FirstField first) {
    std::vector<double> out;
    for (double v : values) {
        bool listed = false;
        for (const Record& r : records) {
            if (static_cast<double>(first(r)) == v) {
                listed = true;
                break;
            }
        }
        if (!listed) out.push_back(v);
    }
    return out;
}

// ---- The one candidate filter ----
// Every candidate filter of the style adapters (the window, side and pitch-class filters that the
// shared, close-harmony, gospel and four-part modules name) is this test with its own settings.

// A pitch-class test. Off: everything passes. On with a set: pc(x) must equal a member (an empty
// set passes nothing). On without a set: `missing_passes` decides, since the callers differ there.
struct PitchClassTest {
    bool enabled = false;
    const std::vector<double>* set = nullptr;
    bool missing_passes = false;
};
// Off, or on with the set the optional holds; `missing_passes` for an absent optional.
PitchClassTest pitch_class_test(bool enabled, const std::optional<std::vector<double>>& set, bool missing_passes);

enum class SideRule {
    kNone,
    kAbove,               // x > reference
    kBelow,               // x < reference
    kNotEqual,            // x != reference
    kAboveOrOctaveBelow,  // x != reference and x > reference - 12
};

// low <= x <= high (both inclusive), the side rule, x != excluded when given, and both pitch-class
// tests. Every comparison with NaN fails, so a NaN candidate never passes a bounded window.
struct CandidateWindow {
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
    SideRule side = SideRule::kNone;
    double reference = 0.0;
    std::optional<double> excluded;
    PitchClassTest classes;
    PitchClassTest second_classes;
};

bool candidate_passes(const CandidateWindow& window, double x);

// Keeps, in place and in order, the candidates for which keep(x) holds.
template <typename Keep>
void keep_candidates_where(std::vector<double>& candidates, Keep keep) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (keep(candidates[i])) candidates[kept++] = candidates[i];
    }
    candidates.resize(kept);
}

// Keeps, in place and in order, the candidates that pass; stops after `limit` kept ones.
void keep_candidates(std::vector<double>& candidates, const CandidateWindow& window,
                     std::size_t limit = std::numeric_limits<std::size_t>::max());

// offset added to each value.
std::vector<double> offset_values(std::span<const double> values, double offset);

// Sorts in place by |value - reference|, nearest first; equal distances keep their order.
// A NaN distance ends the request ("distances are finite").
void sort_by_distance_from(std::vector<double>& values, double reference);

}  // namespace cantor::engine
