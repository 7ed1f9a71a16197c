/*
 * Re-voices a whole phrase of three voices at once, so that the motion between slots counts as
 * much as each chord. Every slot is reduced to at most 16 triples by ranking pitches per voice and
 * pricing their combinations; the sequence optimiser then picks one triple per slot from the
 * voicing cost and the motion cost together. The notes are written only when the path found saves
 * enough over the phrase. The gate, slot reader, candidate filter and target generator also serve
 * the soft redistribution pass, so a change to them affects both passes.
 */
#include "engine/adapters/quartal/output_adapter_quartal_3v_above_transition_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/quartal/quartal_interval_terms.hpp"
#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Smallest saving, summed over the phrase, that justifies touching the notes.
constexpr double kMinImprovement = 28.0;
// Bounds the pricing at 12 * 12 * 12 = 1728 combinations per slot, of which 16 go on to the
// sequence search.
constexpr std::size_t kVoiceKeep = 12, kTripleKeep = 16;
constexpr std::array<double, 26> kOffsets{-24, -19, -17, -14, -12, -9, -8, -7, -5, -4, -3, -2, -1,
                                          1,   2,   3,   4,   5,   7,   8,  9,  12, 14, 17, 19, 24};


// Smallest absolute distance from d to a member of the set: 17 against 5, 7, 9, 12, 14 gives 3. An
// empty set would give infinity, hence the invariant.
double nearest(double d, const std::vector<double>& set) {
    check_invariant(!set.empty(), "target distances are given");
    double best = kInf;
    for (double t : set) best = std::min(best, std::abs(d - t));
    return best;
}


// Rises in three bands with jumps between them: 9 semitones cost 8.1, 10 cost 9 + 180 + 24 = 213,
// and 12 cost 10.8 + 940 + 76 = 1026.8. Expects an absolute distance.
double leap(double d) {
    double v = 0.9 * d;
    if (d >= 12.0) v += 940.0 + 76.0 * (d - 11.0);
    else if (d >= 10.0) v += 180.0 + 24.0 * (d - 9.0);
    return v;
}

// Compares exactly, in a cycle of 4 time units: 6 counts as strong, 6.5 does not.
bool strong_beat(double t) {
    const double b = std::fmod(t, 4.0);
    return b == 0.0 || b == 2.0;
}

// A melody at 80 or above lets the middle voice rise to the top voice's ceiling. The same switch
// is repeated in the main function for middle_fix, so the two must change together.
double middle_high(const QuartalTransitionWindow& w, double m) { return m >= 80.0 ? w.top_ceiling : w.middle_ceiling; }

// Search state of one slot. After set-up it holds at least one candidate, and current keeps the
// pitches as read, so movement is measured from the input throughout. The fix flags allow the
// middle or top voice to sit under the melody.
struct TransitionSlot {
    QuartalTransitionChord chord;
    std::vector<QuartalTriple> candidates;
    double melody = 0.0;
    double time = 0.0;
    QuartalTriple current{};
    bool middle_fix = false, top_fix = false;
};

}  // namespace

// Passes only when exactly two voices are to go above the melody. It also establishes that melody
// and records are present and not empty, which quartal_3v_above_slots relies on when it
// dereferences them.
bool quartal_3v_above_cleanup_applies(std::size_t count, const AdapterContext& context) {
    if (context.style != StyleId::QuartalVoicings || count != 3) return false;
    if (!context.melody || context.melody->empty()) return false;
    if (!context.records || context.records->empty()) return false;
    std::optional<double> above = context.above_voice_count;
    if (context.side_kind == Side::Both) {
        // With voices on both sides and no count given, one above is assumed, which fails the
        // final test.
        if (!above) above = 1.0;
    } else if (context.side_kind != Side::Above || !above) {
        return false;
    }
    // NaN reads as 3 and is refused; a count of 5 is clamped to 3 and refused as well, and a
    // fraction such as 2.5 also fails.
    const double g = std::isnan(*above) ? 3.0 : std::clamp(*above, 0.0, 3.0);
    return g == 2.0;
}

