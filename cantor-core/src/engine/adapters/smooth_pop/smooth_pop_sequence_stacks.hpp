// Pricing and tests of three-voice stacks (inner and top above the melody, bottom below it) for the
// smooth-pop sequence clean-up: the candidate cost, the cost of moving between two stacks, the
// coverage counts, the regression test and the room test for two voices above a high melody.
#pragma once
#include <array>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace cantor::engine {

// Shared interval tests of the smooth-pop passes; d is a distance >= 0 in semitones.
bool harsh_within_eight(double d);  // d <= 8, remainder 1, 6 or 11
bool harsh_within_six(double d);    // d <= 6, remainder 1, 2, 10 or 11
bool clear_of(double d);            // neither of the two
bool low_cluster(double a, double b);

// Three pitches in role order: inner, top, bottom.
using Stack = std::array<double, 3>;
enum class StackRole { kInner, kTop, kBottom };

// The distances to the melody a voice of the role aims for: over it for the inner and top
// voices, under it for the bottom voice.
const std::vector<double>& stack_target_intervals(StackRole role);

struct StackCandidate {
    double inner = 0.0;
    double top = 0.0;
    double bottom = 0.0;
    double cost = 0.0;
    double melody = 0.0;
    bool inner_above = false;  // the inner voice must lie above the melody
    bool top_above = false;    // the top voice must lie above the melody
};

struct StackChordTones {
    std::optional<double> root;
    std::optional<double> third;
    std::optional<double> fifth;
    std::vector<double> tones;
};

// The run's allowed pitch classes; absent allows every class.
using OptionalPitchClasses = std::optional<std::vector<double>>;

bool in_allowed_classes(const OptionalPitchClasses& allowed, double pitch);
// pc(p) + 12 (floor(a / 12) + j) for j = -3 .. 3.
// Kept apart from the cross-style octave placements, which give five around the reference.
namespace smooth_pop {
std::array<double, 7> octave_placements(double p, double anchor);
}

bool is_melody_doubling_stack(double inner, double top, double bottom, double m, const std::vector<double>& chord);
// Root + 2, 5, 9, 10, 11 as pitch classes when enabled; otherwise empty.
std::vector<double> colour_tone_pitch_classes(bool enabled, double root);
double chord_coverage_score(const Stack& stack, double m, const std::vector<double>& chord, bool colour, double root);
double chord_tones_sounded(const Stack& stack, double m, const std::vector<double>& chord);
bool is_chord_or_colour_tone(double pitch_class, const std::vector<double>& chord, bool colour, double root);
// True when the new stack opens the upper pair past an octave, adds a harsh pair or a low cluster,
// or becomes a melody-doubling stack, where the old one did not.
bool stack_change_regresses(const Stack& next, const Stack& old, double m);

// +infinity for a stack that may not be used; otherwise a sum of penalties, lower is better.
double stack_candidate_cost(const OptionalPitchClasses& allowed, const StackCandidate& candidate, const Stack& current,
                            double m, const StackChordTones& chord);

// The chord-coverage addend of stack_candidate_cost (missing chord tones less harsh pairs, without
// and with the melody's class) and the count of tones missing with the melody, which later terms read.
struct StackCoverageTerms {
    double cost = 0.0;
    double miss_with_melody = 0.0;
};
// For a chord with tones; reads only the three voices' classes, inner, top and bottom.
StackCoverageTerms stack_coverage_terms(double m, const StackChordTones& chord, double pc_in, double pc_top,
                                        double pc_bot);

// stack_coverage_terms of one slot's melody pitch and chord, each set of classes worked out once: a
// whole-run search scores thousands of stacks a slot over a few hundred sets at most. The terms
// read only the melody's class and the chord's tones and third, so slots alike in those share one.
class StackCoverageMemo {
public:
    StackCoverageMemo(double m, const StackChordTones& chord);
    StackCoverageTerms terms(double pc_in, double pc_top, double pc_bot);
    // The same with each class's key_of worked out beforehand.
    StackCoverageTerms terms(int key_in, int key_top, int key_bot, double pc_in, double pc_top, double pc_bot);
    bool is_for(double m, const StackChordTones& chord) const;
    // 0..11 for a whole-number class, else -1 (such classes are not held).
    static int key_of(double pc);

private:
    double m_;
    double pc_m_;
    StackChordTones chord_;  // the tones and the third
    std::array<StackCoverageTerms, 12 * 12 * 12> entries_{};
    std::bitset<12 * 12 * 12> known_;
    // Per triple in role order, 1 + its sorted key once met: a hit needs no sort.
    std::array<std::uint16_t, 12 * 12 * 12> by_order_{};
};

