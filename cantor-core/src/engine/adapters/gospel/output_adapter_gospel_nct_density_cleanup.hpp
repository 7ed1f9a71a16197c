// The early non-chord-tone density clean-up of "gospel-voicings" with three or more voices "above"
// or "both": per slot it moves single notes onto chord tones where too many non-chord tones sound,
// where upper voices rub, where lower voices clash with the melody, and where the two highest lower
// voices rub a whole tone apart close under the melody. The output adapter chain calls it early.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine {

// What the driver's row sets; the defaults are the pass's own.
struct GospelNctDensityParams {
    double inner_floor = 40.0;  // the floor of a voice that is not the bass
};

void output_adapter_gospel_nct_density_cleanup(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context);

// A semitone class, or a whole-tone class within 9.
bool clashes_with_melody(double pitch, double melody);

struct SlotNote {
    std::size_t voice = 0;
    std::size_t note = 0;
    double pitch = 0.0;
    bool chord_tone = false;
    bool clashes = false;
};

struct NctSlot {
    double melody = 0.0;
    std::vector<double> chord_tones;
};

// What the re-placement reads beside the slot: the upper-voice count and the allowed classes.
struct NctPassState {
    const AdapterContext& context;
    double upper_count;
    std::optional<std::vector<double>> allowed;
};

// Moves note n of voice v to the nearest acceptable chord tone (mode 1 prefers moving a lower voice
// down); false, and nothing changed, when no candidate passes.
bool move_note_to_chord_tone(const NctSlot& slot, const NctPassState& state, std::vector<Voice>& voices,
                             std::size_t v, std::size_t n, const std::vector<SlotNote>& slot_notes, int mode);

}  // namespace cantor::engine
