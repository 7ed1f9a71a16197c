/*
 * Creates FluidSynth synthesisers and turns the library's return codes into typed errors. The
 * first synth_new runs a warm-up that installs a log hook and builds and drops one default
 * synthesiser; build then makes the settings, applies them in order and creates the synthesiser,
 * and the resulting pair passes to a Synth, which frees it. The note, controller, program and
 * render functions forward to the raw pointer of that Synth. A SoundFont load also works with the
 * log hook, through two thread-local variables, to recover the reason for a failure.
 */
#include "fluidsynth_safe/synth.hpp"

#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace fluidsynth_safe {
namespace {

// Counts successful builds, the warm-up's included, so it stands at 2 after a first synth_new in
// which both builds succeed. Relaxed order is enough because no other data depends on it.
std::atomic<std::uint64_t> g_built{0};

// The library's own error getter gives an empty text in current versions, so the first error it
// logs during a load (the cause; later ones only repeat that the load failed) is kept per thread
// (a load logs on the calling thread) and used in its place.
thread_local std::string t_load_error;
// True only around the library call in synth_sfload, so errors logged at other times are passed on
// but not kept.
thread_local bool t_capturing = false;
fluid_log_function_t g_previous_error_log = nullptr;
void* g_previous_error_data = nullptr;

// Runs on whichever thread logs. Keeping a message does not swallow it: the logger that was there
// before still receives it.
void capture_error_log(int level, const char* message, void* data) {
    if (t_capturing && message != nullptr && t_load_error.empty()) t_load_error = message;
    if (g_previous_error_log != nullptr) g_previous_error_log(level, message, g_previous_error_data);
}

void install_error_capture() {
    g_previous_error_data = nullptr;
    g_previous_error_log = fluid_set_log_function(FLUID_ERR, capture_error_log, nullptr);
    // If the hook was already installed, the library hands back the hook itself, and chaining to
    // it would recurse without end.
    if (g_previous_error_log == capture_error_log) g_previous_error_log = nullptr;
}

// The type, "num" or "int", completes the function name in SynthError::text, as in
// "fluid_settings_setnum failed for key 'synth.gain'".
SynthError setting_refused(const char* key, const char* type) {
    return SynthError{SynthErrorKind::SettingRefused, key, type};
}

SynthError call_failed(const char* operation) {
    return SynthError{SynthErrorKind::CallFailed, operation, {}};
}

SynthStatus check(int result, const char* operation) {
    if (result == FLUID_FAILED) return call_failed(operation);
    return Done{};
}

// Plain pointers with no destructor: whoever receives the pair must delete the synthesiser first
// and the settings second.
struct RawPair {
    fluid_settings_t* settings;
    fluid_synth_t* synth;
};

// Builds without the warm-up; every failure releases what was made.
SynthResult<RawPair> build(std::uint32_t sample_rate, const SynthSettings& s) {
    fluid_settings_t* settings = new_fluid_settings();
    if (settings == nullptr) return SynthError{SynthErrorKind::SettingsAllocation, {}, {}};

    struct NumSetting {
        const char* key;
        double value;
    };
    struct IntSetting {
        const char* key;
        int value;
    };
    // Applied in this order; the first refusal ends the build.
    using Step = std::variant<NumSetting, IntSetting>;
    // Each entry's type picks the setter and has to match the library's type for that key, or the
    // setting is refused. With synth.threadsafe-api at 0 the library does not lock its calls, so
    // calls on one Synth must not overlap between threads. One audio channel means one stereo
    // pair, which is what synth_render reads.
    const Step steps[] = {
        NumSetting{"synth.sample-rate", static_cast<double>(sample_rate)},
        IntSetting{"synth.threadsafe-api", 0},
        IntSetting{"synth.audio-channels", 1},
        NumSetting{"synth.gain", s.gain},
        IntSetting{"synth.polyphony", s.polyphony},
        IntSetting{"synth.reverb.active", s.reverb_active ? 1 : 0},
        NumSetting{"synth.reverb.room-size", s.reverb_room_size},
        NumSetting{"synth.reverb.damp", s.reverb_damp},
        NumSetting{"synth.reverb.width", s.reverb_width},
        NumSetting{"synth.reverb.level", s.reverb_level},
        IntSetting{"synth.chorus.active", s.chorus_active ? 1 : 0},
        IntSetting{"synth.chorus.nr", s.chorus_nr},
        NumSetting{"synth.chorus.level", s.chorus_level},
        NumSetting{"synth.chorus.speed", s.chorus_speed},
        NumSetting{"synth.chorus.depth", s.chorus_depth},
    };
    for (const Step& step : steps) {
        if (const auto* num = std::get_if<NumSetting>(&step)) {
            if (fluid_settings_setnum(settings, num->key, num->value) == FLUID_FAILED) {
                delete_fluid_settings(settings);
                return setting_refused(num->key, "num");
            }
        } else {
            const auto& integer = std::get<IntSetting>(step);
            if (fluid_settings_setint(settings, integer.key, integer.value) == FLUID_FAILED) {
                delete_fluid_settings(settings);
                return setting_refused(integer.key, "int");
            }
        }
    }

    fluid_synth_t* synth = new_fluid_synth(settings);
    if (synth == nullptr) {
        delete_fluid_settings(settings);
        return SynthError{SynthErrorKind::SynthAllocation, {}, {}};
    }
    g_built.fetch_add(1, std::memory_order_relaxed);
    return RawPair{settings, synth};
}

// Installs the hook first so that it already covers this build. A failed build is ignored here;
// the caller's own build reports its error.
void warm_up() {
    install_error_capture();
    SynthResult<RawPair> made = build(48000, SynthSettings{});
    if (made) {
        delete_fluid_synth(made.value().synth);
        delete_fluid_settings(made.value().settings);
    }
}

// Text of the bytes with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        // Stays 0 for bytes that cannot start a sequence: stray continuation bytes 80 to BF, C0,
        // C1, and F5 upwards. Each of these is replaced on its own.
        std::size_t len = 0;
        std::uint32_t min = 0;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            min = 0x10000;
        }
        bool valid = len != 0 && i + len <= n;
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3
        // and 4. For C3 A9 that gives 3, then (3 << 6) | 0x29 = 0xE9.
        std::uint32_t cp = valid ? (c & (0xFF >> (len + 1))) : 0;
        std::size_t consumed = 1;
        if (len != 0) {
            // Take the continuation bytes that are there; a broken sequence becomes one U+FFFD.
            for (std::size_t k = 1; k < len; ++k) {
                // Stops at the first byte that does not continue the sequence and leaves it for
                // the next round: E2 82 41 gives one U+FFFD for the first two bytes, then "A".
                if (i + k >= n || (p[i + k] & 0xC0) != 0x80) {
                    valid = false;
                    break;
                }
                cp = (cp << 6) | (p[i + k] & 0x3F);
                consumed = k + 1;
            }
        }
        // Rejects well-formed bytes with a forbidden value: E0 80 80 is an overlong 0, ED A0 80 is
        // the surrogate D800, and F4 90 80 80 is 110000, past the last code point.
        if (valid && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
        if (valid) {
            out.append(bytes, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            i += valid ? len : consumed;
        }
    }
    return out;
}

}  // namespace

