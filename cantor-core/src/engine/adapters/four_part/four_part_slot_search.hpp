// Re-voicing one slot as a whole: per-voice candidates combined, each combination rated by the
// chord tones it misses, its harsh intervals with the melody, its upper spacing and a bare
// perfect interval under a soprano melody; and the re-pick of one voice alone.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/adapters/four_part/four_part_slot_members.hpp"
#include "engine/adapters/four_part/four_part_voice_candidates.hpp"
#include "engine/adapters/four_part/four_part_voicing.hpp"

namespace cantor::engine {

// A member's request inside (low, high) around melody pitch m, without classes: its neighbouring
// notes, current pitch, side and part.
CandidateRequest member_request(const SatbIntegrityState& state, const SlotMember& member, double melody_pitch,
                                double low, double high);
// The same with all chord tones as classes: those nobody else sounds earn the bonus, those
// already sounding cost extra.
CandidateRequest member_candidate_request(const SatbIntegrityState& state, const std::vector<SlotMember>& members,
                                          const SlotMember& member, double melody_pitch,
                                          std::span<const double> chord_pcs, double low, double high);

using CandidateLists = std::vector<std::pair<std::size_t, std::vector<Candidate>>>;  // by voice index

AssignmentRecord score_slot_voicing(const SatbIntegrityState& state, double melody_pitch,
                                    std::span<const double> chord_pcs, const Assignment& assignment, double cost_sum,
                                    std::optional<double> third);

// Every combination that keeps each side in voice order (above: each later voice higher; below:
// lower), appended to results.
void enumerate_slot_voicings(const SatbIntegrityState& state, std::size_t depth, double cost,
                             const std::vector<SlotMember>& members, const CandidateLists& lists,
                             Assignment& assignment, double melody_pitch, std::span<const double> chord_pcs,
                             std::optional<double> third, std::vector<AssignmentRecord>& results);

// The cheapest combination with fewer overlaps against the previous voicing than the limit, no
// worse than the reference record, and with no crossed adjacent parts; the first of equal costs.
void best_slot_voicing(const SatbIntegrityState& state, std::size_t depth, double cost,
                       const std::vector<SlotMember>& members, const CandidateLists& lists, Assignment& assignment,
                       double melody_pitch, std::span<const double> chord_pcs, std::optional<double> third,
                       const std::optional<PartVoicing>& previous, double overlap_limit,
                       const AssignmentRecord& reference, std::optional<AssignmentRecord>& best);

// All combinations of the members' candidates, best first (missing, harsh, spacing, perfect flag,
// then cost).
std::vector<AssignmentRecord> slot_voicing_options(const SatbIntegrityState& state, double melody_pitch,
                                                   std::span<const double> chord_pcs,
                                                   const std::vector<SlotMember>& members,
                                                   std::optional<double> third);

// slot_voicing_options, answered from the state's memo when everything it reads is as in one of
// the last few searches; the list stays valid while the caller holds it.
std::shared_ptr<const std::vector<AssignmentRecord>> remembered_slot_voicing_options(
    SatbIntegrityState& state, double melody_pitch, std::span<const double> chord_pcs,
    const std::vector<SlotMember>& members, std::optional<double> third);

// The first record of slot_voicing_options, without building the others; nothing when it is empty.
std::optional<AssignmentRecord> best_slot_voicing_option(const SatbIntegrityState& state, double melody_pitch,
                                                         std::span<const double> chord_pcs,
                                                         const std::vector<SlotMember>& members,
                                                         std::optional<double> third);

// best_slot_voicing_option for slot `slot`, answered from the state's memo when everything it reads
// is as in one of the slot's last few searches or one of the latest searches of any slot.
std::optional<AssignmentRecord> remembered_best_slot_voicing_option(SatbIntegrityState& state, std::size_t slot,
                                                                    double melody_pitch,
                                                                    std::span<const double> chord_pcs,
                                                                    const std::vector<SlotMember>& members,
                                                                    std::optional<double> third);

// Best first, stably: missing chord tones, harsh intervals, spacing breaches, the soprano-alto
// perfect flag, then cost.
void sort_assignment_records(std::vector<AssignmentRecord>& records);

// One voice's best pitch at least a minor third and at most `span` from the melody on its side,
// nearest the interval targets (bare perfects dropped when asked and possible). Writes nothing.
std::optional<double> repick_voice_pitch(const SatbIntegrityState& state, const SlotMember& member,
                                         const std::vector<SlotMember>& members, double melody_pitch,
                                         std::span<const double> chord_pcs, const std::vector<double>& targets,
                                         double span, bool avoid_perfects, std::optional<double> floor,
                                         std::optional<double> ceiling);

}  // namespace cantor::engine
