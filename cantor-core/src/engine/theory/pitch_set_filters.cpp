/*
 * Answers membership questions about pitches and trims lists of candidate pitches. The note,
 * allowed-set and candidate tests reduce a pitch to its class before looking it up, while the
 * plain list filters compare values as they stand. For candidates, candidate_passes joins range,
 * side, exclusion and two class tests, and keep_candidates applies it in place with a cap.
 */
#include "engine/theory/pitch_set_filters.hpp"

#include <cstdint>
#include <limits>

#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

std::vector<double> pitch_classes_outside_set(std::span<const double> values, std::span<const double> list) {
    std::vector<double> out;
    for (double v : values) {
        if (!contains_value(list, v)) out.push_back(v);
    }
    return out;
}

bool all_pitch_classes_in_set(std::span<const Note> notes, std::span<const double> pitch_classes) {
    for (const Note& n : notes) {
        if (!contains_value(pitch_classes, pitch_class(n.pitch))) return false;
    }
    return true;
}

bool any_outside_pitch_set(std::span<const double> values, const std::optional<std::vector<double>>& list) {
    // A missing list acts like an empty one here: whatever value there is lies outside it.
    if (!list) return !values.empty();
    for (double v : values) {
        if (!contains_value(*list, v)) return true;
    }
    return false;
}

bool in_optional_pitch_set(double pitch, const AllowedPitchSet& allowed) {
    if (!allowed) return true;
    // The outer level must be tested first, since reading the inner one needs it to be present.
    if (!*allowed) return false;
    return contains_value(**allowed, pitch_class(pitch));
}

bool next_pitch_in_set_above(double x, double ceiling, const AllowedPitchSet& allowed) {
    // Comes before the unrestricted case, because without room for x + 1 there is no next pitch
    // even when everything is allowed: x = 60 under a ceiling of 60.5 fails. NaN fails here as
    // well.
    if (!(x + 1.0 <= ceiling)) return false;
    if (!allowed) return true;
    if (!*allowed) return false;
    // Twelve steps visit every class the walk can reach.
    for (int step = 1; step <= 12 && x + step <= ceiling; ++step) {
        if (in_optional_pitch_set(x + step, allowed)) return true;
    }
    return false;
}

bool allowed_pitch_on_side(double b, std::span<const double> pitch_classes, double floor, double ceiling, bool above,
                           bool below, double reference) {
    const int pc = integer_pitch_class(b);
    if (!contains_value(pitch_classes, static_cast<double>(pc))) return false;
    if (b < floor || b > ceiling) return false;
    // A failed above test falls through to below, so with both flags set only the narrow band
    // around the reference is refused. With neither flag nothing passes.
    if (above && b > reference + 0.000001) return true;
    if (below) return b < reference - 0.000001;
    return false;
}

void push_unique_value(std::vector<double>& list, double value) {
    if (!contains_value(list, value)) list.push_back(value);
}

std::vector<double> keep_within_below(std::span<const double> values, double reference, double limit) {
    std::vector<double> out;
    for (double v : values) {
        // One-sided: values above the reference give a negative difference. Reference 60 and limit
        // 5 keep 55 and 72 but drop 54.
        if (limit >= reference - v) out.push_back(v);
    }
    return out;
}

std::vector<double> keep_above(std::span<const double> values, double bound) {
    std::vector<double> out;
    for (double v : values) {
        if (v > bound) out.push_back(v);
    }
    return out;
}

std::vector<double> offset_values(std::span<const double> values, double offset) {
    std::vector<double> out;
    out.reserve(values.size());
    for (double v : values) out.push_back(v + offset);
    return out;
}

void sort_by_distance_from(std::vector<double>& values, double reference) {
    stable_sort_by_key(values, [reference](double v) { return std::fabs(v - reference); });
}

PitchClassTest pitch_class_test(bool enabled, const std::optional<std::vector<double>>& set, bool missing_passes) {
    // The result points into the caller's optional and owns nothing, so that optional must outlive
    // the test and keep its value in place.
    return PitchClassTest{enabled, set ? &*set : nullptr, missing_passes};
}

namespace {

bool passes_classes(const PitchClassTest& test, double x) {
    if (!test.enabled) return true;
    if (!test.set) return test.missing_passes;
    return contains_value(*test.set, pitch_class(x));
}

bool passes_side(SideRule rule, double x, double r) {
    switch (rule) {
        case SideRule::kNone: return true;
        case SideRule::kAbove: return x > r;
        case SideRule::kBelow: return x < r;
        case SideRule::kNotEqual: return x != r;
        // Both bounds are strict: for reference 60, whole pitches 49 to 59 and 61 upwards pass,
        // while 48 and 60 fail.
        case SideRule::kAboveOrOctaveBelow: return x != r && x > r - 12.0;
    }
    return false;
}

}  // namespace

bool candidate_passes(const CandidateWindow& w, double x) {
    if (!(w.low <= x && x <= w.high)) return false;
    if (!passes_side(w.side, x, w.reference)) return false;
    if (w.excluded && !(x != *w.excluded)) return false;
    // A default-constructed test is off and passes, so a window that sets just one of the two is
    // limited by that one alone.
    return passes_classes(w.classes, x) && passes_classes(w.second_classes, x);
}

void keep_candidates(std::vector<double>& candidates, const CandidateWindow& window, std::size_t limit) {
    std::size_t kept = 0;
    keep_candidates_where(candidates, [&](double x) {
        // Once the limit is reached the remaining candidates are refused untested, which lets the
        // in-place pass cut them off at its final resize. A limit of 0 empties the list.
        if (kept >= limit || !candidate_passes(window, x)) return false;
        ++kept;
        return true;
    });
}

}  // namespace cantor::engine
