// MIDI keyboard input of the desktop back end: listing the input ports, one open connection per
// process whose note-ons and note-offs go to the page over the channel it passed, and monitoring
// that plays the same notes on the audio engine's channel 0.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/audio_commands.hpp"
#include "audio/poison_lock.hpp"
#include "midi/midi_backend.hpp"

namespace lumivox::midi {

using cantor::engine::Result;
using cantor::engine::Status;

// Managed state: the monitoring flag (shared with the open connection's callback) and the connection.
struct MidiInputState {
    std::shared_ptr<std::atomic<bool>> monitoring = std::make_shared<std::atomic<bool>>(false);
    audio::PoisonLock<std::unique_ptr<MidiConnection>> connection{"midi state poisoned"};
    std::shared_ptr<MidiBackend> backend = system_midi_backend();
    // Started by the first MIDI command; goes before the back end it watches.
    std::mutex watch_mutex;
    std::unique_ptr<PortWatch> watch;
};

// How often the port watch looks when no MIDI service announces its changes.
inline constexpr std::chrono::milliseconds kPortWatchInterval{1000};

struct MidiInputPort {
    std::string id;
    std::string name;
};

struct MidiInputEvent {
    std::string kind;  // "noteOn" or "noteOff"
    std::uint8_t note = 0;
    std::uint8_t velocity = 0;  // 0 for "noteOff"
    std::string device_id;
    std::uint64_t ts_us = 0;
};

nlohmann::ordered_json to_json(const MidiInputPort& port);
nlohmann::ordered_json to_json(const MidiInputEvent& event);

// The note event in one MIDI message, on any channel; nothing for every other message.
std::optional<MidiInputEvent> decode_note_message(const std::vector<std::uint8_t>& bytes);

// Sends one event to the page; false when the page is gone.
using MidiEventSink = std::function<bool(const MidiInputEvent& event)>;

// The input ports, or why they cannot be had (a MIDI service that runs but does not answer).
Result<std::vector<MidiInputPort>> midi_list_inputs(MidiInputState& state);
// Starts following the ports, once: `changed` is called (on the watch's thread) whenever a device
// came or went, so that the page can list them again and reopen a keyboard plugged in again.
void midi_watch_ports(MidiInputState& state, std::function<void()> changed,
                      std::chrono::milliseconds every = kPortWatchInterval);
Status midi_start(MidiInputState& state, std::shared_ptr<audio::AudioEngineState> audio, const std::string& port_id,
                  bool monitor, MidiEventSink sink);
Status midi_set_monitoring(MidiInputState& state, audio::AudioEngineState& audio, bool enabled);
Status midi_stop(MidiInputState& state, audio::AudioEngineState& audio);

}  // namespace lumivox::midi
