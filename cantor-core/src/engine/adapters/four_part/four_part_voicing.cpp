/*
 * Turns a melody and its added voices into a four-slot voicing and measures faults within one
 * voicing or between two successive ones. Absent parts stay empty, and the checks skip them. The
 * motion counts come in two forms, one reading voicings directly and one reading a precomputed
 * summary whose bit masks pick out the pairs worth testing. Missing chord tones likewise can be
 * counted from scratch or through an object that settles the melody rules once per slot. The
 * filters at pitch, candidate and move level are built from these same counts, so a changed rule
 * in a shared helper reaches all of them.
 */
#include "engine/adapters/four_part/four_part_voicing.hpp"

#include <bit>
#include <cmath>

#include "engine/base/pitch_class.hpp"
#include "engine/voice_leading/parallel_motion.hpp"

namespace cantor::engine {

PartVoicing with_part(PartVoicing v, std::uint8_t role, double pitch) {
    v.parts[role < 4 ? role : 2] = pitch;
    return v;
}

void set_voice_part(PartVoicing& v, const std::vector<std::uint8_t>& roles, std::size_t voice, double pitch) {
    if (voice < roles.size()) v.parts[roles[voice] < 4 ? roles[voice] : 2] = pitch;
}

PartVoicing build_part_voicing(std::uint8_t melody_role, double melody_pitch, const std::vector<std::uint8_t>& roles,
                               const Assignment& assignment) {
    // The melody is written first, so an assigned voice with the same role replaces it. A melody
    // role above 3 lands in the soprano, whereas such a role for an added voice lands in the
    // tenor.
    PartVoicing v;
    v.parts[melody_role < 4 ? melody_role : 0] = melody_pitch;
    for (const auto& [voice, pitch] : assignment) set_voice_part(v, roles, voice, pitch);
    return v;
}

PresentParts parts_present_in_both(const PartVoicing& a, const PartVoicing& b) {
    PresentParts out;
    // Ascending roles mean that callers pairing i with a later j always get the higher part first.
    for (std::uint8_t r = 0; r < 4; ++r) {
        if (a.parts[r] && b.parts[r]) out.roles[out.count++] = r;
    }
    return out;
}

double count_voice_overlaps(const std::optional<PartVoicing>& previous, const PartVoicing& current) {
    if (!previous) return 0.0;
    double count = 0.0;
    for (std::uint8_t r = 0; r < 3; ++r) {
        const auto &pu = previous->parts[r], &pl = previous->parts[r + 1];
        const auto &cu = current.parts[r], &cl = current.parts[r + 1];
        if (!pu || !pl || !cu || !cl) continue;
        // A pair that is level or crossed in either voicing is left out, because passing a
        // neighbour's old pitch only has meaning for ordered parts.
        if (!(*pu > *pl) || !(*cu > *cl)) continue;
        // Example: 67 over 64 moving to 62 over 59 counts once, since the new upper pitch 62 is
        // below the old lower pitch 64. Landing exactly on the neighbour's old pitch does not
        // count, and one pair adds at most 1.
        if (*pu < *cl || *cu < *pl) count += 1.0;
    }
    return count;
}

bool parallel_perfect_motion(double a0, double b0, double a1, double b1) {
    return is_parallel_perfect_as_written(a0, b0, a1, b1);
}

double count_parallel_perfects(const std::optional<PartVoicing>& previous, const PartVoicing& current) {
    if (!previous) return 0.0;
    const PresentParts both = parts_present_in_both(*previous, current);
    double count = 0.0;
    for (std::size_t i = 0; i < both.size(); ++i) {
        for (std::size_t j = i + 1; j < both.size(); ++j) {
            const std::uint8_t a = both[i], b = both[j];
            if (parallel_perfect_motion(*previous->parts[a], *previous->parts[b], *current.parts[a], *current.parts[b]))
                count += 1.0;
        }
    }
    return count;
}

namespace {

// The part pairs in count_parallel_perfects' order.
constexpr std::array<std::array<std::uint8_t, 2>, 6> kPartPairs{{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}};

}  // namespace

PartVoicingMotion part_voicing_motion(const PartVoicing& v) {
    PartVoicingMotion m;
    // The 0 for an absent part is only a filler: the counts read a pitch only through a mask bit,
    // and a bit is set only when both parts of its pair are present.
    for (std::uint8_t r = 0; r < 4; ++r) m.pitch[r] = v.parts[r].value_or(0.0);
    for (std::uint8_t i = 0; i < kPartPairs.size(); ++i) {
        const auto [a, b] = kPartPairs[i];
        if (!v.parts[a] || !v.parts[b]) continue;
        m.pair_class[i] = fmod12(std::fabs(*v.parts[a] - *v.parts[b]));
        // Bit i belongs to entry i of the pair table, and the counting loop relies on that same
        // numbering. Example: 72 over 53 is 19 semitones, class 7, so the pair's bit is set.
        if (m.pair_class[i] == 0.0 || m.pair_class[i] == 7.0) m.perfect_pairs |= static_cast<std::uint8_t>(1u << i);
    }
    for (std::uint8_t r = 0; r < 3; ++r) {
        if (v.parts[r] && v.parts[r + 1] && *v.parts[r] > *v.parts[r + 1]) m.ordered |= static_cast<std::uint8_t>(1u << r);
    }
    return m;
}

double count_parallel_perfects(const PartVoicingMotion& previous, const PartVoicingMotion& current) {
    // Only a pair that stands perfect in both voicings can move in parallel perfects.
    unsigned both = previous.perfect_pairs & current.perfect_pairs;
    double count = 0.0;
    while (both != 0) {
        // Visits the set bits from lowest to highest, clearing each one in turn. A mask of binary
        // 100100 gives pairs 2 and 5, which are parts (0,3) and (2,3).
        const int i = std::countr_zero(both);
        both &= both - 1;
        const auto [a, b] = kPartPairs[static_cast<std::size_t>(i)];
        if (parallel_perfect_of_classes(current.pitch[a] - previous.pitch[a], current.pitch[b] - previous.pitch[b],
                                        previous.pair_class[i], current.pair_class[i]) != ParallelPerfect::none)
            count += 1.0;
    }
    return count;
}

double count_voice_overlaps(const PartVoicingMotion& previous, const PartVoicingMotion& current) {
    // A bit surviving the AND proves both parts present and strictly ordered in both voicings,
    // which replaces the presence and order tests of the direct version. Only bits 0 to 2 are ever
    // set, so r + 1 stays within the four pitches.
    unsigned both = previous.ordered & current.ordered;
    double count = 0.0;
    while (both != 0) {
        const int r = std::countr_zero(both);
        both &= both - 1;
        const double pu = previous.pitch[r], pl = previous.pitch[r + 1], cu = current.pitch[r], cl = current.pitch[r + 1];
        if (pu < cl || cu < pl) count += 1.0;
    }
    return count;
}

namespace {

// The harsh pair of an anchor and a candidate by pitch class; the tritone only counts for an anchor
// outside `pitches` and the tritone pitch's class. (The chain's pair test takes owned lists; this
// one runs per enumerated voicing and reads views.)
bool is_harsh_against_anchor(bool tritone, double tritone_pitch, std::span<const double> pitches, double anchor,
                             double candidate) {
    const double a = pitch_class(anchor), c = pitch_class(candidate);
    // Both pitches are reduced first, so a semitone shows up as 1 or, across the octave boundary,
    // as 11: classes 0 and 11 differ by 11.
    const double d = fmod12(std::fabs(c - a));
    if (d == 1.0 || d == 11.0) return true;
    // Example: with tritone pitch class 11 and chord 7, 11, 2, an anchor of class 5 makes
    // candidate 11 harsh. If 5 were also in the chord, the loop below would find the anchor there
    // and let the candidate pass.
    if (!tritone || d != 6.0 || c != pitch_class(tritone_pitch)) return false;
    for (double x : pitches) {
        if (pitch_class(x) == a) return false;
    }
    return true;
}

}  // namespace

bool satb_slot_pitch_test(const SlotPitchTest& test, double p) {
    // Only p is reduced here, so the excluded list must already hold pitch classes.
    if (contains_value(test.excluded, pitch_class(p))) return false;
    // Passing false for the tritone limits this test to the semitone; the next one may add the
    // tritone.
    if (test.anchor_flag && is_harsh_against_anchor(false, 0.0, test.pitches, test.anchor, p)) return false;
    if (test.second_test && is_harsh_against_anchor(test.tritone, test.tritone_pitch, test.pitches, test.anchor, p))
        return false;
    return true;
}

bool satb_candidate_voicing_check(double m, const PartVoicing& voicing, std::uint8_t role, const PartVoicing& reference,
                                  double p) {
    const double d = std::fabs(m - p), ic = fmod12(d);
    // Unisons, octaves and fifths against the melody are refused in any octave, so 19 semitones
    // fails just as 7 does.
    if (ic == 0.0 || ic == 7.0 || harsh_with_melody(p, m)) return false;
    const PartVoicing placed = with_part(voicing, role, p);
    // The reference is the earlier voicing and the placed one the later. Parts missing from either
    // add no parallels, so an empty reference leaves only the order to check.
    return !has_order_breach(placed) && count_parallel_perfects(reference, placed) == 0.0;
}

bool is_needed_chord_tone(double pc, std::span<const double> chord_pcs, std::span<const double> sounding,
                          double melody_pitch, std::optional<double> third, bool third_rule, bool semitone_rule) {
    SlotPitchTest test;
    test.anchor_flag = semitone_rule;
    test.anchor = melody_pitch;
    test.pitches = chord_pcs;
    test.second_test = third_rule;
    // Without a third the tritone part is switched off, and the third rule then rejects semitones
    // only.
    test.tritone = third.has_value();
    test.tritone_pitch = third.value_or(0.0);
    test.excluded = sounding;
    return satb_slot_pitch_test(test, pc);
}

std::vector<double> missing_chord_pitch_classes(std::span<const double> chord_pcs, std::span<const double> sounding,
                                                double melody_pitch, std::optional<double> third, bool third_rule,
                                                bool semitone_rule) {
    std::vector<double> out;
    out.reserve(chord_pcs.size());
    for (double pc : chord_pcs) {
        if (is_needed_chord_tone(pc, chord_pcs, sounding, melody_pitch, third, third_rule, semitone_rule))
            out.push_back(pc);
    }
    return out;
}

double count_missing_chord_tones(const PartVoicing& voicing, std::span<const double> chord_pcs, double melody_pitch,
                                 std::optional<double> third, bool third_rule, bool semitone_rule) {
    // The slot searches count every enumerated voicing: the sounding classes stay on the stack.
    std::array<double, 4> classes;
    std::size_t count = 0;
    for (const auto& p : voicing.parts) {
        if (!p) continue;
        const double pc = pitch_class(*p);
        if (!contains_value(std::span<const double>(classes.data(), count), pc)) classes[count++] = pc;
    }
    const std::span<const double> sounding(classes.data(), count);
    double missing = 0.0;
    for (double pc : chord_pcs) {
        if (is_needed_chord_tone(pc, chord_pcs, sounding, melody_pitch, third, third_rule, semitone_rule)) missing += 1.0;
    }
    return missing;
}

ChordToneNeeds::ChordToneNeeds(std::span<const double> chord_pcs, double melody_pitch, std::optional<double> third,
                               bool third_rule, bool semitone_rule) {
    classes_.reserve(chord_pcs.size());
    for (double pc : chord_pcs) {
        // Nothing is passed as sounding, so only the melody rules decide here; they do not depend
        // on the voicing, which is why the result can be reused. The object is bound to this
        // chord, melody and set of rules, and a change in one of them needs a new object.
        if (is_needed_chord_tone(pc, chord_pcs, {}, melody_pitch, third, third_rule, semitone_rule))
            classes_.push_back(pitch_class(pc));
    }
}

double ChordToneNeeds::missing(const PartVoicing& voicing) const {
    std::array<double, 4> classes;
    std::size_t count = 0;
    for (const auto& p : voicing.parts) {
        // Repeated classes may stay in, since the list is only searched for membership. Example:
        // needed classes 0, 4, 7 with parts at 60 and 67 give one missing, class 4.
        if (p) classes[count++] = pitch_class(*p);
    }
    const std::span<const double> sounding(classes.data(), count);
    double missing = 0.0;
    for (double c : classes_) {
        if (!contains_value(sounding, c)) missing += 1.0;
    }
    return missing;
}

bool has_order_breach(const PartVoicing& v) {
    for (std::uint8_t r = 0; r < 3; ++r) {
        // The negated comparison also reports a breach when a pitch is not a number. Only
        // neighbouring parts are compared: with no alto, a soprano below the tenor goes unnoticed.
        if (v.parts[r] && v.parts[r + 1] && !(*v.parts[r] > *v.parts[r + 1])) return true;
    }
    return false;
}

std::vector<double> distinct_values(std::span<const double> values) {
    std::vector<double> out;
    out.reserve(values.size());
    for (double v : values) {
        // The first occurrence is kept, so the output follows input order.
        if (!contains_value(out, v)) out.push_back(v);
    }
    return out;
}

std::vector<double> distinct_pitch_classes(std::span<const double> first, const std::vector<double>* second) {
    std::vector<double> all(first.begin(), first.end());
    if (second) all.insert(all.end(), second->begin(), second->end());
    // The single-list overload does the reduction; joining the lists beforehand also removes
    // classes that the two share.
    return engine::distinct_pitch_classes(all);
}

bool harsh_with_melody(double pitch, double melody_pitch) {
    const double d = std::fabs(pitch - melody_pitch), c = fmod12(d);
    // The limit of 8 lets only the simple tritone count: 6 semitones is harsh and 18 is not, while
    // a semitone class is harsh at any distance, 13 included.
    return c == 1.0 || c == 11.0 || (d <= 8.0 && c == 6.0);
}

double count_order_breaches(const PartVoicing& v) {
    const auto& p = v.parts;
    double order = 0.0;
    for (std::uint8_t r = 0; r < 3; ++r) {
        if (p[r] && p[r + 1] && *p[r] <= *p[r + 1]) order += 1.0;
    }
    return order;
}

double count_wide_upper_spacings(const PartVoicing& v) {
    const auto& p = v.parts;
    double spacing = 0.0;
    // Exactly an octave is accepted. A crossed pair gives a negative difference and adds nothing
    // here, and the tenor-bass gap is not measured at all.
    if (p[0] && p[1] && *p[0] - *p[1] > 12.0) spacing += 1.0;
    if (p[1] && p[2] && *p[1] - *p[2] > 12.0) spacing += 1.0;
    return spacing;
}

double count_harsh_with_melody(const PartVoicing& v, std::uint8_t melody_part, double melody_pitch) {
    double harsh = 0.0;
    for (std::uint8_t r = 0; r < 4; ++r) {
        if (r != melody_part && v.parts[r] && harsh_with_melody(*v.parts[r], melody_pitch)) harsh += 1.0;
    }
    return harsh;
}

void retain_admissible_two_slot_moves(std::vector<TwoSlotMove>& moves, const PartVoicing& v1, std::uint8_t p1,
                                      const PartVoicing& v2, std::uint8_t p2, double r1, double r2) {
    std::erase_if(moves, [&](const TwoSlotMove& move) {
        // Both pitches of a move are placed before testing, because parallels depend on where the
        // two voicings end up together. The cost in the third entry plays no part in the filter.
        const PartVoicing a = with_part(v1, p1, move[0]), b = with_part(v2, p2, move[1]);
        return has_order_breach(a) || has_order_breach(b) || count_parallel_perfects(a, b) > 0.0 ||
               harsh_with_melody(move[1], r1) || harsh_with_melody(move[0], r2);
    });
}

}  // namespace cantor::engine
