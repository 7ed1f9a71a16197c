/*
 * Turns the transport state and the paths of dropped files into the values the panel receives. A
 * drop passes through chosen_dropped_file first, and its empty answer becomes an error text in
 * dropped_midi_file_value, so a failed drop still gives a value to send.
 */
#include "panel_events.hpp"

#include <cmath>

#include "native_functions.hpp"

namespace lumivox::plugin {
namespace {

juce::var error_value(const char* text) {
    auto* o = new juce::DynamicObject();
    o->setProperty("error", juce::String(text));
    return juce::var(o);
}

}  // namespace

std::optional<juce::var> TransportEvents::tick(bool active, bool playing, double beats) {
    if (active) {
        // A position that is not a number counts as no move.
        const double moved = std::fabs(beats - last_sent_beats);
        // The move is measured from the last value sent, not the last tick, so slow drift adds up:
        // steps of 0.00004 beats go out on the third. The first active tick passes because
        // transport_sent is still false.
        if (transport_sent && playing == last_sent_playing && !(moved > 0.0001)) return std::nullopt;
        last_sent_beats = beats;
        last_sent_playing = playing;
        transport_sent = true;
        auto* o = new juce::DynamicObject();
        o->setProperty("beats", beats);
        o->setProperty("playing", playing);
        return juce::var(o);
    }
    // Clearing the playing flag makes this closing event go out once; it repeats the last beats
    // sent.
    if (!transport_sent || !last_sent_playing) return std::nullopt;
    last_sent_playing = false;
    auto* o = new juce::DynamicObject();
    o->setProperty("playing", false);
    o->setProperty("beats", last_sent_beats);
    return juce::var(o);
}

bool is_midi_file_name(const juce::String& path) {
    const juce::String lower = path.toLowerCase();
    return lower.endsWith(".mid") || lower.endsWith(".midi");
}

juce::String chosen_dropped_file(const juce::StringArray& paths) {
    for (const auto& path : paths) {
        if (is_midi_file_name(path) && juce::File::isAbsolutePath(path) && juce::File(path).existsAsFile()) return path;
    }
    return {};
}

juce::var dropped_midi_file_value(const juce::String& path) {
    if (path.isEmpty()) return error_value("That does not look like a MIDI file. Drop a .mid or .midi.");
    const juce::File file(path);
    // Checked before loading, so an oversized file is never read into memory; the loaded size is
    // checked again because the file may change in between.
    if (file.getSize() > kMaxImportBytes) return error_value("That MIDI file is too large to import.");
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes) || bytes.getSize() == 0 || bytes.getSize() > static_cast<size_t>(kMaxImportBytes)) {
        return error_value("That file could not be read. Try exporting it from your DAW first.");
    }
    auto* o = new juce::DynamicObject();
    o->setProperty("data", juce::Base64::toBase64(bytes.getData(), bytes.getSize()));
    o->setProperty("name", file.getFileNameWithoutExtension());
    return juce::var(o);
}

}  // namespace lumivox::plugin
