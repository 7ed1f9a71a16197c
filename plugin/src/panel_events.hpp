// What the editor tells the panel by itself: the transport (only while a live arrangement, a
// capture or the own clock needs it, and once more when that ends) and dropped MIDI files.
#pragma once
#include <optional>
#include <string>

#include <juce_core/juce_core.h>

namespace lumivox::plugin {

// The editor's memory of the last cwHostTransport it sent.
struct TransportEvents {
    double last_sent_beats = -1.0;
    bool last_sent_playing = false;
    bool transport_sent = false;

    // The event value to send at this tick, if any.
    std::optional<juce::var> tick(bool active, bool playing, double beats);
};

// Lower-case path ending in ".mid" or ".midi".
bool is_midi_file_name(const juce::String& path);

// The first path that is a MIDI file name and an existing file, or "".
juce::String chosen_dropped_file(const juce::StringArray& paths);

// The cwMidiDropped value for `path` ("" when no path qualified): {data, name} or {error}.
juce::var dropped_midi_file_value(const juce::String& path);

}  // namespace lumivox::plugin
