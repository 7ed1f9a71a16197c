// The finalization of three "smooth-pop-chords" voices below the melody: a fixed series of passes
// that re-voice the three-note stacks under the melody for chord coverage, spacing, clash-free
// intervals, variety and smooth motion. The chain calls it through its stage wrapper; only note
// pitches change. The services below are the passes' shared generators, costs and orders.
#pragma once
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's rows set for the finalisation and its second pass; the default is the passes' own.
struct SmoothPop3vBelowParams {
    double voice_floor = 40.0;  // the floor of a voice that is not the bass
};

void output_adapter_smooth_pop_3v_below_finalization(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);
void smooth_pop_3v_below_second_pass(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);
// Forgets the per-slot searches the finalization remembers across its runs in one chain run.
void forget_smooth_pop_3v_below_slot_searches();

// (top, middle, bottom): the pitches of voices 0, 1 and 2 at one slot.
using Stack = std::array<double, 3>;

// The search parameters every generator, cost and order of the finalization reads.
struct BelowSearchParams {
    std::optional<std::vector<double>> allowed_set;  // distinct scale pitch classes; absent: no filter
    double ceiling = 84.0;                           // the chain's below-side ceiling
    double bass_floor = 36.0;                        // base floor of voice 2
    double voice_floor = 40.0;                       // base floor of voices 0 and 1
};

// Distinct pitch classes in first-seen order; absent for an absent or empty list.
std::optional<std::vector<double>> optional_unique_pitch_classes(const std::vector<double>* pitches);

// The floor of voice v (0 top, 1 middle, 2 bottom) under melody m: the base floor, lowered by the
// melody band at 60 and below. A NaN base floor gives NaN (no floor).
double voice_floor_for_melody(const BelowSearchParams& params, std::size_t v, double m);
// The ceiling of voice v, raised for a melody at 84 or above.
double voice_ceiling_for_melody(const BelowSearchParams& params, std::size_t v, double m);

struct RegisterWindow {
    double floor = 0.0;
    double upper = 0.0;  // min(ceiling, m - 1); m - 1 when the ceiling is NaN
};
RegisterWindow voice_register_window(const BelowSearchParams& params, std::size_t v, double m);
// p < m, inside the window, and in the allowed set when there is one.
bool in_voice_window(const BelowSearchParams& params, std::size_t v, double m, double p);

// Appends the five placements c + 12 (floor(a / 12) + j), j = -2..2, of pitch class c, each once.
void push_placements(std::vector<double>& list, double pitch_class_value, double anchor);

// The chord of a slot: its root pitch class and its distinct pitch classes (never empty).
struct RootedSlotChord {
    double root = 0.0;
    std::vector<double> pitch_classes;
};

// What the slot chord reads from the chain context.
struct SlotChordSources {
    const OptionalPitchClassLists* slot_chord_pitches = nullptr;
    const std::vector<double>* slot_root_pitches = nullptr;
    const OptionalTexts* slot_qualities = nullptr;
    const std::vector<SlotRecord>* chord_slots = nullptr;
    std::optional<double> tonic;
};

// The slot's own chord pitches, else its root and quality, else the latest numeral slot at or
// before t + 0.01 (the numerals only when no root list covers the slot). Absent when none applies.
std::optional<RootedSlotChord> slot_chord_with_root(std::size_t i, double t, const SlotChordSources& sources);

Stack stack_at_slot(const std::vector<Voice>& voices, std::size_t i);
void set_slot_stack(std::vector<Voice>& voices, std::size_t i, const Stack& stack);

bool bass_leap_under_steady_melody(double previous_top, double previous_bottom, double new_top, double new_bottom,
                                   double previous_melody, double new_melody);
bool stack_clashes_with_melody(const Stack& stack, double m);

struct PitchCount {
    double pitch = 0.0;
    std::size_t count = 0;
};
// Stable, largest count first.
void sort_pitch_counts_by_count(std::vector<PitchCount>& counts);
// Stable, ascending by |p - bottom of the stack|.
void sort_by_distance_to_bottom(std::vector<double>& pitches, const Stack& stack);

