/*
 * Each filter turns its arguments into one CandidateWindow, starting from the shared pitch range,
 * and leaves the test itself and the editing of the caller's list to keep_candidates. The filters
 * differ just in the side rule, the excluded pitch and the pitch-class tests they set.
 */
#include "engine/adapters/gospel/shared_candidate_pitch_filters.hpp"

#include <cmath>

#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine {

namespace {

CandidateWindow range(double low, double high) {
    CandidateWindow w;
    w.low = low;
    w.high = high;
    return w;
}

}  // namespace

void filter_chord_tones_in_range(std::vector<double>& list, double low, double high, bool flag,
                                 const std::optional<std::vector<double>>& allowed) {
    CandidateWindow w = range(low, high);
    // The last argument is the answer when no list is given: false here refuses each pitch, true
    // in the optional sets below lets it through.
    w.classes = pitch_class_test(flag, allowed, false);
    keep_candidates(list, w);
}

void filter_off_melody_side_chord_tones(std::vector<double>& list, double low, double high, double excluded,
                                        bool side_flag, double y, bool flag,
                                        const std::optional<std::vector<double>>& allowed) {
    CandidateWindow w = range(low, high);
    w.excluded = excluded;
    // With y = 67 the side flag lets 64 and 69 through; without it 64 is dropped.
    w.side = side_flag ? SideRule::kNotEqual : SideRule::kAbove;
    w.reference = y;
    w.classes = pitch_class_test(flag, allowed, false);
    keep_candidates(list, w);
}

void filter_below_in_two_sets(std::vector<double>& list, double low, double high, double y,
                              const std::vector<double>& required, const std::optional<std::vector<double>>& optional) {
    CandidateWindow w = range(low, high);
    w.side = SideRule::kBelow;
    w.reference = y;
    // The test borrows the caller's list by pointer, so the window must not outlive this call.
    w.classes = PitchClassTest{true, &required, false};
    w.second_classes = pitch_class_test(true, optional, true);
    keep_candidates(list, w);
}

void filter_below_optional_chord(std::vector<double>& list, double low, double high, double y,
                                 const std::optional<std::vector<double>>& optional) {
    CandidateWindow w = range(low, high);
    w.side = SideRule::kBelow;
    w.reference = y;
    w.classes = pitch_class_test(true, optional, true);
    keep_candidates(list, w);
}

}  // namespace cantor::engine
