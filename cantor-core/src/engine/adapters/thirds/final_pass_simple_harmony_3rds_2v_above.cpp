/*
 * Rewrites the pitches of two voices above a melody so that they move smoothly and tend to form
 * thirds and other consonances with it. The free functions score single pitches, pairs and steps
 * between pairs. The pass class uses them to build a table of candidate pairs per note, pick a
 * path through it, then mend slots that are not thirds, limit octave leaps and try close stacks.
 * Stages after the table write straight into the notes, so each works on what the one before it
 * left, while the table keeps the pair each slot started with.
 */
#include "engine/adapters/thirds/final_pass_simple_harmony_3rds_2v_above.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/adapters/thirds/final_pass_simple_harmony_3rds_2v_both.hpp"
#include "engine/adapters/thirds/thirds_candidate_pitches.hpp"
#include "engine/adapters/thirds/thirds_pair_stages.hpp"
#include "engine/adapters/thirds/thirds_slot_chords.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/theory/dp_rows.hpp"
#include "engine/theory/voice_move_pitches.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTie = 0.000001;

// Wanted distances in semitones: from the melody up to the lower and the upper voice, from the
// melody down to either voice, and between the two voices. They are the targets that pitches are
// scored against, and all but the downward set also propose candidates.
const double kNearTargets[] = {3, 4, 5, 7, 8, 9, 12, 15, 16};
const double kFarTargets[] = {7, 8, 9, 12, 15, 16, 19, 20, 24};
const double kUnderTargets[] = {8, 9, 12, 15, 16, 19, 24};
const double kSpacingTargets[] = {3, 4, 5, 7, 8, 9, 12};



}  // namespace

// Each band adds a jump to the 0.9 slope, and the largest band must be tested first: 9 costs 8.1,
// 10 costs 189 and 12 costs 1058.8.
double stepped_leap_cost(double d) {
    if (d >= 24.0) return 0.9 * d + 1620.0 + 84.0 * (d - 23.0);
    if (d >= 12.0) return 0.9 * d + 980.0 + 68.0 * (d - 11.0);
    if (d >= 10.0) return 0.9 * d + 160.0 + 20.0 * (d - 9.0);
    return 0.9 * d;
}

// Charges each voice's leap, then adds for what they do together. With both moving exactly an
// octave, twice 1058.8 plus 340, 220 and 280 gives 2957.6 before the side and spacing terms.
double two_voice_transition_cost(double prev_lower, double prev_upper, double new_lower, double new_upper,
                                 double prev_reference, double new_reference) {
    const double ml = std::fabs(new_lower - prev_lower), mu = std::fabs(new_upper - prev_upper);
    double cost = stepped_leap_cost(ml) + stepped_leap_cost(mu);
    const int octaves = (ml >= 12.0 ? 1 : 0) + (mu >= 12.0 ? 1 : 0);
    if (octaves == 1) cost += 150.0;
    if (octaves == 2) cost += 340.0;
    if (ml == 12.0) cost += 220.0;
    if (mu == 12.0) cost += 280.0;
    // Each side test uses the melody of its own moment, and a voice level with the melody counts
    // as below it.
    if ((new_lower <= new_reference) != (prev_lower <= prev_reference)) cost += 150.0;
    if ((new_upper <= new_reference) != (prev_upper <= prev_reference)) cost += 220.0;
    if (std::fabs((new_upper - new_lower) - (prev_upper - prev_lower)) >= 7.0) cost += 100.0;
    return cost;
}

void filter_thirds_above_candidates(std::vector<double>& pitches, double floor, double ceiling,
                                    const std::optional<std::vector<double>>& scale, bool crossing_allowed,
                                    double melody, bool far) {
    std::erase_if(pitches, [&](double a) {
        if (!(floor <= a && a <= ceiling)) return true;
        if (!in_scale_set(a, scale)) return true;
        if (!crossing_allowed) return !(a > melody);
        // The window is open at its lower end: under a melody of 84 the near voice keeps 69 but
        // loses 68. The pitch terms apply the same limits in allowed, and the two must agree or
        // some listed candidates would cost infinity.
        return !(a > melody - (far ? 12.0 : 16.0));
    });
}

