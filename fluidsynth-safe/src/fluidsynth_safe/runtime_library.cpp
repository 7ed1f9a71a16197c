// Definitions of the FluidSynth functions the wrapper calls, forwarding to the library opened by
// load_runtime_library. Linked into the plug-in with its archive symbols kept local, so they never
// stand in for a FluidSynth that the host itself has loaded.
#include "fluidsynth_safe/runtime_library.hpp"

#include <dlfcn.h>
#include <fluidsynth.h>

#include <atomic>
#include <mutex>

namespace fluidsynth_safe {
namespace {

// One slot for each library function forwarded below. The slot types come from the FluidSynth
// header through decltype, so they follow its signatures. A new forwarder needs three things
// together: a slot here, a bind line in load_runtime_library and a definition in the extern "C"
// block.
struct Bound {
    decltype(&::new_fluid_settings) new_settings;
    decltype(&::delete_fluid_settings) delete_settings;
    decltype(&::fluid_settings_setnum) setnum;
    decltype(&::fluid_settings_setint) setint;
    decltype(&::new_fluid_synth) new_synth;
    decltype(&::delete_fluid_synth) delete_synth;
    decltype(&::fluid_set_log_function) set_log_function;
    decltype(&::fluid_synth_sfload) sfload;
    // Spelled out by hand, unlike its neighbours, so it has to be kept equal to the header's
    // signature.
    const char* (*synth_error)(fluid_synth_t*);
    decltype(&::fluid_synth_cc) cc;
    decltype(&::fluid_synth_noteon) noteon;
    decltype(&::fluid_synth_noteoff) noteoff;
    decltype(&::fluid_synth_all_notes_off) all_notes_off;
    decltype(&::fluid_synth_program_change) program_change;
    decltype(&::fluid_synth_write_float) write_float;
};

// Filled once, under g_load_mutex, before g_table points to it, and not changed afterwards; that
// is why callers can read it without a lock.
Bound g_bound{};
// Null until a load has bound every function, so a half-filled table is never visible to the
// forwarders.
std::atomic<const Bound*> g_table{nullptr};
// Serialises loaders only; the forwarders do not take it, so a note or render call does not wait
// for a load.
std::mutex g_load_mutex;

template <class F>
bool bind(void* handle, const char* name, F& slot, std::string& missing) {
    // The lookup goes through the handle, so it searches the opened library and its dependencies
    // and not the definitions of the same names further down. Only the first missing name is kept:
    // if fluid_synth_cc and fluid_synth_noteon are both absent, the error names fluid_synth_cc.
    slot = reinterpret_cast<F>(dlsym(handle, name));
    if (slot == nullptr && missing.empty()) missing = name;
    return slot != nullptr;
}

// The acquire load pairs with the release store in load_runtime_library: a thread that sees the
// pointer also sees the filled slots.
const Bound* table() { return g_table.load(std::memory_order_acquire); }

}  // namespace

bool load_runtime_library(const std::string& path, std::string* error) {
    std::lock_guard<std::mutex> lock(g_load_mutex);
    // Tested under the lock, so of two threads loading at once the second finds the table set and
    // opens nothing.
    if (table() != nullptr) return true;
    // RTLD_NOW makes unresolved symbols fail here and not in a later call; RTLD_LOCAL keeps the
    // library's names out of the lookup for objects loaded afterwards.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // Reading dlerror also clears it, so the text is fetched once and kept.
        const char* reason = dlerror();
        if (error != nullptr) *error = reason != nullptr ? reason : "unknown error";
        return false;
    }
    // Filled locally first, so a library that lacks a function leaves g_bound untouched and a
    // later call can try another path.
    Bound b{};
    std::string missing;
    bind(handle, "new_fluid_settings", b.new_settings, missing);
    bind(handle, "delete_fluid_settings", b.delete_settings, missing);
    bind(handle, "fluid_settings_setnum", b.setnum, missing);
    bind(handle, "fluid_settings_setint", b.setint, missing);
    bind(handle, "new_fluid_synth", b.new_synth, missing);
    bind(handle, "delete_fluid_synth", b.delete_synth, missing);
    bind(handle, "fluid_set_log_function", b.set_log_function, missing);
    bind(handle, "fluid_synth_sfload", b.sfload, missing);
    bind(handle, "fluid_synth_error", b.synth_error, missing);
    bind(handle, "fluid_synth_cc", b.cc, missing);
    bind(handle, "fluid_synth_noteon", b.noteon, missing);
    bind(handle, "fluid_synth_noteoff", b.noteoff, missing);
    bind(handle, "fluid_synth_all_notes_off", b.all_notes_off, missing);
    bind(handle, "fluid_synth_program_change", b.program_change, missing);
    bind(handle, "fluid_synth_write_float", b.write_float, missing);
    if (!missing.empty()) {
        dlclose(handle);
        if (error != nullptr) *error = path + " has no " + missing;
        return false;
    }
    // The handle stays open for the process: synthesisers made from it may outlive any owner.
    g_bound = b;
    // Must come after the copy into g_bound, since this store is what lets other threads use it.
    g_table.store(&g_bound, std::memory_order_release);
    return true;
}

