// The audio commands of the desktop back end as functions over typed arguments: "audio_init"
// (SoundFont search and engine creation, once per process), arrangement playback with a
// process-wide generation, stop, volume, the playback click, previews, live notes, program
// changes, metronome clicks and the test tone. The command table decodes the JSON and calls these.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/arrangement_payload.hpp"
#include "audio/audio_engine.hpp"
#include "audio/audio_stream.hpp"
#include "audio/delayed_tasks.hpp"
#include "audio/poison_lock.hpp"
#include "audio/soundfont_search.hpp"

namespace lumivox::audio {

struct InitGate {};

// Managed state of the desktop shell holding the engine once "audio_init" made it.
struct AudioEngineState {
    PoisonLock<InitGate> init_gate{"audio init gate poisoned"};
    PoisonLock<std::shared_ptr<AudioEngine>> engine{"engine state poisoned"};
    std::atomic<std::uint64_t> playback_generation{0};

    // Where "audio_init" looks and what it opens; tests replace these.
    std::function<Result<std::string>()> resource_dir;  // default: share/lumivox beside the program
    std::string build_time_dir;                         // the desktop sources' folder
    std::string system_soundfont = kSystemSoundFont;
    std::shared_ptr<OutputHost> host;  // default: the system's
    SynthMaker make_synth;             // default: FluidSynth

    AudioEngineState();
    // Stops the engine's supervisor before the engine is let go: the supervisor's thread may
    // still be running while the program ends, and the engine must not end there.
    ~AudioEngineState();

    // Last, so that waiting note-offs (and their engine references) go first.
    DelayedTasks delayed;
};

struct AudioInitResult {
    std::uint32_t sample_rate = 0;
    bool already_initialized = false;
};
struct PlayArrangementResult {
    std::uint64_t scheduled_events = 0;
    double duration_seconds = 0.0;
    std::uint64_t generation = 0;
};
struct TestToneResult {
    std::uint32_t sample_rate = 0;
    std::int32_t scheduled_note = 60;
    std::uint32_t duration_ms = 500;
};

nlohmann::ordered_json to_json(const AudioInitResult& r);
nlohmann::ordered_json to_json(const PlayArrangementResult& r);
nlohmann::ordered_json to_json(const TestToneResult& r);

// A new reference to the engine, or "engine state poisoned" / "audio engine not initialized; call
// audio_init first".
Result<std::shared_ptr<AudioEngine>> engine_handle_from_state(AudioEngineState& state);

Result<AudioInitResult> audio_init(AudioEngineState& state, RebuildNotifier notifier);
Result<PlayArrangementResult> audio_play_arrangement(AudioEngineState& state, const ArrangementPayload& payload);
Status audio_stop_arrangement(AudioEngineState& state, std::optional<std::uint64_t> generation);
Status audio_set_master_volume(AudioEngineState& state, float volume);
Status audio_set_playback_click(AudioEngineState& state, bool enabled);
Status audio_preview_note(AudioEngineState& state, std::int32_t channel, std::int32_t key, std::int32_t velocity,
                          std::uint32_t duration_ms, std::int32_t program);
Status audio_note_on_live(AudioEngineState& state, std::int32_t channel, std::int32_t key, std::int32_t velocity);
Status audio_note_off_live(AudioEngineState& state, std::int32_t channel, std::int32_t key);
Status audio_program_change(AudioEngineState& state, std::int32_t channel, std::int32_t program);
Status audio_metronome_click(AudioEngineState& state, bool strong, std::int32_t velocity);
Result<TestToneResult> audio_test_tone(AudioEngineState& state);

}  // namespace lumivox::audio
