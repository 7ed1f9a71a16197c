// Safe wrapper over the FluidSynth synthesiser: one owning handle (synthesiser plus the settings
// it was made from), every library failure turned into a SynthError with a fixed text.
// Used by the desktop audio engine (creation off the audio thread, rendering on it) and the plug-in.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;

namespace fluidsynth_safe {

// The values a synthesiser is built from; the sample rate is given separately.
struct SynthSettings {
    double gain = 1.0;
    double reverb_room_size = 0.62;
    double reverb_damp = 0.65;
    double reverb_width = 1.0;
    double reverb_level = 0.85;
    bool reverb_active = true;
    double chorus_level = 0.35;
    double chorus_speed = 0.3;
    double chorus_depth = 6.0;
    std::int32_t chorus_nr = 3;
    bool chorus_active = true;
    std::int32_t polyphony = 256;
    // Controller 91 and 93 values the caller sends with set_effect_sends.
    std::int32_t reverb_send = 88;
    std::int32_t chorus_send = 22;
};

enum class SynthErrorKind {
    SettingsAllocation,
    SynthAllocation,
    SettingRefused,
    SoundFontLoad,
    StringConversion,
    CallFailed,
};

// One failure. `subject` is the setting key, the SoundFont path, the conversion error or the
// operation name; `detail` is "int"/"num" for a refused setting and the library's message for a
// failed load.
struct SynthError {
    SynthErrorKind kind;
    std::string subject;
    std::string detail;

    std::string text() const;
};

// Either a value or a SynthError.
template <typename T>
class SynthResult {
public:
    SynthResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    SynthResult(SynthError error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(state_); }
    T&& value() && { return std::move(std::get<0>(state_)); }
    const SynthError& error() const { return std::get<1>(state_); }

private:
    std::variant<T, SynthError> state_;
};

struct Done {};
using SynthStatus = SynthResult<Done>;

// Owns a FluidSynth synthesiser and its settings. Movable to another thread, used by one thread
// at a time (the library's thread-safe API is switched off). Destroys the synthesiser, then the
// settings.
class Synth {
public:
    Synth(Synth&& other) noexcept;
    Synth& operator=(Synth&& other) noexcept;
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;
    ~Synth();

    fluid_synth_t* raw() const { return synth_; }

private:
    friend SynthResult<Synth> synth_new(std::uint32_t sample_rate, const SynthSettings& settings);
    Synth(fluid_settings_t* settings, fluid_synth_t* synth) : settings_(settings), synth_(synth) {}
    void release();

    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
};

// Builds a synthesiser. The first call of the process first builds and destroys a throwaway one
// at 48000 Hz from the default settings (failures ignored); concurrent first calls wait for it.
SynthResult<Synth> synth_new(std::uint32_t sample_rate, const SynthSettings& settings);

// Loads a SoundFont and gives its id. When the library gives no error text, the first error it
// logged on this thread during the load is used, or "unknown error".
SynthResult<std::int32_t> synth_sfload(Synth& synth, const std::string& path, bool reset_presets);

// Sends controller 91 (held to 0..127) then 93 on channels 0..15; stops at the first refusal.
SynthStatus set_effect_sends(Synth& synth, std::int32_t reverb_send, std::int32_t chorus_send);

// One library call each, integers passed unchanged. Channel -1 to all_notes_off means every channel.
SynthStatus synth_note_on(Synth& synth, std::int32_t channel, std::int32_t key, std::int32_t velocity);
SynthStatus synth_note_off(Synth& synth, std::int32_t channel, std::int32_t key);
SynthStatus synth_all_notes_off(Synth& synth, std::int32_t channel);
SynthStatus synth_control_change(Synth& synth, std::int32_t channel, std::int32_t controller,
                                 std::int32_t value);
SynthStatus synth_program_change(Synth& synth, std::int32_t channel, std::int32_t program);

// Renders `frames` frames of non-interleaved stereo; both buffers must hold that many floats.
void synth_render(Synth& synth, std::size_t frames, float* left, float* right);

// Number of synthesisers this process has built, the warm-up included (diagnostics and tests).
std::uint64_t synthesisers_built();

}  // namespace fluidsynth_safe
