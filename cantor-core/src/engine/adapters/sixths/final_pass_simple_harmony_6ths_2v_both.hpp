// The sixths final pass for two voices around the melody ("simple-harmony-6ths", side "both"): the
// upper voice a sixth over the melody and the lower a sixth under it, by a pair path search, a line
// of exact split sixths and a contract repair walking from the last slot back. Also its voice
// candidates, pair costs and the split tests.
#pragma once
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "engine/adapters/sixths/sixths_chord_at_time.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's rows set; the defaults are the pass's own.
struct SimpleHarmony6ths2vBothParams {
    double above_floor = 40.0;
};

void final_pass_simple_harmony_6ths_2v_both(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

struct SixthsSplitBounds {
    double above_floor = 40.0;
    double above_ceiling = 88.0;
    double below_ceiling = 84.0;
    double register_floor = 28.0;  // the lower voice's floor over melodies above 64
    std::optional<std::vector<double>> scale;
};

using SplitPair = std::pair<double, double>;  // (upper, lower)

double sixths_leap_cost(double d);
double split_lower_floor(const SixthsSplitBounds& b, double m);
// Never empty: the voice's own pitch when nothing fits.
std::vector<double> split_voice_candidates(const SixthsSplitBounds& b, bool upper, double current, double other,
                                           double melody, const ChordPitchClassesAtTime& chord, bool relaxed,
                                           std::optional<double> previous);
// +infinity for a pair the pass must not use.
double split_pair_cost(const SixthsSplitBounds& b, const SplitPair& pair, const SplitPair& reference, double m,
                       const ChordPitchClassesAtTime& chord, bool relaxed, double t);
bool fifth_supported_split(const SplitPair& pair, double m, const std::vector<double>& classes);
double split_repair_cost(const SplitPair& pair, const SplitPair& reference, const std::optional<SplitPair>& previous,
                         const std::optional<SplitPair>& next, double m, const std::vector<double>& classes);
bool is_exact_split(const SplitPair& pair, double m);

}  // namespace cantor::engine