// Works in place, keeps the order and returns how many candidates remain. A null scale means no
// restriction, and below takes precedence over both_sides.
std::size_t three_voice_candidate_filter(std::vector<double>& candidates, double floor, double ceiling, double m,
                                         bool below, bool both_sides, const std::vector<double>* scale) {
    std::erase_if(candidates, [&](double x) {
        // The negated form also removes NaN candidates.
        if (!(floor <= x && x <= ceiling)) return true;
        // In each of the three cases a pitch equal to the melody is removed.
        if (below ? !(x < m) : both_sides ? !(x != m) : !(x > m)) return true;
        return scale && !contains_value(*scale, pitch_class(x));
    });
    return candidates.size();
}

// Ranking key, lower first; the chord and targets pointers must be set and the targets not empty.
// The key can be negative: a bottom voice staying on the root 12 below the melody, with 12 among
// the targets, gets 0 - 18 + 0 + 0 = -18.
double soft_redistribution_candidate_cost(double x, const SoftRedistributionKeyInputs& in) {
    const double pc = pitch_class(x);
    double key = contains_value(*in.chord, pc) ? 0.0 : (in.below ? 26.0 : 34.0);
    if (in.below && in.root) {
        if (pc == *in.root) key -= 18.0;
        else if (in.fifth && pc == *in.fifth) key -= 8.0;
    }
    // Under the melody is allowed for an upper voice here but made less attractive.
    if (!in.below && x < in.melody && in.both_sides) key += 32.0;
    key += (in.below ? 8.0 : 10.0) * nearest(std::abs(x - in.melody), *in.targets);
    return key + std::abs(x - in.current);
}

// Same idea as the key above, with weights per voice and a term for the leap from the previous
// slot. A candidate that scores badly here may be cut before the full voicing cost sees it, so the
// two should favour the same shapes.
double transition_candidate_cost(double x, const TransitionKeyInputs& in) {
    struct Row {
        double w, m, a, h, r, b;
    };
    // Rows are for the middle, top and bottom voice in that order. The bottom row's a and b are 0
    // because the terms that use them are skipped for that voice.
    static constexpr Row kRows[3] = {{12, 1.25, 12, 540, 180, 180}, {11, 1.55, 16, 720, 180, 320},
                                     {8, 1.1, 0, 260, 120, 0}};
    const Row& row = in.below ? kRows[2] : in.voice == 1 ? kRows[1] : kRows[0];
    const double e = std::abs(x - in.melody), k = std::fmod(e, 12.0);
    double key = std::abs(x - in.current) + row.w * nearest(e, *in.targets);
    // Measured from the pitch passed as previous, not from a choice the optimiser makes later;
    // that real motion is priced by quartal_transition_motion_cost.
    if (in.previous) key += row.m * leap(std::abs(x - *in.previous));
    if (!contains_value(*in.chord, pitch_class(x))) key += in.below ? 24.0 : 34.0;
    if (!in.below) {
        // Distance is free up to 12 for the middle voice and 16 for the top: at 15 the middle
        // voice pays 8 * 3 = 24 and the top voice nothing.
        key += 8.0 * std::max(0.0, e - row.a);
        if (e < 3.0) key += 220.0;
    }
    if (e <= 8.0 && harsh_class(k)) key += row.h;
    if (e <= 6.0 && tense_class(k)) key += row.r;
    if (!in.below && x < in.melody && in.both_sides) key += row.b;
    return key;
}

// Loops over the chord and not the voices, so doubling adds nothing: chord 0, 4, 7 with voices on
// 0, 0, 7 counts 2.
std::size_t chord_coverage_count(const std::vector<double>& chord, const std::vector<double>& voice_classes) {
    std::size_t n = 0;
    for (double pc : chord)
        if (contains_value(voice_classes, pc)) ++n;
    return n;
}

// The fixed floors replace the given one for low melodies: 47 gives 29, 50 gives 30, and from just
// above 52 the argument applies.
double quartal_3v_above_bottom_floor(double m, double bottom_floor) {
    return m <= 45.0 ? 28.0 : m <= 48.0 ? 29.0 : m <= 52.0 ? 30.0 : bottom_floor;
}

