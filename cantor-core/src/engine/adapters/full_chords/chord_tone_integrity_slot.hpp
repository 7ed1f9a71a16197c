// What every step of the chord-tone integrity pass reads at one melody slot: the chord facts, the
// slot window, the note each added voice sounds there, the register questions of the pass and the
// two coverage measures. The pass's entry builds these; its steps only read them.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/adapters/full_chords/voice_register_by_side.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/records/musical_records.hpp"
#include "engine/records/style_identity.hpp"
#include "engine/theory/voice_queries.hpp"

namespace cantor::engine::full_chords {

struct SlotHarmony {
    bool has_root = false;
    double root_pc = 0.0;
    bool has_fifth = false;
    double fifth_pc = 0.0;
    bool third_rule = false;  // the tritone flag of is_harsh_pitch_class_pair
    double third_pc = 0.0;
    std::vector<double> chord_pcs;
    std::vector<double> preferred_offsets;  // distances below the melody
    double melody_pitch = 0.0;
    double widest_offset = 15.0;
};

// 5, 7, 9, 12, 15 under a melody below 84; without 15 from 84; without 12 from 96.
std::vector<double> preferred_offsets_below(double melody_pitch);

struct SlotWindow {
    double start = 0.0;
    double end = 0.0;
};
// [start, start + duration), or [start, start + 0.01) when that is empty.
SlotWindow slot_window(const Note& melody_note);

// The register record of the run and the values every RegisterContext of the pass copies.
struct IntegrityRegisters {
    const AdapterBounds* record = nullptr;
    Side side_kind = Side::None;
    double voice_count = 0.0;
    double lowest_voice_index = -1.0;
    double upper_voice_count = 0.0;
    double lowest_voice_floor = 0.0;
    double default_floor = 0.0;

    double default_ceiling() const { return record->below_ceiling; }
    double upper_ceiling_base() const { return record->above_ceiling; }
    // The voice counts as a lower voice by its index (the record's upper-group test).
    bool lower_by_index(std::size_t voice) const;
    RegisterContext question(std::size_t voice, double melody_pitch, bool allow_under_melody) const;
    double floor(std::size_t voice, double melody_pitch) const;
    // Ceiling of a voice under the melody (the under-melody rules on), not yet capped by the melody.
    double under_melody_ceiling(std::size_t voice, double melody_pitch) const;
};

// Per voice in [first, end): the index of the note that sounds in the window, or none. A note that
// started by the window's start beats one that starts inside it; among the early ones the latest
// start wins, among the late ones the earliest (sounding_note_index's rule). With `index` (one
// entry per voice, built on these voices) the look-ups go through it, with the same answers.
std::vector<std::optional<std::size_t>> sounding_note_indices(const std::vector<Voice>& voices, std::size_t first,
                                                              std::size_t end, const SlotWindow& window,
                                                              const std::vector<SoundingWindowIndex>* index = nullptr);
std::vector<std::optional<double>> sounding_voice_pitches(const std::vector<Voice>& voices,
                                                          const std::vector<std::optional<std::size_t>>& notes,
                                                          std::size_t first = 0);

// Chord tones absent from the pitches (any octave), less those excused for lying harsh against the
// melody (a semitone off, or the third a tritone off a non-chord melody note); never below 0.
double missing_chord_tone_count(const SlotHarmony& slot, const std::vector<double>& pitches);
// Chord tones present plus those excused, at most the chord's size.
double chord_coverage_score(const SlotHarmony& slot, const std::vector<double>& pitches);

// One added voice's note at a slot, with its neighbours in the same voice.
struct VoiceSlotNote {
    bool has_previous = false;
    double previous = 0.0;
    bool has_next = false;
    double next = 0.0;
    std::size_t voice = 0;
    std::size_t note = 0;
    double pitch = 0.0;
    bool lower = false;  // counts as under the melody
};
// The same with its preferred offsets from the melody and its place in its group (0 first).
struct PlacedVoiceSlotNote {
    VoiceSlotNote note;
    std::vector<double> offsets;
    double position = 0.0;
    double group_size = 0.0;
};
// The record of a sounding note; `lower` is left to the caller.
VoiceSlotNote voice_slot_note(const std::vector<Voice>& voices, std::size_t voice, std::size_t note);

bool is_chord_pc(const SlotHarmony& slot, double pitch);
bool in_scale(const std::optional<std::vector<double>>& scale_pcs, double pitch);
// |a - b| fmod 12 is 1 or 11.
bool semitone_apart(double a, double b);

}  // namespace cantor::engine::full_chords
