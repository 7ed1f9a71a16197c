// What the passes of the basic-triads two-voice both-sides clean-up share: the entry values read
// from its context, the position facts, the register bounds, the pair cost, the interval fault
// record and the candidate pools of one voice. Used by that clean-up and its tests only.
#pragma once
#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine::two_voice_both {

// Harsh count, upper harsh, voices harsh, soft count, voices soft, upper not above, total.
using PairFaults = std::array<double, 7>;
PairFaults pair_faults(double u, double l, double m, double cost);
// True at the first field where b exceeds a by more than 1e-6; false when no field differs so.
bool pair_faults_better(const PairFaults& a, const PairFaults& b);

// d <= 8 with remainder 1, 6 or 11.
bool harsh_to_melody(double p, double m);

struct Position {
    double u = 0.0;
    double l = 0.0;
    double m = 0.0;
    double t = 0.0;
    ChordReading chord;
};

// The entry values. Not copyable: the chord index refers to the events it holds.
class BothCleanup {
public:
    BothCleanup(const AdapterContext& context, std::size_t upper_index, std::size_t lower_index);
    BothCleanup(const BothCleanup&) = delete;
    BothCleanup& operator=(const BothCleanup&) = delete;

    std::size_t upper_index;
    std::size_t lower_index;
    std::optional<std::vector<double>> allowed;
    double upper_side_ceiling = 0.0;  // side_ceiling(upper, "above"), not raised
    double lower_side_ceiling = 0.0;  // side_ceiling(lower, "below")
    double upper_floor = 40.0;

    Position position(const std::vector<Voice>& voices, std::size_t i) const;
    double lower_floor(double m) const;
    double upper_ceiling(double m) const;  // raised for high melodies
    bool allowed_pitch(double p) const;

    double two_voice_pair_cost(double u, double l, double cu, double cl, double m, const ChordReading& chord) const;
    // 1 to 14 pitches of one voice on its side, best first; [p] when the window keeps none.
    std::vector<double> collect_voice_candidates(std::size_t voice, double p, double m, const ChordReading& chord) const;
    // 0 to 14 pitches for the upper voice under the melody, best first.
    std::vector<double> collect_upper_dip_candidates(double p, double m, const ChordReading& chord) const;

private:
    const AdapterContext& context_;
    const std::vector<Note>& melody_;
    double high_lower_floor_ = 40.0;
    std::vector<ChordEvent> events_;
    ChordEventIndex index_;
    double reference_ = 0.0;
    // The raised ceiling of the last melody pitch asked for: the pair costs ask for it per pair.
    mutable double ceiling_melody_ = std::numeric_limits<double>::quiet_NaN();
    mutable double ceiling_ = 0.0;
    // Scratch stacks of the pair cost, reused so that pricing a pair allocates nothing.
    mutable std::vector<double> stack_{0.0, 0.0};
    mutable std::vector<double> previous_{0.0, 0.0};
};

// Runs the clean-up's passes (1 to 6) in the order given; the entry runs all six in order.
void run_both_cleanup_passes(std::vector<Voice>& voices, const BothCleanup& entry, std::span<const int> passes);

// The move of a row's pair (x1, y1) under melody m1 to (x2, y2) under m2.
double sequence_transition_cost(double x1, double y1, double m1, double x2, double y2, double m2);

void append_octave_placements(std::vector<double>& list, double x, double c);

}  // namespace cantor::engine::two_voice_both
