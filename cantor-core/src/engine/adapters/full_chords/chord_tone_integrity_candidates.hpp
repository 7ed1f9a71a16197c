// Candidate pitches of the chord-tone integrity pass's re-voicing steps: chord tones placed in five
// octaves around anchor pitches, kept inside the voice's register window and on its side of the
// melody, ranked by closeness to the current pitch and to a preferred distance from the melody.
#pragma once
#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/adapters/full_chords/chord_tone_integrity_slot.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine::full_chords {

// What every list needs of the slot.
struct CandidateSlot {
    const IntegrityRegisters& registers;
    double melody = 0.0;
    const std::vector<double>& chord_pcs;
    const std::optional<std::vector<double>>& scale_pcs;
};

// The group facts the placed and coverage lists read.
struct GroupFacts {
    double upper_group_size = 0.0;
    bool both_one_up = false;
    bool not_chorale = true;
    double widest_offset = 15.0;
    bool lower_group_empty = false;  // coverage lists only
};

// Up to three voice notes under the melody, by stack position (0 first); at most 18 each.
std::vector<std::vector<double>> below_stack_candidate_lists(const std::vector<Voice>& voices,
                                                             const std::vector<std::pair<std::size_t, std::size_t>>& notes,
                                                             const CandidateSlot& slot);
// At most 20 each.
std::vector<std::vector<double>> placed_voice_candidate_lists(const std::vector<PlacedVoiceSlotNote>& notes,
                                                              const CandidateSlot& slot, const GroupFacts& facts);
// At most 18 each.
std::vector<std::vector<double>> coverage_candidate_lists(const std::vector<PlacedVoiceSlotNote>& notes,
                                                          const CandidateSlot& slot, const GroupFacts& facts);

// "near" (voice 0), "upper" (voice 1) or "foundation" (voice 2) of the three-role re-voicing.
struct RoleFacts {
    bool third_clash = false;
    bool above_only = false;
    const std::vector<double>& preferred_offsets;
    double widest_offset = 15.0;
};
std::vector<double> role_candidate_pitches(std::string_view role, std::size_t voice, double seed,
                                           const CandidateSlot& slot, const RoleFacts& facts);

// Calls `take` with every placement of each pitch class in the five octaves around each target,
// targets outer, classes inner, lowest octave first.
template <typename Take>
void for_each_placement(const std::vector<double>& targets, const std::vector<double>& pcs, Take take) {
    for (double t : targets) {
        const double k = std::floor(t / 12.0);
        for (double p : pcs) {
            const double pc = pitch_class(p);
            for (double o = -2.0; o <= 2.0; o += 1.0) take(pc + 12.0 * (k + o));
        }
    }
}

// The lower (selector 0) or higher (selector 1) member of a pair above the melody; never empty.
std::vector<double> pair_member_candidates(const CandidateSlot& slot, const VoiceSlotNote& note, int selector);
std::vector<double> upper_interval_candidates(const CandidateSlot& slot, bool third_clash, int selector, double seed,
                                              const std::vector<double>& table);
// Every placement of `pcs` around the targets above the melody, duplicates kept, unsorted.
std::vector<double> upper_chord_tone_pitches(const CandidateSlot& slot, double p1, const std::vector<double>& targets,
                                             const std::vector<double>& pcs);

}  // namespace cantor::engine::full_chords
