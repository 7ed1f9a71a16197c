/*
 * Turns a seed pitch, a set of distances from the melody and the slot's register limits into lists
 * of pitches a voice may move to; nothing is written back to the voices. The stack, placed and
 * coverage builders all pass through voice_candidates, which varies its ceiling, anchors and
 * limits by ListKind, while the pair and interval builders share sorted_upper_candidates. The
 * ranked lists keep one order of work: filter, sort by cost, cut to a maximum length, and only
 * then narrow by reach. A list can come back empty unless its builder adds a fallback.
 */
#include "engine/adapters/full_chords/chord_tone_integrity_candidates.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/shared/shared_candidate_filters.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine::full_chords {

namespace {

// Passed as a reach, it switches the distance limit off.
constexpr double kInf = std::numeric_limits<double>::infinity();


// [seed], then every chord tone in the five octaves around each anchor, without repeats.
std::vector<double> anchored_chord_tones(double seed, const std::vector<double>& anchors, const std::vector<double>& pcs) {
    // The seed goes in whether or not it is a chord tone; the callers' filters decide if it stays.
    std::vector<double> out{seed};
    for (double a : anchors) {
        const double k = std::floor(a / 12.0);
        for (double p : pcs) {
            const double c = pitch_class(p);
            // An anchor of 64 lies in octave 5, so pitch class 4 gives 40, 52, 64, 76 and 88.
            for (double o = -2.0; o <= 2.0; o += 1.0) push_unique_value(out, c + 12.0 * (k + o));
        }
    }
    return out;
}

// The chord test compares doubles exactly, so chord_pcs must hold values in the form pitch_class
// returns.
bool chord_and_scale(const CandidateSlot& slot, double x) {
    const double pc = pitch_class(x);
    if (std::find(slot.chord_pcs.begin(), slot.chord_pcs.end(), pc) == slot.chord_pcs.end()) return false;
    return in_scale(slot.scale_pcs, x);
}

// Replaces the list with the filtered one unless that would empty it.
template <typename Keep>
void narrow_unless_empty(std::vector<double>& list, Keep keep) {
    std::vector<double> kept;
    for (double x : list) {
        if (keep(x)) kept.push_back(x);
    }
    if (!kept.empty()) list = std::move(kept);
}

// One voice's request to voice_candidates. The offsets are borrowed and dereferenced unchecked, so
// the pointer must be set and its vector must outlive the call.
struct VoiceQuestion {
    std::size_t voice = 0;
    // Serves both as the seed of the list and as the pitch from which movement is costed.
    double current = 0.0;
    bool lower = false;
    const std::vector<double>* offsets = nullptr;
    // Counted from 0 within the voice's group, so group_size - 1 marks the last member.
    double position = 0.0;
    double group_size = 0.0;
};

// Selects the special cases in voice_candidates: the raised ceiling for a high melody, the extra
// anchors, the list cap and the final narrowing.
enum class ListKind { BelowStack, Placed, Coverage };

std::vector<double> voice_candidates(const VoiceQuestion& q, const CandidateSlot& slot, const GroupFacts& facts,
                                     ListKind kind) {
    const double m = slot.melody, c = q.current;
    const IntegrityRegisters& reg = slot.registers;
    const double lo = reg.floor(q.voice, m);
    double hi;
    if (q.lower) {
        const double r = reg.under_melody_ceiling(q.voice, m);
        // The ceiling stays at least one semitone under the melody even where the register would
        // allow more.
        hi = std::min(r, m - 1.0);
        // Under a very high melody the pair may sit closer to it than its register says: with a
        // melody of 100 and a register ceiling of 90, the limit becomes 97.
        if (kind != ListKind::BelowStack && facts.not_chorale && facts.both_one_up && q.group_size == 2.0 && m >= 96.0)
            hi = std::min(m - 1.0, std::max(r, m - 3.0));
    } else {
        const double base = reg.upper_ceiling_base();
        hi = m >= 96.0 ? std::min(114.0, std::max(base, m + 9.0)) : base;
    }
    std::vector<double> anchors{c};
    // Offsets are positive distances, so the side of the melody decides their sign.
    for (double o : *q.offsets) anchors.push_back(q.lower ? m - o : m + o);
    // The last lower voice also gets deep anchors, and a lone one facing two upper voices gets
    // nearer ones as well, since its own offsets may not lead to every octave wanted here.
    if (kind == ListKind::Coverage && q.lower && q.position == q.group_size - 1.0) {
        if (q.group_size == 1.0 && facts.upper_group_size == 2.0) anchors.insert(anchors.end(), {m - 5, m - 7, m - 9, m - 12, m - 15});
        else anchors.insert(anchors.end(), {m - 12, m - 15, m - 17});
    }
    std::vector<double> list;
    for (double x : anchored_chord_tones(c, anchors, slot.chord_pcs)) {
        if (!(lo <= x && x <= hi) || !(q.lower ? x < m : x > m) || !chord_and_scale(slot, x)) continue;
        list.push_back(x);
    }
    stable_order_by_cost(list, [&](double x) {
        // One unit of interval misfit weighs as much as eight semitones of movement.
        return std::fabs(x - c) + 8.0 * interval_fit(q.lower ? m - x : x - m, *q.offsets);
    });
    const std::size_t cap = kind == ListKind::Placed ? 20 : 18;
    // The cut comes before the narrowing below, so a pitch ranked past the cap cannot return even
    // if it would meet the reach limit.
    if (list.size() > cap) list.resize(cap);

    auto within_below = [&](double limit) { narrow_unless_empty(list, [&](double x) { return m - x <= limit; }); };
    auto within_above = [&](double limit) {
        // Filtering works on a copy so that the full list survives when nothing lies within reach.
        std::vector<double> near = list;
        candidates_within_reach(near, m, limit);
        if (!near.empty()) list = std::move(near);
    };
    switch (kind) {
    case ListKind::BelowStack:
        // For a melody of 72 the first voice keeps pitches from 62 up, the second from 58 and the
        // third from 55. Under a melody below 65 no limit applies.
        if (m >= 65.0) within_below(q.position == 0.0 ? 10.0 : q.position == 1.0 ? 14.0 : 17.0);
        break;
    case ListKind::Placed:
        // This case is tested first, so a lone lower voice against two upper ones takes the widest
        // offset even when both_one_up is set.
        if (q.lower && q.group_size == 1.0 && facts.upper_group_size == 2.0) within_below(facts.widest_offset);
        else if (facts.both_one_up) {
            if (!q.lower && facts.upper_group_size == 1.0 && m <= 60.0) within_above(17.0);
            else if (!q.lower && m >= 96.0) within_above(9.0);
            else if (q.lower && q.group_size == 2.0 && q.position == 0.0) within_below(m >= 65.0 ? 10.0 : 12.0);
            else if (q.lower && q.group_size == 2.0 && q.position == 1.0 && m >= 65.0) within_below(17.0);
        }
        break;
    case ListKind::Coverage:
        if (q.lower && q.group_size == 1.0 && facts.upper_group_size == 2.0) within_below(facts.widest_offset);
        else if (!q.lower && facts.lower_group_empty && facts.upper_group_size == 2.0 && m <= 60.0)
            within_above(q.position == 0.0 ? 12.0 : 17.0);
        break;
    }
    return list;
}

// Entry i of the result belongs to notes[i], and an empty list keeps its place so the indices stay
// aligned.
std::vector<std::vector<double>> placed_lists(const std::vector<PlacedVoiceSlotNote>& notes, const CandidateSlot& slot,
                                              const GroupFacts& facts, ListKind kind) {
    std::vector<std::vector<double>> out;
    out.reserve(notes.size());
    for (const PlacedVoiceSlotNote& n : notes) {
        // The question points at the offsets inside the caller's note, which stays alive
        // throughout the call.
        const VoiceQuestion q{n.note.voice, n.note.pitch, n.note.lower, &n.offsets, n.position, n.group_size};
        out.push_back(voice_candidates(q, slot, facts, kind));
    }
    return out;
}

}  // namespace