double thirds_above_candidate_cost(double x, double melody, bool far, double current, std::optional<double> previous,
                                   const std::vector<double>& chord, double near) {
    const double a = std::fabs(x - melody);
    const bool above = x > melody;
    const double d = above ? (far ? interval_fit(a, kFarTargets) : interval_fit(a, kNearTargets)) : interval_fit(a, kUnderTargets);
    double cost = std::fabs(x - current) + d * (far ? 13.0 : 11.0);
    if (previous) cost += 0.45 * stepped_leap_cost(std::fabs(x - *previous));
    if (!is_chord_tone(x, chord)) cost += far ? 20.0 : 16.0;
    if (!above) cost += far ? 140.0 : 90.0;
    // Distances are compared as they are, without folding octaves. One semitone above the melody
    // collects 1600, 520 and, for the near voice, 1100.
    if (a == 1.0 || a == 6.0) cost += above ? 1600.0 : 980.0;
    if (a == 1.0 || a == 2.0) cost += above ? 520.0 : 240.0;
    if (!far && above && a < 3.0) cost += 1100.0;
    // A far pitch at or under the near voice's present pitch is pushed back, not dropped, since it
    // may still pair with another, lower near pitch.
    if (far && near >= x) cost += 1600.0;
    return cost;
}

// Collects pitches from several sources, filters them by range, scale and side, then keeps up to
// 32 by cost. The other voice counts only as it stands at the call; the caller does the pairing.
std::vector<double> thirds_above_voice_candidates(bool far, double current, double other, double melody,
                                                  const std::vector<double>& chord, std::optional<double> root,
                                                  std::optional<double> fifth, bool near_ceiling,
                                                  std::optional<double> previous, const ThirdsPassBounds& bounds) {
    DistinctValues distinct;
    distinct.reserve(128);
    const auto add = [&distinct](double v) { distinct.add(v); };
    for_each_moved_pitch(current, previous, add);
    for (double t : far ? kFarTargets : kNearTargets) {
        add(melody + t);
        if (near_ceiling) add(melody - t);
    }
    for (double i : kSpacingTargets) add(far ? other + i : other - i);
    std::vector<double> anchors = {current, other, melody};
    if (previous) anchors.push_back(*previous);
    for (double a : anchors) {
        // Chord tones are placed in seven octaves around each anchor: 67 gives n = 5 and k from 2
        // to 8, so class 7 yields 31 to 103. The filter cuts this back later.
        const double n = std::floor(a / 12.0);
        const auto place = [&](double c) {
            for (double k = n - 3.0; k <= n + 3.0; k += 1.0) add(c + 12.0 * k);
        };
        for (double c : chord) place(c);
        if (root) place(*root);
        if (fifth) place(*fifth);
    }
    std::vector<double> raw = distinct.take();
    filter_thirds_above_candidates(raw, bounds.floor, bounds.ceiling, bounds.scale, near_ceiling, melody, far);
    if (raw.empty()) {
        // The filter can leave nothing, and the callers loop over the result, so one pitch is
        // returned instead. Away from the ceiling, a melody of 60 gives 64 for the near voice and
        // 67 for the far one. The clamp holds the range, but the scale is not tested again.
        const double g = near_ceiling ? (far ? -8.0 : -4.0) : (far ? 7.0 : 4.0);
        return {std::max(std::min(melody + g, bounds.ceiling), bounds.floor)};
    }
    // The near voice's pitch is the other pitch when this is the far voice.
    const double near = far ? other : current;
    std::vector<std::pair<double, double>> keyed;
    keyed.reserve(raw.size());
    for (double p : raw) keyed.emplace_back(thirds_above_candidate_cost(p, melody, far, current, previous, chord, near), p);
    keep_first_by_key(keyed, 32, [](const std::pair<double, double>& k) { return k.first; });
    std::vector<double> out;
    for (const auto& k : keyed) out.push_back(k.second);
    return out;
}

