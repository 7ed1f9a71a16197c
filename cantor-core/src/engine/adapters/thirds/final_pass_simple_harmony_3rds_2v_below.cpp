/*
 * Moves two voices that lie under a melody into thirds-based pairs, slot by slot, changing pitches
 * and nothing else. Each slot first gets a list of scored (upper, lower) pairs; a search over the
 * whole sequence picks among them, and later stages re-choose, repair and tighten what the voices
 * then hold. The slot table is built once and feeds the later stages, while the live pitches carry
 * results from one stage to the next, so the stage order matters. Thread-local memories keyed by
 * complete input images let repeated runs skip the work.
 */
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/adapters/thirds/final_pass_simple_harmony_3rds_2v_below.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/adapters/shared/state_image.hpp"
#include "engine/adapters/thirds/final_pass_simple_harmony_3rds_2v_above.hpp"
#include "engine/adapters/thirds/thirds_candidate_pitches.hpp"
#include "engine/adapters/thirds/thirds_pair_stages.hpp"
#include "engine/adapters/thirds/thirds_slot_chords.hpp"
#include "engine/theory/dp_rows.hpp"
#include "engine/theory/voice_move_pitches.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// A later candidate must beat the best score by more than this, so near-equal scores leave the
// earlier candidate in place.
constexpr double kTie = 0.000001;

// Semitones under the melody wanted of the upper voice. They serve both as the scoring target and
// as pitches to try: under a melody of 72 they give 69, 68, 67, 65, 64, 63 and 60.
const double kNearDistances[] = {3, 4, 5, 7, 8, 9, 12};
// The same two uses for the lower voice, which is the far one here.
const double kFarDistances[] = {7, 8, 9, 10, 12, 15, 16, 19, 24};
// Wanted distances between the two voices themselves, used in scoring only.
const double kSpacing[] = {7, 8, 9, 10, 12, 15, 16};


}  // namespace

// Linear up to a minor seventh, then stepped so that wide leaps lose to nearly any small move. A
// move of 9 costs 7.2, 10 costs 8 + 170 + 22 = 200, and 12 costs 9.6 + 1100 + 70 = 1179.6. The
// larger threshold has to be tested first.
double thirds_below_leap_cost(double d) {
    if (d >= 12.0) return 0.8 * d + 1100.0 + 70.0 * (d - 11.0);
    if (d >= 10.0) return 0.8 * d + 170.0 + 22.0 * (d - 9.0);
    return 0.8 * d;
}

// Under a low melody fixed floors replace the configured ones, whichever is higher, so that the
// voices still have room. A melody of 55 gives 36 and 31; from just over 62 the bounds apply.
double thirds_below_voice_floor(bool upper, double melody, const ThirdsBelowBounds& bounds) {
    if (melody <= 48.0) return upper ? 34.0 : 29.0;
    if (melody <= 55.0) return upper ? 36.0 : 31.0;
    if (melody <= 62.0) return upper ? 38.0 : 33.0;
    return upper ? bounds.upper_floor : bounds.lower_floor;
}

void filter_thirds_below_candidates(std::vector<double>& pitches, double floor, double ceiling, double melody,
                                    const std::optional<std::vector<double>>& scale) {
    // The range is tested in negated form, so a NaN pitch is dropped too. A pitch equal to the
    // melody is also dropped.
    std::erase_if(pitches, [&](double a) { return !(floor <= a && a <= ceiling) || !(a < melody) || !in_scale_set(a, scale); });
}

// Scores one pitch without knowing the other voice's choice, so it only decides which pitches are
// worth pairing. The spacing between the voices is judged later by thirds_below_pair_cost.
double thirds_below_candidate_cost(double x, double melody, bool far, double current, std::optional<double> previous,
                                   const std::vector<double>& chord) {
    const double d = melody - x;
    double cost = std::fabs(x - current) + (far ? 10.0 * interval_fit(d, kFarDistances) : 14.0 * interval_fit(d, kNearDistances));
    if (previous) cost += thirds_below_leap_cost(std::fabs(x - *previous));
    if (!is_chord_tone(x, chord)) cost += far ? 14.0 : 18.0;
    if (!far && d < 3.0) cost += 220.0;
    if (far) {
        if (d < 7.0) cost += 120.0;
        if (x < 30.0) cost += 6.0 * (30.0 - x);
    }
    return cost;
}

