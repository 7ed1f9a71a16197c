// Registers the audio commands and the engine state with the desktop command table.
#include "audio/audio_commands.hpp"
#include "commands/command_table.hpp"

namespace lumivox::audio {
namespace {

using desktop::AppHandle;
using desktop::CommandCall;
using desktop::CommandTable;
using desktop::Reply;
using desktop::Runs;

// Overloaded with the template below, so that a handler can wrap either kind of outcome in
// answer() and the argument's type picks the reply.
Reply answer(const Status& status) { return desktop::reply_status(status); }

// Turns a failed result into an error reply and a value into its JSON text. A new T needs a
// to_json overload that can be found where this is instantiated, or the handler does not compile.
template <typename T>
Reply answer(const Result<T>& result) {
    if (!result) return desktop::reply_error(result.error());
    return desktop::JsonText{to_json(result.value()).dump()};
}

AudioEngineState& engine_state(CommandCall& call) { return call.app().get<AudioEngineState>(); }

// Emits "audio-engine-rebuilt" to every web view; a failed emission is ignored.
RebuildNotifier emit_engine_rebuilt(const std::shared_ptr<AppHandle>& app) {
    // create_audio_engine moves a notifier like this into its supervisor thread, which holds it
    // until the thread ends. An owning pointer in the closure would keep the whole app alive for
    // that long.
    std::weak_ptr<AppHandle> weak = app;
    return [weak](const EngineRebuiltEvent& event) {
        if (auto a = weak.lock()) (void)a->shell().emit("audio-engine-rebuilt", rebuilt_event_json(event).dump());
    };
}

// Handlers share one shape: read the arguments by name into locals, pass them with the engine
// state to the function named like the command, and wrap its outcome with answer(). The strings
// are what callers use, so renaming one breaks its caller.
void register_commands(CommandTable& t) {
    t.add("audio_init", Runs::Task, [](CommandCall& call) {
        return answer(audio_init(engine_state(call), emit_engine_rebuilt(call.app_shared())));
    });
    t.add("audio_play_arrangement", Runs::Inline, [](CommandCall& call) {
        const ArrangementPayload payload =
            call.args().record<ArrangementPayload>("payload", decode_arrangement_payload);
        return answer(audio_play_arrangement(engine_state(call), payload));
    });
    t.add("audio_stop_arrangement", Runs::Inline, [](CommandCall& call) {
        // Absent is a valid answer here: the empty optional goes on as it is, the same value the
        // last callback of audio_domain passes when it stops the playback.
        const auto generation = call.args().optional_uint64("generation");
        return answer(audio_stop_arrangement(engine_state(call), generation));
    });
    t.add("audio_set_master_volume", Runs::Inline, [](CommandCall& call) {
        const float volume = call.args().float32("volume");
        return answer(audio_set_master_volume(engine_state(call), volume));
    });
    t.add("audio_set_playback_click", Runs::Inline, [](CommandCall& call) {
        const bool enabled = call.args().boolean("enabled");
        return answer(audio_set_playback_click(engine_state(call), enabled));
    });
    t.add("audio_preview_note", Runs::Inline, [](CommandCall& call) {
        const auto& args = call.args();
        // The int32 values are passed on by position, so two swapped arguments would still
        // compile; keep the order in step with the callee.
        const auto channel = args.int32("channel");
        const auto key = args.int32("key");
        const auto velocity = args.int32("velocity");
        const auto duration_ms = args.uint32("durationMs");
        const auto program = args.int32("program");
        return answer(audio_preview_note(engine_state(call), channel, key, velocity, duration_ms, program));
    });
    t.add("audio_note_on_live", Runs::Inline, [](CommandCall& call) {
        const auto& args = call.args();
        const auto channel = args.int32("channel");
        const auto key = args.int32("key");
        const auto velocity = args.int32("velocity");
        return answer(audio_note_on_live(engine_state(call), channel, key, velocity));
    });
    t.add("audio_note_off_live", Runs::Inline, [](CommandCall& call) {
        const auto& args = call.args();
        const auto channel = args.int32("channel");
        const auto key = args.int32("key");
        return answer(audio_note_off_live(engine_state(call), channel, key));
    });
    t.add("audio_program_change", Runs::Inline, [](CommandCall& call) {
        const auto& args = call.args();
        const auto channel = args.int32("channel");
        const auto program = args.int32("program");
        return answer(audio_program_change(engine_state(call), channel, program));
    });
    t.add("audio_metronome_click", Runs::Inline, [](CommandCall& call) {
        const auto& args = call.args();
        const bool strong = args.boolean("strong");
        const auto velocity = args.int32("velocity");
        return answer(audio_metronome_click(engine_state(call), strong, velocity));
    });
    t.add("audio_test_tone", Runs::Task, [](CommandCall& call) { return answer(audio_test_tone(engine_state(call))); });
}

const desktop::DomainRegistrar audio_domain({
    "audio",
    1,
    [](AppHandle& app) { app.state().put(std::make_shared<AudioEngineState>()); },
    register_commands,
    {},
    // The piece the page was playing, and any note it held, would sound on with nothing to stop them.
    [](AppHandle& app) {
        // find is used instead of get, so an app without the engine state is passed over. The
        // outcome of the stop is dropped, as this callback returns nothing.
        if (auto state = app.state().find<AudioEngineState>()) (void)audio_stop_arrangement(*state, std::nullopt);
    },
});

}  // namespace
}  // namespace lumivox::audio