// Works out all that depends on one voice alone, so that a pitch is measured once and reused in
// every pair it joins. The pair cost adds these terms to what depends on both voices.
ThirdsAbovePitchTerms thirds_above_pitch_terms(double pitch, bool far, double current, double melody,
                                               std::optional<double> root, std::optional<double> fifth,
                                               bool near_ceiling, const std::vector<double>& chord,
                                               const ThirdsPassBounds& bounds) {
    const double P = pitch, M = melody;
    const double d = std::fabs(P - M), q = fmod12(d);
    const bool over = P > M;
    ThirdsAbovePitchTerms t;
    t.pitch = P;
    t.move = (far ? 0.95 : 0.8) * std::fabs(P - current);
    t.target = far ? 12.0 * (over ? interval_fit(d, kFarTargets) : interval_fit(d, kUnderTargets))
                   : 14.0 * (over ? interval_fit(d, kNearTargets) : interval_fit(d, kUnderTargets));
    if (P <= M) t.side = far ? 220.0 : 150.0;
    if (over && d < 3.0) t.close = far ? 1300.0 : 1800.0;
    // These terms pile up for very close pitches: a near voice 1 semitone above the melody takes
    // 1800 for close, 1700 for clash and 420 for rub.
    if (d <= 8.0 && one_of(q, {1, 6, 11})) t.clash = far ? (over ? 2000.0 : 1200.0) : (over ? 1700.0 : 900.0);
    if (d <= 6.0 && one_of(q, {1, 2, 10, 11})) t.rub = far ? (over ? 560.0 : 280.0) : (over ? 420.0 : 220.0);
    t.allowed = near_ceiling ? P > M - (far ? 12.0 : 16.0) : over;
    // Without a scale nothing is off it. The flag matters chiefly for the slot's current pair,
    // which did not go through the candidate filter.
    t.off_scale = bounds.scale && !in_scale_set(P, bounds.scale);
    t.off_chord = !is_chord_tone(P, chord);
    const double pc = pitch_class(P);
    // Root and fifth are compared as given, so they have to be pitch classes already.
    t.on_root = root && pc == *root;
    t.on_fifth = fifth && pc == *fifth;
    return t;
}

double thirds_above_root_reward(double time) {
    const double beat = std::fmod(time, 4.0);
    return (beat == 0.0 || beat == 2.0) ? 20.0 : 10.0;
}

double thirds_above_pair_cost(const ThirdsAbovePitchTerms& lower, const ThirdsAbovePitchTerms& upper,
                              double root_reward) {
    // Infinity marks a pair that is out of order or on a side of the melody it may not take. Range
    // is not tested, so a current pair outside the bounds can still have a finite cost and stay in
    // the running.
    if (!(lower.pitch < upper.pitch) || !lower.allowed || !upper.allowed) return kInf;
    const double s = upper.pitch - lower.pitch;
    const double qs = fmod12(s);
    // The terms are added one by one in a fixed order; a penalty that does not apply is +0, which
    // leaves the sum as it is (the sum starts from distances, so it is never -0).
    double cost = lower.move + upper.move;
    cost += lower.target;
    cost += upper.target;
    cost += 12.0 * interval_fit(s, kSpacingTargets);
    cost += lower.side;
    cost += upper.side;
    cost += lower.close;
    cost += upper.close;
    cost += lower.clash;
    cost += lower.rub;
    cost += upper.clash;
    cost += upper.rub;
    if (s <= 8.0 && one_of(qs, {1, 6, 11})) cost += 2100.0;
    if (s <= 6.0 && one_of(qs, {1, 2, 10, 11})) cost += 620.0;
    if (s < 3.0) cost += 1500.0 + 220.0 * (3.0 - s);
    if (lower.off_scale || upper.off_scale) cost += 2200.0;
    if (lower.off_chord) cost += 24.0;
    if (upper.off_chord) cost += 34.0;
    // A root in the lower voice takes its reward and leaves, so the fifth's reward of 6 is never
    // added to it.
    if (lower.on_root) return cost - root_reward;
    if (lower.on_fifth) cost -= 6.0;
    return cost;
}