// Voice 1 on the melody's pitch class an octave or more below it, the bottom off the root, and
// top and bottom on two different chord tones.
bool is_middle_voice_melody_doubling(const Stack& stack, double m, const std::vector<double>& chord,
                                     std::optional<double> root);

// The cost of a stack below the melody; lower is better. `reference` prices the motion (the
// candidate itself gives none).
double smooth_pop_stack_candidate_score(const BelowSearchParams& params, const Stack& candidate, const Stack& reference,
                                        double m, const std::vector<double>& chord, std::optional<double> root,
                                        double start);

// The stack order's key: the score plus the close-spacing surcharges (crossed pairs count as close).
double stack_candidate_key(const BelowSearchParams& params, const Stack& candidate, const Stack& reference, double m,
                           const std::vector<double>& chord, std::optional<double> root, double start);

// The order key of one voice's candidate pitch.
double voice_candidate_cost(double p, std::size_t v, double a, double m, const std::vector<double>& chord,
                            std::optional<double> root);
// 1 to 16 pitches, lowest cost first; [a] when nothing fits the voice's window.
std::vector<double> voice_candidate_pitches(const BelowSearchParams& params, std::size_t v, double a, double m,
                                            const std::vector<double>& chord, std::optional<double> root);
// x, x -/+ 12, x -/+ 24 inside the window, nearest first; [x] when none fits.
std::vector<double> octave_voice_candidates(const BelowSearchParams& params, std::size_t v, double x, double m);
// 0 to 10 placements of pc(x) for voice v, nearest to a first.
std::vector<double> pitch_class_placements_for_voice(const BelowSearchParams& params, std::size_t v, double x,
                                                     double a, double m);

// "t/m/b" of the voices' pitch classes above the root, when the stack sounds three distinct
// chord tones of a chord with more than two pitch classes and a root.
std::optional<std::string> stack_interval_label(const Stack& stack, const std::vector<double>& chord,
                                                std::optional<double> root);
// The cost of moving three voices from a to b; symmetric; never below 0.
double stack_motion_cost(const Stack& a, const Stack& b);

// The scoring inputs of one slot.
struct SlotScoring {
    const BelowSearchParams* params = nullptr;
    Stack reference{};
    double melody = 0.0;
    const std::vector<double>* chord = nullptr;
    std::optional<double> root;
    double start = 0.0;
};
// smooth_pop_stack_candidate_score of the strictly descending stacks drawn from three candidate
// lists (top, middle, bottom) with one slot's scoring. The searches score hundreds of stacks a
// slot, so each voice's and each pair's terms are worked out once here and only added up per
// stack, in the plain score's order: the sums are the same to the last bit.
class StackScoreTable {
public:
    // Keeps references to the scoring and what it points to, which must outlive the table.
    StackScoreTable(const SlotScoring& scoring, const std::array<std::vector<double>, 3>& lists);
    StackScoreTable(const StackScoreTable&) = delete;
    StackScoreTable& operator=(const StackScoreTable&) = delete;
    ~StackScoreTable();
    // The score of {lists[0][a], lists[1][b], lists[2][c]}, a strictly descending stack.
    double score(std::size_t a, std::size_t b, std::size_t c) const;

private:
    struct Terms;
    std::unique_ptr<Terms> terms_;
    std::size_t n1_;
    std::size_t n2_;
};

// Depth-first over strictly descending stacks; a stack replaces the best only when cheaper by
// more than 0.000001.
void stack_combination_search(const std::array<std::vector<double>, 3>& lists, const SlotScoring& scoring, Stack& best,
                              double& best_score);

// One slot with its chord and alternative stacks, for the passes that choose across slots.
struct SlotStackRecord {
    std::optional<double> root;
    std::vector<double> chord_pitch_classes;
    std::vector<Stack> candidates;
    // Each candidate's score against `stack` where the records are built with them (the sequence
    // passes price every candidate); empty where they are not.
    std::vector<double> candidate_scores;
    std::optional<std::string> label;
    std::size_t slot = 0;
    double melody_pitch = 0.0;
    double start = 0.0;
    Stack stack{};
};

