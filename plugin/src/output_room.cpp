/*
 * Keeps a running balance of the bytes a block's MIDI may still take: room_after opens it,
 * has_room tests it, take_room spends it.
 */
#include "output_room.hpp"

namespace lumivox::plugin {

// A 3-byte note takes 16 + 8 = 24, a 9-byte message 16 + 16 = 32.
std::int64_t lv2_event_bytes(int size) { return 16 + ((static_cast<std::int64_t>(size) + 7) / 8) * 8; }

OutputRoom room_after(const juce::MidiBuffer& midi, std::int64_t capacity) {
    OutputRoom room{capacity};
    if (capacity == kUnboundedMidiOutput) return room;
    // May end below zero; then nothing fits.
    for (const auto metadata : midi) room.bytes -= lv2_event_bytes(metadata.numBytes);
    return room;
}

bool has_room(const OutputRoom& room, int size) {
    return room.bytes == kUnboundedMidiOutput || room.bytes >= lv2_event_bytes(size);
}

bool take_room(OutputRoom& room, int size) {
    if (!has_room(room, size)) return false;
    if (room.bytes != kUnboundedMidiOutput) room.bytes -= lv2_event_bytes(size);
    return true;
}

}  // namespace lumivox::plugin
