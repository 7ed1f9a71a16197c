/*
 * Counts the note-offs still owed per channel and note, and writes them out when a stop asks for
 * them. The caller owns both the counts and the room; a release that runs out of room leaves the
 * rest counted, so calling again resumes it.
 */
#include "held_notes.hpp"

#include <algorithm>
#include <limits>

namespace lumivox::plugin {

bool count_held_note(HeldNotes& held, bool is_note_on, int channel, int note) {
    if (channel < 1 || channel > 16 || note < 0 || note > 127) return false;
    HeldCount& count = held.counts[static_cast<std::size_t>(channel - 1)][static_cast<std::size_t>(note)];
    if (is_note_on) {
        // Wrapping to 0 here would lose every note-off owed for this key.
        if (count == std::numeric_limits<HeldCount>::max()) return false;
        ++count;
        return true;
    }
    if (count == 0) return false;
    --count;
    return true;
}

bool release_held_notes(HeldNotes& held, juce::MidiBuffer& midi, int sample, OutputRoom& room) {
    for (int channel = 0; channel < 16; ++channel) {
        for (int note = 0; note < 128; ++note) {
            HeldCount& count = held.counts[static_cast<std::size_t>(channel)][static_cast<std::size_t>(note)];
            for (; count > 0; --count) {
                // Room is taken before the event is added and the count lowered after it, so on a
                // false return the counts are exactly what is still owed.
                if (!take_room(room, 3)) return false;
                add_channel_message(midi, 0x80, channel + 1, note, 0, sample);
            }
        }
    }
    return true;
}

bool silence_held_notes(HeldNotes& held, juce::MidiBuffer& midi, int sample, OutputRoom& room, bool all_notes_off) {
    // The all-notes-off waits until the last owed note-off is out.
    if (!release_held_notes(held, midi, sample, room)) return false;
    if (!all_notes_off) return true;
    if (!take_room(room, 3)) return false;
    add_all_notes_off_channel_1(midi, sample);
    return true;
}

std::size_t held_count(const HeldNotes& held) {
    std::size_t total = 0;
    for (const auto& channel : held.counts) {
        for (const HeldCount count : channel) total += count;
    }
    return total;
}

void add_channel_message(juce::MidiBuffer& midi, int status_kind, int channel, int data1, int data2, int sample) {
    // Kind 0x80 on channel 3 gives 0x82; a data value of 200 is cut to 72.
    const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(status_kind | std::clamp(channel - 1, 0, 15)),
                                   static_cast<std::uint8_t>(data1 & 0x7F), static_cast<std::uint8_t>(data2 & 0x7F)};
    midi.addEvent(bytes, 3, sample);
}

void add_all_notes_off_channel_1(juce::MidiBuffer& midi, int sample) {
    add_channel_message(midi, 0xB0, 1, 0x7B, 0, sample);
}

}  // namespace lumivox::plugin
