// The chord that sounds at one melody slot for the closing phases of the chord-tone integrity
// pass: a named root wins (its triad from the slot's quality), else the slot's listed pitches.
// Kept in its own namespace: the joint voicing search has a different rule under the same name.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/chain/adapter_chain_types.hpp"

namespace cantor::engine::full_chords {

struct SlotChordTones {
    std::optional<double> root;        // pitch class
    std::vector<double> pitch_classes;  // [root, third, fifth] with a root (three entries even if two coincide)
    std::optional<double> fifth;       // present exactly with a root
};

// Third and fifth above the root for a quality text: "minor" 3/7, "diminished" 3/6,
// "augmented" 4/8 (exact text), anything else or none 4/7.
struct TriadShape {
    double third = 4.0;
    double fifth = 7.0;
};
TriadShape triad_shape(const std::optional<std::string>* quality);

// Roots and qualities from the context; `chord_slots` holds `count` entries (may be null).
SlotChordTones slot_chord_tones(const AdapterContext& context, const OptionalPitchClassLists* chord_slots,
                                std::size_t count, std::size_t slot);

}  // namespace cantor::engine::full_chords
