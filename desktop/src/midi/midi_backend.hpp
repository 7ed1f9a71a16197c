// What MIDI input asks of the MIDI library: the input ports in the system's order, an open
// connection that calls back once per incoming message with its time stamp, and a watch that
// follows the ports as devices come and go. The desktop uses RtMidi for the ALSA sequencer and
// JACK clients of its own for JACK MIDI; tests may put their own in its place.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/engine_error.hpp"
#include "midi/port_watch.hpp"

namespace lumivox::midi {

// Called on the library's thread: microseconds since the port was opened, and the message bytes.
using MidiMessageCallback = std::function<void(std::uint64_t ts_us, const std::vector<std::uint8_t>& bytes)>;

// An open input; closing (destroying) it stops its callbacks.
class MidiConnection {
public:
    virtual ~MidiConnection() = default;
};

class MidiBackend {
public:
    virtual ~MidiBackend() = default;
    // Port names in the system's order; empty when there are none or no MIDI service runs, and the
    // reason when a MIDI service runs but does not answer.
    virtual cantor::engine::Result<std::vector<std::string>> input_ports() = 0;
    // Opens the `index`-th port of input_ports() under `connection_name`, or gives the library's text.
    virtual cantor::engine::Result<std::unique_ptr<MidiConnection>> open(std::size_t index,
                                                                         const std::string& connection_name,
                                                                         MidiMessageCallback callback) = 0;
    // Follows the input ports until the watch goes, calling `changed` when they differ from
    // before. By default it looks at input_ports() every `every`.
    virtual std::unique_ptr<PortWatch> watch_ports(std::function<void()> changed, std::chrono::milliseconds every) {
        return std::make_unique<PortWatch>(
            [this](const std::function<void()>&) {
                auto ports = input_ports();
                return PortWatch::Look{ports ? std::move(*ports) : std::vector<std::string>{}};
            },
            std::move(changed), every);
    }
};

std::shared_ptr<MidiBackend> system_midi_backend();

}  // namespace lumivox::midi
