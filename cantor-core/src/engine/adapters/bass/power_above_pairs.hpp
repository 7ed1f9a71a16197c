// The pieces of the power-chord clean-up for two voices above the melody: per-voice fifth and
// octave candidates, pair prices, the slot's candidate pairs, the pair path search and the
// re-voicing of runs and fifth-octave-fifth windows. The clean-up's entry calls them in stages.
#pragma once
#include <cstddef>
#include <optional>
#include <tuple>
#include <vector>

#include "engine/adapters/bass/power_layered_path.hpp"

namespace cantor::engine {

// Built once per run and shared by every call.
struct CandidateSettings {
    double floor_pitch = 40.0;
    double ceiling_pitch = 108.0;
    bool scale_present = false;
    std::vector<double> scale_pcs;
    double allowed_classes[2] = {0.0, 7.0};
};

// One slot's pitches for the two added voices.
struct PairCandidate {
    double first_pitch = 0.0;
    double second_pitch = 0.0;
    double cost = 0.0;
    double melody_pitch = 0.0;
    bool first_above = false;
    bool second_above = false;
};

// The working path always holds one pair per slot once the first search has run.
using PairPath = std::vector<PairCandidate>;

// The per-slot tables of one run and its settings.
struct PowerAboveSlots {
    CandidateSettings settings;
    std::vector<double> slot_melody;
    std::vector<std::vector<double>> slot_chord_pcs;
    std::vector<double> slot_shape_count;  // 0, 1 or 2
    std::vector<bool> slot_scale_relaxed;
};

// Lower is better. Every kept pitch earns the allowed-interval bonus.
double octave_fifth_candidate_score(double x, double melody_pitch, double current_pitch, double shape_count,
                                    const CandidateSettings& settings, bool scale_relaxed,
                                    const std::vector<double>& chord_pcs);

// At most 20 pitches, best score first (equal scores keep generation order).
std::vector<double> octave_fifth_voice_candidates(const CandidateSettings& settings, double current_pitch,
                                                  double melody_pitch, const std::vector<double>& chord_pcs,
                                                  double shape_count, bool scale_relaxed,
                                                  std::optional<double> previous_pitch,
                                                  std::optional<double> next_pitch);

// The price of (x, y) at a slot, +infinity when the pair breaks the shape rules.
double pair_cost(const CandidateSettings& settings, double x, double y, double cur_x, double cur_y, double m,
                 const std::vector<double>& chord_pcs, double s, bool relaxed);

double leap_penalty(double d);
double pair_transition_cost(const PairCandidate& prev, const PairCandidate& cur);

// A candidate's interval classes to its melody note, the part of a transition that depends on it alone.
struct PairClasses {
    double first = 0.0;
    double second = 0.0;
};
PairClasses pair_classes(const PairCandidate& c);

double slot_motion_score(std::size_t i, const PairCandidate& c, const PairPath& path);
// +infinity as soon as one join moves a voice more than 12.
double run_motion_cost(std::size_t i, const std::vector<PairCandidate>& run, const PairPath& path);
double neighbour_leap_cost(std::size_t i, const PairCandidate& c, const PairPath& path);

struct LeapProfile {
    double big_leaps = 0.0;
    double max_leap = 0.0;
    double leap_sum = 0.0;
};
LeapProfile leap_profile(std::size_t i, const PairCandidate& p, const PairPath& path);

// Every pairing of the two voices' candidates at slot s with this shape count, plus the stacked
// octave shapes at shape count 2; at most 64, cheapest first.
std::vector<PairCandidate> pair_candidates_at_slot(const PowerAboveSlots& slots, std::size_t s, double shape_count,
                                                   const PairPath& path);
// The four stacked shapes above the melody that fit the range and price finite, cheapest first.
std::vector<PairCandidate> stacked_pair_candidates_at_slot(const PowerAboveSlots& slots, std::size_t s,
                                                           const PairPath& path);
// The present pair followed by the candidates of every lower shape count, each pitch pair once at
// its lowest cost; at most 32, cheapest first. Never empty.
std::vector<PairCandidate> power_above_slot_candidates(const PowerAboveSlots& slots, std::size_t s,
                                                       const PairPath& path);

// Orderings of candidates of slot h against the path's neighbours (for stable sorts).
bool power_above_neighbour_order(const PairCandidate& a, const PairCandidate& b, std::size_t h, const PairPath& path);
bool power_above_neighbour_reach_order(const PairCandidate& a, const PairCandidate& b, std::size_t h,
                                       const PairPath& path);
bool power_above_soft_neighbour_order(const PairCandidate& a, const PairCandidate& b, std::size_t h,
                                      const PairPath& path);

// The cheapest path through per-slot pair lists, priced by each pair's cost and
// `pair_transition_cost`: the same path and total as `layered_best_path` with no tie margin
// (the earliest predecessor and the earliest end win ties), found without pricing the transitions
// from predecessors that cannot win.
std::optional<LayeredPath> cheapest_pair_path(const std::vector<std::vector<PairCandidate>>& lists);

// The first path: the cheapest sequence of priced pairs, taken only when it saves at least 42 over
// the voices' own pitches (`current_pairs`, filled here); otherwise a copy of them.
PairPath search_pair_path(const PowerAboveSlots& slots, const std::vector<double>& first,
                          const std::vector<double>& second, std::vector<PairCandidate>& current_pairs);

// Re-solves the consecutive slots of `run`; true when it wrote new pairs.
bool revoice_run(const PowerAboveSlots& slots, const std::vector<std::size_t>& run, bool whole_path, PairPath& path);

struct WindowScore {
    double big_leaps = 0.0;
    double max_leap = 0.0;
    double leap_sum = 0.0;
    double deficit = 0.0;
    double cost_sum = 0.0;
    double patterns = 0.0;
};
WindowScore window_score(const std::optional<PairCandidate>& before, const PairCandidate (&window)[3],
                         const std::optional<PairCandidate>& after, std::size_t first_slot, const PairPath& path);
// Replaces an octave pair between two fifth pairs at slots a - 1 .. a + 1; true when it did.
bool repair_octave_between_fifths(const PowerAboveSlots& slots, std::size_t a, PairPath& path);

bool is_ideal_pair(const PairCandidate& p, double shape_count);

// Stages after the first search, in the entry's order.
void power_above_leap_stages(const PowerAboveSlots& slots, PairPath& path);
void power_above_octave_between_fifths_stage(const PowerAboveSlots& slots, PairPath& path);
void power_above_window_repair_stage(const PowerAboveSlots& slots, PairPath& path);
void power_above_non_ideal_stage(const PowerAboveSlots& slots, PairPath& path);
void power_above_stacked_shape_stage(const PowerAboveSlots& slots, PairPath& path);
void power_above_wide_stack_stage(const PowerAboveSlots& slots, PairPath& path);
void power_above_octave_run_stage(const PowerAboveSlots& slots, PairPath& path);
void power_above_final_ideal_stage(const PowerAboveSlots& slots, PairPath& path);

}  // namespace cantor::engine
