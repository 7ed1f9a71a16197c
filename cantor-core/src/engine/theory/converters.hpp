// Pitch names for diagnostic texts, the export validation's voice-note descriptions, and the
// value filter of the sonority reading.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace cantor::engine {

// Note name with octave, sharps only: 60 -> "C4", 61 -> "C#4", 0 -> "C-1", -1 -> "B-2". A fractional
// or NaN pitch has no name and gives only the octave (60.5 -> "4"); a non-whole octave prints in
// shortest number form ("NaN", "inf").
std::string pitch_name_with_octave(double pitch);

// One harmony note as the interval-family export validation sees it.
struct VoiceNoteRole {
    std::string role;
    std::string direction;  // "above", "below" or "at"
    std::uint64_t voiceIndex = 0;
    double pitch = 0.0;
    double intervalClass = 0.0;
    double distance = 0.0;
    bool operator==(const VoiceNoteRole&) const = default;
};

// "v{index}={name}({direction}/{role},ic={interval class})" per record, in order.
std::vector<std::string> describe_voice_notes(const std::vector<VoiceNoteRole>& notes);

// Keeps, in place and in order, the values equal to some member of `reference` (NaN never matches).
void keep_values_in_set(std::vector<double>& values, const std::vector<double>& reference);

}  // namespace cantor::engine