std::vector<std::vector<double>> below_stack_candidate_lists(const std::vector<Voice>& voices,
                                                             const std::vector<std::pair<std::size_t, std::size_t>>& notes,
                                                             const CandidateSlot& slot) {
    // One row for each stack position, moving further from the melody as the position grows. The
    // table is static because the questions hold pointers into it.
    static const std::vector<double> kPositionOffsets[] = {{3, 4, 5, 7}, {7, 8, 9, 10, 12}, {12, 14, 17, 19}};
    std::vector<std::vector<double>> out;
    // Notes after the third get no list, so the result can be shorter than the input.
    for (std::size_t k = 0; k < notes.size() && k < 3; ++k) {
        const auto [v, n] = notes[k];
        // The BelowStack path reads neither the group size nor the group facts, so zero and
        // defaults are enough.
        const VoiceQuestion q{v, voices[v].notes[n].pitch, true, &kPositionOffsets[k], static_cast<double>(k), 0.0};
        out.push_back(voice_candidates(q, slot, GroupFacts{}, ListKind::BelowStack));
    }
    return out;
}

std::vector<std::vector<double>> placed_voice_candidate_lists(const std::vector<PlacedVoiceSlotNote>& notes,
                                                              const CandidateSlot& slot, const GroupFacts& facts) {
    return placed_lists(notes, slot, facts, ListKind::Placed);
}

