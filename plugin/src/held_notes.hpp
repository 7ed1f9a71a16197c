// Notes the plug-in has sent (or dropped as echoes) and not yet released, per MIDI channel and
// note, so that a stop can send exactly the note-offs that are owed.
#pragma once
#include <array>
#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>

#include "output_room.hpp"

namespace lumivox::plugin {

// Counts indexed [channel 0..15][note 0..127], wide enough that no arrangement reaches their
// limit: an arrangement may strike hundreds of notes on one key, and each needs its note-off.
using HeldCount = std::uint32_t;
struct HeldNotes {
    std::array<std::array<HeldCount, 128>, 16> counts{};
};

// A note-on raises the count of (channel 1..16, note), a note-off lowers a count above 0; true
// when the count changed. Other channels and notes are ignored.
bool count_held_note(HeldNotes& held, bool is_note_on, int channel, int note);

// Adds one note-off per count at `sample`, channel by channel and note by note, and clears them,
// as far as `room` takes them: true when none is left; the counts not sent stay for a later call.
bool release_held_notes(HeldNotes& held, juce::MidiBuffer& midi, int sample, OutputRoom& room);

// The note-offs of release_held_notes and then, with `all_notes_off`, the all-notes-off on channel
// 1, as far as `room` takes them: true when all went out; otherwise a later call sends the rest.
bool silence_held_notes(HeldNotes& held, juce::MidiBuffer& midi, int sample, OutputRoom& room, bool all_notes_off);

// The notes counted (each count once per note-on it holds).
std::size_t held_count(const HeldNotes& held);

// The three bytes of a channel message; channel 1..16 (clamped) becomes the status's low nibble.
void add_channel_message(juce::MidiBuffer& midi, int status_kind, int channel, int data1, int data2, int sample);

// Controller 123 (all notes off) on channel 1: B0 7B 00.
void add_all_notes_off_channel_1(juce::MidiBuffer& midi, int sample);

}  // namespace lumivox::plugin
