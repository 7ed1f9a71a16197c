// The two note lists the panel hands the processor as JSON: a preview played from the plug-in's
// own sample clock, and a live arrangement sent to the MIDI output in step with the host (also
// restored from the host's saved state). Reading never fails: every value is defaulted or clamped;
// a live note whose pitch, start or velocity is missing or no finite number, whose times lie beyond the
// engine's timeline, or that would sound beside more notes than the output holds, is left out, and
// a text nested deeper than the engine's JSON reader takes is read as no arrangement at all.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumivox::plugin {

// Preview positions stay far below the 32-bit range (about six hours at 48 kHz), so that
// lengths, loop wraps and offsets never overflow.
inline constexpr std::int64_t kMaxPreviewSamples = std::int64_t{1} << 30;
// Tempos above this are taken as this: faster playback is no music, and beat loops stay short.
inline constexpr double kMaxTempoBpm = 1000.0;
// Live notes sounding at once on the output. A channel has 128 keys and the panel sends one
// channel: the melody and six added voices, each a chord of every key, sound 896. A block also
// sends at most this many live messages: JUCE's MIDI buffer inserts each message past all the
// block's others, so a block's work grows with the square of its messages.
inline constexpr std::size_t kMaxLiveNotesSounding = 1024;

struct PreviewEvent {
    std::int32_t sample = 0;
    bool is_on = false;
    std::int32_t pitch = 0;
    float velocity = 0;
    std::int32_t voice = 0;
};

struct LiveEvent {
    double beat = 0;
    bool is_on = false;
    std::int32_t pitch = 0;
    float velocity = 0;
    std::int32_t voice = 0;
    std::int32_t channel = 1;
    std::uint32_t note = 0;  // the note's number, shared by its note-on and its note-off
};

struct PreviewArrangement {
    std::vector<PreviewEvent> events;  // sorted by sample
    std::int32_t length_samples = 0;
    bool loop = false;
    float master_gain = 0.8f;
    bool midi_out = false;
    bool per_part_channels = false;
    std::int32_t active_mask = -1;
    bool has_click_origin = false;
    double click_origin_beats = 0;
    double click_bar_beats = 4.0;
    double samples_per_beat = 1.0;
};

struct LiveArrangement {
    std::vector<LiveEvent> events;  // sorted by beat, note-offs first at equal beats
    bool per_part_channels = false;
    std::uint32_t note_count = 0;
    // What was not read: a text that is no JSON object (or nests too deep), and the notes left
    // out: those whose pitch, start or velocity is missing or no finite number, those off the timeline and
    // those beyond kMaxLiveNotesSounding at once.
    bool unreadable = false;
    std::size_t notes_not_numbers = 0;
    std::size_t notes_off_timeline = 0;
    std::size_t notes_beyond_output = 0;
};

// Reads a preview at `sample_rate` (above 0).
PreviewArrangement read_preview_arrangement(const std::string& text, double sample_rate);

LiveArrangement read_live_arrangement(const std::string& text);

// The panel's fingerprint of a live arrangement's text, so that an opening panel can tell whether
// the arrangement the processor holds is the one it shows: the text's length and two 32-bit
// hashes of its characters ("LENGTH-HEX-HEX"), or "none" for the empty text (no arrangement). The
// panel writes ASCII, whose bytes are its characters; a text with other bytes is none of its own.
std::string live_fingerprint(const std::string& text);

}  // namespace lumivox::plugin
