/*
 * Turns raw MIDI messages into note events for the page and, while monitoring is on, plays them on
 * the audio engine's channel 0. midi_start finds the port by its shown name and opens it with a
 * callback that holds all it needs, so messages do not go through MidiInputState. The two share
 * the monitoring flag: commands store it, and the callback loads it for each note. The open
 * connection sits behind a lock, to be replaced by midi_start or taken out by midi_stop.
 */
#include "midi/midi_input.hpp"

#include <algorithm>

#include "commands/text_util.hpp"

namespace lumivox::midi {

using cantor::engine::error_text;
using cantor::engine::ok_status;

nlohmann::ordered_json to_json(const MidiInputPort& port) {
    nlohmann::ordered_json out;
    out["id"] = port.id;
    out["name"] = port.name;
    return out;
}

nlohmann::ordered_json to_json(const MidiInputEvent& event) {
    nlohmann::ordered_json out;
    out["kind"] = event.kind;
    out["note"] = event.note;
    out["velocity"] = event.velocity;
    out["deviceId"] = event.device_id;
    out["tsUs"] = event.ts_us;
    return out;
}

std::optional<MidiInputEvent> decode_note_message(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() != 3) return std::nullopt;
    // The low four bits are the channel, which is ignored: 0x93 counts as 0x90, a note-on.
    const std::uint8_t status = bytes[0] & 0xF0;
    // MIDI data bytes stop at 127; a higher one means the message is malformed.
    if ((status != 0x80 && status != 0x90) || bytes[1] > 127 || bytes[2] > 127) return std::nullopt;
    MidiInputEvent event;
    event.note = bytes[1];
    // A note-on with velocity 0 means note-off in MIDI: 90 3C 00 gives "noteOff" for note 60.
    if (status == 0x90 && bytes[2] > 0) {
        event.kind = "noteOn";
        event.velocity = bytes[2];
    } else {
        event.kind = "noteOff";  // a release velocity is dropped
        event.velocity = 0;
    }
    return event;
}

namespace {

// Channel 0 at full volume, centre pan and program 0, unless an arrangement plays on it. Pushed
// while holding the engine state lock; failed pushes are dropped.
void prepare_channel(audio::AudioEngineState& audio) {
    auto guard = audio.engine.lock();
    if (!guard || !**guard) return;
    audio::AudioEngine& engine = ***guard;
    if (audio::engine_arrangement_playing(engine)) return;
    (void)audio::engine_push_command(engine, audio::cmd::ControlChange{0, 7, 127});
    (void)audio::engine_push_command(engine, audio::cmd::ControlChange{0, 10, 64});
    (void)audio::engine_push_command(engine, audio::cmd::ProgramChange{0, 0});
}

// Ends notes still held, because their note-offs are not played once monitoring is off.
void release_channel(audio::AudioEngineState& audio) {
    auto guard = audio.engine.lock();
    if (!guard || !**guard) return;
    (void)audio::engine_push_command(***guard, audio::cmd::AllNotesOff{0});
}

// Everything the callback of one connection needs.
struct CallbackContext {
    std::string port_id;
    // Shared with MidiInputState, so switching monitoring works on a connection that is already
    // open.
    std::shared_ptr<std::atomic<bool>> monitoring;
    std::shared_ptr<audio::AudioEngineState> audio;
    MidiEventSink sink;

    void on_message(std::uint64_t ts_us, const std::vector<std::uint8_t>& bytes) {
        std::optional<MidiInputEvent> event = decode_note_message(bytes);
        if (!event) return;
        if (monitoring->load() && audio) {
            std::shared_ptr<audio::AudioEngine> engine;
            {
                // The lock is held only to copy the pointer. The copy keeps the engine alive
                // during the push, even if the state lets go of it meanwhile.
                auto guard = audio->engine.lock();
                if (guard) engine = **guard;
            }
            if (engine) {
                if (event->kind == "noteOn") {
                    (void)audio::engine_push_tracked_note_on(*engine, {0, event->note, std::clamp<int>(event->velocity, 1, 127)});
                } else {
                    (void)audio::engine_push_command(*engine, audio::cmd::NoteOff{0, event->note});
                }
            }
        }
        // Decoding leaves the port and the time unset, so they are filled in before the sink sees
        // the event.
        event->device_id = port_id;
        event->ts_us = ts_us;
        if (sink) (void)sink(*event);
    }
};

}  // namespace

