// FluidSynth loaded at run time: the plug-in cannot rely on the library being installed where the
// host looks, so it opens it with dlopen and the wrapper's calls go through the bound functions.
// Link `fluidsynth-safe-dl` instead of `fluidsynth-safe` to get this binding.
#pragma once
#include <string>

namespace fluidsynth_safe {

// Opens FluidSynth from `path` (a full path or a library name the system resolves) and binds every
// function the wrapper calls. True when the library is bound, now or by an earlier call; on failure
// `error` (when not null) receives the system's reason. The first successful load stays for the
// process; later calls change nothing.
bool load_runtime_library(const std::string& path, std::string* error);

// True once load_runtime_library succeeded. Until then every wrapped call fails softly: creation
// gives the allocation errors and the other calls report FLUID_FAILED.
bool runtime_library_loaded();

}  // namespace fluidsynth_safe
