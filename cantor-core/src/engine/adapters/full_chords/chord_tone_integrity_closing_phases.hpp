// The closing phases of the chord-tone integrity pass, run once after its slot loop: the pair of
// side "both" (one voice above the melody, one below) and the voices of side "below". Each walks
// the slots again with the chord of slot_chord_tones and rewrites pitches only.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/adapters/full_chords/chord_tone_integrity_slot.hpp"
#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine::full_chords {

struct ClosingInput {
    const std::vector<Note>& melody;
    const OptionalPitchClassLists* chord_slots;
    const AdapterContext& context;
    const std::optional<std::vector<double>>& scale_pcs;
    const IntegrityRegisters& registers;
    const std::vector<SoundingWindowIndex>* sounding = nullptr;  // as IntegritySlot's
};

void revoice_both_side_pair(std::vector<Voice>& voices, const ClosingInput& in);
void revoice_below_side_voices(std::vector<Voice>& voices, std::size_t count, const ClosingInput& in);

// Chord tones of `pcs` under the melody inside voice k's window, nearest a preferred distance
// below it first, then the smallest move from p0.
std::vector<double> below_voice_candidate_pitches(const IntegrityRegisters& registers,
                                                  const std::optional<std::vector<double>>& scale_pcs, std::size_t k,
                                                  double p0, double m, const std::vector<double>& pcs,
                                                  const std::vector<double>& intervals);

}  // namespace cantor::engine::full_chords
