/*
 * Opens the output stream and keeps it going. start_audio_engine asks the host for the default
 * device, builds a synthesiser at its rate and starts a stream whose callback renders it;
 * create_audio_engine does this once and then starts a supervisor thread. That thread polls the
 * shared cells and the device, and when the stream fails or stalls, or the default device changes,
 * it starts a second stream and swaps it into the engine. It holds the engine only for short
 * steps, marked in a Signal, so that SupervisorControl::stop can wait for them.
 */
#include "audio/audio_stream.hpp"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <system_error>

#include "commands/log.hpp"

namespace lumivox::audio {

using cantor::engine::error_text;
using desktop::LogLevel;
using desktop::log_line;

namespace {
constexpr const char* kLogTarget = "audio";

// Only exactly "1" switches the effects off.
bool effects_disabled() {
    const char* value = std::getenv("CW_NO_REVERB");
    return value != nullptr && std::strcmp(value, "1") == 0;
}
}  // namespace

nlohmann::ordered_json rebuilt_event_json(const EngineRebuiltEvent& event) {
    nlohmann::ordered_json out;
    out["generation"] = event.generation;
    out["sample_rate"] = event.sample_rate;
    out["reason"] = event.reason;
    return out;
}

// Only logs and raises the flag. The rebuild is left to the supervisor's next poll, so the stream
// is not torn down from inside its own error callback.
void on_stream_error(std::atomic<bool>& flag, const std::string& error) {
    log_line(LogLevel::Error, kLogTarget, "audio-output stream error: " + error);
    flag.store(true);
}

fluidsynth_safe::SynthSettings stream_synth_settings() {
    fluidsynth_safe::SynthSettings settings;
    if (effects_disabled()) {
        settings.reverb_active = false;
        settings.chorus_active = false;
        settings.reverb_send = 0;
        settings.chorus_send = 0;
    }
    return settings;
}

// The returned maker reads the environment and loads the soundfont on each call, so a rebuild
// repeats the whole set-up. An error at a later step drops the half-made synthesiser with the
// local.
SynthMaker fluid_synth_maker() {
    return [](std::uint32_t sample_rate, const std::string& path) -> Result<std::unique_ptr<SynthPort>> {
        const fluidsynth_safe::SynthSettings settings = stream_synth_settings();
        auto made = fluidsynth_safe::synth_new(sample_rate, settings);
        if (!made) return error_text("create FluidSynth: " + made.error().text());
        fluidsynth_safe::Synth synth = std::move(made).value();
        auto loaded = fluidsynth_safe::synth_sfload(synth, path, true);
        if (!loaded) return error_text("load soundfont " + path + ": " + loaded.error().text());
        auto sends = fluidsynth_safe::set_effect_sends(synth, settings.reverb_send, settings.chorus_send);
        if (!sends) return error_text("apply effect sends: " + sends.error().text());
        return std::unique_ptr<SynthPort>(std::make_unique<FluidSynthPort>(std::move(synth)));
    };
}

// Touches no engine object, so it serves both the first start and a rebuild. The caller gets a
// stream that is already running, plus the write end of its queue.
Result<StreamStart> start_audio_engine(OutputHost& host, const std::string& soundfont_path,
                                       const std::shared_ptr<EngineCells>& cells, float initial_volume,
                                       const SynthMaker& make_synth) {
    std::unique_ptr<OutputDevice> device = host.default_output_device();
    if (!device) return error_text("no default audio output device");
    // The supervisor later compares against this placeholder, so once the default device does
    // report a name, that counts as a change.
    const std::string name = device->name().value_or("<unknown>");
    Result<OutputConfig> config = device->default_output_config();
    if (!config) return error_text("default output config: " + config.error());
    log_line(LogLevel::Info, kLogTarget,
             "audio engine: device=" + name + ", sample_rate=" + std::to_string(config->sample_rate) +
                 ", channels=" + std::to_string(config->channels) + ", sample_format=" + config->sample_format);

    Result<std::unique_ptr<SynthPort>> synth = make_synth(config->sample_rate, soundfont_path);
    if (!synth) return error_text(synth.error());

    auto channel = std::make_shared<CommandChannel>();
    // The callback writes floats straight into the device buffer, so no other format can be
    // accepted.
    if (config->sample_format != "F32") {
        return error_text("unsupported audio-output sample format " + config->sample_format +
                          "; expected F32 (Phase 1 limitation)");
    }
    auto render = std::make_shared<RenderState>(std::move(synth).value(), channel,
                                                initial_volume, config->channels, cells);
    // The closures capture the render state and the cells, not the engine, so the stream held by
    // the engine does not refer back to it.
    auto built = device->build_output_stream(
        *config, [render](float* buffer, std::size_t samples) { render_output_block(*render, buffer, samples); },
        [cells](const std::string& error) { on_stream_error(cells->stream_error, error); });
    if (!built) return error_text("build f32 stream: " + built.error());
    std::unique_ptr<OutputStream> stream = std::move(built).value();
    Status started = stream->start();
    if (!started) return error_text("start stream: " + started.error());
    return StreamStart{std::move(stream), name, CommandProducer(channel), config->sample_rate};
}

// Sets the flag, wakes the thread, then waits in two stages: without limit until no step holds the
// engine, and up to kSupervisorStopWait for the thread to finish. The second wait is bounded
// because the thread may be inside a device call. A repeated call finds the thread no longer
// joinable and returns.
void SupervisorControl::stop() {
    std::unique_lock lock(signal_->mutex);
    signal_->stop = true;
    signal_->wake.notify_all();
    if (!thread_.joinable()) return;
    // The supervisor itself may let go of the last engine reference; it ends right after.
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Here the engine is ending inside engine.reset() in with_engine, where holding is still
        // true, so the wait below would never end, and a thread cannot join itself.
        thread_.detach();
        return;
    }
    signal_->wake.wait(lock, [&] { return !signal_->holding; });
    const bool finished = signal_->wake.wait_for(lock, kSupervisorStopWait, [&] { return signal_->finished; });
    lock.unlock();
    if (finished) {
        thread_.join();
    } else {
        // The detached thread owns its context, and the shared pointers in it keep the signal,
        // cells and host alive until it ends.
        thread_.detach();
        log_line(LogLevel::Warn, kLogTarget, "audio supervisor: still waiting on the sound system; left to end by itself");
    }
}

