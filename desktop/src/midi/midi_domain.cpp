// Registers the MIDI input commands and their state with the desktop command table.
#include "commands/command_table.hpp"
#include "midi/midi_input.hpp"

namespace lumivox::midi {
namespace {

using desktop::AppHandle;
using desktop::CommandCall;
using desktop::CommandTable;
using desktop::Reply;
using desktop::Runs;

Reply answer(const Status& status) { return desktop::reply_status(status); }

// Once the page uses MIDI, it hears of devices that come and go ("midi-devices-changed").
void watch_ports(CommandCall& call) {
    // The watch outlives this call, so its callback holds the shell and not the call. When a watch
    // exists already, midi_watch_ports keeps it and this callback is dropped.
    std::shared_ptr<desktop::Shell> shell = call.app().shell_shared();
    midi_watch_ports(call.app().get<MidiInputState>(), [shell] { shell->emit("midi-devices-changed", "null"); });
}

void register_commands(CommandTable& t) {
    t.add("midi_list_inputs", Runs::Task, [](CommandCall& call) -> Reply {
        watch_ports(call);
        auto ports = midi_list_inputs(call.app().get<MidiInputState>());
        // A service that does not answer reaches the page as an error, while no ports at all give
        // an empty array.
        if (!ports) return desktop::reply_error(ports.error());
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& port : *ports) list.push_back(to_json(port));
        return desktop::JsonText{list.dump()};
    });
    t.add("midi_start", Runs::Task, [](CommandCall& call) {
        const auto& args = call.args();
        watch_ports(call);
        const std::string port_id = args.text("portId");
        const bool monitor = args.boolean("monitor");
        std::shared_ptr<desktop::EventChannel> channel = args.channel("onEvent");
        // The sink runs on the connection's thread after this command has answered, so it shares
        // ownership of the channel. The event passes through its text to become the JSON type that
        // the channel sends.
        MidiEventSink sink = [channel](const MidiInputEvent& event) {
            return channel->send(desktop::Json::parse(to_json(event).dump()));
        };
        // find may give null, which midi_start accepts: notes then reach the page but are not
        // played. The commands below need the audio state and use get.
        return answer(midi_start(call.app().get<MidiInputState>(), call.app().state().find<audio::AudioEngineState>(),
                                 port_id, monitor, std::move(sink)));
    });
    t.add("midi_set_monitoring", Runs::Task, [](CommandCall& call) {
        const bool enabled = call.args().boolean("enabled");
        return answer(midi_set_monitoring(call.app().get<MidiInputState>(), call.app().get<audio::AudioEngineState>(),
                                          enabled));
    });
    t.add("midi_stop", Runs::Task, [](CommandCall& call) {
        return answer(midi_stop(call.app().get<MidiInputState>(), call.app().get<audio::AudioEngineState>()));
    });
}

const desktop::DomainRegistrar midi_domain({
    "midi",
    3,
    [](AppHandle& app) { app.state().put(std::make_shared<MidiInputState>()); },
    register_commands,
    {},
    // The input's events went to the page's channel; the page that comes next starts its own.
    [](AppHandle& app) {
        // Either state may be absent here, so both are looked up with find and checked. midi_stop
        // turns monitoring off, silences the channel and closes the connection; nobody waits for
        // its status.
        auto midi = app.state().find<MidiInputState>();
        auto audio = app.state().find<audio::AudioEngineState>();
        if (midi && audio) (void)midi_stop(*midi, *audio);
    },
});

}  // namespace
}  // namespace lumivox::midi
