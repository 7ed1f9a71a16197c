// Register bounds, feasibility and costs of the smooth-pop single voice above the melody: the
// candidate cost (the path search's node cost), the move between neighbouring notes, and the keys
// that rank generated candidates and repair candidates. Lower is better; +infinity forbids.
#pragma once
#include <optional>
#include <vector>

namespace cantor::engine {

struct AboveCostEnvironment {
    double ceiling_above = 84.0;
    double ceiling = 84.0;
    double reference_top = 96.0;
    double voice_floor = 40.0;
    std::optional<std::vector<double>> allowed;  // distinct pitch classes; absent allows all
};

// Highest pitch for the voice above melody pitch m.
double above_ceiling(const AboveCostEnvironment& env, double m);
// The extra limit while the voice may cross below m.
double crossing_ceiling(const AboveCostEnvironment& env, double m);
bool single_above_feasible(const AboveCostEnvironment& env, double x, double m, bool may_cross);

// Cost of candidate x against initial pitch v, melody pitch m and chord classes; with crossing off
// this is the shared single-voice above base cost.
double smooth_pop_single_above_candidate_cost(const AboveCostEnvironment& env, double x, double v, double m,
                                              const std::vector<double>& tones, bool may_cross);
double above_leap_cost(double d);
// Moving from p (melody mi) to q (melody mj).
double single_above_move_cost(double p, double mi, double q, double mj);
double single_above_prerank_key(const AboveCostEnvironment& env, double x, double m, double v,
                                std::optional<double> previous, const std::vector<double>& tones, bool may_cross);

struct PitchAndMelody {
    double pitch = 0.0;
    double melody = 0.0;
};
double single_above_repair_key(const AboveCostEnvironment& env, double x, double current, double m,
                               const std::vector<double>& tones, const std::optional<PitchAndMelody>& previous,
                               const std::optional<PitchAndMelody>& next);

}  // namespace cantor::engine
