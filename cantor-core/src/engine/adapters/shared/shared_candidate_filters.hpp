// The candidate filters, scans and orderings that style adapters of several families share: each
// takes the candidate list a pass has gathered, keeps or reorders it in place (input order kept
// among equals) and changes nothing else. The filters are settings of the one candidate window of
// theory/pitch_set_filters (`keep_candidates`); the orderings are stable sorts by a cost computed
// afresh at each comparison, where a cost that does not compare moves nothing ahead.
//
// Other names for these: `filter_pitches_in_range_by_pitch_class` is `candidates_above_reference`;
// `gospel_above_candidate_cost` is `gospel_1v_above_candidate_cost` (chain orderings);
// `register_candidate_order` sorts by `register_candidate_cost` (theory/register_pitch_candidates).
#pragma once
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/theory/interval_partner_range.hpp"

namespace cantor::engine {

// ---- Filters ----

// Keeps x when reach >= x - reference. Callers apply it only under a low reference and fall back to
// the unfiltered list when nothing passes.
void candidates_within_reach(std::vector<double>& candidates, double reference, double reach);

// The raise of a lower voice of a pair above the melody: x above the voice's pitch A and the melody
// pitch B, below the optional exclusive bound, at most the ceiling, an allowed class (an absent set
// tests nothing), a fifth or more above B, a third or more above A and no semitone or tritone class
// to A within an octave and a third.
void stack_top_candidates(std::vector<double>& candidates, double voice_pitch, double melody_pitch,
                          std::optional<double> upper_bound, double ceiling,
                          const std::optional<std::vector<double>>& allowed);

// low <= x <= high, x != reference, x > reference unless the voice may go lower, an allowed class
// (an absent set tests nothing; an empty one passes nothing).
void bounded_candidates(std::vector<double>& candidates, double low, double high, double reference, bool may_go_lower,
                        const std::optional<std::vector<double>>& allowed);

// low <= x <= high, an allowed class (absent: no test), and x > reference; with `octave_below`
// x != reference and x > reference - 12 instead.
void candidates_above_reference(std::vector<double>& candidates, double low, double high,
                                const std::optional<std::vector<double>>& allowed, double reference,
                                bool octave_below);

// Keeps the intervals whose partner pitch lies in range on the range's side.
void partner_intervals_in_range(std::vector<double>& intervals, const PartnerRange& range, bool relax);

// ---- Interval grid scan ----

// (upper, lower) pitches of two voices, one above and one below the melody.
using GridPair = std::pair<double, double>;

// Neighbouring pitches of the two voices: upper 1, lower 1, upper 2, lower 2 (each optional).
using GridReferences = std::array<std::optional<double>, 4>;

// The pairs within `tolerance` of every present reference (a distance equal to it passes).
std::vector<GridPair> collect_pairs_within_tolerance(const std::vector<GridPair>& pairs,
                                                     const GridReferences& references, double tolerance);

// Every (x + u, x - l) with a third on at least one side, the upper pitch at most 108, the lower at
// least 28, no rub between them (span over 4; no semitone or tritone class up to 8; no second
// class up to 6), both classes in the set of `pitches` when it is present and not empty, and within
// tolerance of the references. Empty when no melody pitch is present.
std::vector<GridPair> interval_grid_candidate_scan(bool present, double x,
                                                   const std::optional<std::vector<double>>& pitches,
                                                   const std::vector<double>& upper_intervals,
                                                   const std::vector<double>& lower_intervals,
                                                   const GridReferences& references, double tolerance);

// Whether the scan finds a pair with a tolerance of 11.
bool interval_grid_candidate_scan_entry(bool present, double x, const std::optional<std::vector<double>>& pitches,
                                        const std::vector<double>& upper_intervals,
                                        const std::vector<double>& lower_intervals,
                                        const GridReferences& references);

// ---- Orderings ----

struct GospelAboveInputs {
    double reference = 0.0;  // R, the melody pitch
    double current = 0.0;    // P
    std::optional<double> jump_anchor;
    std::optional<std::vector<double>> chord_pitch_classes;
    double ceiling = 0.0;  // H
};
void gospel_above_candidate_order(std::vector<double>& candidates, const GospelAboveInputs& in);

struct GospelBelowInputs {
    double melody = 0.0;   // M
    double current = 0.0;  // P
    std::optional<double> previous;
    std::optional<double> next;
    std::vector<double> chord_pitch_classes;
};
// |x - P|, the fit of the distance below the melody to a fourth, fifth, sixth, octave or ninth,
// the leaps from the previous and to the next pitch, a non-chord class, and heavy penalties for a
// rub or a place closer than a minor third under the melody.
// The chain's nearest_stack_interval_distance over these inputs.
double gospel_below_candidate_cost(const GospelBelowInputs& in, double x);
void gospel_below_candidate_order(std::vector<double>& candidates, const GospelBelowInputs& in);

// Chord members before other pitches, nearer the reference first within each group. This one never
// fails: a distance that does not compare moves nothing. (`chord_tone_then_nearest_order`, which
// ends the request on such a distance, is in theory/candidate_orders.)
void chord_member_then_nearest_order(std::vector<double>& candidates, const std::vector<double>& pitch_classes,
                                     double reference);

}  // namespace cantor::engine
