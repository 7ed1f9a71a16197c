// What every pass of the basic-triads two-voice below clean-up shares: the set-up read from its
// context (profile, floors, ceilings, allowed classes), the chord of a slot, the candidate pitches
// of one voice and the cost of one pair. The clean-up's passes and its tests use these; nothing
// else should (the slot chord rule here is this clean-up's own).
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/adapters/basic_triads/below_voice_spread_profile.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine::two_voice_below {

inline constexpr std::size_t kUpper = 0;
inline constexpr std::size_t kLower = 1;

// The spread profile (two_voice_below_spread_profile) of spread "normal", used when the spread text names none.
BelowSpreadProfile default_below_voicing_profile();

// The chord of one slot: distinct classes in first-appearance order (the second is the third).
struct SlotChordTones {
    std::vector<double> tones;
    std::optional<double> root;
    std::optional<double> fifth;
};

// How many entries of `values` equal some (no) entry of `list`.
std::size_t count_values_in_list(std::span<const double> values, std::span<const double> list);
std::size_t count_values_not_in_list(std::span<const double> values, std::span<const double> list);

// What the clean-up reads once per call.
struct BelowCleanup {
    const AdapterContext& context;
    const std::vector<Note>& melody;
    BelowSpreadProfile profile;
    std::optional<std::vector<double>> allowed;  // distinct classes of the scale, when it has any
    double tonic = 0.0;
    double ceiling[2] = {0.0, 0.0};  // the side ceilings of the upper and lower voice
    double high_melody_floor[2] = {40.0, 40.0};

    explicit BelowCleanup(const AdapterContext& ctx);

    // The floor of a voice by the melody pitch's band.
    double floor(std::size_t voice, double melody_pitch) const;
    // No allowed set, pc(x) in it, or pc(x) a chord tone.
    bool admissible(double x, const SlotChordTones& chord) const;
    bool allowed_class(double x) const;

    // Per-slot lists of the stage wrappers first (when they hold a non-empty entry), else the chord
    // slot in force at t (start <= t + 0.01, the last usable one of equal or later start).
    SlotChordTones slot_chord_tones(std::size_t k, double t) const;
    // Melody note k, or the melody note nearest in time beyond the melody's end.
    double melody_pitch_at(std::size_t k, double t) const;

    // 1 to 16 candidate pitches of one voice under melody m, best first; [c] when none survives.
    std::vector<double> below_voice_candidates(std::size_t voice, double c, double m, const SlotChordTones& chord) const;
    // The pair (u, l) against the reference pair at melody m; lower is better.
    double below_pair_cost(double u, double l, double ru, double rl, double m, const SlotChordTones& chord) const;

private:
    // Scratch stacks of the pair cost, reused so that pricing a pair allocates nothing.
    mutable std::vector<double> stack_{0.0, 0.0};
    mutable std::vector<double> previous_{0.0, 0.0};
    mutable std::vector<double> covered_;
};

// Runs the clean-up's passes (1 to 13) in the order given; the entry runs all thirteen in order.
void run_below_cleanup_passes(std::vector<Voice>& voices, const BelowCleanup& setup, std::span<const int> passes);

// rem(d) = |d| mod 12 and its membership in a set of remainders.
double rem12(double d);
bool rem_in(double d, std::initializer_list<double> set);

// The five placements of class p around floor(r / 12), appended without repeats.
void append_octave_placements(std::vector<double>& list, double r, double p);

}  // namespace cantor::engine::two_voice_below
