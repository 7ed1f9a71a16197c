// Candidate costs, orderings and window filters of the power-chord passes below the melody: the
// main pass of one voice and the register pass of two voices order and thin their candidates here.
#pragma once
#include <optional>
#include <vector>

namespace cantor::engine {

struct BelowMelodyCostInputs {
    double floor_base = 28.0;  // NaN: no floor, the window starts a fifth under the reference
    double ceiling_base = 96.0;
    bool chord_filter = false;
    std::optional<std::vector<double>> chord_pcs;
    double preferred[2] = {5.0, 12.0};
    double soft_floor = 28.0;
};

// +infinity for a candidate at or above the reference, outside the window, or neither a perfect
// relation nor a chord tone.
double below_melody_candidate_cost(const BelowMelodyCostInputs& in, double a, double previous, double reference);

struct BelowRegisterCostInputs {
    double reference = 0.0;
    bool lower_mode = false;
    std::vector<double> allowances{12.0};  // only the last entry is read
    double upper_targets[2] = {5.0, 12.0};
    double lower_targets[3] = {12.0, 17.0, 24.0};
    double anchor = 0.0;
};

double below_register_candidate_cost(const BelowRegisterCostInputs& in, double x);

// Stable ascending by closeness to `target`, preferring a fourth under `anchor`.
void fifth_anchor_candidate_order(std::vector<double>& candidates, double anchor, double target,
                                  std::optional<double> second_target);

struct ChordTest {
    bool on = false;
    std::optional<std::vector<double>> chord_pcs;
};

// Whether |x - r| mod 12 is 0 or 5: unison, octaves or a fourth under, with any added octaves.
bool perfect_relation(double x, double r);

std::vector<double> collect_partner_candidates_by_distance(const std::vector<double>& candidates, double low,
                                                           double high, double limit, double r,
                                                           const double (&classes)[2],
                                                           const std::vector<double>& distances);
std::vector<double> collect_below_chord_or_perfect(const std::vector<double>& candidates, double low, double high,
                                                   double limit, double r, const ChordTest& chord);
std::vector<double> collect_below_chord_and_perfect(const std::vector<double>& candidates, double low, double high,
                                                    double limit, double r, const ChordTest& chord);
std::vector<double> collect_below_kept_or_perfect(const std::vector<double>& candidates, double reference,
                                                  double high, double floor, double r, double current,
                                                  const ChordTest& chord);
std::vector<double> collect_distances_below_ref(const std::vector<double>& pitches, double r, double low, double high,
                                                double limit);
std::vector<double> collect_pitches_in_chord(const std::vector<double>& pitches, const ChordTest& chord);

}  // namespace cantor::engine