// Adds pitches without checking range, side or scale, so the caller has to filter afterwards. Only
// the upper voices use targets, either_side and ceiling; the bottom voice has its own fixed
// distances.
void append_three_voice_targets(std::vector<double>& list, bool bottom, bool either_side, double m, double x,
                                double ceiling, const std::vector<double>& targets, const std::vector<double>& seeds,
                                const QuartalTransitionChord& chord, double lowest_octave) {
    if (!bottom) {
        for (double t : targets) {
            append_unique(list, m + t);
            if (either_side) append_unique(list, m - t);
        }
        // Offers the ceiling and the three semitones under it, so a high melody still finds
        // pitches at the top of the range: 84, 83, 82 and 81 for a ceiling of 84.
        for (double k = 0.0; k <= 3.0; k += 1.0) append_unique(list, ceiling - k);
    } else {
        // Each distance is tried in two octaves: under a melody of 72 the first gives 67 and 55,
        // the last 58 and 46.
        for (double d : {5.0, 7.0, 9.0, 12.0, 14.0}) {
            append_unique(list, m - d);
            append_unique(list, m - d - 12.0);
        }
    }
    // Puts a pitch class into the octaves around an anchor. Anchor 67 lies in octave 5, so class 2
    // with lowest_octave -2 gives 38, 50, 62, 74 and 86; -3 adds 26.
    auto place = [&](double anchor, double pc) {
        const double o = std::floor(anchor / 12.0);
        for (double j = lowest_octave; j <= 2.0; j += 1.0) append_unique(list, pc + 12.0 * (o + j));
    };
    for (double s : seeds)
        for (double c : chord.tones) place(s, pitch_class(c));
    // The bottom voice also gets the root and fifth around its own pitch and at points 7 to 17
    // under the melody, since the costs reward it for landing on them. An absent tone is skipped.
    if (bottom)
        for (const std::optional<double>& tone : {chord.root, chord.fifth})
            if (tone)
                for (double r : {x, m - 7, m - 9, m - 12, m - 14, m - 17}) place(r, pitch_class(*tone));
}

std::vector<double> quartal_transition_voice_candidates(const QuartalTransitionWindow& w, std::size_t v, double x,
                                                        double m, const QuartalTransitionChord& chord, bool fix,
                                                        std::optional<double> p) {
    const bool bottom = v == 2;
    // The bottom voice has to stay under the melody, so a request for either side is dropped.
    if (bottom) fix = false;
    std::vector<double> targets, seeds;
    if (bottom) {
        targets = {5, 7, 9, 12, 14};
        seeds = {x, m - 5, m - 7, m - 9, m - 12, m - 14, m - 17};
    } else if (fix) {
        targets = {3, 4, 5, 7, 9, 12};
        seeds = {x, m + 4, m + 7, m + 9, m + 12, m - 3, m - 5, m - 7, m - 9, m - 12};
    } else if (v == 0) {
        targets = {3, 4, 5, 7, 9};
        seeds = {x, m + 3, m + 4, m + 5, m + 7, m + 9, m + 12};
    } else {
        targets = {7, 9, 12, 14, 16};
        seeds = {x, m + 7, m + 9, m + 12, m + 14, m + 16};
    }
    const double lo = bottom ? quartal_3v_above_bottom_floor(m, w.bottom_floor) : w.other_floor;
    const double hi = bottom ? w.below_ceiling : v == 0 ? middle_high(w, m) : w.top_ceiling;
    std::vector<double> list{x};
    // The pitch of the previous slot and the steps around it join the list, so the voice can hold
    // or move by step even when its current pitch is a leap away.
    if (p) append_unique(list, *p);
    for (double o : kOffsets) {
        append_unique(list, x + o);
        if (p) append_unique(list, *p + o);
    }
    append_three_voice_targets(list, bottom, fix, m, x, hi, targets, seeds, chord, -3.0);
    three_voice_candidate_filter(list, lo, hi, m, bottom, fix, w.scale ? &*w.scale : nullptr);
    // Keeps the combination loops supplied. The clamped pitch has skipped the side and scale
    // tests, and the voicing cost judges it again.
    if (list.empty()) return {std::max(lo, std::min(x, hi))};
    const TransitionKeyInputs in{m, &targets, bottom, v, x, p, &chord.tones, fix};
    stable_sort_by_key(list, [&](double c) { return transition_candidate_cost(c, in); },
                       "transition candidate keys are numbers");
    if (list.size() > kVoiceKeep) list.resize(kVoiceKeep);
    return list;
}

