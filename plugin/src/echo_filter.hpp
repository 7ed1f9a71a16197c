// Drops incoming MIDI that repeats what the plug-in itself sent a moment ago: a host that routes
// the plug-in's output back into its input would otherwise loop, and capture would record it.
// Audio thread only, apart from prepare (no block runs) and the dropped count (read whole).
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>

#include "held_notes.hpp"

namespace lumivox::plugin {

struct SentMessage {
    std::int64_t time = 0;
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint8_t size = 0;
    bool matched = true;
};

struct EchoFilter {
    static constexpr int kEntries = 512;
    static constexpr int kMaxFilteredBytes = 16384;

    std::array<SentMessage, kEntries> sent{};
    int write_index = 0;
    int count = 0;
    std::int64_t sample_clock = 0;
    std::int64_t echo_window_samples = 2880;
    std::atomic<std::int64_t> echoes_dropped{0};
    // The incoming note-ons dropped as echoes, and those passed on, that no note-off has ended yet:
    // each note-off ends one of them, a passed one first, so that what a note-off leaves out of
    // the output never stays sounding there and nothing dropped is held for ever.
    HeldNotes echo_held_notes;
    HeldNotes passed_held_notes;
    juce::MidiBuffer scratch;
};

// Empties the list, the clock and the held notes; keeps the window and the dropped count.
void reset_echo_filter(EchoFilter& filter);

// Window of max(30 ms, two blocks), scratch room for kMaxFilteredBytes, then a reset.
void prepare_echo_filter(EchoFilter& filter, double sample_rate, int block_size);

// True when the message at time `t` repeats an unmatched sent message within the window; a
// note-off only when it ends a note-on dropped as an echo and no passed one of its key sounds.
// Counts the note-ons and note-offs it lets pass.
bool is_echo(EchoFilter& filter, const std::uint8_t* bytes, int size, std::int64_t t);

// Removes the echoes from `midi` (when it holds at most kMaxFilteredBytes of data, and something
// was sent); the notes of a block it does not filter are counted as passed.
void filter_echoes(EchoFilter& filter, juce::MidiBuffer& midi);

// Remembers the block's outgoing channel messages, then advances the clock by the block.
void record_sent(EchoFilter& filter, const juce::MidiBuffer& midi, int block_length);

}  // namespace lumivox::plugin
