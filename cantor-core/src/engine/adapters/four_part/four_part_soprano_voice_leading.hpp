// The soprano-melody voice-leading repair of the four-part integrity pass: the part under a soprano
// melody kept within an octave and off perfect intervals with it, crossings, overlaps and parallels
// between neighbouring slots, then the chord tones nobody sounds. Runs after the first slot
// alignment, so note index s of every voice is the note at melody slot s; it rewrites pitches only.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/adapters/four_part/four_part_slot_members.hpp"
#include "engine/adapters/four_part/four_part_state.hpp"

namespace cantor::engine {

// One member per voice that holds more than s notes, naming note s; cuts nothing. Empty past the
// melody.
std::vector<SlotMember> satb_slot_voice_notes_by_index(const SatbIntegrityState& state, std::size_t s);

// The pitches of the members of another part than e's that lie strictly below the reference,
// highest first.
std::vector<double> lower_other_part_pitches(const SatbIntegrityState& state, const std::vector<SlotMember>& members,
                                             const SlotMember& e, double reference);

// A pitch for e within an octave under the reference and above every other part below it, a third
// or sixth from the reference by preference, never harsh with it, near where the voice is and
// goes, on a chord tone nobody sounds by preference; at most `cap`. Writes nothing.
std::optional<double> satb_consonant_pitch_below(const SatbIntegrityState& state, const SlotMember& e,
                                                 const std::vector<SlotMember>& members, double reference,
                                                 const std::vector<double>& chord_pcs, std::optional<double> cap);

// Each chord tone that neither the melody nor a voice sounds at the slot moves the voice that
// reaches it most cheaply without breaking order, spacing, harshness or the motion to the
// neighbouring slots; a tone without such a move stays missing.
void complete_missing_chord_tones(SatbIntegrityState& state, std::size_t s);

// Acts only for a soprano melody over voices that each hold one note per melody note; with one
// voice only the part under the melody is repaired.
void repair_soprano_melody_voice_leading(SatbIntegrityState& state);

}  // namespace cantor::engine
