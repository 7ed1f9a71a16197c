/*
 * Carries commands from the callers' threads to the audio callback and turns them into sound.
 * Callers take the engine lock and push into a bounded queue; render_output_block pops from it,
 * applies the commands to the synthesiser and the playback state, plays the arrangement events
 * that are due and fills the device buffer. Spent event lists come back through the retired queue,
 * and progress is published through the atomics in EngineCells. The callback takes no engine lock,
 * so pending_play covers the gap between pushing an arrangement and its installation.
 */
#include "audio/audio_engine.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>

#include "audio/audio_stream.hpp"

namespace lumivox::audio {

bool CommandProducer::push(AudioCommand& command) {
    // Spent lists are released here, on the pushing thread, which also makes room in the retired
    // ring. A producer without a channel gives false, which push_locked reports as a full queue.
    free_retired();
    return channel_ && channel_->commands.push(command);
}

void CommandProducer::free_retired() {
    if (!channel_) return;
    std::vector<ScheduledEvent> done;
    while (channel_->retired.pop(done)) done = {};
}

RenderState::RenderState(std::unique_ptr<SynthPort> synth_port, std::shared_ptr<CommandChannel> command_channel,
                         float initial_volume, std::uint32_t channels, std::shared_ptr<EngineCells> shared_cells)
    : synth(std::move(synth_port)),
      channel(std::move(command_channel)),
      left(kScratchFrames, 0.0f),
      right(kScratchFrames, 0.0f),
      render_volume(initial_volume),
      channel_count(channels),
      cells(std::move(shared_cells)) {}

namespace {

// Hands a finished event list back to the writer side; only if that ring is somehow full is it
// freed here.
void retire(RenderState& state, std::vector<ScheduledEvent>& events) {
    if (events.capacity() == 0) return;
    if (!state.channel->retired.push(events)) events = {};
}

// The case numbers are positions in the AudioCommand variant. If its alternatives are reordered,
// std::get throws on the audio thread, so change both together.
void apply_command(RenderState& state, AudioCommand& command, std::uint64_t block_start) {
    SynthPort& synth = *state.synth;
    PlaybackState& playback = state.playback;
    // Synthesiser refusals are ignored here by design.
    switch (command.index()) {
        case 0: {
            const auto& c = std::get<cmd::NoteOn>(command);
            (void)synth.note_on(c.channel, c.key, c.velocity);
            break;
        }
        case 1: {
            const auto& c = std::get<cmd::NoteOff>(command);
            (void)synth.note_off(c.channel, c.key);
            break;
        }
        case 2:
            (void)synth.all_notes_off(std::get<cmd::AllNotesOff>(command).channel);
            break;
        case 3: {
            const auto& c = std::get<cmd::ProgramChange>(command);
            (void)synth.program_change(c.channel, c.program);
            break;
        }
        case 4: {
            const auto& c = std::get<cmd::ControlChange>(command);
            (void)synth.control_change(c.channel, c.controller, c.value);
            break;
        }
        case 5: {
            auto& c = std::get<cmd::PlayArrangement>(command);
            (void)synth.all_notes_off(-1);
            retire(state, playback.events);
            // The move takes the list out of scratch_command, so the next pop has no event storage
            // to release on the audio thread.
            playback.events = std::move(c.events);
            playback.next = 0;
            playback.start_frame = block_start;
            playback.generation = c.generation;
            playback.click_muted = c.click_muted;
            playback.active = !playback.events.empty();
            // Published before the generation, so a reader that sees the generation also sees it playing.
            state.cells->arrangement_active.store(playback.active, std::memory_order_release);
            state.cells->installed_generation.store(c.generation, std::memory_order_release);
            break;
        }
        case 6: {
            const auto& c = std::get<cmd::StopArrangement>(command);
            // A late stop must not end a newer arrangement: with generation 5 playing, a stop for
            // 4 is ignored, while one for 5 or 6 ends it.
            if (c.generation < playback.generation) break;
            playback.active = false;
            retire(state, playback.events);
            playback.events = {};
            playback.next = 0;
            playback.generation = c.generation;
            (void)synth.all_notes_off(-1);
            break;
        }
        case 7:
            state.render_volume = std::clamp(std::get<cmd::SetMasterVolume>(command).volume, 0.0f, 1.0f);
            break;
        case 8:
            playback.click_muted = !std::get<cmd::SetPlaybackClick>(command).enabled;
            break;
        default:
            break;
    }
}

// Plays events up to the start of this block, so timing is as fine as the block size. With
// 512-frame blocks elapsed runs 0, 512, 1024, and an event at frame 700 sounds at 1024. The list
// must be sorted by frame, since the loop stops at the first event that is not yet due.
void dispatch_due_events(RenderState& state, std::uint64_t block_start) {
    PlaybackState& playback = state.playback;
    if (!playback.active) return;
    const std::uint64_t elapsed = block_start > playback.start_frame ? block_start - playback.start_frame : 0;
    const bool click_muted = playback.click_muted;
    SynthPort& synth = *state.synth;
    const std::size_t count = playback.events.size();
    while (playback.next < count && playback.events[playback.next].frame <= elapsed) {
        const ScheduledEvent& e = playback.events[playback.next];
        switch (e.kind) {
            case ScheduledEvent::NoteOn:
                // Muting drops only the note-ons of clicks; their note-offs still go out, so a
                // click already sounding when the mute arrives is ended.
                if (!(e.click && click_muted)) (void)synth.note_on(e.channel, e.number, e.amount);
                break;
            case ScheduledEvent::NoteOff:
                (void)synth.note_off(e.channel, e.number);
                break;
            case ScheduledEvent::ProgramChange:
                (void)synth.program_change(e.channel, e.number);
                break;
            case ScheduledEvent::ControlChange:
                (void)synth.control_change(e.channel, e.number, e.amount);
                break;
            default:
                break;
        }
        ++playback.next;
    }
    // The list stays in place after its last event; the next play or stop command that is accepted
    // retires it.
    if (playback.next >= count) playback.active = false;
}

}  // namespace

void render_output_block(RenderState& state, float* buffer, std::size_t samples) {
    if (state.channel_count == 0) return;
    const std::uint64_t block_start = state.cells->render_counter.load(std::memory_order_acquire);

    // The cap bounds the work of one callback: of 100 waiting commands 64 are applied now and 36
    // in the next block.
    for (std::size_t taken = 0; taken < kCommandsPerBlock; ++taken) {
        if (!state.channel->commands.pop(state.scratch_command)) break;
        apply_command(state, state.scratch_command, block_start);
    }
    dispatch_due_events(state, block_start);
    // Published again because a stop command and the last due event clear the flag without storing
    // it.
    state.cells->arrangement_active.store(state.playback.active, std::memory_order_release);

    const std::size_t channels = state.channel_count;
    const std::size_t frames = samples / channels;
    // Buffers larger than the scratch space are rendered in pieces, so every frame is filled.
    for (std::size_t offset = 0; offset < frames; offset += kScratchFrames) {
        const std::size_t n = std::min(kScratchFrames, frames - offset);
        state.synth->render(n, state.left.data(), state.right.data());
        float* out = buffer + offset * channels;
        if (channels == 1) {
            for (std::size_t i = 0; i < n; ++i) out[i] = 0.707f * (state.left[i] + state.right[i]);
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                float* frame = out + i * channels;
                frame[0] = state.left[i];
                frame[1] = state.right[i];
                for (std::size_t c = 2; c < channels; ++c) frame[c] = 0.0f;
            }
        }
    }

