/*
 * Runs two sequence passes on one pattern: make a record per note, list pitches near the present
 * one, let the optimizer find the cheapest path over slot and motion costs, and write it back when
 * the gain reaches a threshold. One pass moves the top and middle voices as a pair over a fixed
 * bass, the other moves the bass under fixed upper voices. Choices travel as indices stored in
 * doubles, with NaN meaning the present pitch. Pair lists are remembered per thread and reused
 * while their input is unchanged.
 */
#include "engine/adapters/basic_triads/three_voice_both_sequences.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <span>
#include <string>

#include "engine/adapters/basic_triads/both_side_candidate_costs.hpp"
#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/adapters/basic_triads/three_voice_both_passes.hpp"
#include "engine/adapters/basic_triads/three_voice_both_stack_rescue.hpp"
#include "engine/adapters/basic_triads/three_voice_stack_score.hpp"
#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/adapters/gospel/shared_candidate_pitch_filters.hpp"
#include "engine/adapters/shared/state_image.hpp"
#include "engine/theory/dp_rows.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/voice_leading/part_order.hpp"

namespace cantor::engine::three_voice_both {

namespace {

// Least total saving over the present voicing before a pass writes anything; a smaller gain leaves
// the pitches alone.
constexpr double kUpperPairGain = 18.0;
constexpr double kBassGain = 12.0;
constexpr std::size_t kPairCap = 24;
// The motion prices never fall below zero, so the sequence search may pass over a predecessor
// that could not win even with a free move.
constexpr double kNoMoveCostsLess = 0.0;

// Matches exact values, so a fractional remainder such as 1.5 matches none of the whole numbers
// passed in.
bool rem_is(double r, std::initializer_list<double> values) {
    return std::find(values.begin(), values.end(), r) != values.end();
}

// Chord entries left uncovered by the pitches (and by the melody when it is a chord tone), less
// those that would clash with the melody.
double uncovered_without_clash(const std::array<double, 3>& pitches, double m, const std::vector<double>& chord) {
    // Room for four classes: the three pitches and the melody, which joins only when it is a chord
    // tone.
    InPlacePitchClasses<4> classes(pitches);
    if (is_chord_tone(chord, m)) classes.add(pitch_class(m));
    const std::span<const double> covered = classes.view();
    double missing = 0.0;
    for (double q : chord)
        if (!contains_value(covered, q)) missing += 1.0;
    // A chord of three or more entries is read by position, with the third at index 1. Shorter
    // chords pass the flag as false and a 0 that carries no meaning.
    const bool flag = chord.size() > 2;
    const double third = flag ? chord[1] : 0.0;
    // Two entries missing with one clash counted leave 1; one missing with two counted is held at
    // 0, so the result cannot turn into a reward.
    return std::max(0.0, missing - double(count_harsh_non_chord_pairs(m, chord, covered, flag, third)));
}

// NaN must be tested before the cast, as converting it to an index is undefined. The present pair
// is kept apart from the list because the cap may have cut it. Other values must be valid indices.
const Pair& pair_of(const UpperPairSlot& r, double value) {
    return std::isnan(value) ? r.current : r.pairs[static_cast<std::size_t>(value)];
}

double bass_of(const BassSlot& r, double value) {
    return std::isnan(value) ? r.current : r.candidates[static_cast<std::size_t>(value)];
}

}  // namespace

// Offers the present pitch and fixed offsets from it, nearest first. The top voice moves by whole
// octaves only, so it keeps its pitch class; the other two may also move by 5, 7 or 9.
std::vector<double> sequence_voice_candidates(const BothCleanupWork& work, std::size_t voice, double x, double m,
                                              bool above) {
    const double floor =
        voice == kTop ? work.upper_floor : voice == kMiddle ? middle_floor(work, m) : bass_floor_under(work, m);
    const double ceiling = work.side_ceiling(above);
    std::vector<double> list{x};
    static constexpr double kTopOffsets[] = {-24, -12, 12, 24};
    static constexpr double kLowerOffsets[] = {-24, -12, -9, -7, -5, 5, 7, 9, 12, 24};
    if (voice == kTop) {
        for (double d : kTopOffsets) push_unique_value(list, x + d);
    } else {
        for (double d : kLowerOffsets) push_unique_value(list, x + d);
    }
    // The set handed over is the scale, not the chord. Pitches outside the chord are charged later
    // in the cost functions.
    filter_chord_tones_in_range(list, floor, ceiling, work.scale_set.has_value(), work.scale_set);
    // The present pitch may itself fail the filter. Returning it alone keeps the list non-empty,
    // so a slot still has a choice.
    if (list.empty()) return {x};
    stable_order_by_cost(list, [x](double p) { return std::fabs(p - x); });
    // If the filter drops nothing, the bass's six are the present pitch, 5 and 7 either way, and
    // one of the two at 9. The middle voice's eight add the other 9 and one at 12.
    const std::size_t cap = voice == kMiddle ? 8 : 6;
    if (list.size() > cap) list.resize(cap);
    return list;
}

// Ranks pairs for the shortlist only; the sequence search prices the survivors with
// upper_pair_node_cost, a different function.
double upper_pair_cost(const BothCleanupWork& work, const Pair& pair, const Pair& current, double bass, double m,
                       const std::vector<double>& chord, std::optional<double> root) {
    const auto [a, b] = pair;
    const std::array<double, 3> stack{a, b, bass};
    // Holds the same bass as the new stack, so the score sees movement in the upper two voices
    // alone.
    const std::array<double, 3> previous{current.first, current.second, bass};
    double cost = std::fabs(a - current.first) + std::fabs(b - current.second);
    const bool flag = chord.size() > 2;
    const double third = flag ? chord[1] : 0.0;
    cost += 190.0 * uncovered_without_clash(stack, m, chord);
    if (clashes_with_listed_pitch_class(m, chord, stack, flag, third)) cost += 360.0;
    for (double p : {a, b}) {
        if (!is_chord_tone(chord, p)) cost += 1400.0;
        if (!work.in_scale(p)) cost += 900.0;
    }
    // The melody lies between the pair: a top voice at or below it, or a middle voice at or above
    // it, is charged, and equality counts as the wrong side.
    if (a <= m) cost += 1600.0;
    if (b >= m) cost += 1600.0;
    StackScoreView in;
    in.root_pitch_class = root;
    if (chord.size() > 2) in.fifth_pitch_class = chord[2];
    in.voice_pitches = stack;
    in.chord_pitch_classes = chord;
    in.previous_pitches = previous;
    in.melody_pitch = m;
    // A stack the scorer gives no value for stays in the list with the charges gathered so far.
    if (const auto score = score_three_voice_stack(in)) cost += *score;
    return cost;
}

// The weight scales the distance but not the surcharges. At weight 0.92, a move of 9 costs 8.28,
// one of 10 costs 9.2 + 120 + 18 = 147.2, and one of 12 costs 11.04 + 780 + 54 = 845.04.
double sequence_motion_price(double d, double weight) {
    double c = weight * d;
    if (d >= 10.0 && d < 12.0) c += 120.0 + 18.0 * (d - 9.0);
    if (d >= 12.0) c += 780.0 + 54.0 * (d - 11.0);
    return c;
}

std::vector<Pair> upper_pair_candidates(const BothCleanupWork& work, const Pair& current, double bass, double m,
                                        const std::vector<double>& chord, std::optional<double> root) {
    const auto c0 = sequence_voice_candidates(work, kTop, current.first, m, true);
    const auto c1 = sequence_voice_candidates(work, kMiddle, current.second, m, false);
    std::vector<Pair> pairs;
    const auto push = [&pairs](Pair p) {
        if (std::find(pairs.begin(), pairs.end(), p) == pairs.end()) pairs.push_back(p);
    };
    for (double x : c0)
        for (double y : c1)
            if (y < x) push({x, y});
    // Added even when its voices are crossed, so the list has at least one pair. The cap below can
    // still remove it, and NaN then remains the way to choose it.
    push(current);
    stable_order_by_cost(pairs, [&](const Pair& p) { return upper_pair_cost(work, p, current, bass, m, chord, root); });
    if (pairs.size() > kPairCap) pairs.resize(kPairCap);
    return pairs;
}

namespace {

// One slot's last pair list, kept between the clean-up's calls in a run (the chain calls it up to
// four times, and most slots reach a later call unchanged).
struct RememberedPairs {
    // Compared as a whole with the new image; a difference rebuilds the other three fields
    // together, so they must not be changed separately.
    std::string input;
    std::vector<Pair> pairs;
    std::vector<double> pair_costs;
    // Stored apart from pair_costs because the present pair need not be in pairs.
    double current_cost = 0.0;
};

std::vector<RememberedPairs>& remembered_pairs() {
    // Each thread has its own list, so no locking is needed, and forget_upper_pair_candidates
    // clears the calling thread's list alone.
    thread_local std::vector<RememberedPairs> slots;
    return slots;
}

// Everything upper_pair_candidates and upper_pair_node_cost read: the floors and both side
// ceilings behind the voice windows and the floor terms, the scale, and the slot's own facts.
std::string upper_pair_input_image(const BothCleanupWork& work, const Pair& current, double bass, double m,
                                   const std::vector<double>& chord, std::optional<double> root) {
    // If a cost or candidate rule starts to read another field, that field must be added here too;
    // otherwise a remembered list would be reused although its result had changed.
    StateImage image;
    image.add(work.upper_floor);
    image.add(work.bass_floor);
    image.add(work.side_ceiling(true));
    image.add(work.side_ceiling(false));
    image.add(work.scale_set);
    image.add(current.first);
    image.add(current.second);
    image.add(bass);
    image.add(m);
    image.add(chord);
    image.add(root);
    return image.take();
}

}  // namespace

void forget_upper_pair_candidates() { remembered_pairs() = {}; }

std::vector<UpperPairSlot> upper_pair_slots(const std::vector<Voice>& voices, const BothCleanupWork& work) {
    std::vector<UpperPairSlot> records;
    const auto& top = voices[kTop].notes;
    const auto& middle = voices[kMiddle].notes;
    const auto& bass = voices[kBass].notes;
    if (bass.empty()) return records;
    // Bass notes need not line up with the upper voices, so the bass is looked up by time.
    const SoundingAtIndex bass_at(bass);
    const std::size_t n = std::min(top.size(), middle.size());
    for (std::size_t i = 0; i < n; ++i) {
        UpperPairSlot r;
        const double t = top[i].start;
        r.bass = bass_at.pitch_at(t);
        r.melody = work.melody_pitch_at(i, t);
        ChordReading chord = work.chord_at(t, i);
        if (chord.pitch_classes.empty()) continue;
        r.root = chord.root;
        r.chord = std::move(chord.pitch_classes);
        r.note = i;
        r.current = {top[i].pitch, middle[i].pitch};
        std::vector<RememberedPairs>& memo = remembered_pairs();
        // Entries are keyed by note index, not by record position. The resize must come before the
        // reference to memo[i] is taken, as growing the vector can move its elements.
        if (memo.size() < n) memo.resize(n);
        std::string input = upper_pair_input_image(work, r.current, r.bass, r.melody, r.chord, r.root);
        RememberedPairs& slot = memo[i];
        if (input != slot.input) {
            slot.input = std::move(input);
            r.pairs = upper_pair_candidates(work, r.current, r.bass, r.melody, r.chord, r.root);
            // The node cost reads a list of records, so this one is wrapped alone and priced as
            // index 0. Its pairs must be filled before the copy, because the indices k refer to
            // them.
            const std::vector<UpperPairSlot> one{r};
            slot.pairs = r.pairs;
            slot.pair_costs.clear();
            for (std::size_t k = 0; k < r.pairs.size(); ++k)
                slot.pair_costs.push_back(upper_pair_node_cost(work, one, double(k), 0));
            slot.current_cost = upper_pair_node_cost(work, one, std::nan(""), 0);
        }
        r.pairs = slot.pairs;
        r.pair_costs = slot.pair_costs;
        r.current_cost = slot.current_cost;
        records.push_back(std::move(r));
    }
    return records;
}

double upper_pair_node_cost(const BothCleanupWork& work, const std::vector<UpperPairSlot>& records, double value,
                            std::size_t k) {
    const UpperPairSlot& r = records[k];
    const auto [a, b] = pair_of(r, value);
    const ThreePairSlot slot{r.current.first, r.current.second, r.bass, work.side_ceiling(true)};
    return three_voice_pair_cost(a, b, slot, stack_facts(work, r.melody, r.chord, r.root));
}

// Neighbouring records may have skipped slots between them and are still priced as one move. If
// the top moves 12 and the middle stays, the cost is 845.04 + 120 = 965.04; two such leaps add 260
// instead of 120.
double upper_pair_transition_cost(const std::vector<UpperPairSlot>& records, double u, double w, std::size_t p,
                                  std::size_t c) {
    const Pair& from = pair_of(records[p], u);
    const Pair& to = pair_of(records[c], w);
    const double dt = std::fabs(to.first - from.first), dm = std::fabs(to.second - from.second);
    double cost = sequence_motion_price(dt, 0.92) + sequence_motion_price(dm, 0.82);
    if (dt >= 12.0 && dm >= 12.0) cost += 260.0;
    else if (dt >= 12.0 || dm >= 12.0) cost += 120.0;
    return cost;
}

void upper_pair_sequence_pass(std::vector<Voice>& voices, const BothCleanupWork& work) {
    const auto records = upper_pair_slots(voices, work);
    if (records.empty()) return;
    const auto lists = index_lists(records, [](const UpperPairSlot& r) -> const std::vector<Pair>& { return r.pairs; });
    const std::vector<double> start(records.size(), std::nan(""));
    const auto result = optimize_sequence(
        lists, start,
        [&](double v, std::size_t k) {
            // Reads costs stored with the record, so the search does not price a pair again for
            // each predecessor it tries.
            return std::isnan(v) ? records[k].current_cost : records[k].pair_costs[static_cast<std::size_t>(v)];
        },
        [&](double u, double w, std::size_t p, std::size_t c) {
            return upper_pair_transition_cost(records, u, w, p, c);
        },
        kNoMoveCostsLess);
    // The negated comparison also rejects a gain that is not a number.
    if (!result.path || !(result.improvement >= kUpperPairGain)) return;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const Pair& chosen = pair_of(records[k], (*result.path)[k]);
        voices[kTop].notes[records[k].note].pitch = chosen.first;
        voices[kMiddle].notes[records[k].note].pitch = chosen.second;
    }
}

