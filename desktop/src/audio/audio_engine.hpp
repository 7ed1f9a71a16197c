// The desktop audio engine: the shared engine object (everything behind the engine lock), the
// render state owned by the output callback, the bounded command queue between them, and the
// per-block render step. Commands, MIDI monitoring and the stream supervisor reach the engine;
// only the audio device's thread touches a render state.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_command.hpp"
#include "audio/poison_lock.hpp"
#include "audio/spsc_queue.hpp"
#include "audio/synth_port.hpp"
#include "engine/base/engine_error.hpp"

namespace lumivox::audio {

using cantor::engine::Result;
using cantor::engine::Status;

inline constexpr std::size_t kCommandQueueCapacity = 1024;
inline constexpr std::size_t kCommandsPerBlock = 64;
inline constexpr std::size_t kScratchFrames = 4096;

// Values shared by the engine object, every render state it had and the supervisor; they outlive
// rebuilds.
struct EngineCells {
    std::atomic<std::uint64_t> render_counter{0};  // frames rendered since the engine was made
    std::atomic<bool> stream_error{false};         // raised by the stream's error callback
    std::atomic<float> master_volume{1.0f};        // written under the engine lock
    // Published by the render callback so that commands know whether an arrangement sounds.
    std::atomic<bool> arrangement_active{false};
    std::atomic<std::uint64_t> installed_generation{0};
};

// The two queues of one stream: commands to the audio thread, and event lists it has finished
// with, back to the writer side, so that the audio thread never frees them.
struct CommandChannel {
    SpscQueue<AudioCommand> commands{kCommandQueueCapacity};
    SpscQueue<std::vector<ScheduledEvent>> retired{kCommandQueueCapacity + 8};
};

// The write end. Used under the engine lock only.
class CommandProducer {
public:
    CommandProducer() = default;
    explicit CommandProducer(std::shared_ptr<CommandChannel> channel) : channel_(std::move(channel)) {}
    // False when the queue is full (the command stays with the caller).
    bool push(AudioCommand& command);
    // Frees the event lists the audio thread has given back.
    void free_retired();
    std::size_t queued() const { return channel_ ? channel_->commands.size() : 0; }
    bool valid() const { return channel_ != nullptr; }

private:
    std::shared_ptr<CommandChannel> channel_;
};

struct PlaybackState {
    std::vector<ScheduledEvent> events;
    std::size_t next = 0;
    std::uint64_t start_frame = 0;
    std::uint64_t generation = 0;
    bool active = false;
    bool click_muted = false;
};

// Owned by the output callback of one stream.
struct RenderState {
    RenderState(std::unique_ptr<SynthPort> synth, std::shared_ptr<CommandChannel> channel, float initial_volume,
                std::uint32_t channel_count, std::shared_ptr<EngineCells> cells);

    std::unique_ptr<SynthPort> synth;
    std::shared_ptr<CommandChannel> channel;  // the read end
    std::vector<float> left, right;           // kScratchFrames each
    PlaybackState playback;
    float render_volume;
    std::uint32_t channel_count;
    std::shared_ptr<EngineCells> cells;
    AudioCommand scratch_command;  // reused so that taking a command allocates and frees nothing
};

// The body of the output callback: applies up to 64 queued commands, dispatches the arrangement's
// due events, renders the synthesiser into the interleaved device buffer (in 4096-frame pieces),
// applies the master volume and the soft clip, and advances the render counter by every frame.
void render_output_block(RenderState& state, float* buffer, std::size_t samples);

class OutputStream;
class SupervisorControl;

// One per process, shared by reference counting.
class AudioEngine {
public:
    struct Fields {
        std::unique_ptr<OutputStream> stream;
        std::string device_name;
        CommandProducer producer;
        std::uint32_t sample_rate = 0;
        std::uint64_t stream_generation = 0;
        // Generation of a non-empty arrangement pushed but perhaps not yet installed (0: none).
        std::uint64_t pending_play = 0;
        // Per channel and key, the number of the last tracked note-on, so that a delayed note-off
        // only ends the note that asked for it.
        std::array<std::array<std::uint64_t, 128>, 16> note_tokens{};
        std::uint64_t next_token = 0;
    };

    AudioEngine(std::shared_ptr<EngineCells> cells, Fields fields);
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    PoisonLock<Fields>& lock() { return lock_; }
    const std::shared_ptr<EngineCells>& cells() const { return cells_; }

    // Set once by create_audio_engine; stopped when the engine goes.
    void attach_supervisor(std::unique_ptr<SupervisorControl> supervisor);
    // Stops the supervisor and waits until it holds the engine no more. The owner calls it before
    // it lets go, so that the engine and its stream end on the owner's thread.
    void stop_supervisor();

private:
    std::shared_ptr<EngineCells> cells_;
    PoisonLock<Fields> lock_;
    std::unique_ptr<SupervisorControl> supervisor_;
};

// Pushes under the engine lock. Errors: "engine lock poisoned", "audio command queue full"; the
// command is dropped then.
Status engine_push_command(AudioEngine& engine, AudioCommand command);
// The current stream's sample rate; 0 when the lock is poisoned.
std::uint32_t engine_sample_rate(AudioEngine& engine);
// Holds the volume to 0..1, keeps it for rebuilt streams and pushes SetMasterVolume.
Status engine_set_master_volume(AudioEngine& engine, float volume);

// Pushes a note-on and gives its token; a later note-on on the same channel and key (tracked)
// makes the token stale.
Result<std::uint64_t> engine_push_tracked_note_on(AudioEngine& engine, cmd::NoteOn note);
// Pushes the note-off only when no tracked note-on of that channel and key came after `token`.
Status engine_push_note_off_if_current(AudioEngine& engine, std::int32_t channel, std::int32_t key,
                                       std::uint64_t token);
// Whether an arrangement sounds or has been sent and not yet installed.
bool engine_arrangement_playing(AudioEngine& engine);

}  // namespace lumivox::audio