// a/b with a = m - top and b = m - middle, in shortest decimal form.
std::string interval_key(const Stack& stack, double m);
// interval_key(a, ma) != interval_key(b, mb), without building the texts: the transition costs
// ask it of every pair of candidate stacks.
bool interval_keys_differ(const Stack& a, double ma, const Stack& b, double mb);

// The pass sequence's steps, exposed for tests. Each works on the first `slot_count` slots.
struct FinalizationFrame {
    BelowSearchParams params;
    SlotChordSources chord;
    const std::vector<Note>* melody = nullptr;
    std::size_t slot_count = 0;
};
void slot_pitch_sort(std::vector<Voice>& voices, std::size_t slot_count);
void stack_repair_pass(std::vector<Voice>& voices, const FinalizationFrame& frame);
std::vector<SlotStackRecord> candidate_record_build(const std::vector<Voice>& voices, const FinalizationFrame& frame);
void repeated_label_sequence_pass(std::vector<Voice>& voices, const std::vector<SlotStackRecord>& records,
                                  const FinalizationFrame& frame);
void dominant_bass_sequence_pass(std::vector<Voice>& voices, std::vector<SlotStackRecord>& records,
                                 const FinalizationFrame& frame);
void label_run_smoothing(std::vector<Voice>& voices, const FinalizationFrame& frame);
void slot_sequence_optimization_pass(std::vector<Voice>& voices, const FinalizationFrame& frame);

// A semitone or tritone within 8, or a second within 3 with both pitches at 58 or below.
bool close_interval_clash(double x, double y);
// Every chord tone sounds, except those that would clash with the melody.
bool stack_covers_chord(const Stack& stack, const std::vector<double>& chord, double m);

// Chord-tone candidates of the repairs, nearest to x first.
std::vector<double> doubling_repair_voice_candidates(const BelowSearchParams& params, std::size_t k, double x, double m,
                                                     const std::vector<double>& chord, std::optional<double> root);
std::vector<double> clash_repair_voice_candidates(const BelowSearchParams& params, std::size_t k, double x, double m,
                                                  const std::vector<double>& chord);
std::vector<double> leap_repair_voice_candidates(const BelowSearchParams& params, std::size_t k, double x, double y,
                                                 double m, const std::vector<double>& chord);
// At most 18 stacks that cover at least as many chord tones as the current one, best first.
std::vector<Stack> candidate_stacks_for_slot(const BelowSearchParams& params, const Stack& current, double m,
                                             const std::vector<double>& chord, std::optional<double> root, double start);

// +infinity unless m > top > middle > bottom.
double doubling_repair_stack_cost(const Stack& trial, const Stack& reference, double m,
                                  const std::vector<double>& chord, std::optional<double> root);
double bass_candidate_cost(double a, const Stack& stack, double m, const std::vector<double>& chord,
                           std::optional<double> root);

// What the leap repair's selection step reads for one slot.
struct LeapRepairState {
    const std::vector<double>* chord = nullptr;
    Stack previous{};
    double previous_melody = 0.0;
    double melody = 0.0;
    const BelowSearchParams* params = nullptr;
    Stack current{};
    std::optional<double> root;
    double start = 0.0;
    std::optional<Stack> next;
    double baseline_cost = 0.0;
};
// Keeps the better of the best so far and q: while the best is still the current stack, q wins
// when 48 cheaper or within 140 of the baseline; afterwards only when 48 cheaper.
void consider_leap_repair_candidate(const LeapRepairState& state, const Stack& q, Stack& best, double& best_cost);

// "t/m/b" above the root when every chord tone sounds; absent otherwise or when disabled.
std::optional<std::string> chord_coverage_signature(const Stack& stack, const std::vector<double>& chord, bool enabled,
                                                    double root);