// Prices one triple against its melody note and its chord, without looking at neighbours. Infinity
// marks a triple that must not be used; the remaining terms are added up, and large ones such as
// 1600 for leaving the scale discourage a shape without forbidding it.
double quartal_transition_voicing_cost(const QuartalTransitionWindow& w, const QuartalTriple& t,
                                       const QuartalTriple& cur, double m, const QuartalTransitionChord& chord,
                                       bool middle_fix, bool top_fix, double time) {
    const double a = t[0], b = t[1], wv = t[2];
    const double da = std::abs(a - m), db = std::abs(b - m), dw = m - wv, s = b - a, aw = a - wv;
    const double ra = std::fmod(da, 12.0), rb = std::fmod(db, 12.0), rw = std::fmod(std::abs(dw), 12.0),
                 rs = std::fmod(std::abs(s), 12.0), raw = std::fmod(std::abs(aw), 12.0);
    const double a_hi = middle_high(w, m);
    if (!(wv < m && a < b && wv < a)) return kInf;
    // Each upper voice may go under the melody only with its own fix flag, and a unison with the
    // melody is refused in every case.
    if ((!middle_fix && !(a > m)) || (!top_fix && !(b > m)) || a == m || b == m) return kInf;
    if (a > a_hi || b > w.top_ceiling || rw == 1.0 || rw == 11.0) return kInf;
    // An octave counts as a target for the middle voice only on the lower side of the melody.
    std::vector<double> a_set{3, 4, 5, 7, 9};
    if (a <= m) a_set.push_back(12);
    const double na = nearest(da, a_set);
    const double nb = b > m ? nearest(db, {7, 9, 12, 14, 16}) : nearest(db, {3, 4, 5, 7, 9, 12});
    const double nw = nearest(dw, {5, 7, 9, 12, 14}), ns = nearest(s, {4, 5, 7, 9, 12});
    double cost = 1.1 * std::abs(a - cur[0]) + 1.2 * std::abs(b - cur[1]) + 0.95 * std::abs(wv - cur[2]);
    cost += 11.0 * na + 10.0 * nb + 8.0 * nw + 22.0 * ns;
    const double pa = pitch_class(a), pb = pitch_class(b), pw = pitch_class(wv);
    const double covered = static_cast<double>(chord_coverage_count(chord.tones, {pa, pb, pw}));
    // One chord tone covered pays 140, none pays 280. The separate charges per voice that follow
    // come on top.
    if (covered < 2.0) cost += (2.0 - covered) * 140.0;
    if (!contains_value(chord.tones, pa)) cost += 54.0;
    if (!contains_value(chord.tones, pb)) cost += 72.0;
    if (!contains_value(chord.tones, pw)) cost += 34.0;
    // Charged once, however many of the three voices leave the scale.
    if (w.scale && (!contains_value(*w.scale, pa) || !contains_value(*w.scale, pb) || !contains_value(*w.scale, pw)))
        cost += 1600.0;
    if (a > m) {
        if (da <= 3.0) cost += 220.0;
        if (da == 4.0 || da == 5.0) cost -= 28.0;
        if (da < 3.0) cost += 640.0;
        if (da <= 8.0 && harsh_class(ra)) cost += 780.0;
        if (da <= 6.0 && tense_class(ra)) cost += 220.0;
        cost += 6.0 * std::max(0.0, da - 12.0);
    } else {
        // The target distance is charged a second time on this side: 11 above plus 16 here makes
        // 27 for each semitone off target.
        cost += 180.0 + 16.0 * na;
        // Going under the melody costs another 220 while there is still room over it, that is,
        // while the melody is more than a semitone below the middle voice's ceiling.
        if (m < a_hi - 1.0) cost += 220.0;
        if (da <= 8.0 && harsh_class(ra)) cost += 760.0;
        if (da <= 6.0 && tense_class(ra)) cost += 180.0;
    }
    if (b > m) {
        if (db < 3.0) cost += 900.0;
        if (db <= 8.0 && harsh_class(rb)) cost += 1040.0;
        if (db <= 6.0 && tense_class(rb)) cost += 260.0;
        cost += 8.0 * std::max(0.0, db - 16.0);
    } else {
        cost += 320.0 + 18.0 * nb;
        if (m < w.top_ceiling - 1.0) cost += 320.0;
        if (db <= 8.0 && harsh_class(rb)) cost += 920.0;
        if (db <= 6.0 && tense_class(rb)) cost += 220.0;
    }
    if (s <= 8.0 && harsh_class(rs)) cost += 1900.0;
    if (s <= 6.0 && tense_class(rs)) cost += 760.0;
    if (s <= 3.0) cost += 980.0;
    // An octave under the melody is a target distance but pays 90. A distance of 17 is 3 away from
    // target 14, so it costs 8 * 3 - 18 = 6 from these two terms.
    if (dw == 12.0) cost += 90.0;
    if (dw == 17.0 || dw == 19.0) cost -= 18.0;
    if (dw < 4.0) cost += 1200.0;
    if (dw <= 8.0 && rw == 6.0) cost += 1520.0;
    if (dw <= 6.0 && (rw == 2.0 || rw == 10.0)) cost += 260.0;
    // The gap between middle and bottom voice counts only in the low register, where both
    // conditions hold.
    if (wv <= 52.0 && a <= 60.0) {
        if (aw <= 4.0) cost += 300.0;
        if (aw <= 8.0 && harsh_class(raw)) cost += 300.0;
        if (aw <= 6.0 && tense_class(raw)) cost += 160.0;
    }
    if (chord.root && pw == *chord.root) cost -= strong_beat(time) ? 24.0 : 16.0;
    else if (chord.fifth && pw == *chord.fifth) cost -= strong_beat(time) ? 10.0 : 6.0;
    // Height is charged from 79 up with a jump at the start: at 81 the middle voice pays 20 + 18 =
    // 38 and the top voice 28 + 28 = 56.
    if (a >= 79.0) cost += 10.0 * (a - 79.0) + 18.0;
    if (b >= 79.0) cost += 14.0 * (b - 79.0) + 28.0;
    return cost;
}