double thirds_above_pair_cost(double lower, double upper, double current_lower, double current_upper, double melody,
                              const std::vector<double>& chord, std::optional<double> root, std::optional<double> fifth,
                              bool near_ceiling, double time, const ThirdsPassBounds& bounds) {
    return thirds_above_pair_cost(
        thirds_above_pitch_terms(lower, false, current_lower, melody, root, fifth, near_ceiling, chord, bounds),
        thirds_above_pitch_terms(upper, true, current_upper, melody, root, fifth, near_ceiling, chord, bounds),
        thirds_above_root_reward(time));
}

// Distances are folded by octave, so over a melody of 60 both 64 with 67 and 76 with 79 qualify.
// The lower voice must form the third; the upper one need only avoid dissonance with the melody
// and sit consonantly above the lower.
bool is_thirds_above_pair(double lower, double upper, double melody) {
    if (!(melody < lower && lower < upper)) return false;
    return one_of(fmod12(std::fabs(lower - melody)), {3, 4}) &&
           !one_of(fmod12(std::fabs(upper - melody)), {1, 2, 6, 10, 11}) &&
           one_of(fmod12(std::fabs(upper - lower)), {0, 3, 4, 5, 7, 8, 9});
}

double thirds_above_repair_score(double lower, double upper, double current_lower, double current_upper, double melody,
                                 const std::optional<AbovePair>& previous, const std::vector<double>& chord) {
    double score = 0.8 * std::fabs(lower - current_lower) + 0.95 * std::fabs(upper - current_upper);
    if (previous) {
        score += 0.22 * stepped_leap_cost(std::fabs(lower - previous->first)) +
                 0.24 * stepped_leap_cost(std::fabs(upper - previous->second));
    }
    if (!is_chord_tone(lower, chord)) score += 8.0;
    if (!is_chord_tone(upper, chord)) score += 10.0;
    const double qu = fmod12(std::fabs(upper - melody));
    score += qu == 0.0 ? 6.0 : one_of(qu, {5, 7, 8, 9}) ? 10.0 : 80.0;
    // Stacked thirds are strongly preferred: over 60, the pair 64 and 67 scores 10 - 8 = 2 from
    // these interval terms, while 64 and 69 scores 10 + 96 = 106.
    score += one_of(fmod12(std::fabs(upper - lower)), {3, 4}) ? -8.0 : 96.0;
    if (std::fabs(upper - melody) >= 24.0) score += 10.0;
    return score;
}

bool is_close_thirds_stack(double lower, double upper, double melody) {
    if (!(melody < lower && lower < upper)) return false;
    // The unfolded limits of 4 and 9 keep the stack within one octave: 64 with 69 over 60 is
    // accepted, 63 with 66 is not because 66 forms a tritone with 60.
    return lower - melody <= 4.0 && one_of(fmod12(lower - melody), {3, 4}) && upper - melody <= 9.0 &&
           one_of(fmod12(upper - lower), {3, 4, 5}) &&
           !one_of(fmod12(upper - melody), {1, 2, 6, 10, 11});
}

double close_thirds_stack_cost(double lower, double upper, double melody, double current_lower, double current_upper,
                               const std::optional<AbovePair>& previous, const std::optional<AbovePair>& next,
                               const std::vector<double>& chord) {
    // Height above the melody weighs most: over 60, 63 with 67 starts at 54 + 56 = 110 and 64 with
    // 67 at 72 + 56 + 4 = 132, before movement is added.
    double cost = 18.0 * (lower - melody) + 8.0 * (upper - melody) + 4.0 * std::fabs((upper - lower) - 4.0) +
                  0.2 * std::fabs(lower - current_lower) + 0.16 * std::fabs(upper - current_upper);
    if (previous) {
        cost += 0.18 * stepped_leap_cost(std::fabs(lower - previous->first)) +
                0.16 * stepped_leap_cost(std::fabs(upper - previous->second));
    }
    if (next) {
        cost += 0.12 * stepped_leap_cost(std::fabs(next->first - lower)) +
                0.1 * stepped_leap_cost(std::fabs(next->second - upper));
    }
    if (!is_chord_tone(lower, chord)) cost += 4.0;
    if (!is_chord_tone(upper, chord)) cost += 3.0;
    // A pair that is no close stack is not ruled out, only made expensive, so it can still win
    // where the stacks cost even more.
    if (!is_close_thirds_stack(lower, upper, melody)) cost += 1200.0;
    return cost;
}