std::string SynthError::text() const {
    switch (kind) {
        case SynthErrorKind::SettingsAllocation:
            return "fluid_settings_new returned NULL (allocation failed)";
        case SynthErrorKind::SynthAllocation:
            return "fluid_synth_new returned NULL (allocation failed)";
        case SynthErrorKind::SettingRefused:
            return "fluid_settings_set" + detail + " failed for key '" + subject + "'";
        case SynthErrorKind::SoundFontLoad:
            return "fluid_synth_sfload failed for '" + subject + "': " + detail;
        case SynthErrorKind::StringConversion:
            return "CString conversion failed: " + subject;
        case SynthErrorKind::CallFailed:
            return "fluid_synth call returned FLUID_FAILED for " + subject;
    }
    return {};
}

Synth::Synth(Synth&& other) noexcept
    : settings_(std::exchange(other.settings_, nullptr)), synth_(std::exchange(other.synth_, nullptr)) {}

Synth& Synth::operator=(Synth&& other) noexcept {
    // Without this test a self-move would release the very pair it is meant to keep.
    if (this != &other) {
        release();
        settings_ = std::exchange(other.settings_, nullptr);
        synth_ = std::exchange(other.synth_, nullptr);
    }
    return *this;
}

Synth::~Synth() { release(); }

