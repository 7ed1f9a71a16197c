// How the gospel one-voice transition clean-ups (above and below the melody) read each note of their
// voice: the melody pitch it is heard against, the chord sounding at it, the steps from which its
// candidate pitches grow, and the octave spread of a pitch class.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

struct NoteChordContext {
    std::vector<double> pitch_classes;  // empty when no chord is known
    std::optional<double> root;
    std::optional<double> fifth;
};

// The 28 signed steps of a note's candidate list, in the order they are tried.
inline constexpr std::array<double, 28> kGospelCandidateSteps = {-24, -19, -16, -14, -12, -10, -9, -8, -7, -5,
                                                                  -4,  -3,  -2,  -1,  1,   2,   3,  4,  5,  7,
                                                                  8,   9,   10,  12,  14,  16,  19, 24};

// Melody note k when the melody is that long, else the one whose start is nearest to t (the
// earlier on a tie). The melody must not be empty.
double melody_reference_pitch(std::size_t k, double t, const std::vector<Note>& melody);

// The chord of the last slot, in list order, starting no later than 0.01 beat after t and no earlier
// than the slot that supplied the chord before it: a known numeral with a quality gives its triad
// over the tonic, otherwise the slot's own tones.
NoteChordContext note_chord_context(double t, const std::vector<SlotToneRecord>& slots, std::optional<double> tonic);

// 12 (floor(a / 12) + j) + p for j = -3 .. 3, ascending.
std::array<double, 7> octave_spread(double anchor, double pitch_class);

// Appends the spread to a list that refuses exact repeats.
void append_octave_spread(std::vector<double>& list, double anchor, double pitch_class);

}  // namespace cantor::engine