namespace {

struct SupervisorContext {
    std::string soundfont_path;
    std::shared_ptr<EngineCells> cells;
    // Weak, so that the supervisor does not keep alive the engine that owns it.
    std::weak_ptr<AudioEngine> engine;
    RebuildNotifier notifier;
    std::shared_ptr<OutputHost> host;
    SynthMaker make_synth;
    std::shared_ptr<SupervisorControl::Signal> signal;
    std::uint64_t last_counter = 0;
    std::uint32_t stall_count = 0;
};

// Runs `step` on the engine unless the supervisor is stopping or the engine is gone (false then,
// and when the step gives false). The reference is let go before the step is marked done, so that
// a stop that waited for it finds the engine no longer held here.
template <typename Step>
bool with_engine(SupervisorContext& ctx, Step&& step) {
    std::shared_ptr<AudioEngine> engine;
    {
        std::lock_guard lock(ctx.signal->mutex);
        // The stop check and the holding mark share one critical section: stop() either finds
        // holding set, or no step begins after it.
        if (ctx.signal->stop) return false;
        engine = ctx.engine.lock();
        if (!engine) return false;
        ctx.signal->holding = true;
    }
    const bool ok = step(*engine);
    engine.reset();
    {
        std::lock_guard lock(ctx.signal->mutex);
        ctx.signal->holding = false;
    }
    ctx.signal->wake.notify_all();
    return ok;
}

// True when the engine is gone, the lock is poisoned or the supervisor is stopping, so the thread
// ends. The device is asked, and a new stream started, without holding the engine.
bool supervise_once(SupervisorContext& ctx) {
    const std::uint64_t c = ctx.cells->render_counter.load(std::memory_order_acquire);
    std::string device_name;
    if (!with_engine(ctx, [&](AudioEngine& engine) {
            auto guard = engine.lock().lock();
            if (!guard) return false;
            device_name = (*guard)->device_name;
            return true;
        })) {
        return true;
    }
    // Two polls in a row without progress count as a stall. If the counter reads 4800 at three
    // polls, the second makes stall_count 1 and the third 2; any movement returns it to 0.
    if (c == ctx.last_counter) {
        if (ctx.stall_count < UINT32_MAX) ++ctx.stall_count;
    } else {
        ctx.stall_count = 0;
    }

    bool changed = false;
    if (std::unique_ptr<OutputDevice> now = ctx.host->default_output_device()) {
        std::optional<std::string> now_name = now->name();
        changed = now_name.has_value() && *now_name != device_name;
    }

    const char* reason = nullptr;
    // The first match names the reason, so a stream error wins over a stall, and a stall over a
    // changed device.
    if (ctx.cells->stream_error.load()) reason = "stream_error";
    else if (ctx.stall_count >= 2) reason = "counter_stalled";
    else if (changed) reason = "default_device_changed";
    if (reason == nullptr) {
        ctx.last_counter = c;
        return false;
    }

    log_line(LogLevel::Warn, kLogTarget, std::string("audio supervisor: rebuilding stream (reason=") + reason + ")");
    // Cleared before the new stream starts, so that an error it raises while starting survives
    // until the next poll.
    ctx.cells->stream_error.store(false);
    Result<StreamStart> started =
        start_audio_engine(*ctx.host, ctx.soundfont_path, ctx.cells, ctx.cells->master_volume.load(), ctx.make_synth);
    if (!started) {
        log_line(LogLevel::Warn, kLogTarget, "audio supervisor: rebuild failed, will retry: " + started.error());
        // stall_count stays as it is: while the counter stands still, 2 becomes 3 at the next poll
        // and the rebuild is tried again.
        ctx.last_counter = c;
        return false;
    }

    std::uint64_t generation = 0;
    std::uint32_t sample_rate = 0;
    // Otherwise the new stream is dropped with `started`.
    if (!with_engine(ctx, [&](AudioEngine& engine) {
            auto guard = engine.lock().lock();
            if (!guard) return false;
            AudioEngine::Fields& fields = **guard;
            std::unique_ptr<OutputStream> old = std::move(fields.stream);
            fields.stream = std::move(started->stream);
            fields.producer = std::move(started->producer);
            fields.device_name = std::move(started->device_name);
            fields.sample_rate = started->sample_rate;
            // A play command still in the old queue will never be installed, so its mark must go
            // too, or engine_arrangement_playing would keep answering true.
            fields.pending_play = 0;
            old.reset();  // its callbacks stop; its render state and queued commands go with it
            // Comes after old.reset(), since the old callback could otherwise publish true once
            // more.
            ctx.cells->arrangement_active.store(false);
            fields.stream_generation += 1;
            generation = fields.stream_generation;
            sample_rate = fields.sample_rate;
            return true;
        })) {
        return true;
    }
    ctx.last_counter = ctx.cells->render_counter.load(std::memory_order_acquire);
    log_line(LogLevel::Info, kLogTarget,
             "audio supervisor: stream rebuilt (generation=" + std::to_string(generation) +
                 ", sample_rate=" + std::to_string(sample_rate) + ")");
    // Called with neither the engine lock nor the signal mutex held, so a slow notifier does not
    // hold up commands.
    if (ctx.notifier) ctx.notifier(EngineRebuiltEvent{generation, sample_rate, reason});
    ctx.stall_count = 0;
    return false;
}

void audio_stream_supervisor(SupervisorContext ctx) {
    for (;;) {
        {
            std::unique_lock lock(ctx.signal->mutex);
            // The wait is both the poll interval and the way out: it gives true only when stop is
            // set, and a timeout leads to the next check.
            if (ctx.signal->wake.wait_for(lock, kSupervisorPoll, [&] { return ctx.signal->stop; })) break;
        }
        if (supervise_once(ctx)) break;
    }
    {
        std::lock_guard lock(ctx.signal->mutex);
        ctx.signal->finished = true;
    }
    ctx.signal->wake.notify_all();
}

}  // namespace

