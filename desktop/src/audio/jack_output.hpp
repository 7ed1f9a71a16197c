// The sound output on a JACK server, through a client of the process's JACK clients
// (jack/jack_client.hpp), which closes it as JACK allows once its server went and tells the
// stream's error callback so. The device is the server's first client that takes audio (its
// playback ports, usually "system"), at the server's rate; the stream is a client "Lumivox" with
// one port per channel, "outport 0" and on, connected to the device's ports in order.
#pragma once
#include <memory>
#include <optional>

#include "audio/output_host.hpp"

namespace lumivox::audio {

// Nothing when no JACK server answers or it has no audio ports (another back end may serve);
// else its output device, or nullptr when none of its clients takes audio.
std::optional<std::unique_ptr<OutputDevice>> jack_output_device();

}  // namespace lumivox::audio
