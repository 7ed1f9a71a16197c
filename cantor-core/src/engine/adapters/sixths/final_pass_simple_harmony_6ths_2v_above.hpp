// The sixths final pass for two voices above the melody ("simple-harmony-6ths", side "above"): the
// lower voice a third or fourth over the melody and the upper voice a sixth over it, by a pair path
// search over scored candidate pairs and then a sequence of exact anchored sixths. Also its voice
// candidates, pair cost and transitions.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's rows set; the defaults are the pass's own.
struct SimpleHarmony6ths2vAboveParams {
    double above_floor = 40.0;
    double soft_ceiling = 96.0;
};

void final_pass_simple_harmony_6ths_2v_above(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

struct SixthsAboveBounds {
    double above_floor = 40.0;
    double soft_ceiling = 96.0;
    double lower_ceiling = 114.0;
    double upper_ceiling = 126.0;
    std::optional<std::vector<double>> scale;
};

// The contract's targets of a slot: present only where it answers with its fifth rescue.
struct SixthsAboveTargets {
    std::optional<double> lower;
    std::optional<double> upper;
    bool pair_rule() const { return lower.has_value() && upper.has_value(); }
};

// Up to 22 pitches of one voice (0 lower, 1 upper) over the melody, best first; never empty.
std::vector<double> above_voice_candidates(const SixthsAboveBounds& b, int voice, double current, double melody,
                                           const std::vector<double>& chord, std::optional<double> previous,
                                           std::optional<double> target);
// +infinity unless melody < a < b.
double above_pair_cost(const SixthsAboveBounds& bounds, double a, double b, double c, double d, double melody,
                       const std::vector<double>& chord, const SixthsAboveTargets& targets);
// What above_pair_cost reads of one pitch of the pair alone, so that the path search takes it once
// a candidate pitch rather than once a pair. The penalties are 0 where they do not apply.
struct SixthsAbovePitchTerms {
    double pitch = 0.0;
    double interval = 0.0;   // over the melody
    double remainder = 0.0;  // the interval fmod 12
    double pc = 0.0;         // pitch class
    double move = 0.0;       // weighted distance from the voice's current pitch
    double target = 0.0;     // how far the interval is from the wanted ones (or the targets)
    double clash = 0.0;      // a remainder of 1, 6 or 11 within 8, or of 1, 2, 10 or 11 within 6
    bool at_or_under = false;  // at or under the melody (false for NaN)
    bool chord_tone = false;
    bool on_target = false;  // the interval is the target's
};
// `upper`: the pitch of the upper voice (1) rather than the lower (0).
SixthsAbovePitchTerms above_pitch_terms(double pitch, bool upper, double current, double melody,
                                        const std::vector<double>& chord, const SixthsAboveTargets& targets);
// above_pair_cost from the two pitches' terms.
double above_pair_cost(const SixthsAboveBounds& bounds, const SixthsAbovePitchTerms& lower,
                       const SixthsAbovePitchTerms& upper, const std::vector<double>& chord,
                       const SixthsAboveTargets& targets);
// The move between the pairs of two neighbouring slots; the intervals are the pitches less their melody.
double above_pair_transition(double lower0, double upper0, double lower_interval0, double upper_interval0,
                             double lower1, double upper1, double lower_interval1, double upper_interval1);
// The same from the intervals' remainders (fmod by 12), which the path search takes once a candidate.
double above_pair_transition_of_remainders(double lower0, double upper0, double lower_remainder0,
                                           double upper_remainder0, double lower1, double upper1,
                                           double lower_remainder1, double upper_remainder1);
bool is_anchored_sixth(double lower, double upper, double melody);
double above_sequence_leap_cost(double x);

}  // namespace cantor::engine
