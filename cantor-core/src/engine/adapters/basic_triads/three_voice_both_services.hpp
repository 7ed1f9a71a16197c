// What the passes of the basic-triads three-voice both-sides clean-up share: the entry values read
// from its context, the chord of a slot and the pitch a voice sounds at a time. Voice 0 is the
// top voice (above the melody), voice 1 the middle and voice 2 the bass (both below it).
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine::three_voice_both {

inline constexpr std::size_t kTop = 0;
inline constexpr std::size_t kMiddle = 1;
inline constexpr std::size_t kBass = 2;

struct SlotChord {
    std::optional<double> root;
    std::vector<double> pitch_classes;
};

// The entry values. Not copyable: the chord index refers to the events it holds.
class BothCleanupWork {
public:
    explicit BothCleanupWork(const AdapterContext& context);
    BothCleanupWork(const BothCleanupWork&) = delete;
    BothCleanupWork& operator=(const BothCleanupWork&) = delete;

    const std::vector<Note>& melody;
    std::optional<std::vector<double>> scale_set;
    double tonic_or_zero = 0.0;
    double upper_floor = 40.0;
    double bass_floor = 36.0;

    // The register ceiling of a voice above or below the melody; NaN when the chain handed none.
    double side_ceiling(bool above) const;
    // The record's numeral when the slot has a record, else the chord sounding at t.
    SlotChord slot_chord(std::size_t slot, double t) const;
    // The chord sounding at t, read through the records' starts.
    ChordReading chord_at(double t, std::size_t fallback) const;
    // The melody pitch of a slot: note `slot` when the melody is that long, else the nearest start.
    double melody_pitch_at(std::size_t slot, double start) const;
    // The melody pitch whose start is nearest to t (the earlier of equals), without the index.
    double nearest_melody_pitch(double t) const;
    bool in_scale(double p) const;

private:
    const AdapterContext& context_;
    std::vector<ChordEvent> events_;
    ChordEventIndex index_;
    MelodyNoteIndex melody_index_;
};

// The index of the note sounding at t (the latest start among those sounding, with a 1e-6 slack),
// else of the latest started one, else 0. The notes must not be empty.
std::size_t note_sounding_at(const std::vector<Note>& notes, double t);
double pitch_sounding_at(const std::vector<Note>& notes, double t);

// note_sounding_at for many times against one list, with the same answers: when the starts and
// the ends (start + duration) are finite and never fall, the look-up bisects instead of scanning.
// Borrows the list: its notes' starts and durations must stay as they are (pitches may change).
class SoundingAtIndex {
public:
    explicit SoundingAtIndex(const std::vector<Note>& notes);
    std::size_t at(double t) const;
    double pitch_at(double t) const { return (*notes_)[at(t)].pitch; }

private:
    const std::vector<Note>* notes_;
    OverlapPartnerIndex lines_;  // its rising starts and ends
};

}  // namespace cantor::engine::three_voice_both