namespace {
// A port's name as the page sees it: the system may give any bytes, and the bytes that are not
// UTF-8 text show as U+FFFD. The page names a port by this text, which is each port's own (two
// names that show alike differ in it), and it finds that port again.
std::string shown_name(const std::string& name) { return desktop::name_as_text(name); }
}  // namespace

Result<std::vector<MidiInputPort>> midi_list_inputs(MidiInputState& state) {
    auto ports = state.backend->input_ports();
    if (!ports) return error_text(ports.error());
    std::vector<MidiInputPort> out;
    for (const std::string& name : *ports) {
        std::string shown = shown_name(name);
        // Id and name are the same text; midi_start converts the names again to find the port by
        // it.
        out.push_back({shown, shown});
    }
    return out;
}

void midi_watch_ports(MidiInputState& state, std::function<void()> changed, std::chrono::milliseconds every) {
    std::lock_guard lock(state.watch_mutex);
    // The first watch stays with its callback and interval. The mutex keeps two commands running
    // at once from making two.
    if (!state.watch) state.watch = state.backend->watch_ports(std::move(changed), every);
}

Status midi_start(MidiInputState& state, std::shared_ptr<audio::AudioEngineState> audio, const std::string& port_id,
                  bool monitor, MidiEventSink sink) {
    if (audio) prepare_channel(*audio);
    state.monitoring->store(monitor);

    // Listed afresh, because the backend opens by index and the order may have changed since the
    // page saw the list.
    auto listed = state.backend->input_ports();
    if (!listed) return error_text(listed.error());
    const std::vector<std::string>& ports = *listed;
    const auto found = std::find_if(ports.begin(), ports.end(),
                                    [&port_id](const std::string& name) { return shown_name(name) == port_id; });
    if (found == ports.end()) return error_text("MIDI input '" + port_id + "' not found");

    auto context = std::make_shared<CallbackContext>(CallbackContext{port_id, state.monitoring, std::move(audio),
                                                                     std::move(sink)});
    auto opened = state.backend->open(static_cast<std::size_t>(found - ports.begin()), "cw-midi-in",
                                      [context](std::uint64_t ts, const std::vector<std::uint8_t>& bytes) {
                                          context->on_message(ts, bytes);
                                      });
    // The earlier connection has not been touched yet, so it stays open when the new port cannot
    // be opened.
    if (!opened) return error_text(opened.error());
    std::unique_ptr<MidiConnection> connection = std::move(opened).value();

    // Takes the old connection out of the lock's scope: closing can wait for a thread that is
    // inside a callback.
    std::unique_ptr<MidiConnection> previous;
    {
        auto guard = state.connection.lock();
        if (!guard) return error_text(guard.error());  // the new connection closes with `connection`
        previous = std::exchange(**guard, std::move(connection));
    }
    previous.reset();  // closed off the lock
    return ok_status();
}

Status midi_set_monitoring(MidiInputState& state, audio::AudioEngineState& audio, bool enabled) {
    state.monitoring->store(enabled);
    if (enabled) prepare_channel(audio);
    else release_channel(audio);
    return ok_status();
}

Status midi_stop(MidiInputState& state, audio::AudioEngineState& audio) {
    // Cleared before the notes are silenced, so a message that reads the flag later starts no new
    // note.
    state.monitoring->store(false);
    release_channel(audio);
    // Declared outside the block, so the connection closes on return, after the lock is released.
    std::unique_ptr<MidiConnection> closing;
    {
        auto guard = state.connection.lock();
        if (!guard) return error_text(guard.error());
        closing = std::move(**guard);
    }
    return ok_status();
}

}  // namespace lumivox::midi