    const std::size_t written = frames * channels;
    if (std::fabs(state.render_volume - 1.0f) > FLT_EPSILON) {
        const float volume = std::clamp(state.render_volume, 0.0f, 1.0f);
        for (std::size_t i = 0; i < written; ++i) buffer[i] *= volume;
    }
    // tanh bends loud samples back inside -1 to 1: 0.5 becomes about 0.46 and 2.0 about 0.96. It
    // comes after the volume, so a lower volume also means less saturation.
    for (std::size_t i = 0; i < written; ++i) buffer[i] = std::tanh(buffer[i]);

    // Added last, so the counter names the first frame of the next block. The supervisor takes a
    // counter that stands still for a stalled stream.
    state.cells->render_counter.fetch_add(frames, std::memory_order_acq_rel);
}

AudioEngine::AudioEngine(std::shared_ptr<EngineCells> cells, Fields fields)
    : cells_(std::move(cells)), lock_("engine lock poisoned", std::move(fields)) {}

AudioEngine::~AudioEngine() {
    // The supervisor first, so that it cannot install a stream into an engine that is going.
    supervisor_.reset();
}

void AudioEngine::attach_supervisor(std::unique_ptr<SupervisorControl> supervisor) {
    supervisor_ = std::move(supervisor);
}

void AudioEngine::stop_supervisor() {
    if (supervisor_) supervisor_->stop();
}