bool runtime_library_loaded() { return table() != nullptr; }

}  // namespace fluidsynth_safe

using fluidsynth_safe::table;

extern "C" {

// Each forwarder reads the table twice; this works because the pointer goes from null to set once
// and is not reset.
fluid_settings_t* new_fluid_settings(void) { return table() ? table()->new_settings() : nullptr; }

void delete_fluid_settings(fluid_settings_t* settings) {
    if (table() && settings != nullptr) table()->delete_settings(settings);
}

int fluid_settings_setnum(fluid_settings_t* settings, const char* name, double val) {
    return table() ? table()->setnum(settings, name, val) : FLUID_FAILED;
}

int fluid_settings_setint(fluid_settings_t* settings, const char* name, int val) {
    return table() ? table()->setint(settings, name, val) : FLUID_FAILED;
}

fluid_synth_t* new_fluid_synth(fluid_settings_t* settings) {
    return table() ? table()->new_synth(settings) : nullptr;
}

void delete_fluid_synth(fluid_synth_t* synth) {
    if (table() && synth != nullptr) table()->delete_synth(synth);
}

fluid_log_function_t fluid_set_log_function(int level, fluid_log_function_t fun, void* data) {
    // Before loading, null also means "no earlier logger" to install_error_capture, which then has
    // nothing to chain to.
    return table() ? table()->set_log_function(level, fun, data) : nullptr;
}

int fluid_synth_sfload(fluid_synth_t* synth, const char* filename, int reset_presets) {
    return table() ? table()->sfload(synth, filename, reset_presets) : FLUID_FAILED;
}

const char* fluid_synth_error(fluid_synth_t* synth) { return table() ? table()->synth_error(synth) : ""; }

int fluid_synth_cc(fluid_synth_t* synth, int chan, int ctrl, int val) {
    return table() ? table()->cc(synth, chan, ctrl, val) : FLUID_FAILED;
}

int fluid_synth_noteon(fluid_synth_t* synth, int chan, int key, int vel) {
    return table() ? table()->noteon(synth, chan, key, vel) : FLUID_FAILED;
}

int fluid_synth_noteoff(fluid_synth_t* synth, int chan, int key) {
    return table() ? table()->noteoff(synth, chan, key) : FLUID_FAILED;
}

int fluid_synth_all_notes_off(fluid_synth_t* synth, int chan) {
    return table() ? table()->all_notes_off(synth, chan) : FLUID_FAILED;
}

int fluid_synth_program_change(fluid_synth_t* synth, int chan, int program) {
    return table() ? table()->program_change(synth, chan, program) : FLUID_FAILED;
}

int fluid_synth_write_float(fluid_synth_t* synth, int len, void* lout, int loff, int lincr, void* rout, int roff,
                            int rincr) {
    return table() ? table()->write_float(synth, len, lout, loff, lincr, rout, roff, rincr) : FLUID_FAILED;
}

}  // extern "C"
