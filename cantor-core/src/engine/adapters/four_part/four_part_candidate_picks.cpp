/*
 * Picks the first candidate pitch or whole-slot assignment that meets a set of limits, so the
 * order of the incoming list is the order of preference. Single pitches are tried by placing them
 * in a copy of the voicing, while assignments arrive with their voicing and counts already made.
 * Both are then measured against the neighbouring voicings and compared with the counts of the
 * present state. The pickers differ in which counts may stay equal, which must fall and which are
 * ignored. An empty result means nothing qualified; two further functions thin a list instead of
 * picking from it.
 */
#include "engine/adapters/four_part/four_part_candidate_picks.hpp"

#include <cmath>

#include "engine/adapters/four_part/output_adapter_four_part_satb_integrity.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

std::optional<Candidate> satb_first_acceptable_candidate(const std::vector<Candidate>& candidates,
                                                         const CandidateVoicingCheck& check) {
    for (const Candidate& c : candidates) {
        if (satb_candidate_voicing_check(check.melody, check.voicing, check.part, check.reference, c.pitch)) return c;
    }
    return std::nullopt;
}

std::vector<AssignmentRecord> retain_follow_on_assignments(std::vector<AssignmentRecord> records,
                                                           const AssignmentRecord& current,
                                                           const PartVoicing& reference, double overlaps,
                                                           double parallels) {
    // Equal counts are kept, except for overlaps, which must fall: with overlaps = 2 and parallels
    // = 1, a record with 1 and 1 stays and one with 2 and 0 goes.
    std::erase_if(records, [&](const AssignmentRecord& r) {
        return has_order_breach(r.voicing) || r.missing > current.missing || r.harsh > current.harsh ||
               r.spacing > current.spacing || r.soprano_alto_perfect > current.soprano_alto_perfect ||
               !(count_voice_overlaps(reference, r.voicing) < overlaps) ||
               count_parallel_perfects(reference, r.voicing) > parallels;
    });
    return records;
}

NeighbourCounts neighbour_counts(const std::optional<PartVoicing>& previous, const PartVoicing& v,
                                 const std::optional<PartVoicing>& next) {
    NeighbourCounts c;
    c.overlaps_before = count_voice_overlaps(previous, v);
    c.parallels_before = count_parallel_perfects(previous, v);
    // Without a next voicing the after counts keep their defaults, so they say nothing about the
    // motion onwards.
    if (next) {
        c.overlaps_after = count_voice_overlaps(v, *next);
        c.parallels_after = count_parallel_perfects(v, *next);
    }
    return c;
}

std::optional<double> assigned_to(const Assignment& assignment, std::size_t voice) {
    // If a voice is listed twice, its first entry counts.
    for (const auto& [v, pitch] : assignment) {
        if (v == voice) return pitch;
    }
    return std::nullopt;
}

bool assigns_chord_tones(const std::vector<SlotMember>& members, const Assignment& assignment,
                         const std::vector<double>& chord) {
    // A member without an assigned pitch fails the whole assignment; an empty member list passes.
    for (const SlotMember& e : members) {
        const std::optional<double> p = assigned_to(assignment, e.voice);
        if (!p || !contains_value(chord, pitch_class(*p))) return false;
    }
    return true;
}

bool assigns_clear_of(const std::vector<SlotMember>& members, const Assignment& assignment, double w) {
    for (const SlotMember& e : members) {
        const std::optional<double> p = assigned_to(assignment, e.voice);
        // The distance must be more than 2: against w = 60, 62 fails and 63 passes. Written as a
        // negation so that a NaN distance fails as well.
        if (!p || !(std::fabs(*p - w) > 2.0)) return false;
    }
    return true;
}

std::optional<Candidate> first_clear_of_two(const std::vector<Candidate>& candidates, double r1, double r2) {
    for (const Candidate& c : candidates) {
        if (!harsh_with_melody(c.pitch, r1) && !harsh_with_melody(c.pitch, r2)) return c;
    }
    return std::nullopt;
}

