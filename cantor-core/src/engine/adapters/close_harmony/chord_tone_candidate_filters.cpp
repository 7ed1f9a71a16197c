/*
 * Narrows a list of candidate pitches for one voice and works out the lowest pitch a voice may
 * take. Each filter states its range, side and pitch-class rule as one CandidateWindow built by
 * `sided`; the spaced filter checks that window inside a predicate along with its interval limits,
 * while the others leave the whole test to `keep_candidates`. The floor is a look-up by side,
 * voice count, voice index and melody pitch that falls back to the two floors carried in the
 * query. Nothing is remembered between calls.
 */
#include "engine/adapters/close_harmony/chord_tone_candidate_filters.hpp"

#include <algorithm>
#include <cmath>

#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine {

namespace {

CandidateWindow sided(double low, double high, double reference, bool below, PitchClassTest classes) {
    CandidateWindow w;
    w.low = low;
    w.high = high;
    w.side = below ? SideRule::kBelow : SideRule::kAbove;
    w.reference = reference;
    w.classes = classes;
    return w;
}

PitchClassTest optional_form(bool restrict_to_set, const OptionalPitchClasses& set) {
    return pitch_class_test(restrict_to_set, set, false);
}

}  // namespace

void filter_chord_tones_below(std::vector<double>& list, double low, double high, double reference,
                              bool restrict_to_set, const OptionalPitchClasses& set) {
    keep_candidates(list, sided(low, high, reference, true, optional_form(restrict_to_set, set)));
}

void filter_chord_tones_above(std::vector<double>& list, double low, double high, double reference,
                              bool restrict_to_set, const OptionalPitchClasses& set) {
    keep_candidates(list, sided(low, high, reference, false, optional_form(restrict_to_set, set)));
}

void filter_chord_tones_above_3v(std::vector<double>& list, double low, double high, double reference,
                                 bool restrict_to_set, const OptionalPitchClasses& set) {
    filter_chord_tones_above(list, low, high, reference, restrict_to_set, set);
}

void filter_chord_tones_by_side(std::vector<double>& list, double low, double high, double reference, bool below,
                                bool restrict_to_set, const OptionalPitchClasses& set) {
    keep_candidates(list, sided(low, high, reference, below, optional_form(restrict_to_set, set)));
}

void filter_chord_tones_below_required(std::vector<double>& list, double low, double high, double reference,
                                       const std::vector<double>& set) {
    // The test holds only the address of `set`, so `set` must stay alive during the call and be a
    // different vector from `list`, which is edited in place.
    keep_candidates(list, sided(low, high, reference, true, PitchClassTest{true, &set, false}));
}

void filter_chord_tones_above_required(std::vector<double>& list, double low, double high, double reference,
                                       const std::vector<double>& set) {
    keep_candidates(list, sided(low, high, reference, false, PitchClassTest{true, &set, false}));
}

void filter_chord_tones_below_first_n(std::vector<double>& list, double low, double high, double reference,
                                      bool restrict_to_set, const OptionalPitchClasses& set, std::size_t n) {
    keep_candidates(list, sided(low, high, reference, true, optional_form(restrict_to_set, set)), n);
}

void filter_chord_tones_above_spaced(std::vector<double>& list, double low, double high, double first_reference,
                                     double second_reference, bool restrict_to_set, const OptionalPitchClasses& set,
                                     std::optional<double> previous_pitch, std::optional<double> next_pitch) {
    const CandidateWindow w = sided(low, high, first_reference, false, optional_form(restrict_to_set, set));
    keep_candidates_where(list, [&](double p) {
        const double d1 = p - first_reference, d2 = p - second_reference;
        // The interval tests are exact and do not fold octaves: 6 above the first reference is
        // barred, 18 is not. With references 60 and 64, 65 fails (1 above the second), 66 fails (6
        // above the first), 67 passes these tests and 70 fails (6 above the second).
        if (!(candidate_passes(w, p) && p > second_reference && d1 >= 3.0 && d1 != 6.0 && d2 != 1.0 && d2 != 6.0))
            return false;
        // Written as a negated "less than", so a leap of exactly 12 is rejected, and so is a NaN
        // neighbour. An absent neighbour sets no limit.
        if (previous_pitch && !(std::fabs(p - *previous_pitch) < 12.0)) return false;
        return !(next_pitch && !(std::fabs(p - *next_pitch) < 12.0));
    });
}

namespace {

// Thresholds m <= t tried upwards; nothing matched (or a NaN melody) gives nothing.
std::optional<double> step_for(double m, std::initializer_list<double> thresholds, std::initializer_list<double> floors) {
    // `f` advances in step with the thresholds and has no end check of its own, so both lists need
    // the same length, with thresholds ascending. For thresholds 45, 48, 52, 57 and floors 33, 34,
    // 35, 37, a melody of 50 first fits 52 and gives 35.
    auto f = floors.begin();
    for (double t : thresholds) {
        if (m <= t) return *f;
        ++f;
    }
    return std::nullopt;
}

}  // namespace

double close_voice_floor(const CloseVoiceFloorQuery& q) {
    const double m = q.melody_pitch, n = q.voice_count, v = q.voice_index;
    const double last = q.last_voice_floor, other = q.other_voice_floor;
    if (q.side == Side::Both && n == 3.0) {
        if (v == 0.0) return other;
        if (v == 1.0) return step_for(m, {45, 48, 52, 57}, {33, 34, 35, 37}).value_or(other);
        if (v == 2.0) return step_for(m, {45, 48, 52, 57}, {24, 25, 27, 28}).value_or(last);
        return other;
    }
    if (q.side == Side::Below && n == 2.0) {
        if (v == 0.0) return step_for(m, {43, 48}, {31, 33}).value_or(other);
        // Every index other than 0 lands here, whereas the three-voice branches match index 2
        // explicitly and give other indices the general floor.
        return step_for(m, {43, 48, 52}, {24, 26, 28}).value_or(last);
    }
    if (q.side == Side::Below && n == 3.0) {
        if (v == 0.0) return step_for(m, {45, 48, 52}, {32, 34, 36}).value_or(other);
        if (v == 1.0) return step_for(m, {45, 48, 52}, {28, 30, 31}).value_or(other);
        if (v == 2.0) return step_for(m, {45, 48, 52}, {24, 25, 27}).value_or(last);
        return other;
    }
    // Remaining sides and counts ignore the melody. The clamp makes index 0 the last voice when
    // the count is NaN, zero or one.
    const double last_index = std::isnan(n - 1.0) ? 0.0 : std::max(n - 1.0, 0.0);
    return v == last_index ? last : other;
}

void append_if_new(std::vector<double>& list, double pitch) {
    if (!contains_value(list, pitch)) list.push_back(pitch);
}

}  // namespace cantor::engine
