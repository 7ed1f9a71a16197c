#include "held_notes.hpp"

#include <algorithm>

namespace lumivox::plugin {

void count_held_note(HeldNotes& held, bool is_note_on, int channel, int note) {
    if (channel < 1 || channel > 16 || note < 0 || note > 127) return;
    std::uint8_t& count = held.counts[static_cast<std::size_t>(channel - 1)][static_cast<std::size_t>(note)];
    if (is_note_on) {
        if (count < 255) ++count;
    } else if (count > 0) {
        --count;
    }
}

void release_held_notes(HeldNotes& held, juce::MidiBuffer& midi, int sample) {
    for (int channel = 0; channel < 16; ++channel) {
        for (int note = 0; note < 128; ++note) {
            std::uint8_t& count = held.counts[static_cast<std::size_t>(channel)][static_cast<std::size_t>(note)];
            for (int k = 0; k < count; ++k) add_channel_message(midi, 0x80, channel + 1, note, 0, sample);
            count = 0;
        }
    }
}

void add_channel_message(juce::MidiBuffer& midi, int status_kind, int channel, int data1, int data2, int sample) {
    const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(status_kind | std::clamp(channel - 1, 0, 15)),
                                   static_cast<std::uint8_t>(data1 & 0x7F), static_cast<std::uint8_t>(data2 & 0x7F)};
    midi.addEvent(bytes, 3, sample);
}

void add_all_notes_off_channel_1(juce::MidiBuffer& midi, int sample) {
    add_channel_message(midi, 0xB0, 1, 0x7B, 0, sample);
}

}  // namespace lumivox::plugin
