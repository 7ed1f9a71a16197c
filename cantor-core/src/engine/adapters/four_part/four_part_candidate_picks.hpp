// The named candidate filters and picks of the four-part stages: each keeps or takes candidates in
// list order by the tests a stage applies, so that the stages read as which rule they use.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/adapters/four_part/four_part_pitch_primitives.hpp"
#include "engine/adapters/four_part/four_part_slot_members.hpp"
#include "engine/adapters/four_part/four_part_slot_search.hpp"
#include "engine/adapters/four_part/four_part_voice_candidates.hpp"
#include "engine/adapters/four_part/four_part_voicing.hpp"

namespace cantor::engine {

// What `satb_candidate_voicing_check` is given besides the candidate.
struct CandidateVoicingCheck {
    double melody = 0.0;
    PartVoicing voicing;
    std::uint8_t part = kAlto;
    PartVoicing reference;
};
// The first candidate the check accepts.
std::optional<Candidate> satb_first_acceptable_candidate(const std::vector<Candidate>& candidates,
                                                         const CandidateVoicingCheck& check);

// The assignments in part order that are no worse than the current one in missing tones, harsh
// intervals, spacing and the soprano-alto perfect, with fewer overlaps and no more parallels
// from the reference voicing than the current counts.
std::vector<AssignmentRecord> retain_follow_on_assignments(std::vector<AssignmentRecord> records,
                                                           const AssignmentRecord& current,
                                                           const PartVoicing& reference, double overlaps,
                                                           double parallels);

// Overlap and parallel counts between a voicing and its neighbours; a missing neighbour counts 0.
struct NeighbourCounts {
    double overlaps_before = 0.0, overlaps_after = 0.0, parallels_before = 0.0, parallels_after = 0.0;
};
NeighbourCounts neighbour_counts(const std::optional<PartVoicing>& previous, const PartVoicing& v,
                                 const std::optional<PartVoicing>& next);

// The pitch of the first pair of the voice; absent without one.
std::optional<double> assigned_to(const Assignment& assignment, std::size_t voice);
// Every member has a pitch in the assignment and each lies on a chord tone.
bool assigns_chord_tones(const std::vector<SlotMember>& members, const Assignment& assignment,
                         const std::vector<double>& chord);
// Every member has a pitch in the assignment more than a whole tone from w.
bool assigns_clear_of(const std::vector<SlotMember>& members, const Assignment& assignment, double w);

// The first candidate harsh with neither reference pitch.
std::optional<Candidate> first_clear_of_two(const std::vector<Candidate>& candidates, double r1, double r2);

// A candidate for one part placed into the slot's voicing, and what the placed voicing may not
// exceed: the missing chord tones and the counts towards each neighbour.
struct PlacementLimits {
    double melody = 0.0;  // the reference pitch of the interval tests
    PartVoicing voicing;
    std::uint8_t part = kAlto;
    std::vector<double> chord_pcs;
    std::optional<double> third;
    bool third_rule = false, semitone_rule = false;
    double missing = 0.0;
    std::optional<PartVoicing> previous, next;
    NeighbourCounts base;
};
// The first candidate not harsh with the melody that keeps part order, the missing chord tones
// (both rules) and, towards each neighbour that exists, the overlap and parallel counts.
std::optional<Candidate> first_admissible_candidate(const std::vector<Candidate>& candidates,
                                                    const PlacementLimits& limits);
// The first candidate no perfect interval from the melody that keeps part order, adds no overlap
// into the next voicing and removes a parallel into it, adds neither from the previous voicing (an
// absent one counts 0), and misses at most one more chord tone (semitone rule off).
std::optional<Candidate> first_non_perfect_admissible(const std::vector<Candidate>& candidates,
                                                      const PlacementLimits& limits);
// The first candidate not harsh with the melody that keeps part order and the missing chord tones,
// whose overlaps from the previous voicing fall below `base.overlaps_before`, with no more
// parallels from it than `base.parallels_before` nor into the next voicing (when there is one)
// than `base.parallels_after`.
std::optional<Candidate> first_admissible_after_previous(const std::vector<Candidate>& candidates,
                                                         const PlacementLimits& limits);

// What a whole-slot assignment may not exceed: the current record's measures and the counts
// towards the neighbouring voicings (a missing neighbour counts 0).
struct AssignmentLimits {
    const AssignmentRecord* current = nullptr;
    std::optional<PartVoicing> previous, next;
    NeighbourCounts base;
};
// No measure but the missing tones worse, no overlap or parallel more towards either neighbour,
// every member on a chord tone.
std::optional<AssignmentRecord> first_chord_tone_assignment(const std::vector<AssignmentRecord>& records,
                                                            const AssignmentLimits& limits,
                                                            const std::vector<SlotMember>& members,
                                                            const std::vector<double>& chord);
// Harsh intervals and missing tones no worse, no overlap more towards either neighbour, every
// member on a chord tone.
std::optional<AssignmentRecord> first_low_overlap_assignment(const std::vector<AssignmentRecord>& records,
                                                             const AssignmentLimits& limits,
                                                             const std::vector<SlotMember>& members,
                                                             const std::vector<double>& chord);
// Fewer missing tones and no other measure worse, every member clear of w and on a chord tone, no
// overlap or parallel more from the previous voicing and, when there is one, into the next.
std::optional<AssignmentRecord> first_clear_chord_tone_assignment(const std::vector<AssignmentRecord>& records,
                                                                  const AssignmentLimits& limits,
                                                                  const std::vector<SlotMember>& members,
                                                                  const std::vector<double>& chord, double w);
// No harsh interval, no more missing tones than `missing`, every member clear of w and, with a
// motion limit, parallels plus overlaps towards both neighbours within it.
std::optional<AssignmentRecord> first_assignment_clear_of_melody(const std::vector<AssignmentRecord>& records,
                                                                 double missing, const std::vector<SlotMember>& members,
                                                                 double w, const std::optional<PartVoicing>& previous,
                                                                 const std::optional<PartVoicing>& next,
                                                                 std::optional<double> motion_limit);
// Parallels plus overlaps from the previous voicing and into the next one (each 0 when absent).
double motion_sum(const std::optional<PartVoicing>& previous, const PartVoicing& v,
                  const std::optional<PartVoicing>& next);

// The moves of member `position` of slot s (in `current`, with `following` the next slot's
// members) kept for a lower voice: at most cap1 and below cap2, in no parallel with the parts
// above (the triples), into the next slot or with the melody.
struct WithoutParallels {
    double cap1 = 0.0, cap2 = 0.0;
    const std::vector<MotionTriple>* triples = nullptr;
    std::size_t slot = 0, position = 0;
    const std::vector<SlotMember>* current = nullptr;
    const std::vector<SlotMember>* following = nullptr;
};
void keep_candidates_without_parallels(std::vector<Candidate>& candidates, const SatbIntegrityState& state,
                                       const WithoutParallels& how);

}  // namespace cantor::engine
