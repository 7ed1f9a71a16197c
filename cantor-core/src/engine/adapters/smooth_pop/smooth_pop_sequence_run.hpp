// The run of the smooth-pop sequence clean-up of three voices (two above the melody, one below):
// the voice roles, slot readings, register ceilings and per-voice candidate pitches that its
// re-voicing and repairs share. Built once per call by the adapter's entry.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_sequence_stacks.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/records/musical_records.hpp"

namespace cantor::engine {

struct SequenceRun {
    std::vector<Voice>& voices;
    std::size_t inner = 0;
    std::size_t top = 1;
    std::size_t bottom = 2;
    const std::vector<Note>& melody;
    const ChordEventIndex& chords;
    double tonic = 0.0;
    OptionalPitchClasses allowed;
    double above_bound = 84.0;  // base ceiling of the voices above the melody
    double below_bound = 84.0;  // base ceiling of the voice below it
    double bass_floor = 28.0;
    double voice_floor = 40.0;
    double reference_top = 96.0;
    std::size_t slots = 0;

    std::size_t index_of(StackRole role) const;
    double pitch(std::size_t voice, std::size_t k) const { return voices[voice].notes[k].pitch; }
    void set(std::size_t voice, std::size_t k, double p) { voices[voice].notes[k].pitch = p; }
    double start(std::size_t k) const { return voices[inner].notes[k].start; }
    double melody_at(std::size_t k) const;
    StackChordTones chord_at(std::size_t k) const;
    Stack stack(std::size_t k) const { return {pitch(inner, k), pitch(top, k), pitch(bottom, k)}; }
    // The stack of slot k as a neighbour record (cost +infinity, both flags set).
    StackCandidate neighbour(std::size_t k) const;

    // The ceiling of an upper voice raised for a high melody (three voices, two above).
    double raising(std::size_t voice, double m, double base) const;
    double raised_voice_ceiling(std::size_t voice, double m) const { return raising(voice, m, above_bound); }
    double bottom_voice_ceiling(double m) const;
    double bottom_floor(double m) const;
    // The top voice's ceiling, lifted towards m + 9 once when that alone makes room for the pair.
    double top_voice_ceiling(double m) const { return room_reading(m).top_ceiling; }
    bool upper_pair_room(double m) const { return room_reading(m).room; }
    // At most 24 pitches for the role, best first; [x] when the limits admit nothing.
    std::vector<double> voice_candidate_pitches(StackRole role, double x, double m, const StackChordTones& chord,
                                                std::optional<double> previous) const;

    // Both readings of a melody pitch. The phases ask them of every slot, and they read only the
    // run's bounds, classes and voice roles, set before the first phase: each pitch is worked out
    // once (up to 128 pitches held; NaN never).
    struct RoomReading {
        double m = 0.0;
        double top_ceiling = 0.0;
        bool room = false;
    };
    RoomReading room_reading(double m) const;
    mutable std::vector<RoomReading> room_readings{};
};

// The candidates that pass the voice's window, side and allowed classes, in order.
std::vector<double> filter_voice_candidates(const std::vector<double>& candidates, double floor, double ceiling,
                                            bool is_bottom, double m, const OptionalPitchClasses& allowed);

// The phases of the clean-up, in the order the entry runs them.
void whole_sequence_revoicing(SequenceRun& run);
void inner_chord_tone_repair(SequenceRun& run);
void top_melody_clash_repair(SequenceRun& run);
void pair_leap_smoothing(SequenceRun& run, StackRole moving);
void held_top_pair_revoicing(SequenceRun& run);
void high_top_run_breaking(SequenceRun& run);
void strong_beat_top_coverage(SequenceRun& run);
void held_bottom_repick(SequenceRun& run);
void doubled_root_bottom_revoicing(SequenceRun& run);
void bottom_melody_clash_repair(SequenceRun& run);
void top_ceiling_pair_repair(SequenceRun& run);
void inner_chord_clash_repair(SequenceRun& run);
void missing_tone_and_bottom_octave_repair(SequenceRun& run);

// Bottom re-pick of one slot: the reference cost for the current bottom, +infinity for a pitch
// that may not be used.
struct BottomRepick {
    Stack current;
    double reference_cost = 0.0;
    const StackChordTones* chord = nullptr;
    double m = 0.0;
    double sounded = 0.0;
    bool inner_above = false;
    bool top_above = false;
    const OptionalPitchClasses* allowed = nullptr;
    Stack previous;
    double previous_melody = 0.0;
    std::optional<Stack> next;
    std::optional<double> next_melody;
};
double bottom_repick_cost(const BottomRepick& c, double x);

// The pitches of the list to which the top voice may be raised, in list order.
std::vector<double> top_raise_candidates(const std::vector<double>& candidates, const Stack& current, double ceiling,
                                         const OptionalPitchClasses& allowed, double m,
                                         const std::vector<double>& chord, bool colour, double root, double coverage);

}  // namespace cantor::engine
