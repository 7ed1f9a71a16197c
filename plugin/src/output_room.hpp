// The room a block's MIDI output has. JUCE's LV2 wrapper writes each message into the host's port
// buffer as an atom event and leaves out, without a word, those that no longer fit: a note-off
// left out there leaves its note hanging. The processor takes room for every message it adds, so
// that what does not fit waits for the next block instead of being lost.
#pragma once
#include <cstdint>
#include <limits>

#include <juce_audio_basics/juce_audio_basics.h>

namespace lumivox::plugin {

// The bytes of MIDI events an LV2 host's output port takes in a block: JUCE's description asks
// for 8192 bytes beside its parameters' messages, of which the sequence's header takes 8 and a
// state-changed note JUCE may write first takes 24.
inline constexpr std::int64_t kLv2MidiOutputBytes = 8192 - 8 - 24;
inline constexpr std::int64_t kUnboundedMidiOutput = std::numeric_limits<std::int64_t>::max();

struct OutputRoom {
    std::int64_t bytes = kUnboundedMidiOutput;
};

// What a message of `size` bytes takes in an LV2 port: the event's time and atom header (16
// bytes) and its bytes padded to 8.
std::int64_t lv2_event_bytes(int size);

// The room of a block whose output takes `capacity` bytes, less what the messages already in
// `midi` (those passed through) take.
OutputRoom room_after(const juce::MidiBuffer& midi, std::int64_t capacity);

// Whether a message of `size` bytes fits.
bool has_room(const OutputRoom& room, int size);

// Takes the room for one message of `size` bytes; false (and nothing taken) when it does not fit.
bool take_room(OutputRoom& room, int size);

}  // namespace lumivox::plugin