// Nothing may get worse, but equal counts pass, so a candidate that merely keeps the present state
// is accepted. The voicing in the limits stays unchanged, as each pitch is tried in its own trial.
std::optional<Candidate> first_admissible_candidate(const std::vector<Candidate>& candidates,
                                                    const PlacementLimits& l) {
    for (const Candidate& c : candidates) {
        if (harsh_with_melody(c.pitch, l.melody)) continue;
        const PartVoicing trial = with_part(l.voicing, l.part, c.pitch);
        if (has_order_breach(trial) ||
            count_missing_chord_tones(trial, l.chord_pcs, l.melody, l.third, l.third_rule, l.semitone_rule) > l.missing)
            continue;
        const NeighbourCounts t = neighbour_counts(l.previous, trial, l.next);
        // A side without a neighbour is not tested at all, whatever its base counts hold.
        if (l.previous && (t.overlaps_before > l.base.overlaps_before || t.parallels_before > l.base.parallels_before))
            continue;
        if (l.next && (t.overlaps_after > l.base.overlaps_after || t.parallels_after > l.base.parallels_after)) continue;
        return c;
    }
    return std::nullopt;
}

std::optional<Candidate> first_non_perfect_admissible(const std::vector<Candidate>& candidates,
                                                      const PlacementLimits& l) {
    for (const Candidate& c : candidates) {
        // Refuses unisons, octaves and fifths with the melody, including compound ones: against
        // 67, the pitches 60, 55 and 48 are all skipped.
        const double d = std::fmod(std::fabs(c.pitch - l.melody), 12.0);
        if (d == 0.0 || d == 7.0) continue;
        const PartVoicing trial = with_part(l.voicing, l.part, c.pitch);
        if (has_order_breach(trial)) continue;
        // Parallels into the next voicing must fall, while overlaps need only not rise. At the end
        // of the line, with no next voicing, this demand drops out.
        if (l.next && (count_voice_overlaps(trial, *l.next) > l.base.overlaps_after ||
                       !(count_parallel_perfects(trial, *l.next) < l.base.parallels_after)))
            continue;
        if (count_voice_overlaps(l.previous, trial) > l.base.overlaps_before ||
            count_parallel_perfects(l.previous, trial) > l.base.parallels_before)
            continue;
        // Gives up to one more missing chord tone in exchange for the better motion, and leaves
        // the semitone rule off whatever the limits say.
        if (count_missing_chord_tones(trial, l.chord_pcs, l.melody, l.third, l.third_rule, false) > l.missing + 1.0)
            continue;
        return c;
    }
    return std::nullopt;
}

// Made for repairing overlaps with the previous voicing: that count must fall, so a base of 0 lets
// no candidate through. Towards the next voicing only parallels are held to their base; overlaps
// there may grow.
std::optional<Candidate> first_admissible_after_previous(const std::vector<Candidate>& candidates,
                                                         const PlacementLimits& limits) {
    for (const Candidate& c : candidates) {
        if (harsh_with_melody(c.pitch, limits.melody)) continue;
        const PartVoicing v = with_part(limits.voicing, limits.part, c.pitch);
        if (has_order_breach(v)) continue;
        if (count_missing_chord_tones(v, limits.chord_pcs, limits.melody, limits.third, limits.third_rule,
                                      limits.semitone_rule) > limits.missing)
            continue;
        if (!(count_voice_overlaps(limits.previous, v) < limits.base.overlaps_before) ||
            count_parallel_perfects(limits.previous, v) > limits.base.parallels_before)
            continue;
        if (limits.next && count_parallel_perfects(v, *limits.next) > limits.base.parallels_after) continue;
        return c;
    }
    return std::nullopt;
}

std::optional<AssignmentRecord> first_chord_tone_assignment(const std::vector<AssignmentRecord>& records,
                                                            const AssignmentLimits& l,
                                                            const std::vector<SlotMember>& members,
                                                            const std::vector<double>& chord) {
    // The limits must point to a current record; it is read before the list, even when the list is
    // empty.
    const AssignmentRecord& cur = *l.current;
    for (const AssignmentRecord& r : records) {
        // Missing chord tones are not compared here; the last test asks instead that every member
        // sing a tone of the chord.
        if (r.harsh > cur.harsh || r.spacing > cur.spacing || r.soprano_alto_perfect > cur.soprano_alto_perfect)
            continue;
        const NeighbourCounts c = neighbour_counts(l.previous, r.voicing, l.next);
        // The after counts are compared even without a next voicing. They are then defaults, which
        // pass against a base that neighbour_counts made for the same neighbours.
        if (c.overlaps_before > l.base.overlaps_before || c.overlaps_after > l.base.overlaps_after ||
            c.parallels_before > l.base.parallels_before || c.parallels_after > l.base.parallels_after)
            continue;
        if (assigns_chord_tones(members, r.assignment, chord)) return r;
    }
    return std::nullopt;
}