std::vector<std::vector<double>> coverage_candidate_lists(const std::vector<PlacedVoiceSlotNote>& notes,
                                                          const CandidateSlot& slot, const GroupFacts& facts) {
    return placed_lists(notes, slot, facts, ListKind::Coverage);
}

// The role text picks the anchors, the preferred distances, the ceiling and the side of the
// melody. It must be one of the three known names, because other text would combine the
// foundation's tables with the upper ceiling.
std::vector<double> role_candidate_pitches(std::string_view role, std::size_t voice, double seed,
                                           const CandidateSlot& slot, const RoleFacts& facts) {
    static const std::vector<double> kNearAnchors{3, 4, 5, 7, 9, -3, -4, -5, -7, -9}, kNearOffsets{3, 4, 5, 7, 9};
    static const std::vector<double> kUpperAnchors{3, 5, 7, 9, 12, -3, -5, -7, -9}, kUpperOffsets{3, 5, 7, 9, 12};
    static const std::vector<double> kFoundationAnchors{-5, -7, -9, -12, -15, -17};
    const bool near = role == "near", upper = role == "upper", foundation = role == "foundation";
    const double m = slot.melody;
    const IntegrityRegisters& reg = slot.registers;
    const double lo = reg.floor(voice, m);
    double hi;
    if (foundation) {
        hi = std::min(reg.under_melody_ceiling(2, m), m - 1.0);
    } else {
        const double base = reg.upper_ceiling_base();
        // Up to a melody of 84 the ceiling is held to 84 at most; from 96 on it is lifted to nine
        // above the melody, stopping the lift at 114.
        hi = m <= 84.0 ? std::min(base, 84.0) : m < 96.0 ? base : std::max(base, std::min(114.0, m + 9.0));
        // A clash on the third gives the upper role more room: a melody of 78 raises the ceiling
        // to at least 95.
        if (upper && facts.third_clash && m >= 77.0) hi = std::max(hi, std::min(96.0, m + 17.0));
    }
    const std::vector<double>& anchor_offsets = near ? kNearAnchors : upper ? kUpperAnchors : kFoundationAnchors;
    const std::vector<double>& offsets = near ? kNearOffsets : upper ? kUpperOffsets : facts.preferred_offsets;
    std::vector<double> anchors{seed};
    for (double o : anchor_offsets) anchors.push_back(m + o);
    std::vector<double> list;
    for (double x : anchored_chord_tones(seed, anchors, slot.chord_pcs)) {
        if (!(lo <= x && x <= hi) || !chord_and_scale(slot, x)) continue;
        // The foundation must lie under the melody and an above-only upper role over it; otherwise
        // either side will do, but a unison with the melody is refused.
        if (foundation ? !(x < m) : (upper && facts.above_only) ? !(x > m) : x == m) continue;
        list.push_back(x);
    }
    stable_order_by_cost(list, [&](double x) { return std::fabs(x - seed) + 8.0 * interval_fit(std::fabs(x - m), offsets); });
    if (list.size() > 18) list.resize(18);
    if (foundation) narrow_unless_empty(list, [&](double x) { return m - x <= facts.widest_offset; });
    return list;
}

