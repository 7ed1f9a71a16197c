// Closeness register shift: the user's closeness "hug" or "roomy" re-voices "basic-triads" and
// "smooth-pop-chords" onto the chord tones at each melody position, nearer to or farther from
// the melody note; a position that moved the wrong way on average is put back. In the chain's tail.
#pragma once
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// Context: lower (bass floor), style, closeness, melody, chord roots and qualities by position, the
// side-bound accessor (127 without it).
void output_adapter_closeness_register_shift(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// Of the classes with a pitch in [low, high]: the lowest (or highest) such pitch, best over all
// classes, the first class on ties; (index of the class, pitch), or nothing.
std::optional<std::pair<std::size_t, double>> pick_chord_tone_pitch(const std::vector<double>& classes, double low,
                                                                    double high, bool highest);

// A class 1 or 6 semitones from the melody's class, or an augmented triad with it.
bool is_harsh_tone_set(const std::vector<double>& classes, double melody_class);

}  // namespace cantor::engine