// Prices the step from triple p under melody mp to triple q under melody mc. It penalises leaps,
// changes of side and shapes that are carried along rigidly with the melody, and slightly rewards
// a similar shape that is not an exact copy.
double quartal_transition_motion_cost(const QuartalTriple& p, const QuartalTriple& q, double mp, double mc) {
    const double d0 = std::abs(q[0] - p[0]), d1 = std::abs(q[1] - p[1]), d2 = std::abs(q[2] - p[2]);
    double cost = 1.25 * leap(d0) + 1.55 * leap(d1) + 1.1 * leap(d2);
    const int wide = (d0 >= 12.0) + (d1 >= 12.0) + (d2 >= 12.0);
    static constexpr double kWide[4] = {0, 90, 260, 520};
    // Indexed by how many voices leap an octave or more. The top voice alone leaping 12 pays 1.55
    // * 1026.8 + 90 + 180 = 1861.54.
    cost += kWide[wide];
    if (d1 >= 12.0) cost += 180.0;
    if (d2 >= 12.0) cost += 140.0;
    if ((q[0] <= mc) != (p[0] <= mp)) cost += 180.0;
    if ((q[1] <= mc) != (p[1] <= mp)) cost += 240.0;
    // Charges a sudden change in the gap between the upper voices, such as from 5 to 12.
    if (std::abs((q[1] - q[0]) - (p[1] - p[0])) >= 7.0) cost += 70.0;
    // True when all three melody distances are unchanged. It is charged only if the melody moves,
    // so holding a triple over a repeated note escapes it.
    const bool kept = p[0] - mp == q[0] - mc && p[1] - mp == q[1] - mc && mp - p[2] == mc - q[2];
    if (mp != mc && kept) {
        cost += 320.0;
        const double step = mc - mp;
        // Melody 72 to 74 with 76, 81, 65 moving to 78, 83, 67 shifts everything by 2, which makes
        // 320 + 480 = 800 on top of the leap costs.
        if (step != 0.0 && q[0] - p[0] == step && q[1] - p[1] == step && q[2] - p[2] == step) cost += 480.0;
    }
    // Not tied to a moving melody: a bottom voice that stays an octave under it also pays on a
    // repeated note when the upper gap changes by at most 1.
    if (mp - p[2] == 12.0 && mc - q[2] == 12.0 && std::abs((p[1] - p[0]) - (q[1] - q[0])) <= 1.0) cost += 220.0;
    const bool near = std::abs((q[0] - mc) - (p[0] - mp)) <= 3.0 && std::abs((q[1] - mc) - (p[1] - mp)) <= 3.0 &&
                      std::abs((mc - q[2]) - (mp - p[2])) <= 4.0;
    if (near && !kept) cost -= 18.0;
    return cost;
}

