#include "midi/jack_midi.hpp"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <semaphore.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>

#include "jack/jack_client.hpp"

namespace lumivox::midi {

using cantor::engine::error_text;
using jack::JackClient;

std::vector<std::string> jack_midi_sources() { return JackClient::server_ports(JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput); }

namespace {

// What crosses from JACK's thread to the connection's: one message and its time.
struct MessageHead {
    std::uint64_t ts_us;
    std::uint32_t size;
};

constexpr std::size_t kRingBytes = 64 * 1024;

class JackMidiInput final : public MidiConnection {
public:
    explicit JackMidiInput(MidiMessageCallback callback) : callback_(std::move(callback)) { sem_init(&ready_, 0, 0); }
    ~JackMidiInput() override {
        // No cycle writes once the client is closed; then the thread ends without delivering more.
        if (client_) client_->close();
        if (thread_.joinable()) {
            stopping_ = true;
            sem_post(&ready_);
            thread_.join();
        }
        if (ring_) jack_ringbuffer_free(ring_);
        sem_destroy(&ready_);
    }

    cantor::engine::Status open(const std::string& source, const std::string& connection_name) {
        client_ = JackClient::open("Lumivox");
        if (!client_) return error_text("the MIDI service could not be opened");
        ring_ = jack_ringbuffer_create(kRingBytes);
        if (!ring_) return error_text("the MIDI service could not be opened");
        thread_ = std::thread([this] { deliver(); });
        const bool connected = client_->set_process(&JackMidiInput::process, nullptr, this) &&
                               client_->with_handle([&](jack_client_t* c) {
            handle_ = c;
            port_ = jack_port_register(c, connection_name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
            if (!port_) return false;
            opened_us_ = jack_get_time();
            return jack_activate(c) == 0 && jack_connect(c, source.c_str(), jack_port_name(port_)) == 0;
        });
        if (!connected) return error_text("the MIDI port could not be opened");
        return cantor::engine::ok_status();
    }

private:
    // On JACK's thread: no lock, no allocation. A message that does not fit is dropped.
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackMidiInput*>(arg);
        void* buffer = jack_port_get_buffer(self->port_, frames);
        const jack_nframes_t cycle_start = jack_last_frame_time(self->handle_);
        const std::uint32_t count = jack_midi_get_event_count(buffer);
        bool wrote = false;
        for (std::uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0) continue;
            if (jack_ringbuffer_write_space(self->ring_) < sizeof(MessageHead) + event.size) continue;
            const jack_time_t at = jack_frames_to_time(self->handle_, cycle_start + event.time);
            const MessageHead head{at > self->opened_us_ ? at - self->opened_us_ : 0,
                                   static_cast<std::uint32_t>(event.size)};
            jack_ringbuffer_write(self->ring_, reinterpret_cast<const char*>(&head), sizeof head);
            jack_ringbuffer_write(self->ring_, reinterpret_cast<const char*>(event.buffer), event.size);
            wrote = true;
        }
        if (wrote) sem_post(&self->ready_);
        return 0;
    }

    void deliver() {
        std::vector<std::uint8_t> bytes;
        for (;;) {
            while (sem_wait(&ready_) != 0 && errno == EINTR) {
            }
            if (stopping_) return;
            // A message is taken once it is whole: a cycle may be writing the next one meanwhile.
            MessageHead head{};
            while (jack_ringbuffer_peek(ring_, reinterpret_cast<char*>(&head), sizeof head) == sizeof head &&
                   jack_ringbuffer_read_space(ring_) >= sizeof head + head.size) {
                jack_ringbuffer_read_advance(ring_, sizeof head);
                bytes.resize(head.size);
                jack_ringbuffer_read(ring_, reinterpret_cast<char*>(bytes.data()), head.size);
                if (stopping_) return;
                callback_(head.ts_us, bytes);
            }
        }
    }

    MidiMessageCallback callback_;
    std::shared_ptr<JackClient> client_;
    jack_client_t* handle_ = nullptr;  // for the cycles, which end before the client closes
    jack_port_t* port_ = nullptr;
    jack_ringbuffer_t* ring_ = nullptr;
    jack_time_t opened_us_ = 0;
    sem_t ready_;
    std::atomic<bool> stopping_{false};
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
