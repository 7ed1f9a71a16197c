// The pieces of the basic-triads three-voice below transition clean-up: each voice's candidate
// pitches under the melody, the cost of one stack at a slot and of the motion between two slots,
// the slot records, the passage re-voicing and the closing order clamp. The clean-up's entry, its
// tests and its benchmark use these.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine::three_voice_below {

// Pitches of voices 0, 1, 2 at one slot: top, middle, bottom.
using Stack = std::array<double, 3>;

struct BelowTransitionSlot {
    std::optional<double> root;
    std::optional<double> fifth;
    std::vector<double> chord_pitch_classes;
    std::vector<Stack> candidates;  // never empty; holds `current`
    double melody_pitch = 0.0;
    double start = 0.0;
    Stack current{};
};

// What the clean-up reads once per call.
struct TriadBelowRegister {
    double bass_floor = 36.0;
    double upper_floor = 40.0;
    double below_ceiling = 84.0;
    std::optional<std::vector<double>> scale;  // distinct scale classes; absent = no restriction
};

enum Role : int { kTop = 0, kMiddle = 1, kBottom = 2 };

// The role's preferred distances below the melody.
const std::vector<double>& preferred_below_distances(int role);
// The role's floor under melody pitch h (lower under a low melody).
double triad_below_voice_floor(const TriadBelowRegister& reg, int role, double h);

// Cost of one voice moving d >= 0 semitones: mild under 10, steep at 10 and 11, very steep from the octave.
double voice_leap_cost(double d);

// 1 to 16 pitches for the voice of `role` now at x, best first; `others` are the other two voices'
// pitches in voice order. A single fallback pitch when nothing fits the window.
std::vector<double> triad_below_voice_candidates(const TriadBelowRegister& reg, int role, double x,
                                                 const std::array<double, 2>& others, double h,
                                                 const std::vector<double>& chord, std::optional<double> root,
                                                 std::optional<double> third, std::optional<double> fifth,
                                                 std::optional<double> previous);

// Cost of stack s at a slot whose present stack is `reference`, under melody h, starting at
// `start`; +infinity unless the stack is strictly descending under the melody.
double below_triad_stack_cost(const Stack& s, const Stack& reference, double h,
                              const std::optional<std::vector<double>>& scale, const std::vector<double>& chord,
                              std::optional<double> root, std::optional<double> fifth, double start);
// Motion cost from one slot's stack to the next's; octave leaps and the bass weigh most.
double below_triad_transition_cost(const Stack& from, const Stack& to);

// A pair of neighbouring voices at most 3 apart (signed) whose higher voice is at or under 62.
bool has_low_close_pair(const Stack& s);

// One record per slot 0 .. n - 1 of voices 0, 1, 2 (n the smallest note count), candidates built.
std::vector<BelowTransitionSlot> build_below_transition_slots(const std::vector<Voice>& voices,
                                                              const AdapterContext& context,
                                                              const TriadBelowRegister& reg, double tonic);

// The neighbouring-slot leaps of an octave or more plus the low close pairs after slot 0.
bool transitions_need_revoicing(const std::vector<BelowTransitionSlot>& slots);

// Re-voices the slots at once when that beats the present voicing by 10 or more; true when it wrote.
bool below_transition_sequence_pass(std::vector<Voice>& voices, const std::vector<BelowTransitionSlot>& slots,
                                    const std::optional<std::vector<double>>& scale);

// Every slot of the first n: the three pitches high to low, each at least a semitone under the one
// above and the top a semitone under the melody.
void descending_clamp_pass(std::vector<Voice>& voices, std::size_t n, const std::vector<Note>& melody);

}  // namespace cantor::engine::three_voice_below
