// The sixths final pass for two voices below the melody ("simple-harmony-6ths", side "below"): the
// upper voice a sixth under the melody and the lower voice an octave under it or completing the
// contract's sixth-anchored triad, by a local repair, a pair sequence, a scale repair, a ceiling
// repair and a last scale check. Also its costs and candidate generators.
#pragma once
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "engine/adapters/sixths/output_adapter_wide_harmony_sixths_truth_contract.hpp"
#include "engine/adapters/sixths/sixths_chord_at_time.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's rows set; the defaults are the pass's own.
struct SimpleHarmony6ths2vBelowParams {
    double upper_floor = 40.0;
};

void final_pass_simple_harmony_6ths_2v_below(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

struct SixthsBelowBounds {
    double ceiling = 84.0;      // both voices
    double upper_floor = 40.0;  // the upper voice's floor over melodies above 60
    double lower_floor = 28.0;  // the lower voice's floor over melodies above 60
    std::optional<std::vector<double>> scale;
};

using BelowPair = std::pair<double, double>;  // (upper, lower)

// The two voices' floors by the melody pitch: (upper, lower).
std::pair<double, double> sixths_below_floors(double melody, const SixthsBelowBounds& b);
double sixths_below_voice_key(bool upper, double c, double p, double m, const ChordPitchClassesAtTime& chord);
double sixths_below_local_pair_cost(const SixthsBelowBounds& b, const BelowPair& pair, const BelowPair& reference,
                                    double m, const ChordPitchClassesAtTime& chord, double t);
double sixths_below_pair_cost(const SixthsBelowBounds& b, const BelowPair& pair, const BelowPair& reference, double m,
                              const std::vector<double>& chord_classes, double t, bool anchored);
double sixths_below_leap_cost(double d);
double sixths_below_transition_cost(const BelowPair& from, const BelowPair& to);
std::vector<double> sixths_below_voice_candidates(const SixthsBelowBounds& b, bool upper, double p, double m,
                                                  const ChordPitchClassesAtTime& chord);
// Pairs best first and whether they came from the contract's triad; never empty.
std::pair<std::vector<BelowPair>, bool> sixths_below_pair_candidates(const SixthsBelowBounds& b,
                                                                     const BelowPair& reference, double m,
                                                                     const std::vector<double>& chord_classes,
                                                                     double t,
                                                                     const std::optional<WideSixthsTarget>& answer);
std::optional<BelowPair> sixths_below_anchor_pair(const SixthsBelowBounds& b, double m,
                                                  const std::vector<double>& chord_classes,
                                                  const std::optional<WideSixthsTarget>& answer);
// Both pitches lowered together by whole octaves until neither is over the ceiling; nothing when
// the ceiling or a pitch is not finite.
std::optional<BelowPair> lower_pair_under_ceiling(const BelowPair& pair, double ceiling);

}  // namespace cantor::engine