// Collects pitches from three sources (moves from the current and previous pitch, wanted distances
// under the melody, chord tones), filters them and keeps the 20 cheapest. The result is never
// empty.
std::vector<double> thirds_below_voice_candidates(bool upper, double current, double other, double melody,
                                                  const std::vector<double>& chord, std::optional<double> root,
                                                  std::optional<double> fifth, std::optional<double> previous,
                                                  const ThirdsBelowBounds& bounds) {
    DistinctValues distinct;
    for_each_moved_pitch(current, previous, [&distinct](double v) { distinct.add(v); });
    if (upper) {
        for (double t : kNearDistances) distinct.add(melody - t);
    } else {
        for (double t : kFarDistances) distinct.add(melody - t);
    }
    add_chord_tones_near(distinct, current, other, melody, previous, chord, root, fifth);
    std::vector<double> raw = distinct.take();
    const double floor = thirds_below_voice_floor(upper, melody, bounds);
    filter_thirds_below_candidates(raw, floor, bounds.ceiling, melody, bounds.scale);
    // When nothing survives, a single pitch 4 or 12 under the melody is clamped, the floor winning
    // over the ceiling. The scale is not consulted, and the pitch may land above a very low
    // melody: 30 - 4 = 26 becomes 34 for the upper voice. Callers therefore still compare it with
    // the melody.
    if (raw.empty()) return {std::max(std::min(melody - (upper ? 4.0 : 12.0), bounds.ceiling), floor)};
    std::vector<std::pair<double, double>> keyed;
    keyed.reserve(raw.size());
    for (double p : raw) keyed.emplace_back(thirds_below_candidate_cost(p, melody, !upper, current, previous, chord), p);
    // Sorting by cost alone and stably keeps equal-cost pitches in collection order, which makes
    // the cut at 20 repeatable.
    stable_merge_by(keyed, [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<double> out;
    for (std::size_t k = 0; k < keyed.size() && k < 20; ++k) out.push_back(keyed[k].second);
    return out;
}

// Judges a pair within its slot alone; movement between slots belongs to
// thirds_below_pair_transition_cost. Rebates are subtracted at the end, so the result need not
// stay positive.
double thirds_below_pair_cost(const PitchPair& pair, const PitchPair& current, double melody,
                              const std::vector<double>& chord, std::optional<double> root, std::optional<double> fifth,
                              double time, const ThirdsBelowBounds& bounds) {
    const double U = pair.first, L = pair.second, M = melody;
    // A pair out of order is infinitely dear, and so is one with a NaN pitch, since the test is
    // negated.
    if (!(L < U && U < M && L < M)) return kInf;
    const double a = M - U, c = M - L, b = U - L;
    const double qa = fmod12(a), qc = fmod12(c), qb = fmod12(b);
    // In the low register a narrow gap between the voices and a lower voice clashing with the
    // melody both cost more.
    const bool low = L <= 54.0 && U <= 62.0;
    double cost = 0.9 * std::fabs(U - current.first) + 0.75 * std::fabs(L - current.second);
    cost += 16.0 * interval_fit(a, kNearDistances) + 12.0 * interval_fit(c, kFarDistances) + 10.0 * interval_fit(b, kSpacing);
    if (a < 3.0) cost += 1200.0;
    if (c < 7.0) cost += 240.0;
    // Remainders are penalised only within a small distance, so a clash spread over an octave goes
    // free: 6 under the melody adds 1700, while 18, also remainder 6, adds nothing here. A
    // distance of 1 meets this test, the next one and the one for less than 3, for 1200 + 1700 +
    // 340.
    if (a <= 8.0 && one_of(qa, {1, 6, 11})) cost += 1700.0;
    if (a <= 6.0 && one_of(qa, {1, 2, 10, 11})) cost += 340.0;
    if (c <= 8.0 && one_of(qc, {1, 6, 11})) cost += low ? 680.0 : 420.0;
    if (c <= 6.0 && one_of(qc, {1, 2, 10, 11})) cost += low ? 220.0 : 120.0;
    if (b <= 8.0 && one_of(qb, {1, 6, 11})) cost += 1750.0;
    if (b <= 6.0 && one_of(qb, {1, 2, 10, 11})) cost += 440.0;
    if (b <= 3.0) cost += low ? 2600.0 : 1200.0;
    // Charged once per pair, whether one voice or both are off the scale.
    if (bounds.scale && (!in_scale_set(U, bounds.scale) || !in_scale_set(L, bounds.scale))) cost += 1800.0;
    if (!is_chord_tone(U, chord)) cost += 30.0;
    if (!is_chord_tone(L, chord)) cost += 22.0;
    const double pl = pitch_class(L);
    // A lower voice on the root earns 28 on beats 0 and 2 of a four-beat cycle and 14 elsewhere:
    // time 6 leaves 2 and earns 28, time 2.5 earns 14. The early return keeps the fifth's rebate
    // from being added as well.
    if (root && pl == *root) {
        const double beat = std::fmod(time, 4.0);
        return cost - ((beat == 0.0 || beat == 2.0) ? 28.0 : 14.0);
    }
    if (fifth && pl == *fifth) cost -= 8.0;
    return cost;
}

// Adds joint penalties to the two voices' leap costs. An exact octave is dearer than a slightly
// wider leap: with the lower voice still, an upper move of 12 costs 1179.6 + 120 + 220 = 1519.6,
// and one of 13 costs 1250.4 + 120 = 1370.4.
double thirds_below_pair_transition_cost(const PitchPair& from, const PitchPair& to) {
    const double du = std::fabs(to.first - from.first), dl = std::fabs(to.second - from.second);
    double cost = thirds_below_leap_cost(du) + thirds_below_leap_cost(dl);
    if (du >= 12.0 && dl >= 12.0) {
        cost += 260.0;
    } else if (du >= 12.0 || dl >= 12.0) {
        cost += 120.0;
    }
    if (du == 12.0) cost += 220.0;
    if (dl == 12.0) cost += 160.0;
    return cost;
}

// Weighs closeness to the current pair against the moves from the previous and into the next one;
// a missing neighbour adds nothing. No interval to the melody is read, so callers must first limit
// the pairs to acceptable ones.
double thirds_below_repair_score(const PitchPair& pair, const PitchPair& current, const std::optional<PitchPair>& previous,
                                 const std::optional<PitchPair>& next, const std::vector<double>& chord) {
    const double U = pair.first, L = pair.second;
    double score = 0.9 * std::fabs(U - current.first) + 0.75 * std::fabs(L - current.second);
    if (previous) {
        const double mu = std::fabs(U - previous->first), ml = std::fabs(L - previous->second);
        score += 0.22 * thirds_below_leap_cost(mu) + 0.2 * thirds_below_leap_cost(ml);
        if (mu == 12.0) score += 110.0;
        if (ml == 12.0) score += 80.0;
    }
    if (next) {
        const double mu = std::fabs(next->first - U), ml = std::fabs(next->second - L);
        score += 0.18 * thirds_below_leap_cost(mu) + 0.14 * thirds_below_leap_cost(ml);
        if (mu == 12.0) score += 160.0;
        if (ml == 12.0) score += 120.0;
    }
    if (!is_chord_tone(U, chord)) score += 8.0;
    if (!is_chord_tone(L, chord)) score += 6.0;
    return score;
}

// Adds the lower voice's interval to the melody and the gap between the voices to the repair
// score. Under 72, the pair 68 and 64 adds 10 for remainder 8 and takes off 8 for the third
// between the voices, 2 in all; 68 and 60 adds 6 + 72 = 78.
double lower_clash_repair_score(const PitchPair& pair, const PitchPair& current, const std::optional<PitchPair>& previous,
                                const std::optional<PitchPair>& next, const std::vector<double>& chord, double melody) {
    double score = thirds_below_repair_score(pair, current, previous, next, chord);
    const double ql = fmod12(std::fabs(melody - pair.second));
    score += ql == 0.0 ? 6.0 : one_of(ql, {5, 7, 8, 9}) ? 10.0 : 80.0;
    score += one_of(fmod12(std::fabs(pair.first - pair.second)), {3, 4}) ? -8.0 : 72.0;
    if (std::fabs(melody - pair.second) >= 24.0) score += 10.0;
    return score;
}

// Accepts thirds widened by octaves, since only remainders are compared: 15 and 16 count like 3
// and 4.
bool is_thirds_below_pair(double upper, double lower, double melody) {
    if (!(lower < upper && upper < melody)) return false;
    // Low down a minor third between the voices is refused: under 60, the pair 57 and 54 fails
    // while 57 and 53 passes.
    if (upper <= 62.0 && lower <= 54.0 && upper - lower <= 3.0) return false;
    return one_of(fmod12(melody - upper), {3, 4}) && one_of(fmod12(upper - lower), {3, 4});
}

// Unlike is_thirds_below_pair this allows no octave widening, and it also accepts a fourth between
// the voices. For whole pitches, 3 + 3 is the one combination of a third and a 3, 4 or 5 refused,
// because it puts the lower voice 6 under the melody.
bool is_close_thirds_below_stack(double upper, double lower, double melody) {
    if (!(lower < upper && upper < melody)) return false;
    return melody - upper <= 4.0 && one_of(fmod12(melody - upper), {3, 4}) && melody - lower <= 9.0 &&
           one_of(fmod12(upper - lower), {3, 4, 5}) &&
           !one_of(fmod12(melody - lower), {1, 2, 6, 10, 11});
}

// Tightness dominates the score. Under 72, before movement and chord terms, 69 and 65 cost 54 + 56
// = 110, while 68 and 64 cost 72 + 64 = 136.
double close_thirds_below_stack_cost(const PitchPair& pair, double melody, const PitchPair& current,
                                     const std::optional<PitchPair>& previous, const std::optional<PitchPair>& next,
                                     const std::vector<double>& chord) {
    const double U = pair.first, L = pair.second, M = melody;
    double cost = 18.0 * (M - U) + 8.0 * (M - L) + 4.0 * std::fabs((U - L) - 4.0) + 0.2 * std::fabs(U - current.first) +
                  0.16 * std::fabs(L - current.second);
    if (previous) {
        cost += 0.18 * thirds_below_leap_cost(std::fabs(U - previous->first)) +
                0.16 * thirds_below_leap_cost(std::fabs(L - previous->second));
    }
    if (next) {
        cost += 0.12 * thirds_below_leap_cost(std::fabs(next->first - U)) +
                0.1 * thirds_below_leap_cost(std::fabs(next->second - L));
    }
    if (!is_chord_tone(U, chord)) cost += 4.0;
    if (!is_chord_tone(L, chord)) cost += 3.0;
    // A pair that is no close stack stays comparable but pays far more than the interval terms of
    // a close one.
    if (!is_close_thirds_below_stack(U, L, M)) cost += 1200.0;
    return cost;
}

namespace {

double pair_cost(const PitchPair& p, const BelowPairCostInputs& s, const ThirdsBelowBounds& bounds) {
    return thirds_below_pair_cost(p, s.current, s.melody, s.chord, s.root, s.fifth, s.time, bounds);
}

}  // namespace

bool compare_thirds_below_pairs_by_cost(const PitchPair& a, const PitchPair& b, const BelowPairCostInputs& slot,
                                        const ThirdsBelowBounds& bounds) {
    return pair_cost(a, slot, bounds) < pair_cost(b, slot, bounds);
}

// slot_candidates reproduces this order from precomputed moves and costs, so a change to the rule
// has to be made in both places.
bool compare_thirds_below_pairs_by_transition(const PitchPair& a, const PitchPair& b, const PitchPair& previous,
                                              const BelowPairCostInputs& slot, const ThirdsBelowBounds& bounds) {
    return smaller_move_then_cost(thirds_below_pair_transition_cost(previous, a), pair_cost(a, slot, bounds),
                                  thirds_below_pair_transition_cost(previous, b), pair_cost(b, slot, bounds));
}

namespace {

// A slot's candidate list depends only on the slot's inputs (bounds, melody, time, chord, its own
// and the previous slot's pairs), and the validation's reopen runs the pass again on voices that
// differ in a few slots: the lists of a slot's last two inputs are kept for the run.
using RememberedCandidates = RememberedResults<std::vector<PitchPair>, 2>;

// Indexed by slot number and separate for each thread, so no locking is needed.
std::vector<RememberedCandidates>& remembered_candidates() {
    thread_local std::vector<RememberedCandidates> slots;
    return slots;
}

// A voice's pitch list at a slot, by its inputs likewise: the later steps of the pass ask for the
// lists of the pairs the sequence chose, which a run's passes mostly choose alike.
using RememberedVoiceList = RememberedResults<std::vector<double>, 2>;

// Holds two entries per slot, the lower voice's at 2 * note and the upper voice's right after it.
std::vector<RememberedVoiceList>& remembered_voice_lists() {
    thread_local std::vector<RememberedVoiceList> lists;
    return lists;
}

// These are the inputs shared by the pitch lists and the pair lists. Anything more that the
// candidate code comes to read must be added here, or a remembered list could be returned for an
// input it was not computed from.
void add_slot_settings(StateImage& image, const ThirdsBelowBounds& bounds, const ThirdsSlotChord& chord, double melody) {
    image.add(bounds.ceiling);
    image.add(bounds.upper_floor);
    image.add(bounds.lower_floor);
    image.add(bounds.scale);
    image.add(chord.pitch_classes);
    image.add(chord.root);
    image.add(chord.fifth);
    image.add(melody);
}

// Time is part of this key, though not of a single voice's, because the root rebate in the pair
// cost depends on the beat.
std::string slot_input_image(const ThirdsBelowBounds& bounds, const ThirdsSlotChord& chord, double melody, double time,
                             const PitchPair& current, const std::optional<PitchPair>& previous) {
    StateImage image;
    add_slot_settings(image, bounds, chord, melody);
    image.add(time);
    image.add(current.first);
    image.add(current.second);
    image.add(previous.has_value());
    if (previous) {
        image.add(previous->first);
        image.add(previous->second);
    }
    return image.take();
}

// The whole pass by its whole input: the reopen's second round runs it on the voices an earlier
// reopen's second round ran it on.
using RememberedPasses = RememberedResults<std::vector<PitchPair>, 4>;

RememberedPasses& remembered_passes() {
    thread_local RememberedPasses passes;
    return passes;
}

// Pairs are held as (upper, lower), the upper voice being voices[0]. The note vectors, melody and
// records are held by reference, so an object must not outlive the voices and context it was made
// from.
class BelowPass {
public:
    // Requires two voices and a melody, which the entry point checks before constructing.
    BelowPass(std::vector<Voice>& voices, const AdapterContext& context)
        : up_(voices[0].notes), lo_(voices[1].notes), melody_(*context.melody), records_(context.records),
          tonic_(context.tonic), chords_(context) {
        bounds_.ceiling = context.bounds ? context.bounds->below_ceiling : 84.0;
        bounds_.upper_floor = context.params_as<SimpleHarmony3rds2vBelowParams>().upper_floor;
        // An explicit lower limit in the context comes first, then the bass floor of its bounds,
        // then 28.
        bounds_.lower_floor = context.lower.value_or(context.bounds ? context.bounds->bass_floor : 28.0);
        bounds_.scale = thirds_scale_set(context.scale);
        // Notes beyond the end of the shorter voice are left untouched.
        n_ = std::min(up_.size(), lo_.size());
    }

    void run() {
        RememberedPasses& memo = remembered_passes();
        // The image is taken before a stage writes, because it must describe the pitches the pass
        // started from.
        std::string input = input_image();
        // For a known input the stored final pairs are written straight back, and the slot table
        // is not built.
        if (const std::vector<PitchPair>* known = memo.find(input)) {
            for (std::size_t i = 0; i < n_; ++i) write(i, (*known)[i]);
            return;
        }
        // The table comes first because the later stages index it by note. Its current pairs
        // remain those from the start of the pass, while rechoosing and repairing read the live
        // pitches.
        build_slot_table();
        choose_cheapest_sequence();
        rechoose_every_slot();
        repair_far_voice_clashes();
        cap_octave_leaps();
        choose_close_thirds_stacks();
        std::vector<PitchPair> pairs;
        pairs.reserve(n_);
        for (std::size_t i = 0; i < n_; ++i) pairs.push_back(pair_at(i));
        memo.remember(std::move(input), std::move(pairs));
    }

private:
    std::vector<Note>& up_;
    std::vector<Note>& lo_;
    const std::vector<Note>& melody_;
    const std::optional<std::vector<SlotRecord>>& records_;
    std::optional<double> tonic_;
    ThirdsSlotChords chords_;
    ThirdsBelowBounds bounds_;
    std::size_t n_ = 0;
    // One entry per note, in order, so slots_[i] belongs to note i.
    std::vector<ThirdsPairSlot> slots_;

    // What the pass reads: the two voices' first n_ notes, the melody, the chord records and the bounds.
    std::string input_image() const {
        StateImage image;
        // The two note lists go in with their lengths ahead of them, so a note of one cannot pass
        // for a note of the other.
        image.add(n_);
        for (std::size_t i = 0; i < n_; ++i) {
            image.add(up_[i].pitch);
            image.add(up_[i].start);
            image.add(lo_[i].pitch);
            image.add(lo_[i].start);
        }
        image.add(melody_.size());
        for (const Note& note : melody_) {
            image.add(note.pitch);
            image.add(note.start);
        }
        image.add(records_);
        image.add(tonic_);
        image.add(bounds_.ceiling);
        image.add(bounds_.upper_floor);
        image.add(bounds_.lower_floor);
        image.add(bounds_.scale);
        return image.take();
    }

    // The melody is looked up at the upper voice's start; the lower voice's start plays no part.
    // The lookup relies on the melody being non-empty.
    double melody_at(std::size_t i) const { return melody_note_for(melody_, i, up_[i].start)->pitch; }
    PitchPair pair_at(std::size_t i) const { return {up_[i].pitch, lo_[i].pitch}; }
    void write(std::size_t i, const PitchPair& p) {
        up_[i].pitch = p.first;
        lo_[i].pitch = p.second;
    }
    // Past the last slot there is no pair, and the scores then leave out their terms for the next
    // one.
    std::optional<PitchPair> at(std::size_t i) const { return i < n_ ? std::optional(pair_at(i)) : std::nullopt; }
    BelowPairCostInputs inputs(const ThirdsPairSlot& s, const PitchPair& current) const {
        return {current, s.melody, s.chord.pitch_classes, s.chord.root, s.chord.fifth, s.time};
    }
    // Both `current` and `previous` are parameters because later stages ask again with the pairs
    // then standing, which gives a different key and often a different list.
    std::vector<double> voice_list(bool upper, const ThirdsPairSlot& s, const PitchPair& current,
                                   const std::optional<PitchPair>& previous) const {
        const ThirdsSlotChord& c = s.chord;
        const auto prev = previous ? std::optional(upper ? previous->first : previous->second) : std::nullopt;
        const double own = upper ? current.first : current.second, other = upper ? current.second : current.first;
        std::vector<RememberedVoiceList>& memo = remembered_voice_lists();
        const std::size_t at = 2 * s.note + (upper ? 1 : 0);
        // The memory only grows here, so entries for the later slots of a longer piece survive a
        // shorter one.
        if (memo.size() < 2 * n_) memo.resize(2 * n_);
        StateImage image;
        add_slot_settings(image, bounds_, c, s.melody);
        image.add(upper);
        image.add(own);
        image.add(other);
        image.add(prev);
        std::string input = image.take();
        if (const std::vector<double>* known = memo[at].find(input)) return *known;
        return memo[at].remember(std::move(input), thirds_below_voice_candidates(upper, own, other, s.melody,
                                                                                 c.pitch_classes, c.root, c.fifth,
                                                                                 prev, bounds_));
    }

    // Each slot's list is built from the starting pairs, not from choices made for earlier slots.
    // That makes it independent of the search and lets it be remembered by its inputs.
    void build_slot_table() {
        for (std::size_t i = 0; i < n_; ++i) {
            ThirdsPairSlot slot;
            slot.note = i;
            slot.time = up_[i].start;
            slot.melody = melody_at(i);
            slot.current = pair_at(i);
            slot.chord = chords_.at(slot.time);
            // Without a chord the slot offers only its own pair, so the sequence search cannot
            // move it; rechoose_every_slot still may.
            if (slot.chord.pitch_classes.empty()) {
                slot.candidates = {slot.current};
                slots_.push_back(std::move(slot));
                continue;
            }
            const std::optional<PitchPair> prev = i >= 1 ? std::optional(slots_[i - 1].current) : std::nullopt;
            std::vector<RememberedCandidates>& memo = remembered_candidates();
            if (memo.size() < n_) memo.resize(n_);
            std::string input = slot_input_image(bounds_, slot.chord, slot.melody, slot.time, slot.current, prev);
            if (const std::vector<PitchPair>* known = memo[i].find(input)) {
                slot.candidates = *known;
            } else {
                slot_candidates(slot, prev);
                memo[i].remember(std::move(input), slot.candidates);
            }
            slots_.push_back(std::move(slot));
        }
    }

    // The slot's candidates: the cheapest pairs, the smoothest from the previous pair, its own pair.
    void slot_candidates(ThirdsPairSlot& slot, const std::optional<PitchPair>& prev) const {
        const double m = slot.melody;
        const std::vector<double> uppers = voice_list(true, slot, slot.current, prev);
        const std::vector<double> lowers = voice_list(false, slot, slot.current, prev);
        // The candidate lists hold distinct pitches, so every pair is new.
        std::vector<PitchPair> all;
        for (double u : uppers) {
            // Needed for the fallback pitch of voice_list, which can lie at or above the melody.
            if (!(u < m)) continue;
            for (double l : lowers) {
                if (l < u && l < m) all.emplace_back(u, l);
            }
        }
        // With no valid pair the slot keeps what it has, whatever that costs.
        if (all.empty()) {
            slot.candidates = {slot.current};
            return;
        }
        const BelowPairCostInputs in = inputs(slot, slot.current);
        std::vector<std::pair<double, PitchPair>> keyed;
        keyed.reserve(all.size());
        for (const PitchPair& p : all) keyed.emplace_back(pair_cost(p, in, bounds_), p);
        // compare_thirds_below_pairs_by_transition's order, each pair's step and cost taken once.
        std::vector<double> steps, costs;
        if (prev) {
            steps.reserve(all.size());
            costs.reserve(all.size());
            // Steps and costs are taken here, while `keyed` still follows the order of `all`.
            // first_by_move_then_cost matches them to pairs by position, so filling them after the
            // sort below would attach them to the wrong pairs.
            for (const auto& entry : keyed) {
                steps.push_back(thirds_below_pair_transition_cost(*prev, entry.second));
                costs.push_back(entry.first);
            }
        }
        stable_merge_by(keyed, [](const auto& a, const auto& b) { return a.first < b.first; });
        // The list ends up with at most 28 cheap pairs, 18 smooth ones and the current pair: 47,
        // fewer when they overlap.
        for (std::size_t k = 0; k < keyed.size() && k < 28; ++k) push_unique_pair(slot.candidates, keyed[k].second);
        if (prev) {
            for (const PitchPair& p : first_by_move_then_cost(all, steps, costs, 18)) push_unique_pair(slot.candidates, p);
        }
        // The current pair is put in even if it scored badly, so the search can leave a slot as it
        // is.
        push_unique_pair(slot.candidates, slot.current);
    }
    // The step between two slots' pairs, whichever slots they are.
    static double step(std::size_t, const PitchPair& a, std::size_t, const PitchPair& b) {
        return thirds_below_pair_transition_cost(a, b);
    }

    void choose_cheapest_sequence() {
        if (slots_.empty()) return;
        const auto best = optimize_pair_sequence(
            slots_, [&](std::size_t k, const PitchPair& p) { return pair_cost(p, inputs(slots_[k], slots_[k].current), bounds_); },
            step, kThirdsNoCheaperStep);
        // The found sequence is written only for a gain of at least 12, so small improvements do
        // not disturb the voices. The negated test turns down a NaN gain as well.
        if (!best || !(best->gain >= 12.0)) return;
        const std::vector<PitchPair>& chosen = best->pairs;
        for (std::size_t k = 0; k < slots_.size(); ++k) write(slots_[k].note, chosen[k]);
    }

    // Works left to right: `q` is the previous slot's pair after its own re-choice, while `next`
    // is still the pair from the sequence search. Unlike that search, it admits only pairs that
    // pass is_thirds_below_pair, plus nothing else; a slot with no such pair keeps its notes.
    void rechoose_every_slot() {
        std::optional<PitchPair> q;
        for (std::size_t i = 0; i < n_; ++i) {
            const ThirdsPairSlot& slot = slots_[i];
            const PitchPair cur = pair_at(i);
            const double m = slot.melody;
            const std::optional<PitchPair> next = at(i + 1);
            const std::vector<double> uppers = voice_list(true, slot, cur, q);
            const std::vector<double> lowers = voice_list(false, slot, cur, q);
            // Holds each voice to less than an octave from the previous pair. The first slot has
            // nothing to measure from and passes.
            const auto near_q = [&](double u, double l) {
                return !q || (std::fabs(u - q->first) < 12.0 && std::fabs(l - q->second) < 12.0);
            };
            std::vector<PitchPair> cands;
            // The standing pair goes in first and skips the octave test, so it wins ties and stays
            // available after a wide leap.
            if (is_thirds_below_pair(cur.first, cur.second, m)) cands.push_back(cur);
            for (double u : uppers) {
                for (double l : lowers) {
                    if (is_thirds_below_pair(u, l, m) && near_q(u, l)) push_unique_pair(cands, {u, l});
                }
            }
            const double upper_floor = thirds_below_voice_floor(true, m, bounds_);
            const double lower_floor = thirds_below_voice_floor(false, m, bounds_);
            // Thirds up to two octaves down are also tried directly, since the voice lists are cut
            // at 20 and may lack them. Under 72 this tries uppers 69, 68, 57, 56, 45 and 44, and
            // under 69 the lowers 66, 65, 54 and 53, within the floors, ceiling and scale.
            for (double d : {3.0, 4.0, 15.0, 16.0, 27.0, 28.0}) {
                const double u = m - d;
                if (!(upper_floor <= u && u <= bounds_.ceiling) || !in_scale_set(u, bounds_.scale)) continue;
                for (double e : {3.0, 4.0, 15.0, 16.0}) {
                    const double l = u - e;
                    if (!is_thirds_below_pair(u, l, m) || !(lower_floor <= l && l <= bounds_.ceiling) ||
                        !in_scale_set(l, bounds_.scale) || !near_q(u, l))
                        continue;
                    push_unique_pair(cands, {u, l});
                }
            }
            std::optional<PitchPair> best;
            double best_score = kInf;
            for (const PitchPair& p : cands) {
                const double s = thirds_below_repair_score(p, cur, q, next, slot.chord.pitch_classes);
                if (!best || s + kTie < best_score) {
                    best = p;
                    best_score = s;
                }
            }
            if (best) write(i, *best);
            // Read back from the voices, so it is right whether or not the slot changed.
            q = pair_at(i);
        }
    }

    // Two stacked minor thirds pass the previous stage yet leave the lower voice 6 under the
    // melody: 69 and 66 under 72. Such a slot is re-chosen here, and 69 and 65 would qualify, with
    // remainders 7 and 4.
    void repair_far_voice_clashes() {
        for (std::size_t k = 0; k < n_; ++k) {
            const PitchPair cur = pair_at(k);
            const ThirdsPairSlot& slot = slots_[k];
            const double m = slot.melody;
            if (!one_of(fmod12(std::fabs(m - cur.first)), {3, 4}) ||
                !one_of(fmod12(std::fabs(m - cur.second)), {1, 6, 11}))
                continue;
            // The previous pair is read live and so includes a repair just made there.
            const std::optional<PitchPair> prev = k >= 1 ? std::optional(pair_at(k - 1)) : std::nullopt;
            const std::optional<PitchPair> next = at(k + 1);
            const std::vector<double> uppers = voice_list(true, slot, cur, prev);
            const std::vector<double> lowers = voice_list(false, slot, cur, prev);
            std::vector<PitchPair> cands;
            for (double u : uppers) {
                for (double l : lowers) {
                    // Repeats the order and low-register rules of is_thirds_below_pair, which
                    // cannot be called here because wider gaps between the voices are allowed too.
                    if (!(l < u && u < m) || (u <= 62.0 && l <= 54.0 && u - l <= 3.0)) continue;
                    if (!one_of(fmod12(std::fabs(m - u)), {3, 4}) ||
                        one_of(fmod12(std::fabs(m - l)), {1, 2, 6, 10, 11}) ||
                        !one_of(fmod12(std::fabs(u - l)), {0, 3, 4, 5, 7, 8, 9}))
                        continue;
                    push_unique_pair(cands, {u, l});
                }
            }
            std::optional<PitchPair> best;
            double best_score = kInf;
            for (const PitchPair& p : cands) {
                const double s = lower_clash_repair_score(p, cur, prev, next, slot.chord.pitch_classes, m);
                if (!best || s + kTie < best_score) {
                    best = p;
                    best_score = s;
                }
            }
            // The clashing pair itself never qualifies as a candidate, so whenever one exists the
            // slot changes, even if the move scores worse than staying.
            if (best) write(k, *best);
        }
    }

    // Pitches are read and written live, but a pair's cost is still measured from the slot's
    // starting pair, `w.current`.
    void cap_octave_leaps() {
        cap_thirds_octave_leaps(
            slots_, [&](std::size_t i) { return pair_at(i); }, [&](std::size_t i, const PitchPair& p) { write(i, p); },
            [&](const ThirdsPairSlot& w, const PitchPair& p) { return pair_cost(p, inputs(w, w.current), bounds_); },
            step);
    }

    void choose_close_thirds_stacks() {
        const std::vector<ThirdsStackSlot> stacks =
            thirds_stack_slots(slots_, [&](std::size_t i) { return pair_at(i); }, [&](double m) {
                std::vector<PitchPair> out;
                const double upper_floor = thirds_below_voice_floor(true, m, bounds_);
                const double lower_floor = thirds_below_voice_floor(false, m, bounds_);
                // Of the six combinations, 3 + 3 fails the stack test, so under 72 the options are
                // at most 69/65, 69/64, 68/65, 68/64 and 68/63.
                for (double u : {m - 3.0, m - 4.0}) {
                    if (!(upper_floor <= u && u <= bounds_.ceiling) || !in_scale_set(u, bounds_.scale)) continue;
                    for (double l : {u - 3.0, u - 4.0, u - 5.0}) {
                        if (!(lower_floor <= l && l <= bounds_.ceiling) || !in_scale_set(l, bounds_.scale) ||
                            !is_close_thirds_below_stack(u, l, m))
                            continue;
                        push_unique_pair(out, {u, l});
                    }
                }
                return out;
            });
        const auto chosen = close_thirds_stack_sequence(
            stacks,
            [](const ThirdsStackSlot& st, const PitchPair& p, const std::optional<PitchPair>& prev,
               const std::optional<PitchPair>& next) {
                return close_thirds_below_stack_cost(p, st.melody, st.current, prev, next, st.chord);
            },
            step, [](const PitchPair& p, double m) { return is_close_thirds_below_stack(p.first, p.second, m); },
            [](const PitchPair& p, double m) { return (m - p.first) + (m - p.second); }, {});
        // Without a chosen sequence the voices stay as the leap stage left them.
        if (!chosen) return;
        // The chosen pairs run parallel to `stacks`, so the note number stored in each stack says
        // where to write.
        for (std::size_t k = 0; k < stacks.size(); ++k) write(stacks[k].note, (*chosen)[k]);
    }
};

}  // namespace

// Clears the calling thread's memories only; those of other threads remain.
void forget_thirds_below_slot_candidates() {
    remembered_candidates() = {};
    remembered_voice_lists() = {};
    remembered_passes() = {};
}

// The guard has to come before construction, which dereferences the melody and takes the first two
// voices. The unnamed count is ignored, and voices after the second are not touched.
void final_pass_simple_harmony_3rds_2v_below(std::vector<Voice>& voices, std::size_t, const AdapterContext& context) {
    // Two voices and a melody to measure from; anything less is left as it is.
    if (!context.melody || context.melody->empty() || voices.size() < 2) return;
    BelowPass(voices, context).run();
}

}  // namespace cantor::engine
