// The instructions that reach the audio thread through the engine's command queue, and the
// frame-stamped events of a scheduled arrangement. Pushed by the audio commands and MIDI
// monitoring, taken by the render callback at the start of each block.
#pragma once
#include <cstdint>
#include <variant>
#include <vector>

namespace lumivox::audio {

// One event of an arrangement; `frame` counts from the arrangement's start.
struct ScheduledEvent {
    enum Kind : std::uint8_t { NoteOn = 0, NoteOff = 1, ProgramChange = 2, ControlChange = 3 };
    std::uint8_t kind = NoteOn;
    bool click = false;  // note-ons only: part of the metronome click
    std::int32_t channel = 0;
    std::int32_t number = 0;  // key, program or controller
    std::int32_t amount = 0;  // velocity or controller value
    std::uint64_t frame = 0;
};

namespace cmd {
struct NoteOn {
    std::int32_t channel, key, velocity;
};
struct NoteOff {
    std::int32_t channel, key;
};
struct AllNotesOff {
    std::int32_t channel;
};
struct ProgramChange {
    std::int32_t channel, program;
};
struct ControlChange {
    std::int32_t channel, controller, value;
};
struct PlayArrangement {
    std::vector<ScheduledEvent> events;  // sorted by frame
    std::uint64_t generation = 0;
    bool click_muted = false;
};
struct StopArrangement {
    std::uint64_t generation = 0;
};
struct SetMasterVolume {
    float volume = 1.0f;
};
struct SetPlaybackClick {
    bool enabled = true;
};
}  // namespace cmd

using AudioCommand = std::variant<cmd::NoteOn, cmd::NoteOff, cmd::AllNotesOff, cmd::ProgramChange, cmd::ControlChange,
                                  cmd::PlayArrangement, cmd::StopArrangement, cmd::SetMasterVolume,
                                  cmd::SetPlaybackClick>;

}  // namespace lumivox::audio