bool compare_thirds_above_pairs_by_transition(const ScoredAbovePair& a, const ScoredAbovePair& b,
                                              const AbovePair& previous, double previous_melody, double melody) {
    const double ka = two_voice_transition_cost(previous.first, previous.second, a.near, a.far, previous_melody, melody);
    const double kb = two_voice_transition_cost(previous.first, previous.second, b.near, b.far, previous_melody, melody);
    return smaller_move_then_cost(ka, a.cost, kb, b.cost);
}

bool smaller_move_then_cost(double move_a, double cost_a, double move_b, double cost_b) {
    double diff = move_a - move_b;
    // Two infinite moves give NaN when subtracted; then, as on a near tie, the cost decides.
    if (std::fabs(diff) <= kTie || std::isnan(diff)) diff = cost_a - cost_b;
    return diff < 0.0;
}

namespace {

class AbovePass {
public:
    // Binds references to the first two voices' notes, so later writes change the caller's voices
    // directly. Needs two voices and a melody, which the entry function checks.
    AbovePass(std::vector<Voice>& voices, const AdapterContext& context)
        : lo_(voices[0].notes), up_(voices[1].notes), melody_(*context.melody), chords_(context) {
        const auto& params = context.params_as<SimpleHarmony3rds2vAboveParams>();
        const double top = params.upper_register + 12.0;
        const double upper_ceiling = context.bounds ? context.bounds->above_ceiling : 84.0;
        bounds_.floor = params.floor;
        bounds_.ceiling = std::isnan(upper_ceiling) ? top : std::max(top, upper_ceiling);
        bounds_.scale = thirds_scale_set(context.scale);
        // Only indices present in both voices are handled; the rest of a longer voice stays as it
        // is.
        n_ = std::min(lo_.size(), up_.size());
    }

    // The table must come first, as the other stages read slots_. Repair follows the path choice
    // because it mends whatever pair the path left, and the stacks come last so that no other
    // stage breaks them up.
    void run() {
        build_slot_table();
        choose_cheapest_sequence();
        repair_slots_off_thirds();
        cap_octave_leaps();
        choose_close_thirds_stacks();
    }

private:
    std::vector<Note>& lo_;
    std::vector<Note>& up_;
    const std::vector<Note>& melody_;
    ThirdsSlotChords chords_;
    ThirdsPassBounds bounds_;
    std::size_t n_ = 0;
    // One slot per note index, in order, so slots_[i] and note i belong together;
    // repair_slots_off_thirds relies on it.
    std::vector<ThirdsPairSlot> slots_;
    // Each slot's candidates' pair costs as the table scored them, against the slot's own current pair.
    std::vector<std::vector<double>> table_costs_;

    double melody_at(std::size_t i) const { return melody_note_for(melody_, i, lo_[i].start)->pitch; }
    AbovePair pair_at(std::size_t i) const { return {lo_[i].pitch, up_[i].pitch}; }
    void write(std::size_t i, const AbovePair& p) {
        lo_[i].pitch = p.first;
        up_[i].pitch = p.second;
    }