void missing_chord_tone_pass(std::vector<Voice>& voices, const FinalizationFrame& frame);
void stack_rescore_pass(std::vector<Voice>& voices, const FinalizationFrame& frame);
void bass_melody_doubling_pass(std::vector<Voice>& voices, const FinalizationFrame& frame);
std::vector<SlotStackRecord> slot_stack_record_build(const std::vector<Voice>& voices, const FinalizationFrame& frame);
void adjacent_pair_leap_pass(std::vector<Voice>& voices, std::vector<SlotStackRecord>& records,
                             const FinalizationFrame& frame);
void repeated_sonority_pass(std::vector<Voice>& voices, std::vector<SlotStackRecord>& records,
                            const FinalizationFrame& frame);
void chord_coverage_triple_pass(std::vector<Voice>& voices, const FinalizationFrame& frame);
void final_melody_clash_pass(std::vector<Voice>& voices, const FinalizationFrame& frame);

// ---- The second pass ----

// The cost of a move of l semitones with coefficient c, steep from 10, 12 and 24 semitones.
double leap_cost(double l, double c);

// The order key of a second-pass candidate pitch x for one voice (role 0 top, 1 middle, else
// bottom); `intervals` must not be empty.
double second_pass_voice_candidate_cost(double m, const std::vector<double>& intervals, std::size_t role, double anchor,
                                        std::optional<double> previous, std::optional<double> next, double x);

// What the second pass's costs and generators read.
struct SecondPassParams {
    std::optional<std::vector<double>> allowed_set;
    double ceiling = 84.0;
    double bass_floor = 36.0;
    double voice_floor = 40.0;
};

double second_pass_register_floor(const SecondPassParams& params, std::size_t v, double m);
bool redundant_middle_melody_double(const Stack& trial, double m, const std::optional<std::vector<double>>& chord);
// +infinity for a stack at or above the melody, not strictly descending, under a floor or off
// the allowed pitch classes.
double second_pass_stack_cost(const SecondPassParams& params, const Stack& trial, const Stack& current, double m,
                              const std::optional<std::vector<double>>& chord, const std::optional<Stack>& previous,
                              const std::optional<Stack>& next);
// second_pass_stack_cost of the stacks drawn from three candidate lists (top, middle, bottom) with
// one slot's inputs. The pass prices every stack of its lists three sweeps over, so each voice's
// and each neighbouring pair's terms are worked out once here and added in the plain cost's
// order: the sums are the same to the last bit.
class SecondPassCostTable {
public:
    // Keeps references to the inputs, which must outlive the table.
    SecondPassCostTable(const SecondPassParams& params, const Stack& current, double m,
                        const std::optional<std::vector<double>>& chord, const std::optional<Stack>& previous,
                        const std::optional<Stack>& next, const std::array<std::vector<double>, 3>& lists);
    SecondPassCostTable(const SecondPassCostTable&) = delete;
    SecondPassCostTable& operator=(const SecondPassCostTable&) = delete;
    ~SecondPassCostTable();
    // The cost of {lists[0][a], lists[1][b], lists[2][c]}.
    double cost(std::size_t a, std::size_t b, std::size_t c) const;

private:
    struct Terms;
    std::unique_ptr<Terms> terms_;
    std::size_t n1_;
    std::size_t n2_;
};
// 1 to 10 pitches, best first.
std::vector<double> second_pass_voice_candidates(const SecondPassParams& params, std::size_t k, double x, double m,
                                                 const std::optional<std::vector<double>>& chord,
                                                 std::optional<double> previous, std::optional<double> next);
double register_repair_cost(const Stack& stack, const Stack& targets, double m,
                            const std::optional<std::vector<double>>& chord);
// Orders, clamps and, where a hard limit breaks, repairs one slot's pitches. Absent when no
// stack within the limits is found: the slot then keeps its pitches.
std::optional<Stack> register_clamp_and_repair(const SecondPassParams& params, const Stack& pitches, double m,
                                               const std::optional<std::vector<double>>& chord);

}  // namespace cantor::engine