namespace {

// Expects the engine lock to be held, which lets the note functions handle a token and push in one
// locked step.
Status push_locked(AudioEngine::Fields& fields, AudioCommand& command) {
    if (!fields.producer.push(command)) return cantor::engine::error_text("audio command queue full");
    return cantor::engine::ok_status();
}

}  // namespace

Status engine_push_command(AudioEngine& engine, AudioCommand command) {
    auto guard = engine.lock().lock();
    if (!guard) return cantor::engine::error_text(guard.error());
    AudioEngine::Fields& fields = **guard;
    // Worked out before the push moves the command away.
    std::optional<std::uint64_t> pending;
    // An empty arrangement never becomes active, so it leaves nothing to wait for. A stop clears
    // the mark only if it is not older: with 8 pending, stop 7 changes nothing and stop 8 clears
    // it.
    if (const auto* play = std::get_if<cmd::PlayArrangement>(&command)) {
        pending = play->events.empty() ? 0 : play->generation;
    } else if (const auto* stop = std::get_if<cmd::StopArrangement>(&command)) {
        if (stop->generation >= fields.pending_play) pending = 0;
    }
    Status pushed = push_locked(fields, command);
    // Only a command that went into the queue may change the mark. A rejected play would otherwise
    // stay above installed_generation, and engine_arrangement_playing would keep saying true.
    if (pushed.ok() && pending) fields.pending_play = *pending;
    return pushed;
}

std::uint32_t engine_sample_rate(AudioEngine& engine) {
    auto guard = engine.lock().lock();
    if (!guard) return 0;
    return (*guard)->sample_rate;
}

Status engine_set_master_volume(AudioEngine& engine, float volume) {
    const float held = std::clamp(volume, 0.0f, 1.0f);
    {
        // The inner scope lets go of the lock before engine_push_command takes it again. If that
        // push fails, the cell still holds the new volume for the next stream.
        auto guard = engine.lock().lock();
        if (!guard) return cantor::engine::error_text(guard.error());
        engine.cells()->master_volume.store(held);
    }
    return engine_push_command(engine, cmd::SetMasterVolume{held});
}

namespace {
// Bounds of note_tokens. Notes outside them are pushed all the same, but without tracking.
bool tracked_key(std::int32_t channel, std::int32_t key) {
    return channel >= 0 && channel < 16 && key >= 0 && key < 128;
}
}  // namespace

Result<std::uint64_t> engine_push_tracked_note_on(AudioEngine& engine, cmd::NoteOn note) {
    auto guard = engine.lock().lock();
    if (!guard) return cantor::engine::error_text(guard.error());
    AudioCommand command = note;
    Status pushed = push_locked(**guard, command);
    if (!pushed.ok()) return cantor::engine::error_text(pushed.error());
    // Counted only after a successful push. On a fresh engine two note-ons for one key get tokens
    // 1 and 2; the delayed note-off with 1 is then dropped as a success, and the one with 2 is
    // pushed.
    const std::uint64_t token = ++(*guard)->next_token;
    if (tracked_key(note.channel, note.key)) (*guard)->note_tokens[note.channel][note.key] = token;
    return token;
}

Status engine_push_note_off_if_current(AudioEngine& engine, std::int32_t channel, std::int32_t key,
                                       std::uint64_t token) {
    auto guard = engine.lock().lock();
    if (!guard) return cantor::engine::error_text(guard.error());
    if (tracked_key(channel, key) && (*guard)->note_tokens[channel][key] != token) return cantor::engine::ok_status();
    AudioCommand command = cmd::NoteOff{channel, key};
    return push_locked(**guard, command);
}

bool engine_arrangement_playing(AudioEngine& engine) {
    std::uint64_t pending = 0;
    {
        auto guard = engine.lock().lock();
        if (!guard) return false;
        pending = (*guard)->pending_play;
    }
    // With 5 pending and 4 installed the play command is still on its way, which counts as
    // playing; once 5 is installed the callback's own flag decides.
    const auto& cells = *engine.cells();
    // The generation is read first: once it shows the arrangement installed, its active flag is current.
    if (pending != 0 && cells.installed_generation.load(std::memory_order_acquire) < pending) return true;
    return cells.arrangement_active.load(std::memory_order_acquire);
}

}  // namespace lumivox::audio