Result<std::shared_ptr<AudioEngine>> create_audio_engine(const std::string& soundfont_path, RebuildNotifier notifier,
                                                         std::shared_ptr<OutputHost> host, SynthMaker make_synth) {
    auto cells = std::make_shared<EngineCells>();
    Result<StreamStart> started = start_audio_engine(*host, soundfont_path, cells, 1.0f, make_synth);
    if (!started) return error_text(started.error());

    AudioEngine::Fields fields;
    fields.stream = std::move(started->stream);
    fields.device_name = std::move(started->device_name);
    fields.producer = std::move(started->producer);
    fields.sample_rate = started->sample_rate;
    auto engine = std::make_shared<AudioEngine>(cells, std::move(fields));

    auto signal = std::make_shared<SupervisorControl::Signal>();
    SupervisorContext ctx{soundfont_path, cells, engine, std::move(notifier), std::move(host),
                          std::move(make_synth), signal, cells->render_counter.load(), 0};
    std::thread thread;
    try {
        // The context moves into the thread, which becomes its only owner. The name is cut to
        // "audio-stream-su", as pthread_setname_np refuses longer ones.
        thread = std::thread([ctx = std::move(ctx)]() mutable {
            // Thread names are limited to 15 bytes here.
            pthread_setname_np(pthread_self(), std::string("audio-stream-supervisor").substr(0, 15).c_str());
            audio_stream_supervisor(std::move(ctx));
        });
    } catch (const std::system_error&) {
        // No supervisor is attached yet; the engine made above is let go on return, and its
        // running stream with it.
        return error_text("spawn audio-stream-supervisor thread");
    }
    engine->attach_supervisor(std::make_unique<SupervisorControl>(signal, std::move(thread)));
    return engine;
}

}  // namespace lumivox::audio
