// Register bounds, costs and line measures of the smooth-pop single voice below the melody: the
// slot cost and step cost the path search minimises, the sort key of a slot's candidates, and the
// counts that decide whether a chosen line replaces the voice.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace cantor::engine {

// Pitch classes a candidate may use; absent allows all.
using BelowAllowedSet = std::optional<std::vector<double>>;

struct BelowRegister {
    double ceiling = 84.0;     // the chain's ceiling of voices below the melody
    double bass_floor = 28.0;
};

double below_gap_limit(double m);
double below_floor(const BelowRegister& reg, double m);
double below_cap(const BelowRegister& reg, double m);
// Smallest |d - k| over 4, 5, 7, 8, 9, 12, 15.
double below_interval_fit(double d);
double below_leap_cost(double g);

struct BelowSlot {
    std::optional<double> root;
    std::optional<double> fifth;
    std::vector<double> tones;
    std::vector<double> candidates;  // the initial pitch first
    double melody_pitch = 0.0;
    double start = 0.0;
    double initial_pitch = 0.0;
};

double below_candidate_sort_key(double x, double m, double v, std::optional<double> v_prev,
                                const std::vector<double>& tones);
double below_slot_cost(const BelowRegister& reg, const BelowAllowedSet& allowed, const BelowSlot& slot, double x);
double below_step_cost(double a, double b, double melody_from, double melody_to);

struct LineMetrics {
    std::uint32_t harsh = 0;
    std::uint32_t mild = 0;
    std::uint32_t not_below = 0;
    std::uint32_t off_scale = 0;
    std::uint32_t wide_leaps = 0;
    std::uint32_t octave_leaps = 0;
};
LineMetrics below_line_metrics(const std::vector<double>& pitches, const std::vector<double>& melody,
                               const BelowAllowedSet& allowed);

}  // namespace cantor::engine