    // Movement is measured from the slot's stored pair, not from the live notes, so the result
    // stays the same after notes have been rewritten.
    double node_cost(const ThirdsPairSlot& s, const AbovePair& p) const {
        return thirds_above_pair_cost(p.first, p.second, s.current.first, s.current.second, s.melody,
                                      s.chord.pitch_classes, s.chord.root, s.chord.fifth, s.near_ceiling, s.time,
                                      bounds_);
    }
    // node_cost of slot k's own table, read back for a pair the table scored (the same pitches
    // give the same cost).
    double table_cost(std::size_t k, const AbovePair& p) const {
        const std::vector<AbovePair>& candidates = slots_[k].candidates;
        const std::vector<double>& costs = table_costs_[k];
        // The bound is the cost list, not the candidates: a slot that holds its current pair only
        // by default has one candidate and no stored cost, and falls through to node_cost.
        for (std::size_t j = 0; j < costs.size(); ++j) {
            if (candidates[j] == p) return costs[j];
        }
        return node_cost(slots_[k], p);
    }
    std::vector<ThirdsAbovePitchTerms> pitch_terms(const ThirdsPairSlot& s, const std::vector<double>& pitches,
                                                   bool far) const {
        std::vector<ThirdsAbovePitchTerms> terms;
        terms.reserve(pitches.size());
        for (double p : pitches) {
            terms.push_back(thirds_above_pitch_terms(p, far, far ? s.current.second : s.current.first, s.melody,
                                                     s.chord.root, s.chord.fifth, s.near_ceiling,
                                                     s.chord.pitch_classes, bounds_));
        }
        return terms;
    }
    // The step from slot ka's pair a to slot kb's pair b, against the two slots' melody pitches.
    double step(std::size_t ka, const AbovePair& a, std::size_t kb, const AbovePair& b) const {
        return two_voice_transition_cost(a.first, a.second, b.first, b.second, slots_[ka].melody, slots_[kb].melody);
    }

    void build_slot_table() {
        for (std::size_t i = 0; i < n_; ++i) {
            ThirdsPairSlot slot;
            slot.note = i;
            slot.time = lo_[i].start;
            slot.melody = melody_at(i);
            slot.current = pair_at(i);
            // A melody this close to the ceiling leaves hardly any room above, so both voices may
            // then go below it: from 83 up when the ceiling is 84.
            slot.near_ceiling = slot.melody >= bounds_.ceiling - 1.0;
            slot.chord = chords_.at(slot.time);
            const double m = slot.melody;
            const auto [l0, u0] = slot.current;
            // Added before the early exit, so that table_costs_ keeps one row per slot and its
            // indices match slots_.
            table_costs_.emplace_back();
            if (slot.chord.pitch_classes.empty()) {
                slot.candidates = {slot.current};
                slots_.push_back(std::move(slot));
                continue;
            }
            std::optional<AbovePair> prev;
            double prev_melody = 0.0;
            if (i >= 1) {
                // This is the previous slot's pair as the notes stood before the pass, since no
                // choice has been made yet.
                prev = slots_[i - 1].current;
                prev_melody = slots_[i - 1].melody;
            }
            const ThirdsSlotChord& c = slot.chord;
            const std::vector<double> lowers = thirds_above_voice_candidates(
                false, l0, u0, m, c.pitch_classes, c.root, c.fifth, slot.near_ceiling,
                prev ? std::optional(prev->first) : std::nullopt, bounds_);
            const std::vector<double> uppers = thirds_above_voice_candidates(
                true, u0, l0, m, c.pitch_classes, c.root, c.fifth, slot.near_ceiling,
                prev ? std::optional(prev->second) : std::nullopt, bounds_);
            std::vector<ScoredAbovePair> all;
            all.reserve(lowers.size() * uppers.size() + 1);
            const double own = node_cost(slot, slot.current);
            const bool own_listed = std::isfinite(own);
            if (own_listed) all.push_back({l0, u0, own});
            const std::vector<ThirdsAbovePitchTerms> lower_terms = pitch_terms(slot, lowers, false);
            const std::vector<ThirdsAbovePitchTerms> upper_terms = pitch_terms(slot, uppers, true);
            const double root_reward = thirds_above_root_reward(slot.time);
            // The candidate lists hold distinct pitches, so only the current pair can come twice.
            for (const ThirdsAbovePitchTerms& l : lower_terms) {
                for (const ThirdsAbovePitchTerms& u : upper_terms) {
                    if (!(l.pitch < u.pitch) || (own_listed && l.pitch == l0 && u.pitch == u0)) continue;
                    const double cost = thirds_above_pair_cost(l, u, root_reward);
                    if (std::isfinite(cost)) all.push_back({l.pitch, u.pitch, cost});
                }
            }
            const auto by_cost = [](const ScoredAbovePair& a, const ScoredAbovePair& b) { return a.cost < b.cost; };
            // Two selections are joined: up to 26 pairs by their own cost, and below up to 18 by
            // their move from the previous pair. Without the second, cheap but distant pairs could
            // crowd out the smooth ones. A slot ends with at most 44.
            std::vector<ScoredAbovePair> chosen = first_by_key(all, 26, [](const ScoredAbovePair& p) { return p.cost; });
            if (prev) {
                // compare_thirds_above_pairs_by_transition's order, each pair's move taken once.
                std::vector<double> moves, costs;
                moves.reserve(all.size());
                costs.reserve(all.size());
                for (const ScoredAbovePair& p : all) {
                    moves.push_back(two_voice_transition_cost(prev->first, prev->second, p.near, p.far, prev_melody, m));
                    costs.push_back(p.cost);
                }
                for (const ScoredAbovePair& p : first_by_move_then_cost(all, moves, costs, 18)) {
                    if (!std::any_of(chosen.begin(), chosen.end(),
                                     [&](const ScoredAbovePair& q) { return q.near == p.near && q.far == p.far; }))
                        chosen.push_back(p);
                }
            }
            stable_merge_by(chosen, by_cost);
            // Pair and cost are appended together, because table_cost finds the cost by the pair's
            // index.
            for (const ScoredAbovePair& p : chosen) {
                slot.candidates.emplace_back(p.near, p.far);
                table_costs_.back().push_back(p.cost);
            }
            if (slot.candidates.empty()) slot.candidates = {slot.current};
            slots_.push_back(std::move(slot));
        }
    }

