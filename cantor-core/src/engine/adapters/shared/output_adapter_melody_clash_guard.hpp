// Melody clash guard: added-voice notes that rub against the melody note they sound with (interval
// class 1, and for "smooth-pop-chords" a whole tone or minor seventh within a fourth) move by the
// smallest step that keeps them on their side, in register and scale, and clear of every voice.
// The chain runs it in its early stage and in several styles' finalisations.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's rows set; the default is the pass's own.
struct MelodyClashGuardParams {
    double common_floor = 40.0;  // the floor of a voice other than the lowest
};

// Serves "basic-triads", "four-part-satb", "gospel-voicings", "quartal-voicings",
// "smooth-pop-chords" and "simple-harmony-6ths"; needs a melody with a note and a side.
void output_adapter_melody_clash_guard(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

}  // namespace cantor::engine
