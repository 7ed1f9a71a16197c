// The four-part view of one slot: the melody and the added voices as soprano, alto, tenor and
// bass, and the measures the four-part searches minimise between and within such voicings.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace cantor::engine {

// Four optional pitches in role order soprano, alto, tenor, bass.
struct PartVoicing {
    std::array<std::optional<double>, 4> parts;
    bool operator==(const PartVoicing&) const = default;
};

using Assignment = std::vector<std::pair<std::size_t, double>>;  // (voice index, pitch)

// One slot voicing as the slot searches rate it.
struct AssignmentRecord {
    PartVoicing voicing;
    Assignment assignment;
    double cost_sum = 0.0;
    double missing = 0.0;
    double harsh = 0.0;
    double spacing = 0.0;
    double soprano_alto_perfect = 0.0;
};

// The melody in its part, then each assigned pitch in its voice's part (later pairs overwrite);
// a voice beyond the role list is left out. A role above 3 counts as the tenor.
PartVoicing build_part_voicing(std::uint8_t melody_role, double melody_pitch, const std::vector<std::uint8_t>& roles,
                               const Assignment& assignment);
// The same voicing with one part set.
PartVoicing with_part(PartVoicing v, std::uint8_t role, double pitch);
// Sets the part of `voice` as build_part_voicing does for one pair: nothing for a voice beyond the roles.
void set_voice_part(PartVoicing& v, const std::vector<std::uint8_t>& roles, std::size_t voice, double pitch);

// The parts sounding in both voicings, lowest role first; kept inline, since the slot searches ask
// for it for every candidate pair.
struct PresentParts {
    std::array<std::uint8_t, 4> roles{};
    std::uint8_t count = 0;
    const std::uint8_t* begin() const { return roles.data(); }
    const std::uint8_t* end() const { return roles.data() + count; }
    std::size_t size() const { return count; }
    std::uint8_t operator[](std::size_t i) const { return roles[i]; }
};
PresentParts parts_present_in_both(const PartVoicing& a, const PartVoicing& b);

// Adjacent pairs, both in strict order in both voicings, where one moves past the other's
// previous pitch. 0 without a previous voicing.
double count_voice_overlaps(const std::optional<PartVoicing>& previous, const PartVoicing& current);
// Every pair of common parts moving in the same direction from a unison/octave to one, or a
// fifth to one (compound intervals included). 0 without a previous voicing.
double count_parallel_perfects(const std::optional<PartVoicing>& previous, const PartVoicing& current);

// A voicing with what the two counts above read of it worked out once: each pair's interval class
// as written, which pairs stand a unison, octave or fifth apart, and which adjacent pairs are in
// strict order. For the searches that count the motion between every two of many voicings.
struct PartVoicingMotion {
    std::array<double, 4> pitch{};  // 0 where the part is absent
    std::array<double, 6> pair_class{};  // by part pair (0,1) (0,2) (0,3) (1,2) (1,3) (2,3)
    std::uint8_t perfect_pairs = 0;  // bit i: pair i present with class 0 or 7
    std::uint8_t ordered = 0;        // bit r: parts r and r + 1 present, the upper strictly higher
};
PartVoicingMotion part_voicing_motion(const PartVoicing& v);
// count_parallel_perfects and count_voice_overlaps of the two voicings, the same numbers.
double count_parallel_perfects(const PartVoicingMotion& previous, const PartVoicingMotion& current);
double count_voice_overlaps(const PartVoicingMotion& previous, const PartVoicingMotion& current);

// What a slot pitch test rejects: a class among the excluded ones; with the anchor flag, a semitone
// from the anchor; with the second test, the anchor's harsh pair (a semitone, or with the tritone
// flag the tritone pitch's class a tritone from an anchor outside `pitches`).
struct SlotPitchTest {
    bool anchor_flag = false;
    double anchor = 0.0;
    std::span<const double> pitches;
    bool second_test = false;
    bool tritone = false;
    double tritone_pitch = 0.0;
    std::span<const double> excluded;
};
// True when p passes.
bool satb_slot_pitch_test(const SlotPitchTest& test, double p);

