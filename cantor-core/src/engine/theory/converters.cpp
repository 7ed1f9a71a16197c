/*
 * Formats pitches and voice-note records as diagnostic text, and filters a value list in place
 * against a reference list.
 */
#include "engine/theory/converters.hpp"

#include <cmath>

#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {
namespace {

const char* const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Whole finite values as plain integers, anything else in shortest number form.
std::string integer_or_number_text(double value) {
    // The magnitude bound keeps the cast inside the range of long long; infinities and NaN skip
    // the cast too.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9.2e18) {
        return std::to_string(static_cast<long long>(value));
    }
    return shortest_number_text(value);
}

}  // namespace

std::string pitch_name_with_octave(double pitch) {
    double c = pitch_class(pitch);
    std::string name;
    // A fractional or NaN class fails this test and leaves the name empty, so the array is only
    // indexed with 0 to 11.
    if (c == std::floor(c) && c >= 0 && c <= 11) name = kNoteNames[static_cast<int>(c)];
    // Flooring keeps negative pitches in the right octave: -1 / 12 floors to -1, giving -2.
    return name + integer_or_number_text(std::floor(pitch / 12.0) - 1.0);
}

std::vector<std::string> describe_voice_notes(const std::vector<VoiceNoteRole>& notes) {
    std::vector<std::string> out;
    out.reserve(notes.size());
    for (const VoiceNoteRole& n : notes) {
        out.push_back("v" + std::to_string(n.voiceIndex) + "=" + pitch_name_with_octave(n.pitch) + "(" + n.direction +
                      "/" + n.role + ",ic=" + integer_or_number_text(n.intervalClass) + ")");
    }
    return out;
}

void keep_values_in_set(std::vector<double>& values, const std::vector<double>& reference) {
    std::size_t kept = 0;
    for (double v : values) {
        // kept never passes the read position, so no unread value is overwritten.
        if (contains_value(reference, v)) values[kept++] = v;
    }
    values.resize(kept);
}

}  // namespace cantor::engine