std::optional<AssignmentRecord> first_low_overlap_assignment(const std::vector<AssignmentRecord>& records,
                                                             const AssignmentLimits& l,
                                                             const std::vector<SlotMember>& members,
                                                             const std::vector<double>& chord) {
    const AssignmentRecord& cur = *l.current;
    for (const AssignmentRecord& r : records) {
        // A looser choice than first_chord_tone_assignment: spacing, soprano-alto perfects and
        // parallels may all get worse, but missing tones and overlaps may not.
        if (r.harsh > cur.harsh || r.missing > cur.missing) continue;
        const NeighbourCounts c = neighbour_counts(l.previous, r.voicing, l.next);
        if (c.overlaps_before > l.base.overlaps_before || c.overlaps_after > l.base.overlaps_after) continue;
        if (assigns_chord_tones(members, r.assignment, chord)) return r;
    }
    return std::nullopt;
}

std::optional<AssignmentRecord> first_clear_chord_tone_assignment(const std::vector<AssignmentRecord>& records,
                                                                  const AssignmentLimits& l,
                                                                  const std::vector<SlotMember>& members,
                                                                  const std::vector<double>& chord, double w) {
    const AssignmentRecord& cur = *l.current;
    for (const AssignmentRecord& r : records) {
        // Missing tones must fall, so the current assignment itself can never be returned; the
        // other three counts may stay equal.
        if (r.harsh > cur.harsh || r.spacing > cur.spacing || r.soprano_alto_perfect > cur.soprano_alto_perfect ||
            !(r.missing < cur.missing))
            continue;
        if (!assigns_clear_of(members, r.assignment, w)) continue;
        const NeighbourCounts c = neighbour_counts(l.previous, r.voicing, l.next);
        if (c.overlaps_before > l.base.overlaps_before || c.parallels_before > l.base.parallels_before) continue;
        // Unlike the two pickers above, this one looks at the after counts only when there is a
        // next voicing.
        if (l.next && (c.overlaps_after > l.base.overlaps_after || c.parallels_after > l.base.parallels_after)) continue;
        if (assigns_chord_tones(members, r.assignment, chord)) return r;
    }
    return std::nullopt;
}

// Parallels and overlaps weigh the same: one parallel and two overlaps before, plus one overlap
// after, make 4.
double motion_sum(const std::optional<PartVoicing>& previous, const PartVoicing& v,
                  const std::optional<PartVoicing>& next) {
    double cost = count_parallel_perfects(previous, v) + count_voice_overlaps(previous, v);
    if (next) cost += count_parallel_perfects(v, *next) + count_voice_overlaps(v, *next);
    return cost;
}

std::optional<AssignmentRecord> first_assignment_clear_of_melody(const std::vector<AssignmentRecord>& records,
                                                                 double missing, const std::vector<SlotMember>& members,
                                                                 double w, const std::optional<PartVoicing>& previous,
                                                                 const std::optional<PartVoicing>& next,
                                                                 std::optional<double> motion_limit) {
    for (const AssignmentRecord& r : records) {
        // Harshness must be absent outright, not just no worse than before, and the limit on
        // missing tones comes from the caller.
        if (r.harsh > 0.0 || r.missing > missing || !assigns_clear_of(members, r.assignment, w)) continue;
        // A sum equal to the limit passes; without a limit the neighbours play no part.
        if (motion_limit && motion_sum(previous, r.voicing, next) > *motion_limit) continue;
        return r;
    }
    return std::nullopt;
}

void keep_candidates_without_parallels(std::vector<Candidate>& candidates, const SatbIntegrityState& state,
                                       const WithoutParallels& how) {
    // The position must name an entry of the current members, as it is read even when there are no
    // candidates.
    const SlotMember& u = (*how.current)[how.position];
    std::erase_if(candidates, [&](const Candidate& c) {
        // The first cap is inclusive and the second exclusive: with both at 67, a candidate of 67
        // is removed. Written as negations so that a NaN cap or pitch removes the candidate.
        if (!(c.pitch <= how.cap1) || !(c.pitch < how.cap2)) return true;
        // The triples are optional; without them only the caps and the two tests on the state
        // decide.
        if (how.triples) {
            for (const MotionTriple& t : *how.triples) {
                if (parallel_perfect_motion(t[0], t[2], t[1], c.pitch)) return true;
            }
        }
        // One parallel is enough to remove a candidate, either with the melody or with an upper
        // voice between the current and following members.
        return moves_parallel_to_melody(state, how.slot + 1, u, c.pitch) ||
               satb_parallel_perfect_with_upper_voice(state, how.position, c.pitch, *how.current, *how.following);
    });
}

}  // namespace cantor::engine