// Whether candidate p for part `role` keeps the slot clean: no perfect or harsh interval with the
// melody, the parts in strict order with p placed, and no parallel perfects from the reference.
bool satb_candidate_voicing_check(double melody_pitch, const PartVoicing& voicing, std::uint8_t role,
                                  const PartVoicing& reference, double p);

// Whether a chord tone that nobody sounds is needed: not when it would stand a semitone from the
// melody (semitone rule, or the third rule) or, under the third rule, when it is the third a
// tritone from a melody that is no chord tone.
bool is_needed_chord_tone(double pitch_class, std::span<const double> chord_pcs, std::span<const double> sounding,
                          double melody_pitch, std::optional<double> third, bool third_rule, bool semitone_rule);
// The chord entries that are needed, in chord order with repeats.
std::vector<double> missing_chord_pitch_classes(std::span<const double> chord_pcs, std::span<const double> sounding,
                                                double melody_pitch, std::optional<double> third, bool third_rule,
                                                bool semitone_rule);
double count_missing_chord_tones(const PartVoicing& voicing, std::span<const double> chord_pcs, double melody_pitch,
                                 std::optional<double> third, bool third_rule, bool semitone_rule);

// count_missing_chord_tones for many voicings of one slot: which chord entries the melody rules
// leave needed is worked out once (is_needed_chord_tone with nothing sounding); a voicing then
// misses each of those whose class none of its parts sounds. The same count.
class ChordToneNeeds {
public:
    ChordToneNeeds(std::span<const double> chord_pcs, double melody_pitch, std::optional<double> third,
                   bool third_rule, bool semitone_rule);
    double missing(const PartVoicing& voicing) const;

private:
    std::vector<double> classes_;  // the needed entries' classes, in chord order with repeats
};

// Voicing faults: an adjacent present pair with the lower part at or above the upper.
bool has_order_breach(const PartVoicing& v);
// How many adjacent present pairs have the lower part at or above the upper (a pitch that is not
// a number breaks no order in this count).
double count_order_breaches(const PartVoicing& v);
// How many of the soprano-alto and alto-tenor pairs, both present, lie more than an octave apart.
double count_wide_upper_spacings(const PartVoicing& v);
// How many parts other than the melody's are harsh with the melody pitch (harsh_with_melody).
double count_harsh_with_melody(const PartVoicing& v, std::uint8_t melody_part, double melody_pitch);

std::vector<double> distinct_values(std::span<const double> values);
// The distinct pitch classes of the first list, then of the second when given.
std::vector<double> distinct_pitch_classes(std::span<const double> first, const std::vector<double>* second);

// max and min of two bounds where one that is not a number gives the other.
inline double bound_max(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }
inline double bound_min(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }

// Harsh against the melody: a semitone or major seventh in any octave, or a plain tritone.
bool harsh_with_melody(double pitch, double melody_pitch);
// Parallel perfect motion of two lines from (a0, b0) to (a1, b1), read on the pitches as written
// (voice_leading/parallel_motion, parallel_perfect_as_written).
bool parallel_perfect_motion(double a0, double b0, double a1, double b1);

// A move of part p1 to a in voicing v1 and of part p2 to b in v2, with its cost.
using TwoSlotMove = std::array<double, 3>;  // a, b, cost
// Keeps, in order, the moves that leave both voicings in part order, make no parallel perfects
// from the first to the second, and keep b clear of r1 and a clear of r2 (no harsh interval).
void retain_admissible_two_slot_moves(std::vector<TwoSlotMove>& moves, const PartVoicing& v1, std::uint8_t p1,
                                      const PartVoicing& v2, std::uint8_t p2, double r1, double r2);
}  // namespace cantor::engine
