// The redistributed three-voice layout of basic triads (two upper voices above the melody, a bass
// below it): its working context, the slot frame every pass reads, and the pure tests and costs the
// passes share (stack cost, motion cost, clash test, parallel perfects, sounded chord tones).
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"
#include "engine/records/musical_records.hpp"

namespace cantor::engine::redistributed {

// Voice order of the adapter: 0 the lower upper voice, 1 the higher upper voice, 2 the bass.
inline constexpr std::size_t kLower = 0;
inline constexpr std::size_t kUpper = 1;
inline constexpr std::size_t kBass = 2;

struct RedistributedStack {
    double lower = 0.0;
    double upper = 0.0;
    double bass = 0.0;

    double operator[](std::size_t k) const { return k == kLower ? lower : k == kUpper ? upper : bass; }
    bool operator==(const RedistributedStack&) const = default;
};

// Whether the lower and the upper voice may sit at or below the melody; the third is never set.
using BelowFlags = std::array<bool, 3>;

// What every pass reads, fixed for one call: the register facts, the scale and, per slot
// (note i of the three voices, i below the shortest voice's count), its time, melody pitch and
// triad (empty when no chord label is in force).
struct RedistributedWork {
    double tonic = 0.0;
    double above_ceiling = 84.0;
    double below_ceiling = 84.0;
    double bass_voice_index = -1.0;
    double bass_floor = 28.0;
    double upper_floor = 40.0;
    std::optional<std::vector<double>> scale_pitch_classes;  // present only for a non-empty scale

    std::size_t slot_count = 0;
    std::vector<double> slot_times;
    std::vector<double> slot_melody;
    std::vector<std::vector<double>> slot_chords;
};

// The preferred distances from the melody: the bass's (under it), the lower voice's (from 3, or
// from 4 when it may sit below), the upper voice's.
const std::vector<double>& voice_distance_table(std::size_t voice, bool bass, bool below);

// Fills the slot frame from the voices (the times of voice 0), the melody (not empty) and the labels.
void frame_slots(RedistributedWork& work, const std::vector<Voice>& voices, const std::vector<Note>& melody,
                 const std::vector<SlotLabel>& labels);

RedistributedStack stack_at(const std::vector<Voice>& voices, std::size_t slot);
void write_stack(std::vector<Voice>& voices, std::size_t slot, const RedistributedStack& stack);

// [root, third, fifth] of the last label in force at t (list order, equal starts: the later one
// wins, 0.01 beat of slack), or empty when no known numeral with a triad quality is.
std::vector<double> slot_triad_pitch_classes(const std::vector<SlotLabel>& labels, double tonic, double t);

// True when an upper voice at w may stay at or below the melody m: the melody is within 4 of the
// ceiling, or the voice is not above it and no scale pitch fits between the melody and the ceiling.
bool upper_voice_may_go_below(const RedistributedWork& work, double w, double m);

// True when the candidate brings a harsh interval or a close low pair the reference does not have,
// or opens the upper voices beyond an octave where the reference did not.
bool introduces_new_clash(const RedistributedStack& candidate, const RedistributedStack& reference, double m);


// Motion from stack a (melody pitch ma) to stack b (melody pitch mb).
double redistributed_transition_cost(const RedistributedStack& a, const RedistributedStack& b, double ma, double mb);

// Pairs among melody and the three voices that keep a unison/octave or a fifth class while both move
// the same way.
std::size_t parallel_perfect_pair_count(const RedistributedStack& a, const RedistributedStack& b, double ma,
                                        double mb);

// The chord entries sounded by the voices, the melody counting when it is a chord tone no voice holds.
std::size_t sounded_chord_tone_count(const RedistributedStack& stack, double m, const std::vector<double>& chord);

// Cost of the candidate at a slot (lower is better); the reference only prices the motion.
double redistributed_stack_cost(const RedistributedWork& work, const RedistributedStack& candidate,
                                const RedistributedStack& reference, double m, const std::vector<double>& chord,
                                const BelowFlags& flags);

}  // namespace cantor::engine::redistributed