namespace {

const std::vector<double>& pair_table(int selector) {
    static const std::vector<double> kLower{3, 4, 5, 7, 9, 12}, kHigher{7, 8, 9, 10, 12, 14, 17};
    return selector == 0 ? kLower : kHigher;
}

// The table is used twice, first to place anchors above the melody and then to score how well each
// distance fits.
std::vector<double> sorted_upper_candidates(const CandidateSlot& slot, std::size_t voice, double seed, double hi,
                                            const std::vector<double>& table, double reach, double weight) {
    const double m = slot.melody;
    const double lo = slot.registers.floor(voice, m);
    std::vector<double> anchors{seed};
    for (double t : table) anchors.push_back(m + t);
    std::vector<double> list;
    for (double x : anchored_chord_tones(seed, anchors, slot.chord_pcs)) {
        if (lo <= x && x <= hi && x > m && chord_and_scale(slot, x) && x - m <= reach) list.push_back(x);
    }
    stable_order_by_cost(list, [&](double x) { return std::fabs(x - seed) + weight * interval_fit(x - m, table); });
    if (list.size() > 18) list.resize(18);
    return list;
}

}  // namespace

// The reach of 12 or 17 equals the largest distance in the chosen table.
std::vector<double> pair_member_candidates(const CandidateSlot& slot, const VoiceSlotNote& note, int selector) {
    std::vector<double> list = sorted_upper_candidates(slot, note.voice, note.pitch, slot.registers.upper_ceiling_base(),
                                                       pair_table(selector), selector == 0 ? 12.0 : 17.0, 10.0);
    // The fallback is the note's present pitch, unfiltered, so it may lie outside the chord or the
    // register.
    if (list.empty()) list.push_back(note.pitch);
    return list;
}

std::vector<double> upper_interval_candidates(const CandidateSlot& slot, bool third_clash, int selector, double seed,
                                              const std::vector<double>& table) {
    const double m = slot.melody;
    // With a third clash, selector 1 and a melody of 80 this gives 96; a melody of 98 without the
    // clash gives 108.
    const double g = (selector != 0 && third_clash && m >= 79.0) ? std::min(96.0, m + 17.0)
                     : m >= 96.0                                  ? std::min(108.0, m + 12.0)
                                                                  : 88.0;
    // The value above can only raise the register's ceiling, not lower it.
    const double hi = std::max(slot.registers.upper_ceiling_base(), g);
    // The selector also serves as the voice index for the register floor.
    return sorted_upper_candidates(slot, static_cast<std::size_t>(selector), seed, hi, table, kInf, 8.0);
}

std::vector<double> upper_chord_tone_pitches(const CandidateSlot& slot, double p1, const std::vector<double>& targets,
                                             const std::vector<double>& pcs) {
    const double m = slot.melody;
    // Comparisons with NaN are false, so the std::max and std::min below could hide a NaN and
    // yield an ordinary-looking ceiling. Returning here gives an empty list instead.
    if (std::isnan(slot.registers.upper_ceiling_base())) return {};
    const double lo = slot.registers.floor(1, m);
    const double d = m >= 96.0 ? m + 12.0 : m + 3.0;
    // Including p1 keeps the present pitch within the window up to 108. A melody at 108 or higher
    // leaves no room, and the list comes back empty.
    const double hi = std::min(108.0, std::max({slot.registers.upper_ceiling_base(), 88.0, d, p1}));
    std::vector<double> out;
    for_each_placement(targets, pcs, [&](double x) {
        // Candidates are tested against the scale but not against slot.chord_pcs, so the caller's
        // choice of pcs decides which tones appear.
        if (x > m && lo <= x && x <= hi && in_scale(slot.scale_pcs, x)) out.push_back(x);
    });
    return out;
}

}  // namespace cantor::engine::full_chords
