// Machine-clear input of the output adapter chain: the per-voice side flags and, for every melody
// note, the note that each added voice sounds in that note's window. The chain builds it before
// running a machine-clear check; the voice-leading, crowding and four-part checks read it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/records/musical_records.hpp"
#include "engine/records/style_identity.hpp"

namespace cantor::engine {

// The note that voice `voiceIndex` sounds in the window of one melody note.
struct SoundingVoiceNote {
    Note note;
    double voiceIndex = 0;
    double pitch = 0;
    double start = 0;
    double end = 0;            // start + duration, or start + 0.01 when the duration is not positive
    double distance = 0;       // |pitch - melody pitch|
    double distanceClass = 0;  // distance fmod 12
    std::uint8_t side = 0;     // the voice's side flag, 0 above and 1 below
};

// One melody note with what the voices sound against it.
struct MelodyNoteSlice {
    Note note;
    std::vector<SoundingVoiceNote> sounding;  // at most one per voice, in voice order
    double noteIndex = 0;
    double start = 0;
    double windowEnd = 0;  // start + duration (start when not positive), at least start + 0.01
    double melodyPitch = 0;
};

struct MachineClearInputClone {
    std::vector<std::uint8_t> sideFlags;  // one per voice
    std::vector<MelodyNoteSlice> slices;  // one per melody note, in melody order
};

// Side flags: `voiceSides` when it has exactly one entry per voice, else the side mask of `side`
// (no side: every voice above). In each window a note that has begun by the melody start beats one
// that begins later; among begun notes the latest start wins, among later ones the earliest
// (by more than 1e-6, else the first listed stays).
MachineClearInputClone clone_machine_clear_input(std::optional<double> aboveVoiceCount,
                                                 const std::optional<std::vector<std::uint8_t>>& voiceSides,
                                                 Side side,
                                                 const std::vector<Note>& melody, const std::vector<Voice>& voices);

}  // namespace cantor::engine
