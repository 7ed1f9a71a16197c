// Candidate sort keys and existence tests shared by the output adapters. Every sort is stable
// (equal keys keep the caller's order) and ascending means best first.
#pragma once
#include <optional>
#include <vector>

namespace cantor::engine {

// 8 * min over j in targets of ||x - m| - j| + |x - c|; the side of the melody does not matter.
// An empty target list is a broken invariant.
double interval_target_motion_score(double x, double melody, double reference, const std::vector<double>& targets);

// The full-chords candidate order: ascending by interval_target_motion_score.
void sort_by_interval_target_motion(std::vector<double>& candidates, double melody, double reference,
                                    const std::vector<double>& targets);

// Chord tones (pitch class in `chord_pitch_classes`) first, then nearer to the reference first.
void chord_tone_then_nearest_order(std::vector<double>& candidates, const std::vector<double>& chord_pitch_classes,
                                   double reference);

// Ascending by |x - reference| (same rule as sort_by_distance_from).
void sort_by_distance_to_reference(std::vector<double>& candidates, double reference);

// floor <= x <= ceiling, strictly below the reference when either side flag is set (else strictly
// above), and an allowed pitch class when a list is given; input order kept.
std::vector<double> filter_candidates_in_bounds_by_side(const std::vector<double>& candidates, double floor,
                                                        double ceiling, double reference, bool side_flag_a,
                                                        bool side_flag_b,
                                                        const std::optional<std::vector<double>>& allowed);

// A leading list, the five octave placements of each chord pitch class around floor(anchor / 12),
// then a trailing list, walked in that order.
struct CandidateGroup {
    std::vector<double> leading;
    std::vector<double> chord_pitch_classes;
    double anchor = 0.0;
    std::vector<double> trailing;
};

// Whether some member lies above (below) the reference within [floor, ceiling] on an allowed class.
bool any_candidate_above_reference(const CandidateGroup& group, double reference, double floor, double ceiling,
                                   const std::optional<std::vector<double>>& allowed);
bool any_candidate_below_reference(const CandidateGroup& group, double reference, double floor, double ceiling,
                                   const std::optional<std::vector<double>>& allowed);

}  // namespace cantor::engine
