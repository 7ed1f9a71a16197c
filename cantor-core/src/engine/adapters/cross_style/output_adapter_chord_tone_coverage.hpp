// Chord-tone coverage: at each melody position one added voice that doubles a sounding pitch class
// may move to a chord tone nobody sounds, keeping its side of the melody, its place between its
// neighbours and the bound against the melody (voice_leading/melody_bound), as near as it can to its own
// previous note. Where the style forbids parallels and every fill would make one, the note before may sound
// an octave away so that the fill makes none. A fill that would leave two neighbouring voices over the melody
// more than an octave apart gives way to one that does not, or takes the other voice an octave nearer it.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/records/musical_records.hpp"

namespace cantor::engine {

struct ChordToneCoverageContext {
    std::vector<std::vector<double>> chordPitchClassesByPosition;
    std::vector<Note> melody;
    double firstPosition = 0.0;
    double floor = 24.0;
    double ceiling = 96.0;
    bool enabled = false;
    // Chord root pitch class per position; without one every missing tone weighs the same.
    std::optional<std::vector<std::optional<double>>> roots = std::nullopt;
    // The key's scale, for the chromatic clash with the melody; empty: no note is outside it.
    std::vector<double> scalePitchClasses = {};
    // The style forbids parallel fifths and octaves: a move that makes one is not made (the note before may
    // move an octave so that the fill makes none).
    bool no_new_parallels = false;
};

// Chord pitches whose class no sounding pitch has, in chord order.
std::vector<double> missing_chord_pitches(const std::vector<double>& chord, const std::vector<double>& sounding);

// Voices with a note here whose pitch class occurs at least twice among the sounding pitches.
std::vector<std::size_t> doubled_voice_indices(const std::vector<std::optional<double>>& voice_pitches,
                                               const std::vector<double>& sounding);

unsigned output_adapter_chord_tone_coverage(std::vector<Voice>& voices, const ChordToneCoverageContext& context);

}  // namespace cantor::engine