// The synthesiser goes first because it was created from the settings and may still use them.
// Nulling both pointers makes a second call, or the destructor of a moved-from Synth, do nothing.
void Synth::release() {
    if (synth_ != nullptr) delete_fluid_synth(synth_);
    if (settings_ != nullptr) delete_fluid_settings(settings_);
    synth_ = nullptr;
    settings_ = nullptr;
}

SynthResult<Synth> synth_new(std::uint32_t sample_rate, const SynthSettings& settings) {
    static std::once_flag warm_up_once;
    // Threads that arrive during the warm-up wait for it, so no build here starts before the hook
    // has been set up.
    std::call_once(warm_up_once, warm_up);
    SynthResult<RawPair> made = build(sample_rate, settings);
    if (!made) return made.error();
    return Synth(made.value().settings, made.value().synth);
}

SynthResult<std::int32_t> synth_sfload(Synth& synth, const std::string& path, bool reset_presets) {
    const std::string text = to_valid_utf8(path);
    // c_str() would end at the first nul and name a different file. The position counts bytes
    // after the conversion: "a", nul, "b" gives 1, but an invalid byte before the nul counts as
    // the three bytes of U+FFFD.
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        return SynthError{SynthErrorKind::StringConversion,
                          "nul byte found in provided data at position: " + std::to_string(nul), {}};
    }
    // Cleared for each load, since the hook keeps a message only while this is empty; a leftover
    // would hide the new cause.
    t_load_error.clear();
    t_capturing = true;
    const int id = fluid_synth_sfload(synth.raw(), text.c_str(), reset_presets ? 1 : 0);
    t_capturing = false;
    // Success returns the SoundFont's id, so any value other than FLUID_FAILED is passed on.
    if (id != FLUID_FAILED) return static_cast<std::int32_t>(id);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const char* library_text = fluid_synth_error(synth.raw());
#pragma GCC diagnostic pop
    std::string message = library_text != nullptr ? library_text : "";
    // The library's own text wins, then the first captured log message, then a fixed text.
    if (message.empty()) message = t_load_error;
    if (message.empty()) message = "unknown error";
    return SynthError{SynthErrorKind::SoundFontLoad, text, message};
}

SynthStatus set_effect_sends(Synth& synth, std::int32_t reverb_send, std::int32_t chorus_send) {
    // Out-of-range sends are limited, not refused: 200 becomes 127 and -5 becomes 0.
    const int r = std::clamp(reverb_send, 0, 127);
    const int c = std::clamp(chorus_send, 0, 127);
    // Controllers 91 and 93 are the MIDI reverb and chorus sends. The first failure ends the loop,
    // and channels already set keep their new values.
    for (int channel = 0; channel < 16; ++channel) {
        if (fluid_synth_cc(synth.raw(), channel, 91, r) == FLUID_FAILED) return call_failed("control_change");
        if (fluid_synth_cc(synth.raw(), channel, 93, c) == FLUID_FAILED) return call_failed("control_change");
    }
    return Done{};
}

// The arguments go to the library unchanged; a range it refuses comes back as a CallFailed error.
SynthStatus synth_note_on(Synth& synth, std::int32_t channel, std::int32_t key, std::int32_t velocity) {
    return check(fluid_synth_noteon(synth.raw(), channel, key, velocity), "note_on");
}

SynthStatus synth_note_off(Synth& synth, std::int32_t channel, std::int32_t key) {
    return check(fluid_synth_noteoff(synth.raw(), channel, key), "note_off");
}

SynthStatus synth_all_notes_off(Synth& synth, std::int32_t channel) {
    return check(fluid_synth_all_notes_off(synth.raw(), channel), "all_notes_off");
}

SynthStatus synth_control_change(Synth& synth, std::int32_t channel, std::int32_t controller,
                                 std::int32_t value) {
    return check(fluid_synth_cc(synth.raw(), channel, controller, value), "control_change");
}

SynthStatus synth_program_change(Synth& synth, std::int32_t channel, std::int32_t program) {
    return check(fluid_synth_program_change(synth.raw(), channel, program), "program_change");
}

// Offsets of 0 and strides of 1 write two separate, contiguous buffers, so left and right each
// need room for `frames` floats.
void synth_render(Synth& synth, std::size_t frames, float* left, float* right) {
    (void)fluid_synth_write_float(synth.raw(), static_cast<int>(frames), left, 0, 1, right, 0, 1);
}

std::uint64_t synthesisers_built() { return g_built.load(std::memory_order_relaxed); }

}  // namespace fluidsynth_safe
