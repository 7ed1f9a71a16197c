// The rules of the basic-triads clean-up of one voice above the melody: the search ceilings, the
// note and step costs, and the candidate pitches of one note. Read once per call from the context.
#pragma once
#include <optional>
#include <vector>

namespace cantor::engine::one_voice_above_transition {

using Tones = std::optional<std::vector<double>>;

struct TransitionRules {
    double upper_reference = 96.0;
    double limit = 84.0;        // the upper limit for voices above
    double inner_floor = 40.0;
    Tones scale_classes;        // absent: every class allowed
};

double voice_leap_cost(double d);

// The highest pitch the clean-up searches: the upper reference + 14.
double above_search_ceiling(const TransitionRules& rules);
double above_candidate_ceiling(const TransitionRules& rules, double r, double m, const Tones& tones, bool allow_below);

// +infinity for a pitch that must not be used.
double above_transition_note_cost(const TransitionRules& rules, double a, double r, double m, const Tones& tones,
                                  bool allow_below);
double above_transition_step_cost(double x, double y, double m1, double m2);

// 1 to 24 distinct pitches for one note, best first.
std::vector<double> above_transition_candidates(const TransitionRules& rules, double p, double m, const Tones& tones,
                                                bool allow_below, std::optional<double> prev);

}  // namespace cantor::engine::one_voice_above_transition