    void choose_cheapest_sequence() {
        if (slots_.empty()) return;
        const auto best = optimize_pair_sequence(
            slots_, [&](std::size_t k, const AbovePair& p) { return table_cost(k, p); },
            [&](std::size_t ka, const AbovePair& a, std::size_t kb, const AbovePair& b) { return step(ka, a, kb, b); },
            kThirdsNoCheaperStep);
        // A gain under 24 leaves the notes alone; the negated test also refuses a NaN gain.
        if (!best || !(best->gain >= 24.0)) return;
        const std::vector<AbovePair>& chosen = best->pairs;
        for (std::size_t k = 0; k < slots_.size(); ++k) write(slots_[k].note, chosen[k]);
    }

    void repair_slots_off_thirds() {
        // Holds the previous slot's live pair as the loop runs left to right, so a repair is
        // measured against its already repaired neighbour. The first slot has none and skips the
        // leap limit.
        std::optional<AbovePair> q;
        for (std::size_t i = 0; i < n_; ++i) {
            const ThirdsPairSlot& slot = slots_[i];
            const auto [l, u] = pair_at(i);
            const double m = slot.melody;
            if (!is_thirds_above_pair(l, u, m)) {
                const ThirdsSlotChord& c = slot.chord;
                const std::vector<double> lowers = thirds_above_voice_candidates(
                    false, l, u, m, c.pitch_classes, c.root, c.fifth, slot.near_ceiling,
                    q ? std::optional(q->first) : std::nullopt, bounds_);
                const std::vector<double> uppers = thirds_above_voice_candidates(
                    true, u, l, m, c.pitch_classes, c.root, c.fifth, slot.near_ceiling,
                    q ? std::optional(q->second) : std::nullopt, bounds_);
                std::optional<AbovePair> best;
                double best_score = kInf;
                std::vector<AbovePair> seen;
                for (double a : lowers) {
                    for (double b : uppers) {
                        if (!is_thirds_above_pair(a, b, m)) continue;
                        // Both voices must stay under an octave from the previous pair, so a
                        // repair cannot bring in an octave leap from the left; the step to the
                        // next slot is not looked at.
                        if (q && !(std::fabs(a - q->first) < 12.0 && std::fabs(b - q->second) < 12.0)) continue;
                        if (std::find(seen.begin(), seen.end(), AbovePair{a, b}) != seen.end()) continue;
                        seen.emplace_back(a, b);
                        const double score = thirds_above_repair_score(a, b, l, u, m, q, c.pitch_classes);
                        // Replacing needs a gain beyond the tie margin, so among equal pairs the
                        // first one found stays.
                        if (!best || score + kTie < best_score) {
                            best = AbovePair{a, b};
                            best_score = score;
                        }
                    }
                }
                if (best) write(i, *best);
            }
            q = pair_at(i);
        }
    }