// Reads time, melody, chord and pitches of each slot, up to the shortest voice. Callers must have
// passed quartal_3v_above_cleanup_applies and hold at least three voices. The first voice's note
// starts set the slot times.
std::vector<QuartalThreeAboveSlot> quartal_3v_above_slots(const std::vector<Voice>& voices, const AdapterContext& context) {
    std::vector<ChordEvent> events;
    add_chord_events(events, *context.records);
    const ChordEventIndex index(events);
    const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
    std::vector<QuartalThreeAboveSlot> slots(n);
    for (std::size_t i = 0; i < n; ++i) {
        QuartalThreeAboveSlot& s = slots[i];
        s.time = voices[0].notes[i].start;
        s.melody = melody_note_for(*context.melody, i, s.time)->pitch;
        const ChordReading r = chord_symbol_quality(index, s.time, 0, context.tonic.value_or(0.0));
        s.chord = {r.root, r.fifth, r.pitch_classes};
        s.current = {voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
    }
    return slots;
}

void output_adapter_quartal_3v_above_transition_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                        const AdapterContext& context) {
    if (!quartal_3v_above_cleanup_applies(count, context) || voices.size() < 3) return;
    QuartalTransitionWindow w;
    const auto& params = context.params_as<Quartal3vAboveTransitionParams>();
    w.top_ceiling = params.top_ceiling;
    w.middle_ceiling = params.middle_ceiling;
    w.other_floor = params.other_floor;
    // An explicit lower bound wins, then the bass floor of the bounds, then 28.
    w.bottom_floor = context.lower.value_or(context.bounds ? context.bounds->bass_floor : 28.0);
    w.below_ceiling = context.bounds ? ceiling_if_below(*context.bounds, true) : 84.0;
    if (context.scale && !context.scale->empty()) w.scale = pitch_classes(*context.scale);
    std::vector<QuartalThreeAboveSlot> read = quartal_3v_above_slots(voices, context);
    const std::size_t n = read.size();
    if (n == 0) return;
    std::vector<TransitionSlot> slots(n);
    for (std::size_t i = 0; i < n; ++i) {
        TransitionSlot& s = slots[i];
        s.time = read[i].time;
        s.melody = read[i].melody;
        // The chord is moved out, so read[i].chord must not be used after this line.
        s.chord = std::move(read[i].chord);
        s.current = read[i].current;
        const double m = s.melody;
        // Points into slots, which has its full size already and does not grow, so the pointer
        // stays valid. These are the previous slot's input pitches, as no choice has been made
        // yet.
        const QuartalTriple* prev = i > 0 ? &slots[i - 1].current : nullptr;
        const double c = m >= 80.0 ? w.top_ceiling : w.middle_ceiling;
        // Frees the middle voice from staying above the melody when it is already at or under it,
        // when the melody is within 3 of the ceiling, or when the previous slot had it there. With
        // a ceiling of 84 that starts at 81; the top voice is freed at 83.
        s.middle_fix = s.current[0] <= m || m >= c - 3.0 || (prev && (*prev)[0] <= m);
        s.top_fix = s.current[1] <= m || m >= w.top_ceiling - 1.0 || (prev && (*prev)[1] <= m);
        // Without chord tones the slot keeps its triple as the only candidate, yet it stays in the
        // sequence so that its neighbours are still priced against it.
        if (s.chord.tones.empty()) {
            s.candidates = {s.current};
            continue;
        }
        std::array<std::vector<double>, 3> lists;
        for (std::size_t v = 0; v < 3; ++v) {
            const bool fix = v == 0 ? s.middle_fix : v == 1 ? s.top_fix : false;
            const std::optional<double> previous = prev ? std::optional<double>((*prev)[v]) : std::nullopt;
            lists[v] = quartal_transition_voice_candidates(w, v, s.current[v], m, s.chord, fix, previous);
        }
        std::vector<std::pair<QuartalTriple, double>> listed;
        auto cost_of = [&](const QuartalTriple& t) {
            return quartal_transition_voicing_cost(w, t, s.current, m, s.chord, s.middle_fix, s.top_fix, s.time);
        };
        const double own = cost_of(s.current);
        // Listed first so that the stable sort prefers the current triple on equal cost. It can
        // still be cut when 16 others are cheaper.
        if (std::isfinite(own)) listed.push_back({s.current, own});
        for (double a : lists[0])
            for (double b : lists[1])
                for (double cc : lists[2]) {
                    const QuartalTriple t{a, b, cc};
                    // Combinations come from three fixed lists, so only the current triple can repeat.
                    if (t == s.current && std::isfinite(own)) continue;
                    const double cost = cost_of(t);
                    if (std::isfinite(cost)) listed.push_back({t, cost});
                }
        // When no combination is admissible the current triple still fills the slot, since the
        // optimiser needs a choice at every position.
        if (listed.empty()) {
            s.candidates = {s.current};
            continue;
        }
        stable_sort_by(listed, [](const auto& x, const auto& y) { return x.second < y.second; });
        if (listed.size() > kTripleKeep) listed.resize(kTripleKeep);
        for (const auto& e : listed) s.candidates.push_back(e.first);
    }

    // The optimiser works on doubles, so each choice is the index of a candidate and not a pitch.
    std::vector<std::vector<double>> choices(n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < slots[i].candidates.size(); ++k) choices[i].push_back(static_cast<double>(k));
    // NaN stands for the triple the slot has now, matching the NaN vector handed to the optimiser;
    // any other value is converted back to an index.
    auto triple = [&](double v, std::size_t i) -> const QuartalTriple& {
        return std::isnan(v) ? slots[i].current : slots[i].candidates[static_cast<std::size_t>(v)];
    };
    const SequenceOptimum best = optimize_sequence(
        choices, std::vector<double>(n, std::nan("")),
        [&](double v, std::size_t i) {
            const TransitionSlot& s = slots[i];
            return quartal_transition_voicing_cost(w, triple(v, i), s.current, s.melody, s.chord, s.middle_fix,
                                                   s.top_fix, s.time);
        },
        [&](double u, double v, std::size_t pi, std::size_t i) {
            return quartal_transition_motion_cost(triple(u, pi), triple(v, i), slots[pi].melody, slots[i].melody);
        });
    // Nothing has been written so far, so a missing path or a saving under 28 leaves the phrase as
    // it was. The negated comparison also turns down a NaN improvement.
    if (!best.path || !(best.improvement >= kMinImprovement)) return;
    for (std::size_t i = 0; i < n; ++i) {
        const QuartalTriple& t = triple((*best.path)[i], i);
        for (std::size_t v = 0; v < 3; ++v) voices[v].notes[i].pitch = t[v];
    }
}

}  // namespace cantor::engine
