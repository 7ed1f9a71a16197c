// A MIDI keyboard for tests: a JACK client named after its first argument with a MIDI output port
// "out", which plays the lines it reads on standard input ("on NOTE VELOCITY", "off NOTE",
// "wait MS") in its next cycle. Prints "ready" once the port exists, and "done LINE" once a line
// is played.
//
// With "--ear" after the name, a second client ("NAME ear") listens to the port as the program's
// input does, and says of each message whether the server passed it on: "heard LINE" once it came
// through, "dropped LINE" once the ear had a later period than the one it was written in without
// it. A JACK server not run in real time (the dummy driver on a busy machine) now and then loses a
// period, and what was written in it reaches no client.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <semaphore.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

struct Message {
    std::uint32_t id;
    std::uint8_t bytes[3];
    jack_nframes_t written_at;  // the period it went out in
};

struct Told {
    std::uint32_t id;
    bool heard;
};

constexpr std::size_t kRing = 256 * sizeof(Message);
constexpr std::size_t kPending = 64;

struct Keyboard {
    jack_client_t* keys = nullptr;
    jack_client_t* ear = nullptr;
    jack_port_t* out = nullptr;
    jack_port_t* in = nullptr;
    jack_ringbuffer_t* queued = jack_ringbuffer_create(kRing);   // to play, from standard input
    jack_ringbuffer_t* written = jack_ringbuffer_create(kRing);  // played, for the ear
    jack_ringbuffer_t* told = jack_ringbuffer_create(kRing);     // what the ear says, to print
    sem_t tell;
    // The ear's own: messages written and neither heard nor dropped yet.
    std::array<Message, kPending> pending{};
    std::size_t pending_count = 0;
};

// On JACK's threads, from here to ear_cycle: no lock, no allocation.
int keys_cycle(jack_nframes_t frames, void* arg) {
    auto* k = static_cast<Keyboard*>(arg);
    void* buffer = jack_port_get_buffer(k->out, frames);
    jack_midi_clear_buffer(buffer);
    Message m;
    while (jack_ringbuffer_read(k->queued, reinterpret_cast<char*>(&m), sizeof m) == sizeof m) {
        if (jack_midi_event_write(buffer, 0, m.bytes, sizeof m.bytes) != 0) continue;
        m.written_at = jack_last_frame_time(k->keys);
        if (k->ear) jack_ringbuffer_write(k->written, reinterpret_cast<const char*>(&m), sizeof m);
    }
    return 0;
}

void tell(Keyboard* k, std::uint32_t id, bool heard) {
    const Told t{id, heard};
    jack_ringbuffer_write(k->told, reinterpret_cast<const char*>(&t), sizeof t);
    sem_post(&k->tell);
}

// The ear runs after the keys in each period (their port feeds its), so a message written in a
// period is heard in that period or not at all.
int ear_cycle(jack_nframes_t frames, void* arg) {
    auto* k = static_cast<Keyboard*>(arg);
    Message m;
    while (k->pending_count < kPending &&
           jack_ringbuffer_read(k->written, reinterpret_cast<char*>(&m), sizeof m) == sizeof m) {
        k->pending[k->pending_count++] = m;
    }
    void* buffer = jack_port_get_buffer(k->in, frames);
    const jack_nframes_t now = jack_last_frame_time(k->ear);
    const std::uint32_t count = jack_midi_get_event_count(buffer);
    for (std::uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0 || event.size != 3) continue;
        for (std::size_t p = 0; p < k->pending_count; ++p) {
            const Message& w = k->pending[p];
            if (w.written_at != now || w.bytes[0] != event.buffer[0] || w.bytes[1] != event.buffer[1] ||
                w.bytes[2] != event.buffer[2])
                continue;
            tell(k, w.id, true);
            k->pending[p] = k->pending[--k->pending_count];
            break;
        }
    }
    for (std::size_t p = 0; p < k->pending_count;) {
        if (static_cast<std::int32_t>(now - k->pending[p].written_at) > 0) {
            tell(k, k->pending[p].id, false);
            k->pending[p] = k->pending[--k->pending_count];
        } else {
            ++p;
        }
    }
    return 0;
}

std::mutex out_mutex;

void say(const std::string& line) {
    std::lock_guard lock(out_mutex);
    std::cout << line << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string name = argc > 1 ? argv[1] : "Lumivox Test Keys";
    const bool with_ear = argc > 2 && std::string(argv[2]) == "--ear";
    Keyboard k;
    sem_init(&k.tell, 0, 0);
    k.keys = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
    if (!k.keys) {
        std::cerr << "no JACK server answers" << std::endl;
        return 1;
    }
    k.out = jack_port_register(k.keys, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (with_ear) {
        k.ear = jack_client_open((name + " ear").c_str(), JackNoStartServer, nullptr);
        if (k.ear) k.in = jack_port_register(k.ear, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (!k.in) {
            std::cerr << "the ear could not be opened" << std::endl;
            return 1;
        }
        jack_set_process_callback(k.ear, &ear_cycle, &k);
    }
    jack_set_process_callback(k.keys, &keys_cycle, &k);
    if (!k.out || jack_activate(k.keys) != 0 || (k.ear && (jack_activate(k.ear) != 0 ||
                                                          jack_connect(k.ear, jack_port_name(k.out), jack_port_name(k.in)) != 0))) {
        std::cerr << "the keyboard's port could not be opened" << std::endl;
        return 1;
    }

    // What the ear says, by the lines that wrote the messages.
    std::mutex lines_mutex;
    std::map<std::uint32_t, std::string> lines;
    std::atomic<bool> ending{false};
    std::thread teller([&] {
        for (;;) {
            while (sem_wait(&k.tell) != 0 && errno == EINTR) {
            }
            if (ending) return;
            Told t;
            while (jack_ringbuffer_read(k.told, reinterpret_cast<char*>(&t), sizeof t) == sizeof t) {
                std::string line;
                {
                    std::lock_guard lock(lines_mutex);
                    line = lines[t.id];
                    lines.erase(t.id);
                }
                say((t.heard ? "heard " : "dropped ") + line);
            }
        }
    });

    say("ready");
    std::uint32_t next_id = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string word;
        int a = 0, b = 0;
        in >> word >> a >> b;
        Message m{next_id++, {0, static_cast<std::uint8_t>(a & 0x7f), 0}, 0};
        if (word == "on") {
            m.bytes[0] = 0x90;
            m.bytes[2] = static_cast<std::uint8_t>(b & 0x7f);
        } else if (word == "off") {
            m.bytes[0] = 0x80;
        }
        else if (word == "wait") std::this_thread::sleep_for(std::chrono::milliseconds(a));
        if (m.bytes[0] != 0) {
            if (k.ear) {
                std::lock_guard lock(lines_mutex);
                lines[m.id] = line;
            }
            if (jack_ringbuffer_write_space(k.queued) >= sizeof m)
                jack_ringbuffer_write(k.queued, reinterpret_cast<const char*>(&m), sizeof m);
        }
        say("done " + line);
    }
    if (k.ear) jack_client_close(k.ear);
    jack_client_close(k.keys);
    ending = true;
    sem_post(&k.tell);
    teller.join();
    return 0;
}
