// Pitch computations the four-part passes share: a part's pitch window at a slot, a slot's chord
// tones, the motion triples of the parts above, and two searches for one voice's replacement
// pitch. They read the state and write nothing.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/adapters/four_part/four_part_slot_members.hpp"
#include "engine/adapters/four_part/four_part_state.hpp"
#include "engine/adapters/four_part/four_part_voicing.hpp"

namespace cantor::engine {

using MotionTriple = std::array<double, 3>;  // upper part before, upper part after, own part before

// The inclusive range the member's part may take given its neighbouring parts in the voicing;
// absent when the clamps cross.
std::optional<std::pair<double, double>> satb_part_pitch_window(const SatbIntegrityState& state,
                                                                const SlotMember& member, double melody_pitch,
                                                                const PartVoicing& voicing);

// That window narrowed to the member's side of the melody, the melody pitch itself excluded.
std::optional<std::pair<double, double>> side_of_melody_window(const SatbIntegrityState& state,
                                                               const SlotMember& member, double melody_pitch,
                                                               const PartVoicing& voicing);

// The same without the release of the part under a soprano melody.
std::optional<std::pair<double, double>> part_window(const SatbIntegrityState& state, const SlotMember& member,
                                                     double melody_pitch, const PartVoicing& voicing,
                                                     bool release_under_soprano);

// The root's triad by quality when the slot has a root, else the chain's pitch classes; may be empty.
std::vector<double> slot_chord_pitch_classes(const SatbIntegrityState& state, std::size_t slot);
// The chord third: root + 3 for "minor" and "diminished", root + 4 otherwise; absent without a root.
std::optional<double> slot_third(const SatbIntegrityState& state, std::size_t slot);

std::vector<MotionTriple> upper_part_motion_triples(const std::vector<Voice>& voices, std::uint8_t role,
                                                    const std::vector<SlotMember>& first,
                                                    const std::vector<SlotMember>& second);

// Cheapest chord tone inside the window, strictly below `ceiling` (and at most `cap`), close to
// the preferred distances from the melody, away from perfect intervals with the ceiling pitch and
// from parallels with the given triples.
std::optional<double> satb_best_window_pitch(const SatbIntegrityState& state, const SlotMember& member,
                                             const std::vector<SlotMember>& slot_notes, double melody_pitch,
                                             const std::vector<double>& chord_tones, double ceiling,
                                             const std::vector<double>& interval_targets, std::optional<double> cap,
                                             const std::vector<MotionTriple>* triples);

// A consonant pitch within an octave below the melody (thirds and sixths preferred), from the
// chord and scale classes.
std::optional<double> satb_best_pitch_below_melody(const SatbIntegrityState& state, const SlotMember& member,
                                                   const std::vector<SlotMember>& slot_notes, double melody_pitch,
                                                   const std::vector<double>& chord_tones, std::optional<double> cap);

}  // namespace cantor::engine
