// Shared pieces of the smooth-pop three-voice polish: the voice groups around the melody, the
// chord pitch classes of a slot, nearest-note lookups, pitch-class counts and the two candidate
// tests the passes apply.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"
#include "engine/chain/adapter_label_chords.hpp"

namespace cantor::engine {

using VoiceEntry = std::pair<std::size_t, double>;  // (voice index, pitch)

struct PitchClassCount {
    double pitch_class = 0.0;
    std::uint64_t count = 0;
};

struct PolishRun {
    std::vector<Voice>& voices;
    std::size_t voice_count = 0;
    double tonic = 0.0;
    const std::vector<SlotLabel>& chord_labels;
    const OptionalPitchClassLists* slot_chord_pitches = nullptr;
    const std::vector<Note>& melody;
    std::optional<std::vector<double>> allowed;
    double ceiling = 84.0;        // highest pitch of a voice below the melody
    double ceiling_above = 84.0;  // highest pitch of a voice above it
    double bass_voice_index = -1.0;
    double bass_floor = 28.0;
    double voice_floor = 40.0;
    std::vector<std::size_t> above_voices;
    std::vector<std::size_t> below_voices;
    std::vector<std::size_t> changed_slots;
    // The label walk of slot_chord_pitch_classes indexed once per run (same answers), if set.
    const LabelChordIndex* label_chords = nullptr;
};

std::optional<std::vector<double>> slot_chord_pitch_classes(const PolishRun& run, std::size_t slot, double time);
std::optional<double> voice_pitch_near_slot(const PolishRun& run, std::size_t voice, std::size_t slot, double time);
// The melody pitch of slot i: note i, else the note nearest in start to `time`.
double polish_melody_pitch(const PolishRun& run, std::size_t slot, double time);

void count_pitch_class(std::vector<PitchClassCount>& counts, double pitch_class);
std::vector<double> missing_chord_pitch_classes(const std::vector<double>& chord, const std::vector<PitchClassCount>& counts);
std::vector<VoiceEntry> doubled_voice_entries(const std::vector<VoiceEntry>& entries,
                                              const std::vector<PitchClassCount>& counts);
std::vector<VoiceEntry> doubled_chord_tone_entries(const std::vector<VoiceEntry>& entries,
                                                   const std::vector<double>& chord,
                                                   const std::vector<PitchClassCount>& counts);
std::vector<VoiceEntry> chord_tone_entries(const std::vector<VoiceEntry>& entries, const std::vector<double>& chord);

bool accepts_below_candidate(const PolishRun& run, std::size_t v, double x, std::size_t slot, double time,
                             double melody_pitch);
bool accepts_side_candidate(const PolishRun& run, std::size_t v, double x, std::size_t slot, double time,
                            double melody_pitch, bool is_above);

}  // namespace cantor::engine