// One record per bass note that has a chord, with the top and middle pitches looked up by time.
// They are read as they stand at the call, so changes an earlier pass made to them count here.
std::vector<BassSlot> bass_slots(const std::vector<Voice>& voices, const BothCleanupWork& work) {
    std::vector<BassSlot> records;
    const auto& top = voices[kTop].notes;
    const auto& middle = voices[kMiddle].notes;
    if (top.empty() || middle.empty()) return records;
    const auto& bass = voices[kBass].notes;
    const SoundingAtIndex top_at(top), middle_at(middle);
    for (std::size_t l = 0; l < bass.size(); ++l) {
        BassSlot r;
        const double t = bass[l].start;
        r.top = top_at.pitch_at(t);
        r.middle = middle_at.pitch_at(t);
        r.melody = work.nearest_melody_pitch(t);
        ChordReading chord = work.chord_at(t, l);
        if (chord.pitch_classes.empty()) continue;
        r.root = chord.root;
        r.chord = std::move(chord.pitch_classes);
        r.note = l;
        r.current = bass[l].pitch;
        r.candidates = sequence_voice_candidates(work, kBass, r.current, r.melody, false);
        records.push_back(std::move(r));
    }
    return records;
}

double bass_node_cost(const BothCleanupWork& work, const std::vector<BassSlot>& records, double value, std::size_t k) {
    const BassSlot& r = records[k];
    const double c = bass_of(r, value), m = r.melody, top = r.top, middle = r.middle;
    const std::array<double, 3> stack{c, top, middle};
    double cost = 0.65 * std::fabs(c - r.current) + 260.0 * uncovered_without_clash(stack, m, r.chord);
    if (c >= m) cost += 2200.0;
    if (middle <= c) cost += 2200.0;
    if (top <= middle) cost += 400.0;
    // The candidate filter does not make this redundant: the present pitch can lie under the floor
    // and still be chosen, through NaN or the one-entry fallback list.
    if (c < bass_floor_under(work, m)) cost += 1400.0;
    if (!work.in_scale(c)) cost += 900.0;
    if (!is_chord_tone(r.chord, c)) cost += 260.0;
    if (r.root && pitch_class(c) == *r.root) cost -= 28.0;
    const double F = std::fabs(c - m), G = fmod12(F);
    // The two tests add up: a bass at or under 52 that lies 1 from the melody pays 180 + 120 =
    // 300, while one 6 away pays 180.
    if (F <= 8.0 && rem_is(G, {1, 6, 11})) cost += c <= 52.0 ? 180.0 : 80.0;
    if (F <= 6.0 && rem_is(G, {1, 2, 10, 11})) cost += c <= 52.0 ? 120.0 : 50.0;
    // The gap keeps its sign for the limits, so a bass above the middle voice passes each of them;
    // the remainder uses the absolute value. A gap of 1 costs 760 + 220 = 980 before any
    // low-register charge.
    const double gap = middle - c, R = fmod12(std::fabs(gap));
    if (gap <= 8.0 && rem_is(R, {1, 6, 11})) cost += 760.0;
    if (gap <= 6.0 && rem_is(R, {1, 2, 10, 11})) cost += 220.0;
    if (gap <= 12.0 && pitch_class(c) == pitch_class(middle)) cost += 260.0;
    if (gap <= 3.0 && low_register_pair(c, middle)) cost += 1500.0;
    const double d3 = m - c;
    // Under a high melody the bass is drawn up. For m = 90 and c = 70, d3 is 20 against a limit of
    // 16, which adds 56 * 4 = 224; for m = 84 and c = 72, d3 is 12 and earns the 22.
    if (m >= 84.0) {
        const double h2 = m < 96.0 ? 16.0 : 15.0;
        const double h4 = m < 90.0 ? 11.0 : 10.0;
        const double h5 = m < 90.0 ? 16.0 : m < 96.0 ? 15.0 : 14.0;
        if (d3 > h2) cost += 56.0 * (d3 - h2);
        if (d3 >= h4 && d3 <= h5) cost -= 22.0;
    }
    const double d2 = m - middle;
    // Applies when the middle voice lies 3 to 10 under the melody and above the bass; the limits
    // tighten as the melody rises. For m = 60, middle 55 and bass 48, d3 = 12 and gap = 7 earn 20
    // + 40 = 60. With the bass at 43 the gap of 12 exceeds 11 and adds 30. From 84 up, this block
    // and the one above can both charge the same distance.
    if (m >= 57.0 && middle > c && d2 >= 3.0 && d2 <= 10.0) {
        const double k1 = m < 61.0 ? 17.0 : m < 66.0 ? 16.0 : 15.0;
        const double k2 = m < 66.0 ? 10.0 : 9.0;
        const double k3 = m < 61.0 ? 15.0 : m < 66.0 ? 14.0 : 13.0;
        const double k4 = m < 61.0 ? 9.0 : m < 66.0 ? 8.0 : 7.0;
        const double k5 = m < 61.0 ? 11.0 : m < 66.0 ? 10.0 : 9.0;
        if (d3 > k1) cost += 72.0 * (d3 - k1);
        if (d3 >= k2 && d3 <= k3) cost -= 20.0;
        if (gap >= 5.0 && gap <= k5) cost -= 40.0;
        else if (gap > k5) cost += 30.0 * (gap - k5);
        if (gap - d2 > k4) cost += 28.0 * (gap - d2 - k4);
    }
    return cost;
}