    void cap_octave_leaps() {
        // Pitches are read and written live, so this stage sees repaired pairs. The cost callback
        // receives the slot and not its index, so it calls node_cost and not the indexed
        // table_cost.
        cap_thirds_octave_leaps(
            slots_, [&](std::size_t i) { return pair_at(i); }, [&](std::size_t i, const AbovePair& p) { write(i, p); },
            [&](const ThirdsPairSlot& w, const AbovePair& p) { return node_cost(w, p); },
            [&](std::size_t ka, const AbovePair& a, std::size_t kb, const AbovePair& b) { return step(ka, a, kb, b); });
    }

    void choose_close_thirds_stacks() {
        const std::vector<ThirdsStackSlot> stacks =
            thirds_stack_slots(slots_, [&](std::size_t i) { return pair_at(i); }, [&](double m) {
                std::vector<AbovePair> out;
                // At most four stacks come up per melody pitch. Over 60, with no scale and room in
                // the range, these are 63 with 67, 64 with 67 and 64 with 68; 63 with 66 fails on
                // the tritone.
                for (double l : {m + 3.0, m + 4.0}) {
                    if (!(bounds_.floor <= l && l <= bounds_.ceiling) || !in_scale_set(l, bounds_.scale)) continue;
                    for (double u : {l + 3.0, l + 4.0}) {
                        // The floor needs no test for the upper voice, since l has passed it and u
                        // lies above l.
                        if (!(u <= bounds_.ceiling) || !in_scale_set(u, bounds_.scale) || !is_close_thirds_stack(l, u, m))
                            continue;
                        push_unique_pair(out, {l, u});
                    }
                }
                return out;
            });
        const auto chosen = close_thirds_stack_sequence(
            stacks,
            [](const ThirdsStackSlot& st, const AbovePair& p, const std::optional<AbovePair>& prev,
               const std::optional<AbovePair>& next) {
                return close_thirds_stack_cost(p.first, p.second, st.melody, st.current.first, st.current.second, prev,
                                               next, st.chord);
            },
            [&](std::size_t ka, const AbovePair& a, std::size_t kb, const AbovePair& b) { return step(ka, a, kb, b); },
            [](const AbovePair& p, double m) { return is_close_thirds_stack(p.first, p.second, m); },
            [](const AbovePair& p, double m) { return (p.first - m) + (p.second - m); },
            {.wider_move_mends_two = true});
        if (!chosen) return;
        // The result is numbered by stack slot, so the note index comes from stacks[k].note.
        for (std::size_t k = 0; k < stacks.size(); ++k) write(stacks[k].note, (*chosen)[k]);
    }
};

}  // namespace

// Voices after the first two are not touched.
void final_pass_simple_harmony_3rds_2v_above(std::vector<Voice>& voices, std::size_t, const AdapterContext& context) {
    // Two voices and a melody to measure from; anything less is left as it is.
    if (!context.melody || context.melody->empty() || voices.size() < 2) return;
    AbovePass(voices, context).run();
}

}  // namespace cantor::engine