// The same, with the coverage terms taken from the slot's memo (nullptr: worked out).
double stack_candidate_cost(const OptionalPitchClasses& allowed, const StackCandidate& candidate, const Stack& current,
                            double m, const StackChordTones& chord, StackCoverageMemo* memo);

// stack_candidate_cost of every stack drawn from three role lists (inner, top, bottom) against one
// slot's current stack, melody pitch and chord. The whole-run revoicing prices thousands of
// stacks a slot, so each voice's and each pair's terms are worked out once here (and the coverage
// once per set of classes) and added in the plain cost's order: the sums are the same to the last bit.
class StackCostTable {
public:
    // Keeps references to the inputs, which must outlive the table.
    StackCostTable(const OptionalPitchClasses& allowed, const Stack& current, double m, const StackChordTones& chord,
                   const std::vector<double>& inner, const std::vector<double>& top, const std::vector<double>& bottom);
    // The same with the coverage terms read through `memo`, which must be for m and chord.
    StackCostTable(const OptionalPitchClasses& allowed, const Stack& current, double m, const StackChordTones& chord,
                   const std::vector<double>& inner, const std::vector<double>& top, const std::vector<double>& bottom,
                   StackCoverageMemo& memo);
    StackCostTable(const StackCostTable&) = delete;
    StackCostTable& operator=(const StackCostTable&) = delete;
    ~StackCostTable();
    // The cost of {inner[i], top[j], bottom[k]} with the candidate's two side flags.
    double cost(std::size_t i, std::size_t j, std::size_t k, bool inner_above, bool top_above) const;
    // The sum of the terms every finite cost of {inner[i], top[j], any bottom} adds (the bottom's
    // least), and of {inner[i], top[j], bottom[k]}: every term left out is >= 0, so a search that
    // keeps the cheapest stacks need not price one whose floor lies beyond() its limit.
    double floor(std::size_t i, std::size_t j) const;
    double floor(std::size_t i, std::size_t j, std::size_t k) const;
    // Whether every cost at least `floor` lies above `limit`. The floor and the cost round their
    // sums apart by far less than the margin of 1 + 1e-9 |floor|; NaN is never beyond.
    static bool beyond(double floor, double limit) { return floor - (1.0 + 1e-9 * std::fabs(floor)) > limit; }

private:
    StackCostTable(const OptionalPitchClasses& allowed, const Stack& current, double m, const StackChordTones& chord,
                   const std::vector<double>& inner, const std::vector<double>& top, const std::vector<double>& bottom,
                   StackCoverageMemo* memo);
    struct Terms;
    std::unique_ptr<Terms> terms_;
    std::size_t nt_;
    std::size_t nb_;
};
double stack_transition_cost(const StackCandidate& previous, const StackCandidate& next);

// A stack as stack_transition_cost reads it, with its melody-doubling test (the one term that reads
// one stack alone and is not a plain difference) worked out once: a whole-run search prices every
// pair of two slots' stacks. The costs are the same to the bit.
struct StackMove {
    double inner = 0.0;
    double top = 0.0;
    double bottom = 0.0;
    double melody = 0.0;
    bool doubling = false;  // a melody-doubling stack, whatever the chord
};
StackMove stack_move_of(const StackCandidate& c);
double stack_transition_cost(const StackMove& previous, const StackMove& next);
// No transition costs less: every term is >= 0 but the two spacing credits of 12 and 10, and
// rounding never takes a sum below its rounded operands' bound.
inline constexpr double kStackTransitionFloor = -22.0;

// Whether two pitches p1 < p2, stepping by 1 from m + 1 under the two ceilings, fit clear of the
// melody and of each other, more than 3 apart.
bool has_room_for_upper_pair(const OptionalPitchClasses& allowed, double m, double inner_ceiling, double top_ceiling);

}  // namespace cantor::engine
