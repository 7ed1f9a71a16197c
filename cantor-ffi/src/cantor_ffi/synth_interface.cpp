// The synthesiser half of the plain interface: one opaque handle over the safe FluidSynth
// wrapper, with the preview's settings and effect sends.
#include <optional>
#include <string>

#include "cantor_ffi.h"
#include "cantor_ffi/boundary.hpp"
#include "fluidsynth_safe/synth.hpp"

// C callers only see the name, so members can change without touching the header. The synthesiser
// is held by value and ends with the handle. There is no lock here, which is why calls on one
// handle must not overlap.
struct CantorSynth {
    fluidsynth_safe::Synth synth;
};

namespace cantor::ffi {
namespace {

constexpr std::string_view kInteriorNulMessage = "interior NUL in message";

fluidsynth_safe::SynthSettings preview_settings() {
    fluidsynth_safe::SynthSettings s;
    s.gain = 1.0;
    s.polyphony = 256;
    s.reverb_active = true;
    s.reverb_room_size = 0.62;
    s.reverb_damp = 0.65;
    s.reverb_width = 1.0;
    s.reverb_level = 0.85;
    s.chorus_active = true;
    s.chorus_nr = 3;
    s.chorus_level = 0.35;
    s.chorus_speed = 0.3;
    s.chorus_depth = 6.0;
    // The two sends are used a second time: create hands them to set_effect_sends once the
    // SoundFont is loaded.
    s.reverb_send = 88;
    s.chorus_send = 22;
    return s;
}

// The synthesiser, or the reason it could not be made.
struct Made {
    // A plain pointer that Made does not release; ownership passes to the caller of
    // cantor_synth_create. It is null exactly when error holds a reason.
    CantorSynth* handle = nullptr;
    std::string error;
};

Made create(std::uint32_t sample_rate, const char* path) {
    // The arguments are checked before any synthesiser is built, and null before the path is
    // copied into a string, which would read through the pointer.
    if (path == nullptr) return {nullptr, "null soundfont path"};
    if (sample_rate == 0) return {nullptr, "sample rate is zero"};
    const std::string path_text(path);
    if (!is_valid_utf8(path_text)) return {nullptr, "soundfont path is not valid UTF-8"};
    const fluidsynth_safe::SynthSettings settings = preview_settings();
    auto made = fluidsynth_safe::synth_new(sample_rate, settings);
    // Each step puts its own name before the wrapper's text, so the caller can tell a failed
    // creation from a SoundFont that did not load.
    if (!made) return {nullptr, "create FluidSynth: " + made.error().text()};
    fluidsynth_safe::Synth synth = std::move(made).value();
    // A failure below drops `synth`: the synthesiser and its settings go with it.
    auto loaded = fluidsynth_safe::synth_sfload(synth, path_text, true);
    if (!loaded) return {nullptr, "load soundfont " + path_text + ": " + loaded.error().text()};
    auto sends = fluidsynth_safe::set_effect_sends(synth, settings.reverb_send, settings.chorus_send);
    if (!sends) return {nullptr, "apply effect sends: " + sends.error().text()};
    return {new CantorSynth{std::move(synth)}, {}};
}

// Runs `call` on the handle's synthesiser; null handles and every failure are silent.
template <class Call>
void on_synth(CantorSynth* handle, Call&& call) {
    if (handle == nullptr) return;
    // The result is dropped inside the lambda, which makes it return void. contained takes its
    // return type from the body, and the empty fallback fits only a void one.
    contained([&] { (void)call(handle->synth); }, [] {});
}

}  // namespace
}  // namespace cantor::ffi

extern "C" {

CantorSynth* cantor_synth_create(uint32_t sample_rate, const char* soundfont_path, char** error_out) {
    using namespace cantor::ffi;
    const Made made = contained([&] { return create(sample_rate, soundfont_path); },
                                [] { return Made{nullptr, "panic while creating synth (caught at FFI boundary)"}; });
    // Written on failure only. After a success *error_out keeps its former value, so a caller
    // should test the returned handle and not the string. With a rate of 0, for instance, the
    // handle is null and the string reads "sample rate is zero".
    if (made.handle == nullptr && error_out != nullptr) {
        *error_out = into_library_string(made.error, kInteriorNulMessage);
    }
    return made.handle;
}

void cantor_synth_destroy(CantorSynth* synth) {
    // Deleting null does nothing, so no test is needed. The handle is invalid afterwards.
    cantor::ffi::contained([&] { delete synth; }, [] {});
}

// The numbers go to the wrapper as received and its result is dropped, so the caller cannot tell a
// refused note from an accepted one. The same holds for the other channel calls below.
void cantor_synth_note_on(CantorSynth* synth, int32_t channel, int32_t key, int32_t velocity) {
    cantor::ffi::on_synth(synth, [&](auto& s) { return fluidsynth_safe::synth_note_on(s, channel, key, velocity); });
}

void cantor_synth_note_off(CantorSynth* synth, int32_t channel, int32_t key) {
    cantor::ffi::on_synth(synth, [&](auto& s) { return fluidsynth_safe::synth_note_off(s, channel, key); });
}

void cantor_synth_control_change(CantorSynth* synth, int32_t channel, int32_t controller, int32_t value) {
    cantor::ffi::on_synth(synth,
                          [&](auto& s) { return fluidsynth_safe::synth_control_change(s, channel, controller, value); });
}

void cantor_synth_program_change(CantorSynth* synth, int32_t channel, int32_t program) {
    cantor::ffi::on_synth(synth, [&](auto& s) { return fluidsynth_safe::synth_program_change(s, channel, program); });
}

void cantor_synth_all_notes_off(CantorSynth* synth, int32_t channel) {
    cantor::ffi::on_synth(synth, [&](auto& s) { return fluidsynth_safe::synth_all_notes_off(s, channel); });
}

void cantor_synth_render(CantorSynth* synth, uint32_t frames, float* left, float* right) {
    // Returns without writing, as does a null handle, so the buffers keep their old content and a
    // caller that plays them anyway must clear them first. Otherwise each buffer needs room for at
    // least `frames` floats.
    if (frames == 0 || left == nullptr || right == nullptr) return;
    cantor::ffi::on_synth(synth, [&](auto& s) {
        fluidsynth_safe::synth_render(s, frames, left, right);
        return 0;
    });
}

}  // extern "C"
