// JACK MIDI for keyboard input: the ports that send MIDI, and one input connection, each on a
// client of the process's JACK clients (jack/jack_client.hpp), which closes them as JACK allows
// once their server went.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "midi/midi_backend.hpp"

namespace lumivox::midi {

// What a MIDI command answers while the JACK server does not answer (it may be stopped or hang).
inline constexpr const char* kJackSilent = "the JACK server is not answering";

// The ports that send MIDI on the JACK server, in its order; none when no server runs, and
// kJackSilent while the server does not answer.
cantor::engine::Result<std::vector<std::string>> jack_midi_sources();

// Input from the JACK port `source` through a port of our own named `connection_name`, on a
// client of its own. The callback runs on a thread of the connection, never on JACK's.
cantor::engine::Result<std::unique_ptr<MidiConnection>> open_jack_midi_input(const std::string& source,
                                                                            const std::string& connection_name,
                                                                            MidiMessageCallback callback);

}  // namespace lumivox::midi
