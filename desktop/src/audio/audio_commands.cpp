/*
 * Carries out the audio commands on the one engine held in AudioEngineState. audio_init finds a
 * SoundFont, creates the engine and stores it; the commands after it copy the shared pointer under
 * the lock and work on the engine with the lock released. Most sound requests become commands
 * pushed to the engine's queue. Notes with a set length also leave a delayed note-off carrying the
 * token of their note-on. Without an engine, stop and volume succeed quietly, while the others
 * report that audio_init is needed.
 */
#include "audio/audio_commands.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "audio/soundfont_search.hpp"
#include "commands/log.hpp"

namespace lumivox::audio {

using cantor::engine::error_text;
using cantor::engine::ok_status;
using desktop::LogLevel;
using desktop::log_line;

namespace {

constexpr const char* kNotInitialized = "audio engine not initialized; call audio_init first";

// The installed resources: share/lumivox beside the program's bin folder.
Result<std::string> program_resource_dir() {
    // On Linux this link names the running program, so the result does not depend on the working
    // folder: /usr/bin/app leads to /usr/share/lumivox.
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return error_text(ec.message());
    return (exe.parent_path().parent_path() / "share" / "lumivox").string();
}

// The lower limit is 1 because MIDI reads a note-on with velocity 0 as a note-off.
std::int32_t held_velocity(std::int32_t velocity) { return std::clamp(velocity, 1, 127); }

// Ends a short note later, unless a newer note on the same key took over.
void schedule_note_off(AudioEngineState& state, std::shared_ptr<AudioEngine> engine, std::int32_t channel,
                       std::int32_t key, std::uint64_t token, std::chrono::milliseconds delay) {
    // The task holds its own reference, so the engine lives at least until the task has run or
    // been dropped. A failed push is ignored, as nobody is left to receive it.
    state.delayed.run_after(delay, [engine = std::move(engine), channel, key, token] {
        (void)engine_push_note_off_if_current(*engine, channel, key, token);
    });
}

// Volume, pan and program for the channel, then the note. While an arrangement plays, the
// channel belongs to it, so only the note is sent.
Result<std::uint64_t> prepared_note_on(AudioEngine& engine, std::int32_t channel, std::int32_t key,
                                       std::int32_t velocity, std::int32_t program, bool keep_arrangement_channel) {
    if (!(keep_arrangement_channel && engine_arrangement_playing(engine))) {
        // Controller 7 is volume, here at full, and 10 is pan, here at the centre. They go ahead
        // of the note so that it starts with these settings. If a push fails, no note is sent, but
        // the commands already pushed stay in the queue.
        for (AudioCommand c : {AudioCommand{cmd::ControlChange{channel, 7, 127}},
                               AudioCommand{cmd::ControlChange{channel, 10, 64}},
                               AudioCommand{cmd::ProgramChange{channel, program}}}) {
            Status pushed = engine_push_command(engine, std::move(c));
            if (!pushed) return error_text(pushed.error());
        }
    }
    return engine_push_tracked_note_on(engine, cmd::NoteOn{channel, key, held_velocity(velocity)});
}

}  // namespace

AudioEngineState::AudioEngineState()
    : resource_dir(program_resource_dir),
      build_time_dir(LUMIVOX_DESKTOP_SOURCE_DIR),
      host(system_output_host()),
      make_synth(fluid_synth_maker()) {}

AudioEngineState::~AudioEngineState() {
    // The reference is moved out under the lock, and the guard ends with the `if` below, so
    // stop_supervisor runs without the engine lock held.
    std::shared_ptr<AudioEngine> held;
    if (auto guard = engine.lock()) held = std::move(**guard);
    if (held) held->stop_supervisor();
}

nlohmann::ordered_json to_json(const AudioInitResult& r) {
    nlohmann::ordered_json out;
    out["sample_rate"] = r.sample_rate;
    out["already_initialized"] = r.already_initialized;
    return out;
}

nlohmann::ordered_json to_json(const PlayArrangementResult& r) {
    nlohmann::ordered_json out;
    out["scheduled_events"] = r.scheduled_events;
    out["duration_seconds"] = r.duration_seconds;
    out["generation"] = r.generation;
    return out;
}

nlohmann::ordered_json to_json(const TestToneResult& r) {
    nlohmann::ordered_json out;
    out["sample_rate"] = r.sample_rate;
    out["scheduled_note"] = r.scheduled_note;
    out["duration_ms"] = r.duration_ms;
    return out;
}

// Hands out a copy of the pointer, so the caller can go on using the engine after the lock is
// released, even if the state lets go of it.
Result<std::shared_ptr<AudioEngine>> engine_handle_from_state(AudioEngineState& state) {
    auto guard = state.engine.lock();
    if (!guard) return error_text(guard.error());
    if (!**guard) return error_text(kNotInitialized);
    return **guard;
}

Result<AudioInitResult> audio_init(AudioEngineState& state, RebuildNotifier notifier) {
    // Held until the function returns: of two calls at once, the second waits, then finds the
    // engine made by the first and answers already_initialized. Without it both could create one.
    auto gate = state.init_gate.lock();
    if (!gate) return error_text(gate.error());
    {
        std::shared_ptr<AudioEngine> existing;
        {
            // The engine lock is taken only for a moment here and again at the end. Commands
            // arriving during the slow creation are not blocked; they get the not-initialized
            // text.
            auto guard = state.engine.lock();
            if (!guard) return error_text(guard.error());
            existing = **guard;
        }
        if (existing) return AudioInitResult{engine_sample_rate(*existing), true};
    }
    Result<std::string> resources = state.resource_dir();
    if (!resources) return error_text("resolve resource dir: " + resources.error());
    Result<std::string> soundfont = find_soundfont({*resources, state.build_time_dir}, state.system_soundfont);
    if (!soundfont) return error_text(soundfont.error());
    log_line(LogLevel::Info, "audio", "audio engine: initializing with soundfont=" + *soundfont);

    Result<std::shared_ptr<AudioEngine>> created = create_audio_engine(*soundfont, std::move(notifier), state.host, state.make_synth);
    if (!created) return error_text(created.error());
    std::shared_ptr<AudioEngine> engine = std::move(created).value();
    const std::uint32_t rate = engine_sample_rate(*engine);

    auto guard = state.engine.lock();
    if (!guard) return error_text(guard.error());  // the new engine goes with `engine`
    **guard = engine;
    return AudioInitResult{rate, false};
}

Result<PlayArrangementResult> audio_play_arrangement(AudioEngineState& state, const ArrangementPayload& payload) {
    auto engine = engine_handle_from_state(state);
    if (!engine) return error_text(engine.error());
    const std::uint32_t rate = engine_sample_rate(**engine);
    // The rate is the divisor of the duration below and the factor for every frame, so zero has to
    // stop here.
    if (rate == 0) return error_text("audio engine reports zero sample rate");

    std::vector<ScheduledEvent> events = build_arrangement_events(payload, rate);
    PlayArrangementResult result;
    // Size and last frame must be read before the events are moved into the command.
    result.scheduled_events = events.size();
    // The events are sorted, so the last one has the highest frame: 96000 at 48000 Hz gives 2
    // seconds.
    result.duration_seconds = events.empty() ? 0.0 : static_cast<double>(events.back().frame) / rate;
    // fetch_add gives the old value, so the first arrangement is number 1 and 0 means none was
    // asked for yet. The number is used up even if the push then fails.
    result.generation = state.playback_generation.fetch_add(1) + 1;
    Status pushed = engine_push_command(**engine, cmd::PlayArrangement{std::move(events), result.generation,
                                                                       payload.click_muted});
    if (!pushed) return error_text(pushed.error());
    return result;
}

// Does not use engine_handle_from_state, because having no engine counts as success: there is
// nothing to stop.
Status audio_stop_arrangement(AudioEngineState& state, std::optional<std::uint64_t> generation) {
    std::shared_ptr<AudioEngine> engine;
    {
        auto guard = state.engine.lock();
        if (!guard) return error_text(guard.error());
        engine = **guard;
    }
    if (!engine) return ok_status();
    // Without a number from the caller, the newest one handed out is meant. A number the caller
    // gives is passed on unchanged, even when a newer arrangement has begun.
    const std::uint64_t g = generation.value_or(state.playback_generation.load());
    return engine_push_command(*engine, cmd::StopArrangement{g});
}

Status audio_set_master_volume(AudioEngineState& state, float volume) {
    std::shared_ptr<AudioEngine> engine;
    {
        auto guard = state.engine.lock();
        if (!guard) return error_text(guard.error());
        engine = **guard;
    }
    // No engine is no error here either, and the volume is not kept for a later audio_init.
    if (!engine) return ok_status();
    return engine_set_master_volume(*engine, volume);
}

Status audio_set_playback_click(AudioEngineState& state, bool enabled) {
    auto engine = engine_handle_from_state(state);
    if (!engine) return error_text(engine.error());
    return engine_push_command(**engine, cmd::SetPlaybackClick{enabled});
}

Status audio_preview_note(AudioEngineState& state, std::int32_t channel, std::int32_t key, std::int32_t velocity,
                          std::uint32_t duration_ms, std::int32_t program) {
    auto engine = engine_handle_from_state(state);
    if (!engine) return error_text(engine.error());
    // The last argument leaves the channel's volume, pan and program alone while an arrangement
    // plays.
    auto token = prepared_note_on(**engine, channel, key, velocity, program, true);
    if (!token) return error_text(token.error());
    schedule_note_off(state, *engine, channel, key, *token,
                      std::chrono::milliseconds(std::max<std::uint32_t>(duration_ms, 1)));
    return ok_status();
}

// Sends volume, pan and program 0 before the note, also during an arrangement. No note-off is
// scheduled: the note lasts until something such as audio_note_off_live ends it.
Status audio_note_on_live(AudioEngineState& state, std::int32_t channel, std::int32_t key, std::int32_t velocity) {
    auto engine = engine_handle_from_state(state);
    if (!engine) return error_text(engine.error());
    auto token = prepared_note_on(**engine, channel, key, velocity, 0, false);
    if (!token) return error_text(token.error());
    return ok_status();
}

// Carries no token, so unlike the scheduled note-offs it is not tied to one particular note-on.
Status audio_note_off_live(AudioEngineState& state, std::int32_t channel, std::int32_t key) {
    auto engine = engine_handle_from_state(state);
    if (!engine) return error_text(engine.error());
    return engine_push_command(**engine, cmd::NoteOff{channel, key});
}

Status audio_program_change(AudioEngineState& state, std::int32_t channel, std::int32_t program) {
    auto engine = engine_handle_from_state(state);
    if (!engine) return error_text(engine.error());
    return engine_push_command(**engine, cmd::ProgramChange{channel, program});
}

Status audio_metronome_click(AudioEngineState& state, bool strong, std::int32_t velocity) {
    auto engine = engine_handle_from_state(state);
    if (!engine) return error_text(engine.error());
    // Channel 9, counted from zero, is General MIDI's percussion channel, where 76 and 77 are the
    // high and low wood block. The note skips prepared_note_on, so no volume, pan or program is
    // sent to that channel.
    const std::int32_t key = strong ? 76 : 77;
    auto token = engine_push_tracked_note_on(**engine, cmd::NoteOn{9, key, held_velocity(velocity)});
    if (!token) return error_text(token.error());
    schedule_note_off(state, *engine, 9, key, *token, std::chrono::milliseconds(60));
    return ok_status();
}

Result<TestToneResult> audio_test_tone(AudioEngineState& state) {
    auto engine = engine_handle_from_state(state);
    if (!engine) return error_text(engine.error());
    const std::uint32_t rate = engine_sample_rate(**engine);
    log_line(LogLevel::Info, "audio", "audio_test_tone: firing piano middle-C, sr=" + std::to_string(rate));
    auto token = prepared_note_on(**engine, 0, 60, 100, 0, false);
    if (!token) return error_text(token.error());
    schedule_note_off(state, *engine, 0, 60, *token, std::chrono::milliseconds(500));
    // Repeats the key and length used above; the three lines must change together.
    return TestToneResult{rate, 60, 500};
}

}  // namespace lumivox::audio
