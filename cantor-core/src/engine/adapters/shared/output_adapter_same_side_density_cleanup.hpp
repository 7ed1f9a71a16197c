// Same-side density clean-up of the chain's early stage: where a voice's note collides with the
// note its neighbour on the same side of the melody sounds with it (a unison, and for the chord
// styles a semitone or a crowded whole tone or low octave), the note moves by the smallest step
// that clears every voice and the melody and still fits the register, the scale and the chord.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"
#include "engine/chain/adapter_label_chords.hpp"

namespace cantor::engine {

// What the driver's rows set; the default is the pass's own.
struct SameSideDensityCleanupParams {
    double common_floor = 40.0;  // the floor of a voice other than the lowest
};

// What one group pass reads, borrowed from the call.
struct SameSideDensitySettings {
    bool semitone_rule = false;
    bool high_whole_tone_rule = false;
    bool low_rules = false;
    double high_whole_tone_threshold = 60.0;
    double upper_count = 0.0;  // voices 0 .. upper_count-1 are above the melody for side "both"
    bool split_sides = false;  // side "both" or another text: two groups by upper_count
    const std::vector<Note>* melody = nullptr;
    const std::vector<double>* scale = nullptr;
    const AdapterContext* context = nullptr;
    double tonic = 0.0;
    bool chord_filter = false;  // "basic-triads" and "four-part-satb"
    const LabelChordIndex* chords = nullptr;  // the context's labels, indexed once per call
};

// Each pitch class moved to the nearest scale pitch class (the downward step on a tie, then the
// earlier entry); unchanged without a scale or when already in it.
std::vector<double> snap_pitch_classes_to_scale(const std::vector<double>& pitches,
                                                const std::optional<std::vector<double>>& scale);

// One walk of the neighbouring pairs of `group` forwards and one backwards; the second voice of
// each pair is the one that moves.
void same_side_density_group_pass(const SameSideDensitySettings& settings, std::vector<Voice>& voices,
                                  std::size_t count, const std::vector<std::size_t>& group, bool below_side);

// Needs a melody with a note, two voices and a side.
void output_adapter_same_side_density_cleanup(std::vector<Voice>& voices, std::size_t count,
                                              const AdapterContext& context);

}  // namespace cantor::engine