double bass_transition_cost(const std::vector<BassSlot>& records, double u, double w, std::size_t p, std::size_t c) {
    // An octave move costs 9.12 + 780 + 54 = 843.12.
    return sequence_motion_price(std::fabs(bass_of(records[c], w) - bass_of(records[p], u)), 0.76);
}

void bass_sequence_pass(std::vector<Voice>& voices, const BothCleanupWork& work) {
    const auto records = bass_slots(voices, work);
    if (records.empty()) return;
    const auto lists = index_lists(records, [](const BassSlot& r) -> const std::vector<double>& { return r.candidates; });
    // NaN for each record makes the present bass line the starting point the gain is measured
    // from.
    const std::vector<double> start(records.size(), std::nan(""));
    const auto result = optimize_sequence(
        lists, start, [&](double v, std::size_t k) { return bass_node_cost(work, records, v, k); },
        [&](double u, double w, std::size_t p, std::size_t c) { return bass_transition_cost(records, u, w, p, c); },
        kNoMoveCostsLess);
    if (!result.path || !(result.improvement >= kBassGain)) return;
    // A path entry of NaN writes the present pitch back, which leaves that note unchanged.
    for (std::size_t k = 0; k < records.size(); ++k)
        voices[kBass].notes[records[k].note].pitch = bass_of(records[k], (*result.path)[k]);
}

}  // namespace cantor::engine::three_voice_both
