/*
 * Lists the JACK server's MIDI sources and opens one as an input connection. JACK's process
 * callback writes each message, with its time and size in front, into a ring buffer and posts a
 * semaphore; the connection's own thread wakes, takes out whole messages and calls the owner back.
 * The owner's callback may therefore block or allocate without holding up a JACK cycle. Closing
 * goes in a fixed order: the client first, so nothing more is written, then the thread.
 */
#include "midi/jack_midi.hpp"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "jack/jack_client.hpp"

namespace lumivox::midi {

using cantor::engine::error_text;
using jack::JackClient;

cantor::engine::Result<std::vector<std::string>> jack_midi_sources() {
    std::vector<std::string> ports = JackClient::server_ports(JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    // An empty list is an error only while the server is silent; otherwise there are simply no
    // ports or no server.
    if (ports.empty() && JackClient::silent()) return error_text(kJackSilent);
    return ports;
}

namespace {

// What crosses from JACK's thread to the connection's: one message and its time.
struct MessageHead {
    std::uint64_t ts_us;
    std::uint32_t size;
};

// 65536 bytes. With a 16-byte head, as on common 64-bit systems, a three-byte note takes 19, so
// over 3000 notes can wait.
constexpr std::size_t kRingBytes = 64 * 1024;

// What JACK's thread, the layer's thread that opens the port and the delivering thread share. The
// client keeps it until it is closed, which may be after the connection went.
struct InputState {
    explicit InputState(MidiMessageCallback callback) : callback(std::move(callback)), ring(jack_ringbuffer_create(kRingBytes)) {
        sem_init(&ready, 0, 0);
    }
    ~InputState() {
        if (ring) jack_ringbuffer_free(ring);
        sem_destroy(&ready);
    }
    InputState(const InputState&) = delete;
    InputState& operator=(const InputState&) = delete;

    MidiMessageCallback callback;  // on the delivering thread only
    // Null when the allocation failed; open() checks it before a thread is started.
    jack_ringbuffer_t* const ring;
    jack_client_t* handle = nullptr;  // set, with the port and the time, before the client is activated
    jack_port_t* port = nullptr;
    jack_time_t opened_us = 0;
    // Posted once per cycle that wrote, not once per message, so each wake-up has to take every
    // whole message.
    sem_t ready;
    std::atomic<bool> stopping{false};
};

class JackMidiInput final : public MidiConnection {
public:
    explicit JackMidiInput(MidiMessageCallback callback) : state_(std::make_shared<InputState>(std::move(callback))) {}
    ~JackMidiInput() override {
        // No cycle writes once the client closes; then the thread ends without delivering more.
        client_.reset();
        if (thread_.joinable()) {
            state_->stopping = true;
            // Posted after `stopping` is set, so the woken thread sees the flag; without the post
            // it could sleep on and join would hang.
            sem_post(&state_->ready);
            thread_.join();
            // The client may keep the state longer than this object, so what the callback captured
            // is released here, once no thread can call it.
            state_->callback = nullptr;
        }
    }

    cantor::engine::Status open(const std::string& source, const std::string& connection_name) {
        client_ = JackClient::open("Lumivox");
        if (!client_) return error_text(JackClient::silent() ? kJackSilent : "the MIDI service could not be opened");
        if (!state_->ring) return error_text("the MIDI service could not be opened");
        // If a later step fails, the caller drops this object and the destructor ends the thread.
        thread_ = std::thread([state = state_] { deliver(*state); });
        const bool connected = client_->set_process(&JackMidiInput::process, nullptr, state_) &&
                               client_->with_handle([state = state_, source, connection_name](jack_client_t* c) {
            state->handle = c;
            state->port = jack_port_register(c, connection_name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
            if (!state->port) return false;
            // Stored before jack_activate, since process() may run from then on and reads it
            // without a lock. jack_connect comes last because it needs an active client.
            state->opened_us = jack_get_time();
            return jack_activate(c) == 0 && jack_connect(c, source.c_str(), jack_port_name(state->port)) == 0;
        });
        if (!connected) return error_text(JackClient::silent() ? kJackSilent : "the MIDI port could not be opened");
        return cantor::engine::ok_status();
    }

private:
    // On JACK's thread: no lock, no allocation. A message that does not fit is dropped.
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<InputState*>(arg);
        void* buffer = jack_port_get_buffer(self->port, frames);
        const jack_nframes_t cycle_start = jack_last_frame_time(self->handle);
        const std::uint32_t count = jack_midi_get_event_count(buffer);
        bool wrote = false;
        for (std::uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0) continue;
            // Head and bytes are checked together: a head without its bytes would put the reader
            // out of step.
            if (jack_ringbuffer_write_space(self->ring) < sizeof(MessageHead) + event.size) continue;
            // event.time is an offset in frames within the cycle, so it is added to the cycle's
            // first frame.
            const jack_time_t at = jack_frames_to_time(self->handle, cycle_start + event.time);
            // The times are unsigned, so an earlier one gives 0 and does not wrap. Opened at
            // 1000000, a message at 1250000 gets 250000.
            const MessageHead head{at > self->opened_us ? at - self->opened_us : 0,
                                   static_cast<std::uint32_t>(event.size)};
            jack_ringbuffer_write(self->ring, reinterpret_cast<const char*>(&head), sizeof head);
            jack_ringbuffer_write(self->ring, reinterpret_cast<const char*>(event.buffer), event.size);
            wrote = true;
        }
        if (wrote) sem_post(&self->ready);
        return 0;
    }

    static void deliver(InputState& s) {
        std::vector<std::uint8_t> bytes;
        for (;;) {
            // A signal may interrupt the wait; that is no message, so it waits again.
            while (sem_wait(&s.ready) != 0 && errno == EINTR) {
            }
            if (s.stopping) return;
            // A message is taken once it is whole: a cycle may be writing the next one meanwhile.
            MessageHead head{};
            // Peeking leaves the head in the ring, so an unfinished message stays whole for the
            // next wake-up.
            while (jack_ringbuffer_peek(s.ring, reinterpret_cast<char*>(&head), sizeof head) == sizeof head &&
                   jack_ringbuffer_read_space(s.ring) >= sizeof head + head.size) {
                jack_ringbuffer_read_advance(s.ring, sizeof head);
                bytes.resize(head.size);
                jack_ringbuffer_read(s.ring, reinterpret_cast<char*>(bytes.data()), head.size);
                // Checked before each callback, so a backlog does not delay closing.
                if (s.stopping) return;
                s.callback(head.ts_us, bytes);
            }
        }
    }

    std::shared_ptr<InputState> state_;
    std::unique_ptr<JackClient> client_;
    std::thread thread_;
};

}  // namespace

cantor::engine::Result<std::unique_ptr<MidiConnection>> open_jack_midi_input(const std::string& source,
                                                                            const std::string& connection_name,
                                                                            MidiMessageCallback callback) {
    auto input = std::make_unique<JackMidiInput>(std::move(callback));
    auto opened = input->open(source, connection_name);
    if (!opened) return error_text(opened.error());
    return std::unique_ptr<MidiConnection>(std::move(input));
}

}  // namespace lumivox::midi
