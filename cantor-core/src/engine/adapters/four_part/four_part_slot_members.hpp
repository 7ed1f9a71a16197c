// The added-voice notes that sound with one melody note (a slot), cut to the slot's span, and the
// small note accessors the four-part passes address voices through.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/adapters/four_part/four_part_state.hpp"
#include "engine/adapters/four_part/four_part_voicing.hpp"

namespace cantor::engine {

// The member naming note `note` of voice `voice`: its side, place in the side and part.
SlotMember slot_member_of(const SatbIntegrityState& state, std::size_t voice, std::size_t note);
// One member per added voice that sounds during melody note k, in voice order. The chosen note is
// cut at the slot's start and end so that it covers the slot alone; empty past the melody. The list
// lives in the state's index: it holds until the next call for the same slot.
const std::vector<SlotMember>& slot_members(SatbIntegrityState& state, std::size_t k);
// Every voice sounds at the slot.
bool slot_complete(const SatbIntegrityState& state, const std::vector<SlotMember>& members);

// Cuts note j of voice i at t when t lies strictly inside it; the second half's index.
std::optional<std::size_t> split_note_at(std::vector<Voice>& voices, std::size_t i, std::size_t j, double t);

std::pair<std::optional<double>, std::optional<double>> neighbour_note_pitches(const std::vector<Voice>& voices,
                                                                               std::size_t i, std::size_t j);
double note_pitch(const std::vector<Voice>& voices, std::size_t i, std::size_t j);
void set_note_pitch(std::vector<Voice>& voices, std::size_t i, std::size_t j, double pitch);
double member_pitch(const SatbIntegrityState& state, const SlotMember& m);

Assignment member_pitch_pairs(const std::vector<SlotMember>& members, const SatbIntegrityState& state);
std::vector<double> member_pitches(const std::vector<SlotMember>& members, const SatbIntegrityState& state);
std::vector<SlotMember> members_on_side(const std::vector<SlotMember>& members, bool below);

// pc(melody) first when it is a chord tone, then the distinct classes of the members' pitches,
// skipping the excluded voice when `exclude` is set.
std::vector<double> covered_pitch_classes(const std::vector<Voice>& voices, const std::vector<SlotMember>& members,
                                          double melody_pitch, std::span<const double> chord_pcs, bool exclude,
                                          std::size_t excluded_voice);
std::vector<double> chord_pcs_not_covered(std::span<const double> chord_pcs, std::span<const double> covered);
std::vector<double> chord_pcs_covered(std::span<const double> chord_pcs, std::span<const double> covered);

// "voice:pitch" pairs by voice index joined with "|".
std::string assignment_key(const Assignment& assignment);
// assignment_key(a) == assignment_key(b), without building the texts when both list their voices
// in order.
bool same_assignment_key(const Assignment& a, const Assignment& b);

// The voicing of melody note k with every voice in its part; absent when not enabled, past the
// melody, or when some voice does not sound there.
std::optional<PartVoicing> slot_part_voicing(SatbIntegrityState& state, bool enabled, std::size_t k);
// The voicing of the members' current pitches around melody pitch m.
PartVoicing members_voicing(const SatbIntegrityState& state, const std::vector<SlotMember>& members, double m);

}  // namespace cantor::engine
