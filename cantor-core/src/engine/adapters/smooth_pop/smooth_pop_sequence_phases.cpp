// The re-voicing and the local repairs of the smooth-pop three-voice sequence clean-up. Every repair
// walks the slots in order and reads the voices as they stand, so a change at one slot is seen by
// the next; a later candidate wins only by more than 1e-6, and only finite, changed pitches are
// written.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/adapters/smooth_pop/smooth_pop_sequence_run.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTie = 1e-6;
constexpr std::size_t kRanked = 60;  // stacks a slot keeps for the whole-run search

double rem12(double d) { return std::fmod(d, 12.0); }
// Compound distances count too: 19 reduces to 7 and 24 to 0, whereas a fourth (5) is let through.
bool fifth_or_unison(double d) { return interval_remainder_in(d, {0.0, 7.0}); }
bool has(const std::vector<double>& list, double v) { return contains_value(list, v); }
// An infinite or NaN value never wins, as the comparison is false for both; a forbidden stack
// therefore needs no separate test before it is offered.
bool better(double best, double value) { return best > value + kTie; }

// The cheapest pitch offered so far, starting from the voice's own at a given cost: a later
// offer wins only by more than kTie.
struct CheapestPitch {
    // Left at infinity, the first finite offer is taken. Repairs that must beat the present
    // voicing start it from that voicing's own cost instead.
    double cost = kInf;
    double pitch = 0.0;
    void offer(double c, double p) {
        if (better(cost, c)) {
            cost = c;
            pitch = p;
        }
    }
    // A finite offer other than `current` won.
    bool moves(double current) const { return pitch != current && std::isfinite(cost); }
};
bool sits_clear_above(double a, double b) { return a > b && clear_of(a - b); }
bool any_clear_above(const std::vector<double>& pitches, double m) {
    for (double p : pitches) {
        if (sits_clear_above(p, m)) return true;
    }
    return false;
}
// A tritone is its own inversion, so looking 6 semitones up is enough: class 5 finds 11 and class
// 11 finds 5.
bool contains_tritone_partner(const std::vector<double>& pitches, const std::vector<double>& set) {
    for (double p : pitches) {
        if (has(set, pitch_class(p + 6.0))) return true;
    }
    return false;
}

// Placements are listed by anchor, then source, then class, and a repeat keeps its first place.
// The order matters, because between equally cheap candidates the searches keep the earlier one.
void anchor_placements(std::vector<double>& list, std::initializer_list<double> anchors,
                       std::initializer_list<const std::vector<double>*> sources) {
    for (double a : anchors) {
        for (const std::vector<double>* source : sources) {
            for (double pc : *source) {
                for (double p : smooth_pop::octave_placements(pc, a)) push_unique_value(list, p);
            }
        }
    }
}

// Chord tones precede colour tones, so a class that belongs to both is listed once, at its chord
// position.
std::vector<double> pool_of(const std::vector<double>& tones, const std::vector<double>& colour) {
    std::vector<double> pool;
    for (double c : tones) push_unique_value(pool, c);
    for (double c : colour) push_unique_value(pool, c);
    return pool;
}

bool colour_on(const StackChordTones& chord) { return chord.root.has_value(); }
// The 0.0 for an unknown root is a placeholder and must travel with colour_on, which is false in
// that case; used alone it would read as a real root of class 0.
double root_of(const StackChordTones& chord) { return chord.root.value_or(0.0); }
double coverage(const Stack& s, double m, const StackChordTones& chord) {
    return chord_coverage_score(s, m, chord.tones, colour_on(chord), root_of(chord));
}
// The most coverage a repair asks for: 3 for chords of three or more classes, 2 for a two-note
// chord.
double tone_limit(const StackChordTones& chord) { return std::min(3.0, static_cast<double>(chord.tones.size())); }

// The cost stays infinite because the callers price the record separately. The two flags must be
// the same for the present stack and its rivals, or their costs would not be comparable.
StackCandidate record_of(const Stack& s, double m, bool inner_above, bool top_above) {
    return StackCandidate{s[0], s[1], s[2], kInf, m, inner_above, top_above};
}

// Calls visit(k, chord, stack now, melody pitch) at each slot whose chord is known, in order.
template <typename Visit>
void for_each_chord_slot(SequenceRun& run, Visit visit) {
    for (std::size_t k = 0; k < run.slots; ++k) {
        const StackChordTones chord = run.chord_at(k);
        // Slots without a chord are passed over. A plain return inside `visit` ends the work on
        // that slot only, and the walk goes on.
        if (chord.tones.empty()) continue;
        visit(k, chord, run.stack(k), run.melody_at(k));
    }
}

// The top pitches a repair weighs at a slot: the voice's candidates, then the pool's classes
// placed around the anchors inside the ceiling, the voice floor and the allowed classes.
std::vector<double> top_pitch_choices(const SequenceRun& run, const std::vector<double>& candidates,
                                      std::initializer_list<double> anchors, const std::vector<double>& pool,
                                      double ceiling) {
    // The voice's candidates enter unfiltered and keep their places at the front; the limits below
    // apply to the placed pitches alone. Callers still test the ceiling on each choice.
    std::vector<double> set;
    for (double c : candidates) push_unique_value(set, c);
    std::vector<double> placed;
    anchor_placements(placed, anchors, {&pool});
    for (double p : placed) {
        if (p <= ceiling && p >= run.voice_floor && in_allowed_classes(run.allowed, p)) push_unique_value(set, p);
    }
    return set;
}

// Whether top pitch c may replace the stack's: another pitch within `reach` of it, under the
// ceiling and over the inner voice, a chord or colour tone, and no unison or fifth class with the
// melody, the inner voice or the bottom voice.
bool top_change_allowed(double c, const Stack& cur, double m, double ceiling, double reach,
                        const StackChordTones& chord) {
    // The negated form also turns away a NaN pitch. The order matters too: a top equal to the
    // inner voice is refused, not just one below it.
    if (!(c != cur[1] && c <= ceiling && c > cur[0] && std::fabs(c - cur[1]) <= reach)) return false;
    if (!is_chord_or_colour_tone(pitch_class(c), chord.tones, colour_on(chord), root_of(chord))) return false;
    return !fifth_or_unison(std::fabs(c - m)) && !fifth_or_unison(std::fabs(c - cur[0])) &&
           !fifth_or_unison(std::fabs(c - cur[2]));
}

// A top pitch class's terms, added to v in this order: a colour tone rewarded, the melody's, the
// inner voice's and the bottom voice's class charged.
void add_top_class_terms(double& v, double pc, double m, const Stack& cur, const StackChordTones& chord,
                         const std::vector<double>& colour) {
    // The terms add up. A class shared with both the melody and the bottom voice costs 220 + 180 =
    // 400, and a colour tone that doubles the melody still ends 40 dearer than a neutral class.
    if (!has(chord.tones, pc) && has(colour, pc)) v -= 180.0;
    if (pc == pitch_class(m)) v += 220.0;
    if (pc == pitch_class(cur[0])) v += 140.0;
    if (pc == pitch_class(cur[2])) v += 180.0;
}

// The first slot has no predecessor, and the empty result tells the candidate search so.
std::optional<double> previous_pitch(const SequenceRun& run, std::size_t voice, std::size_t k) {
    if (k == 0) return std::nullopt;
    return run.pitch(voice, k - 1);
}

// Distance from d to the nearest target: 10 against {3, 4, 5, 7} gives 3. NaN is returned at once
// because std::min would keep the older value and hide it.
double dist(double d, std::initializer_list<double> targets) {
    double best = kInf;
    for (double t : targets) {
        const double v = std::fabs(d - t);
        if (std::isnan(v)) return v;
        best = std::min(best, v);
    }
    return best;
}

// One slot of the whole-run search. `moves` is one entry longer than `costs`: positions below
// costs.size() match rank for rank, and the extra last entry belongs to the stack as it stands.
struct SequenceSlot {
    StackChordTones chord;
    // The kept stacks' transition terms and costs, in rank order; the current stack's terms last.
    std::vector<StackMove> moves;
    std::vector<double> costs;
    // Position in the run. It can differ from the position in the search list, since slots without
    // a usable stack are left out of that list.
    std::size_t note_index = 0;
    double melody = 0.0;
    Stack current{};
    bool inner_above = false;
    bool top_above = false;
};

// Compares pitches only; two records of one stack may carry different costs, and the caller
// decides which to keep.
bool same_triple(const StackCandidate& a, const StackCandidate& b) {
    return a.inner == b.inner && a.top == b.top && a.bottom == b.bottom;
}

// The coverage memos of the slots met, the most recently used first: a run's slots share a few
// dozen chords and melody classes, and each memo (about 31 KB) fills as its slots are priced.
class CoverageMemos {
public:
    // Finds the memo for this melody pitch and chord or creates it. The memos live on the heap, so
    // reordering the list does not move them, but a returned reference dies when its memo is
    // evicted by a later call.
    StackCoverageMemo& memo_for(double m, const StackChordTones& chord) {
        for (std::size_t i = 0; i < held_.size(); ++i) {
            if (!held_[i]->is_for(m, chord)) continue;
            const auto at = held_.begin() + static_cast<std::ptrdiff_t>(i);
            // Brings the memo found to the front and shifts the ones before it back by one, which
            // keeps the list in order of last use.
            std::rotate(held_.begin(), at, at + 1);
            return *held_.front();
        }
        // With 32 held, the last one is the least recently used and gives way.
        if (held_.size() == kHeld) held_.pop_back();
        held_.insert(held_.begin(), std::make_unique<StackCoverageMemo>(m, chord));
        return *held_.front();
    }

private:
    static constexpr std::size_t kHeld = 32;
    std::vector<std::unique_ptr<StackCoverageMemo>> held_;
};

// The n-th least of the costs added so far, +infinity before there are n. A stack costing more
// cannot be among the n first by cost and position, however many come after it: those ranked
// stay the same when it is never priced.
class RankLimit {
public:
    explicit RankLimit(std::size_t n) : n_(n) { heap_.reserve(n); }
    void clear() { heap_.clear(); }
    // The heap keeps its greatest value in front. With n = 3, costs 5, 9 and 7 set the limit to 9;
    // adding 6 drops the 9 and lowers it to 7. A cost equal to the limit changes nothing, so the
    // limit never rises once n costs are in.
    void add(double cost) {
        if (heap_.size() < n_) {
            heap_.push_back(cost);
            std::push_heap(heap_.begin(), heap_.end());
        } else if (cost < heap_.front()) {
            std::pop_heap(heap_.begin(), heap_.end());
            heap_.back() = cost;
            std::push_heap(heap_.begin(), heap_.end());
        }
    }
    double limit() const { return heap_.size() < n_ ? kInf : heap_.front(); }

private:
    std::size_t n_;
    std::vector<double> heap_;  // the n least, greatest first
};

}  // namespace

// Prices stacks for each slot, counts what is wrong with the present voicing, and hands the ranked
// stacks to the sequence optimiser if there is anything to mend. No voice is written before the
// optimiser has finished, so each slot is priced against the voicing as it was on entry. Nothing
// changes when fewer than two slots are usable, when there is neither a violation nor a leap, or
// when the gain is below 20.
void whole_sequence_revoicing(SequenceRun& run) {
    std::vector<SequenceSlot> slots;
    long violation_count = 0, leap_count = 0;
    // The last slot that entered the search, which need not be slot k - 1: a slot with no finite
    // stack leaves it untouched, and leaps are then counted across the gap.
    std::optional<Stack> previous;
    double previous_melody = 0.0;
    std::vector<StackCandidate> kept;
    RankLimit rank_limit(kRanked);
    CoverageMemos memos;
    for (std::size_t k = 0; k < run.slots; ++k) {
        StackChordTones chord = run.chord_at(k);
        const Stack current = run.stack(k);
        const double in = current[0], top = current[1], bot = current[2];
        const double m = run.melody_at(k);
        const auto prev_of = [&](std::size_t i) { return previous ? std::optional<double>((*previous)[i]) : std::nullopt; };
        const std::vector<double> inner_c = run.voice_candidate_pitches(StackRole::kInner, in, m, chord, prev_of(0));
        const std::vector<double> top_c = run.voice_candidate_pitches(StackRole::kTop, top, m, chord, prev_of(1));
        const std::vector<double> bottom_c = run.voice_candidate_pitches(StackRole::kBottom, bot, m, chord, prev_of(2));
        // Both flags describe the room at the slot, not a particular stack, so they are settled
        // once and shared by its candidates and its present stack.
        const bool inner_above = run.upper_pair_room(m);
        const bool top_above = any_clear_above(top_c, m);

        // Role lists hold no repeats, so only the current stack can meet a triple already kept.
        // A stack whose floor lies beyond the 60th least cost so far is left out of `kept`: the
        // current stack, appended when not met, then costs as much and is not ranked either.
        kept.clear();
        rank_limit.clear();
        const StackCostTable table(run.allowed, current, m, chord, inner_c, top_c, bottom_c, memos.memo_for(m, chord));
        for (std::size_t i = 0; i < inner_c.size(); ++i) {
            const double a = inner_c[i];
            for (std::size_t j = 0; j < top_c.size(); ++j) {
                const double b = top_c[j];
                // The pair's floor comes first because it can spare the whole loop over the bottom
                // pitches. The limit tightens as stacks are priced, so it is read anew on each
                // test.
                if (!(a < b) || StackCostTable::beyond(table.floor(i, j), rank_limit.limit())) continue;
                for (std::size_t l = 0; l < bottom_c.size(); ++l) {
                    if (StackCostTable::beyond(table.floor(i, j, l), rank_limit.limit())) continue;
                    StackCandidate q{a, b, bottom_c[l], 0.0, m, inner_above, top_above};
                    q.cost = table.cost(i, j, l, inner_above, top_above);
                    // A cost that is not finite marks a forbidden stack; it must reach neither
                    // `kept` nor the rank limit.
                    if (!std::isfinite(q.cost)) continue;
                    kept.push_back(q);
                    rank_limit.add(q.cost);
                }
            }
        }
        // The present stack is priced outside the table, because its pitches need not be in the
        // candidate lists or may have been pruned. When it was already kept, the cheaper of the
        // two records stays.
        StackCandidate own{in, top, bot, 0.0, m, inner_above, top_above};
        own.cost = stack_candidate_cost(run.allowed, own, current, m, chord);
        if (std::isfinite(own.cost)) {
            auto same = std::find_if(kept.begin(), kept.end(), [&](const StackCandidate& c) { return same_triple(c, own); });
            if (same == kept.end()) kept.push_back(own);
            else if (own.cost < same->cost) *same = own;
        }
        // The slot keeps 60 of thousands: only they are ordered and held. A stack costing more than
        // the loop's 60th least cannot be among them (the current stack can only lower that bound).
        const double limit = rank_limit.limit();
        // Stacks that tie with the limit survive here; the ranking below settles which of them fit
        // into the 60. With fewer than 60 priced the limit is infinite and nothing is dropped.
        std::erase_if(kept, [limit](const StackCandidate& c) { return c.cost > limit; });
        std::vector<StackCandidate> ranked = first_by_key(kept, kRanked, [](const StackCandidate& c) { return c.cost; });
        // With no finite stack there is nothing to choose from: the slot stays out of the search,
        // keeps its pitches and adds to neither count.
        if (ranked.empty()) continue;

        // Tests order, harsh distances and low clusters of the present stack. However many of
        // these fail, the slot adds one violation here; melody doubling and a locked shift with
        // the melody are counted separately below.
        const bool broken = (inner_above && m >= in) || bot >= in || in >= top || (top_above && m >= top) ||
                            bot >= m || harsh_within_eight(std::fabs(in - m)) ||
                            harsh_within_eight(std::fabs(top - m)) || harsh_within_eight(std::fabs(m - bot)) ||
                            harsh_within_eight(std::fabs(top - in)) || low_cluster(in, top) || low_cluster(in, bot) ||
                            low_cluster(top, bot);
        if (broken) ++violation_count;
        if (is_melody_doubling_stack(in, top, bot, m, chord.tones)) ++violation_count;
        if (previous) {
            const Stack& p = *previous;
            // Each voice is counted by itself, and a full octave already is a leap, so one slot
            // can add up to three.
            for (std::size_t i = 0; i < 3; ++i) {
                if (std::fabs(current[i] - p[i]) >= 12.0) ++leap_count;
            }
            // Counts a stack that shifts as a block with the melody. Melody 72 to 74 with inner 76
            // to 78, top 81 to 83 and bottom 60 to 62 keeps the distances 4, 9 and 12, and so is
            // one violation.
            const double step = std::fabs(m - previous_melody);
            if (step >= 1.0 && step <= 4.0 && p[0] - previous_melody == in - m && p[1] - previous_melody == top - m &&
                previous_melody - p[2] == m - bot) {
                ++violation_count;
            }
        }
        std::vector<StackMove> moves;
        std::vector<double> costs;
        moves.reserve(ranked.size() + 1);
        costs.reserve(ranked.size());
        for (const StackCandidate& c : ranked) {
            moves.push_back(stack_move_of(c));
            costs.push_back(c.cost);
        }
        // This entry must stay last: the search below reads the present stack's terms from the
        // back of the row.
        moves.push_back(stack_move_of(record_of(current, m, inner_above, top_above)));
        slots.push_back(
            SequenceSlot{std::move(chord), std::move(moves), std::move(costs), k, m, current, inner_above, top_above});
        previous = current;
        previous_melody = m;
    }
    // A single slot has no transitions to improve, and a run with no leap and no violation is left
    // exactly as it is.
    if (slots.size() <= 1 || (leap_count <= 0 && violation_count <= 0)) return;

    // The optimiser works on doubles, so it is given the ranks 0, 1, 2 and so on in place of
    // stacks. The same number indexes `costs` and `moves` of the slot.
    std::vector<std::vector<double>> lists(slots.size());
    for (std::size_t s = 0; s < slots.size(); ++s) {
        lists[s].reserve(slots[s].costs.size());
        for (std::size_t i = 0; i < slots[s].costs.size(); ++i) lists[s].push_back(static_cast<double>(i));
    }
    // NaN stands for the stack a slot has now, which may not be among its ranked ones; both cost
    // functions below treat it that way.
    const std::vector<double> initial(slots.size(), std::numeric_limits<double>::quiet_NaN());
    // A ranked stack has its cost ready. The present stack is priced again, with the flags and
    // chord stored for the slot, so that the two kinds stay comparable.
    const auto node = [&](double index, std::size_t s) {
        const SequenceSlot& slot = slots.at(s);
        if (!std::isnan(index)) return slot.costs.at(saturating_index(index));
        return stack_candidate_cost(run.allowed, record_of(slot.current, slot.melody, slot.inner_above, slot.top_above),
                                    slot.current, slot.melody, slot.chord);
    };
    const auto move = [&](double index, std::size_t s) -> const StackMove& {
        const std::vector<StackMove>& row = slots[s].moves;
        return std::isnan(index) ? row.back() : row[saturating_index(index)];
    };
    const auto edge = [&](double a, double b, std::size_t sa, std::size_t sb) {
        return stack_transition_cost(move(a, sa), move(b, sb));
    };
    const SequenceOptimum best = optimize_sequence(lists, initial, node, edge, kStackTransitionFloor);
    // Written as a negation so that a NaN improvement also leaves the voices alone.
    if (!best.path || !(best.improvement >= 20.0)) return;
    for (std::size_t s = 0; s < slots.size(); ++s) {
        // The path is indexed by search slot and the voices by note, so the stored note index has
        // to translate. The three voices are written together, as the stack was priced as a whole.
        const StackMove& c = slots[s].moves.at(saturating_index((*best.path)[s]));
        const std::size_t k = slots[s].note_index;
        run.set(run.inner, k, c.inner);
        run.set(run.top, k, c.top);
        run.set(run.bottom, k, c.bottom);
    }
}

// Moves the inner voice onto a chord tone where the stack covers too little of the chord or the
// inner voice is foreign to it. The outer voices stay put. The walk runs left to right, so the
// transition from the previous slot already reflects any change made there.
void inner_chord_tone_repair(SequenceRun& run) {
    for_each_chord_slot(run, [&](std::size_t k, const StackChordTones& chord, const Stack& cur, double m) {
        const double cov = coverage(cur, m, chord);
        const double lim = tone_limit(chord);
        if (!(cov < lim || !has(chord.tones, pitch_class(cur[0])))) return;
        const std::vector<double> cands =
            run.voice_candidate_pitches(StackRole::kInner, cur[0], m, chord, previous_pitch(run, run.inner, k));
        const bool inner_above = run.upper_pair_room(m);
        const bool top_above = sits_clear_above(cur[1], m);
        // The present stack carries a handicap of 180 and no transition cost. With an own cost of
        // 100 the base is 280, and since a rival gets 120 off and must win by 12, its cost and
        // weighted transitions may come to 388 at most.
        const double base =
            stack_candidate_cost(run.allowed, record_of(cur, m, inner_above, top_above), cur, m, chord) + 180.0;
        if (!std::isfinite(base)) return;
        const bool has_next = k + 1 < run.slots;
        CheapestPitch best{base, cur[0]};
        for (double c : cands) {
            if (!has(chord.tones, pitch_class(c))) continue;
            const Stack n{c, cur[1], cur[2]};
            const double cov_c = coverage(n, m, chord);
            // While coverage is short a rival has to raise it. When the trigger was a foreign
            // inner pitch alone, keeping the coverage is enough.
            if (cov < lim ? !(cov_c > cov) : !(cov_c >= cov)) continue;
            if (stack_change_regresses(n, cur, m)) continue;
            const StackCandidate q = record_of(n, m, inner_above, top_above);
            double v = stack_candidate_cost(run.allowed, q, cur, m, chord);
            if (!std::isfinite(v)) continue;
            // The approach from the previous slot weighs more than the departure, whose target the
            // walk may still change.
            if (k > 0) v += 0.6 * stack_transition_cost(run.neighbour(k - 1), q);
            if (has_next) v += 0.35 * stack_transition_cost(q, run.neighbour(k + 1));
            v -= 120.0;
            best.offer(v, c);
        }
        if (best.moves(cur[0]) && base >= best.cost + 12.0) run.set(run.inner, k, best.pitch);
    });
}

// Moves the top voice off a clash with the melody, keeping it above both the melody and the inner
// voice. Slots without a chord are handled too; their candidates then come from the steps and any
// colour tones.
void top_melody_clash_repair(SequenceRun& run) {
    static const double kSteps[] = {-12, -9, -8, -7, -6, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12};
    for (std::size_t k = 0; k < run.slots; ++k) {
        const Stack cur = run.stack(k);
        const double in = cur[0], top = cur[1];
        const double m = run.melody_at(k);
        const double d = std::fabs(top - m);
        const double r = rem12(d);
        // A semitone class counts up to 15 semitones away, or at any distance over a melody at 72
        // or lower. From 80 up, a tritone within 8 counts as well: top 90 over melody 84 is taken
        // up, top 84 over melody 78 is not.
        if (!(((r == 1.0 || r == 11.0) && (d <= 15.0 || m <= 72.0)) ||
              (d <= 8.0 && m >= 80.0 && (r == 1.0 || r == 6.0 || r == 11.0)))) {
            continue;
        }
        const double ceiling = run.top_voice_ceiling(m);
        const std::optional<double> prev = previous_pitch(run, run.top, k);
        std::optional<double> next;
        if (k + 1 < run.slots) next = run.pitch(run.top, k + 1);
        const StackChordTones chord = run.chord_at(k);
        const std::vector<double> colour = colour_tone_pitch_classes(colour_on(chord), root_of(chord));
        std::vector<double> cands;
        push_unique_value(cands, top);
        for (double s : kSteps) push_unique_value(cands, top + s);
        // Adds chord and colour tones near the present top, the inner voice and a fifth, a sixth
        // and an octave above the melody. The chromatic steps above may lie off the chord; the
        // scoring charges them for it.
        anchor_placements(cands, {top, in, m + 7.0, m + 9.0, m + 12.0}, {&chord.tones, &colour});
        // There is no base to beat: the first candidate that passes the tests is taken, and later
        // ones must undercut it.
        CheapestPitch best{kInf, top};
        for (double c : cands) {
            const double dm = std::fabs(c - m), di = std::fabs(c - in);
            if (!(c > in && c > m && c >= run.voice_floor && c <= ceiling && in_allowed_classes(run.allowed, c))) continue;
            if (harsh_within_eight(dm) || interval_remainder_in(dm, {1.0, 11.0}) || harsh_within_eight(di)) continue;
            double v = 3.5 * std::fabs(c - top);
            // Within 6 semitones only a distance of 2 can match this test, so it charges a close
            // whole tone and leaves 10 and 14 free.
            if (dm <= 6.0 && interval_remainder_in(dm, {2.0, 10.0})) v += 42.0;
            if (di <= 6.0 && interval_remainder_in(di, {1.0, 2.0, 10.0, 11.0})) v += 30.0;
            const double pc = pitch_class(c);
            // A chord tone ends 45 below a colour tone and 270 below a foreign pitch, which
            // outweighs many semitones of movement at 3.5 each.
            if (has(chord.tones, pc)) v -= 90.0;
            else if (is_chord_or_colour_tone(pc, chord.tones, colour_on(chord), root_of(chord))) v -= 45.0;
            else v += 180.0;
            if (pc == pitch_class(m)) v += 180.0;
            if (pc == pitch_class(in)) v += 120.0;
            if (prev) {
                const double l = std::fabs(c - *prev);
                v += 1.1 * l;
                // Leaps get steeply dearer from the octave on: 14 semitones cost 15.4 for the
                // distance, then 22 * 3 + 260 = 326 on top.
                if (l >= 12.0) v += 22.0 * (l - 11.0) + 260.0;
            }
            if (next) {
                const double l = std::fabs(c - *next);
                v += 0.9 * l;
                if (l >= 12.0) v += 16.0 * (l - 11.0) + 180.0;
            }
            // For a wide clash the new pitch should keep about the old spread. A top 13 above the
            // melody pays 4 for moving to 12 and 16 for moving to 9; spreads beyond 16 are treated
            // as 16.
            if (d > 8.0) v += 4.0 * std::fabs(dm - std::min(d, 16.0));
            best.offer(v, c);
        }
        if (best.moves(top)) run.set(run.top, k, best.pitch);
    }
}

// Takes an octave or wider leap out of one of the two upper voices, inner or top, while the other
// stays fixed. A smoothed note is the previous pitch for the next slot, so leaps are judged
// against the repaired line and not the original one.
void pair_leap_smoothing(SequenceRun& run, StackRole moving) {
    const bool inner = moving == StackRole::kInner;
    const std::size_t w = run.index_of(moving);
    const std::size_t other = inner ? run.top : run.inner;
    static const std::vector<double> kInnerTargets{3, 4, 5, 7, 8, 9, 12};
    // Distances above the melody at which new pitches are tried; the top voice's reach higher
    // because it has to clear the inner voice.
    static const std::vector<double> kTopTargets{7, 8, 9, 12, 15, 16};
    const std::vector<double>& targets = inner ? kInnerTargets : kTopTargets;
    static const double kSteps[] = {-9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9};
    for (std::size_t k = 1; k < run.slots; ++k) {
        const double cur = run.pitch(w, k), prev = run.pitch(w, k - 1);
        if (!(std::fabs(cur - prev) >= 12.0)) continue;
        std::optional<double> next;
        double tolerance = 0.0;
        if (k + 1 < run.slots) {
            next = run.pitch(w, k + 1);
            // The way out may become at most 2 semitones wider than it was. With 84 going to 83,
            // the new pitch must lie within 3 of 83, so that one leap is not traded for another.
            tolerance = std::fabs(*next - cur) + 2.0;
        }
        const double t = run.voices[w].notes[k].start;
        const double m = melody_note_for(run.melody, k, t)->pitch;
        const std::vector<double> tones = chord_symbol_quality(run.chords, t, k, run.tonic).pitch_classes;
        const double ceiling = run.raised_voice_ceiling(w, m);
        const double o = run.pitch(other, k), bot = run.pitch(run.bottom, k);
        std::vector<double> cands;
        push_unique_value(cands, cur);
        push_unique_value(cands, prev);
        for (double s : kSteps) {
            push_unique_value(cands, cur + s);
            push_unique_value(cands, prev + s);
        }
        for (double a : targets) push_unique_value(cands, m + a);
        anchor_placements(cands, {cur, prev, m}, {&tones});
        CheapestPitch best{kInf, cur};
        for (double c : cands) {
            // Besides the limits this keeps the voices in order: over the melody and the bottom
            // voice, and on the moving voice's own side of its partner.
            if (!(c > bot && c > m && c >= run.voice_floor && c <= ceiling && (inner ? c < o : c > o) &&
                  in_allowed_classes(run.allowed, c) && clear_of(std::fabs(c - m)) && clear_of(std::fabs(c - o)))) {
                continue;
            }
            const double lp = std::fabs(c - prev);
            // Closeness to the previous pitch counts about three times as much as closeness to the
            // present one. From 72 to a present 86, pitch 79 costs 8.4 + 26.6 = 35 and 74 costs
            // 14.4 + 7.6 = 22, so the line is drawn back towards 72.
            double v = 1.2 * std::fabs(c - cur) + 3.8 * lp;
            if (next) v += 1.1 * std::fabs(c - *next);
            // A foreign tone is merely dearer by 26, not forbidden, so a much smoother line can
            // still use one. Without known tones nothing is charged.
            if (!tones.empty() && !has(tones, pitch_class(c))) v += 26.0;
            if (std::fabs(c - o) <= 3.0) v += 120.0;
            if (lp >= 12.0) v += 28.0 * (lp - 11.0) + 360.0;
            if (next && std::fabs(c - *next) >= 12.0) v += 18.0 * (std::fabs(c - *next) - 11.0) + 180.0;
            best.offer(v, c);
        }
        // The cheapest pitch may still fail here: it is written only when it lies strictly nearer
        // to the previous pitch and respects the tolerance towards the next.
        if (best.moves(cur) && std::fabs(best.pitch - prev) < std::fabs(cur - prev) &&
            (!next || std::fabs(best.pitch - *next) <= tolerance)) {
            run.set(w, k, best.pitch);
        }
    }
}

namespace {

// Length of the run of equal pitches x through note k of the voice, within the slots.
double equal_pitch_run_length(const SequenceRun& run, std::size_t voice, std::size_t k, double x) {
    // Slot k counts itself, so the result is at least 1. It is a double because it goes straight
    // into the cost arithmetic.
    double n = 1.0;
    for (std::size_t i = k; i-- > 0;) {
        if (run.pitch(voice, i) != x) break;
        n += 1.0;
    }
    // The voice's own note count is tested as well as the slot count, so the forward walk stops at
    // whichever ends first.
    for (std::size_t i = k + 1; i < run.slots && i < run.voices[voice].notes.size(); ++i) {
        if (run.pitch(voice, i) != x) break;
        n += 1.0;
    }
    return n;
}

}  // namespace

// Re-voices the upper pair where the top voice repeats its pitch under a moving melody. Inner and
// top are searched together because a new top often needs a new inner voice. Earlier slots may
// already have been changed, and a top moved at k - 1 can end the repetition seen at k.
void held_top_pair_revoicing(SequenceRun& run) {
    for (std::size_t k = 1; k < run.slots; ++k) {
        const Stack cur = run.stack(k);
        const double in = cur[0], top = cur[1], bot = cur[2];
        const double prev_in = run.pitch(run.inner, k - 1), prev_top = run.pitch(run.top, k - 1);
        const double m = run.melody_at(k), m_prev = run.melody_at(k - 1);
        if (top != prev_top) continue;
        const double length = equal_pitch_run_length(run, run.top, k, top);
        const bool high = top >= 108.0;
        const double dm = std::fabs(m - m_prev);
        // A run of four or more slots at 108 or higher is taken up even over a resting melody, up
        // to a melody move of 7. Other repetitions need a melody step of 1 to 5.
        if (length >= 4.0 && high) {
            if (dm > 7.0) continue;
        } else if (!(dm >= 1.0 && dm <= 5.0)) {
            continue;
        }
        const StackChordTones chord = run.chord_at(k);
        if (chord.tones.empty()) continue;
        const bool has_next = k + 1 < run.slots;
        const std::vector<double> inner_c = run.voice_candidate_pitches(StackRole::kInner, in, m, chord, prev_in);
        const std::vector<double> top_c = run.voice_candidate_pitches(StackRole::kTop, top, m, chord, prev_top);
        const bool inner_above = run.upper_pair_room(m);
        const bool top_above = any_clear_above(top_c, m);
        // The charge for a long high run grows with its length: 200 for 4 slots, 380 for 6.
        const double penalty = (length >= 4.0 && high) ? 90.0 * (length - 4.0) + 200.0 : 0.0;
        const double cov_cur = coverage(cur, m, chord);
        const double base =
            stack_candidate_cost(run.allowed, record_of(cur, m, inner_above, top_above), cur, m, chord) + 220.0 + penalty;
        if (!std::isfinite(base)) continue;
        // An inner voice above 96 may travel an octave, which gives it room to come down;
        // otherwise it stays within a fifth.
        const double lim = in > 96.0 ? 12.0 : 7.0;
        const StackCandidate prev_n = run.neighbour(k - 1);
        const std::optional<StackCandidate> next_n = has_next ? std::optional(run.neighbour(k + 1)) : std::nullopt;
        const bool colour = colour_on(chord);
        const double root = root_of(chord);
        double best = base, best_a = in, best_b = top;
        for (double a : inner_c) {
            for (double b : top_c) {
                double v;
                if (a == in && b == top) {
                    // The present pair costs exactly the base and so cannot beat the starting
                    // value; it is handled apart because the filters below would judge it as a
                    // change.
                    v = base;
                } else {
                    if (!(std::fabs(a - in) <= lim && std::fabs(b - top) <= 7.0 && a < b)) continue;
                    const double pb = pitch_class(b);
                    if (!is_chord_or_colour_tone(pb, chord.tones, colour, root)) continue;
                    if (fifth_or_unison(std::fabs(b - m)) || fifth_or_unison(std::fabs(b - bot)) ||
                        fifth_or_unison(std::fabs(b - a))) {
                        continue;
                    }
                    // From above 96 the inner voice either stays where it is or drops to 96 or
                    // lower.
                    if (in > 96.0 && (a > in || (a != in && a > 96.0))) continue;
                    const Stack n{a, b, bot};
                    if (coverage(n, m, chord) < cov_cur) continue;
                    if (stack_change_regresses(n, cur, m)) continue;
                    const StackCandidate q = record_of(n, m, inner_above, top_above);
                    v = stack_candidate_cost(run.allowed, q, cur, m, chord);
                    if (!std::isfinite(v)) continue;
                    // The empty tone list makes the second test answer for colour tones alone, so
                    // the reward goes to tones outside the chord proper.
                    if (!has(chord.tones, pb) && is_chord_or_colour_tone(pb, {}, colour, root)) v -= 180.0;
                    if (pb == pitch_class(m)) v += 220.0;
                    if (pb == pitch_class(in)) v += 140.0;
                    if (pb == pitch_class(bot)) v += 180.0;
                    v += 1.35 * stack_transition_cost(prev_n, q);
                    if (next_n) v += 0.35 * stack_transition_cost(q, *next_n);
                    // Changing is encouraged on purpose: 300 off for any new pair, and 140 more
                    // when the top really leaves the repeated pitch. The base counters with just
                    // 220 plus the run's charge.
                    v -= 300.0;
                    if (b != prev_top) v -= 140.0;
                    if (a != in) v -= 40.0;
                    if (penalty > 0.0 && b == top) v += penalty;
                    if (in > 96.0 && a < in) v -= a > 96.0 ? 60.0 : 220.0;
                    if (high && b < top) v -= 180.0;
                    // Leaving a long high run downwards pays best. In a run of 6, a drop of 3
                    // takes off 380 + 45 * 3 = 515 and another 120 for leaving the previous pitch;
                    // drops beyond 4 semitones earn no more.
                    if (penalty > 0.0 && b < top) {
                        v -= penalty + 45.0 * std::min(top - b, 4.0);
                        if (b != prev_top) v -= 120.0;
                        if (next_n && b != next_n->top) v -= 90.0;
                    }
                    if (next_n && b != next_n->top) v -= 40.0;
                }
                if (better(best, v)) {
                    best = v;
                    best_a = a;
                    best_b = b;
                }
            }
        }
        // In a long high run a gain of 6 is enough, elsewhere it takes 18, so ordinary repetitions
        // are broken less readily.
        const double margin = penalty > 0.0 ? 6.0 : 18.0;
        // The two pitches are written as a pair even if one is unchanged, since they were filtered
        // and priced together.
        if ((best_a != in || best_b != top) && std::isfinite(best) && base >= best + margin) {
            run.set(run.inner, k, best_a);
            run.set(run.top, k, best_b);
        }
    }
}

namespace {

// Smaller is better. Over melody 100 with the top at 108, pitch 110 scores 2.4, being 10 above the
// melody, while 112 scores 18 + 4.8 = 22.8. The 36 on chord tones puts colour tones ahead of
// otherwise equal choices.
double high_top_raise_key(double m, const Stack& cur, const std::vector<double>& tones, double x) {
    const double pc = pitch_class(x);
    double key = 18.0 * dist(std::fabs(x - m), {8, 9, 10, 11, 14, 16}) + 1.2 * std::fabs(x - cur[1]);
    if (has(tones, pc)) key += 36.0;
    if (pc == pitch_class(m)) key += 220.0;
    if (pc == pitch_class(cur[0])) key += 140.0;
    if (pc == pitch_class(cur[2])) key += 180.0;
    return key;
}

// Raises one note inside the run near its middle; false when no inside slot admits a raise.
bool raise_inside_run(SequenceRun& run, std::size_t k, std::size_t e) {
    // The first and last slot of the run stay out. The sort is stable, so of two slots equally far
    // from the middle the earlier goes first: k = 4 and e = 9 give the order 6, 5, 7, 8.
    const long mid = static_cast<long>(std::floor(static_cast<double>(k + e) * 0.5));
    std::vector<std::size_t> inside;
    for (std::size_t i = k + 1; i < e; ++i) inside.push_back(i);
    stable_sort_by_key(inside, [mid](std::size_t i) { return std::fabs(static_cast<double>(static_cast<long>(i) - mid)); });
    for (std::size_t i : inside) {
        const double m = run.melody_at(i);
        const StackChordTones chord = run.chord_at(i);
        if (chord.tones.empty()) continue;
        const Stack cur = run.stack(i);
        const double cov = coverage(cur, m, chord);
        const std::vector<double> colour = colour_tone_pitch_classes(colour_on(chord), root_of(chord));
        const double ceiling = run.top_voice_ceiling(m);
        const std::vector<double> pool = pool_of(chord.tones, colour);
        std::vector<double> set;
        // Looks near an octave above the present top and near the ceiling, because this step is
        // meant to go up.
        anchor_placements(set, {cur[1] + 12.0, ceiling}, {&pool});
        std::vector<double> raises = top_raise_candidates(set, cur, ceiling, run.allowed, m, chord.tones,
                                                          colour_on(chord), root_of(chord), cov);
        stable_sort_by_key(raises, [&](double x) { return high_top_raise_key(m, cur, chord.tones, x); });
        // The first slot that admits a raise ends the search; cost is not compared across slots.
        if (!raises.empty()) {
            run.set(run.top, i, raises.front());
            return true;
        }
    }
    return false;
}

// The best new top pitch over the inside slots of the run; false when none gains 10.
bool repick_inside_run(SequenceRun& run, std::size_t k, std::size_t e) {
    // `best_ct` belongs to the slot that holds `best`. The two must change together, or the final
    // gain would be measured against another slot's voicing.
    double best = kInf, best_ct = kInf, best_pitch = 0.0;
    std::optional<std::size_t> best_slot;
    for (std::size_t i = k + 1; i < e && i + 1 < run.slots; ++i) {
        // Both neighbours are read, which is why the loop also stops before the last slot of the
        // piece.
        const double m = run.melody_at(i), m_prev = run.melody_at(i - 1), m_next = run.melody_at(i + 1);
        // Only calm spots qualify: the melody's moves into and out of the slot may add up to at
        // most 10 semitones.
        if (std::fabs(m_next - m) + std::fabs(m_prev - m) > 10.0) continue;
        const StackChordTones chord = run.chord_at(i);
        if (chord.tones.empty()) continue;
        const Stack cur = run.stack(i);
        const StackCandidate prev_n = run.neighbour(i - 1), next_n = run.neighbour(i + 1);
        const std::vector<double> top_c =
            run.voice_candidate_pitches(StackRole::kTop, cur[1], m, chord, run.pitch(run.top, i - 1));
        const double ceiling = run.top_voice_ceiling(m);
        const std::vector<double> colour = colour_tone_pitch_classes(colour_on(chord), root_of(chord));
        const std::vector<double> pool = pool_of(chord.tones, colour);
        const std::vector<double> set = top_pitch_choices(run, top_c, {cur[1], m + 12.0, ceiling}, pool, ceiling);
        const bool inner_above = run.upper_pair_room(m);
        const bool top_above = any_clear_above(set, m);
        const double cov_cur = coverage(cur, m, chord);
        const StackCandidate own = record_of(cur, m, inner_above, top_above);
        // The present stack's price uses the same transition weights as its rivals below, plus a
        // handicap of 260, so the comparison comes down to the stacks and the rewards.
        const double ct = stack_candidate_cost(run.allowed, own, cur, m, chord) +
                          1.15 * stack_transition_cost(prev_n, own) + 0.95 * stack_transition_cost(own, next_n) + 260.0;
        if (!std::isfinite(ct)) continue;
        for (double c : set) {
            if (!top_change_allowed(c, cur, m, ceiling, 7.0, chord)) continue;
            const double pc = pitch_class(c);
            const Stack n{cur[0], c, cur[2]};
            if (coverage(n, m, chord) < cov_cur || stack_change_regresses(n, cur, m)) continue;
            const StackCandidate q = record_of(n, m, inner_above, top_above);
            double v = stack_candidate_cost(run.allowed, q, cur, m, chord);
            if (!std::isfinite(v)) continue;
            add_top_class_terms(v, pc, m, cur, chord, colour);
            v += 1.15 * stack_transition_cost(prev_n, q) + 0.95 * stack_transition_cost(q, next_n);
            // Rewards the change itself: going 3 semitones up takes off 420 + 120 + 180 = 720, and
            // differing from a neighbour's top another 110 each. The reward for distance stops
            // growing at 5 semitones.
            v -= 420.0 + 40.0 * std::min(std::fabs(cur[1] - c), 5.0);
            v -= c > cur[1] ? 180.0 : 110.0;
            if (c != prev_n.top) v -= 110.0;
            if (c != next_n.top) v -= 110.0;
            if (better(best, v)) {
                best = v;
                best_slot = i;
                best_pitch = c;
                best_ct = ct;
            }
        }
    }
    if (best_slot && std::isfinite(best) && best + 10.0 <= best_ct) {
        run.set(run.top, *best_slot, best_pitch);
        return true;
    }
    return false;
}

}  // namespace

// Breaks up stretches of four or more slots on which the top voice stays on one pitch at 108 or
// higher. Such a stretch is found from its first slot k to its last slot e.
void high_top_run_breaking(SequenceRun& run) {
    std::size_t k = 0;
    while (k < run.slots) {
        const double p = run.pitch(run.top, k);
        std::size_t e = k;
        while (e + 1 < run.slots && run.pitch(run.top, e + 1) == p) ++e;
        // A raise is tried first; the costlier re-pick runs only when no inside slot admits one.
        if (p >= 108.0 && e - k + 1 >= 4 && (raise_inside_run(run, k, e) || repick_inside_run(run, k, e))) {
            // A change splits the stretch and may leave a part that is still too long, or join a
            // neighbouring one, so the scan begins again from the first slot.
            k = 0;
            continue;
        }
        // Nothing inside the stretch needs another look, so the scan jumps past its end.
        k = e + 1;
    }
}

// Lets the top voice supply a missing chord tone on beats 0 and 2 of each four when the melody is
// at 96 or higher. Inner and bottom voice are left as they are.
void strong_beat_top_coverage(SequenceRun& run) {
    for (std::size_t k = 0; k < run.slots; ++k) {
        const double t = run.start(k);
        const double beat = std::fmod(t, 4.0);
        // The comparison is exact: a note that starts slightly off the beat is not treated as
        // strong.
        if (!(beat == 0.0 || beat == 2.0)) continue;
        const double m = run.melody_at(k);
        if (!(m >= 96.0)) continue;
        const StackChordTones chord = run.chord_at(k);
        if (chord.tones.empty()) continue;
        const Stack cur = run.stack(k);
        const double cov_cur = coverage(cur, m, chord);
        const double lim = tone_limit(chord);
        if (!(cov_cur < lim)) continue;
        const bool inner_above = run.upper_pair_room(m);
        const bool top_above = sits_clear_above(cur[1], m);
        const std::vector<double> colour = colour_tone_pitch_classes(colour_on(chord), root_of(chord));
        const std::vector<double> pool = pool_of(chord.tones, colour);
        const std::vector<double> top_c =
            run.voice_candidate_pitches(StackRole::kTop, cur[1], m, chord, previous_pitch(run, run.top, k));
        const double ceiling = run.top_voice_ceiling(m);
        const std::vector<double> set =
            top_pitch_choices(run, top_c, {cur[1], m + 9.0, m + 12.0, ceiling}, pool, ceiling);
        const double es = stack_candidate_cost(run.allowed, record_of(cur, m, inner_above, top_above), cur, m, chord);
        if (!std::isfinite(es)) continue;
        const bool has_next = k + 1 < run.slots;
        CheapestPitch best{kInf, cur[1]};
        for (double c : set) {
            if (!top_change_allowed(c, cur, m, ceiling, 8.0, chord)) continue;
            const double pc = pitch_class(c);
            const Stack n{cur[0], c, cur[2]};
            const double cov_c = coverage(n, m, chord);
            // Partial progress does not count; the new top must bring the coverage up to the full
            // limit for this chord.
            if (cov_c < lim || stack_change_regresses(n, cur, m)) continue;
            const StackCandidate q = record_of(n, m, inner_above, top_above);
            double v = stack_candidate_cost(run.allowed, q, cur, m, chord);
            if (!std::isfinite(v)) continue;
            if (k > 0) v += 0.75 * stack_transition_cost(run.neighbour(k - 1), q);
            if (has_next) v += 0.45 * stack_transition_cost(q, run.neighbour(k + 1));
            // Each point of coverage gained is worth 360, so going from 1 to 3 takes off 720.
            v -= 360.0 * (cov_c - cov_cur);
            add_top_class_terms(v, pc, m, cur, chord, colour);
            best.offer(v, c);
        }
        // After the coverage reward, the new stack may still cost up to 80 more than the present
        // one, as completing the chord is the aim here.
        if (best.moves(cur[1]) && best.cost <= es + 80.0) run.set(run.top, k, best.pitch);
    }
}

// Finds a new bottom pitch where the bottom voice repeats itself while the melody moves by 1 to 5
// semitones. The present pitch starts with a handicap of 220, and a rival must still win by 18.
void held_bottom_repick(SequenceRun& run) {
    for (std::size_t k = 1; k < run.slots; ++k) {
        const Stack cur = run.stack(k);
        const double m = run.melody_at(k), m_prev = run.melody_at(k - 1);
        const double step = std::fabs(m - m_prev);
        if (!(step >= 1.0 && step <= 5.0) || cur[2] != run.pitch(run.bottom, k - 1)) continue;
        const StackChordTones chord = run.chord_at(k);
        if (chord.tones.empty()) continue;
        const std::vector<double> cands =
            run.voice_candidate_pitches(StackRole::kBottom, cur[2], m, chord, run.pitch(run.bottom, k - 1));
        const bool inner_above = run.upper_pair_room(m);
        const bool top_above = sits_clear_above(cur[1], m);
        const double base =
            stack_candidate_cost(run.allowed, record_of(cur, m, inner_above, top_above), cur, m, chord) + 220.0;
        if (!std::isfinite(base)) continue;
        // The record points at the local chord and at the run's allowed classes, so it must not
        // outlive this pass of the loop. The previous stack is read here, after any change made at
        // k - 1.
        BottomRepick repick{cur, base, &chord, m, chord_tones_sounded(cur, m, chord.tones), inner_above, top_above,
                            &run.allowed, run.stack(k - 1), m_prev, std::nullopt, std::nullopt};
        // On the last slot both optionals stay empty, which marks that nothing follows.
        if (k + 1 < run.slots) {
            repick.next = run.stack(k + 1);
            repick.next_melody = run.melody_at(k + 1);
        }
        CheapestPitch best{base, cur[2]};
        for (double x : cands) {
            const double v = bottom_repick_cost(repick, x);
            best.offer(v, x);
        }
        if (best.moves(cur[2]) && base >= best.cost + 18.0) run.set(run.bottom, k, best.pitch);
    }
}

// Frees a bottom voice that merely doubles the melody's root on a strong beat. With the third and
// fifth held by the upper pair, the root still sounds in the melody once the bottom leaves it.
void doubled_root_bottom_revoicing(SequenceRun& run) {
    for (std::size_t k = 0; k < run.slots; ++k) {
        const double beat = std::fmod(run.start(k), 4.0);
        if (!(beat == 0.0 || beat == 2.0)) continue;
        const StackChordTones chord = run.chord_at(k);
        if (chord.tones.empty() || !chord.root || !chord.third || !chord.fifth) continue;
        const Stack cur = run.stack(k);
        const double in = cur[0], top = cur[1], bot = cur[2];
        const double m = run.melody_at(k);
        const double root = *chord.root;
        const auto held = [&](double pc) { return pc == pitch_class(in) || pc == pitch_class(top); };
        const bool has_next = k + 1 < run.slots;
        // The bottom must lie at least 10 below the melody, and the slot needs a neighbour, since
        // a lone slot has no line to improve.
        if (pitch_class(m) != root || !held(*chord.third) || !held(*chord.fifth) || !(m - bot >= 10.0) ||
            pitch_class(bot) != root || !(k > 0 || has_next)) {
            continue;
        }
        const bool inner_above = run.upper_pair_room(m);
        const bool top_above = sits_clear_above(top, m);
        const double hd = stack_candidate_cost(run.allowed, record_of(cur, m, inner_above, top_above), cur, m, chord);
        if (!std::isfinite(hd)) continue;
        const double sounded = chord_tones_sounded(cur, m, chord.tones);
        const std::vector<double> cands =
            run.voice_candidate_pitches(StackRole::kBottom, bot, m, chord, previous_pitch(run, run.bottom, k));
        CheapestPitch best{hd, bot};
        for (double c : cands) {
            if (!(c != bot && c < m && pitch_class(c) != root)) continue;
            const Stack n{in, top, c};
            // The number of chord tones heard may not fall. Giving up the doubled root costs
            // nothing in this count, as the melody keeps that class.
            if (chord_tones_sounded(n, m, chord.tones) < sounded || stack_change_regresses(n, cur, m)) continue;
            const StackCandidate q = record_of(n, m, inner_above, top_above);
            double v = stack_candidate_cost(run.allowed, q, cur, m, chord);
            if (!std::isfinite(v)) continue;
            if (k > 0) v += 0.75 * stack_transition_cost(run.neighbour(k - 1), q);
            if (has_next) v += 0.45 * stack_transition_cost(q, run.neighbour(k + 1));
            // The fifth is preferred to the third, and an upward move to either earns more: a
            // fifth above the old bottom takes off 260 + 120 = 380.
            if (pitch_class(c) == *chord.fifth) v -= 260.0;
            else if (pitch_class(c) == *chord.third) v -= 140.0;
            if (c > bot) v -= 120.0;
            best.offer(v, c);
        }
        // The present cost contains no transitions, while a rival's does; it has to come out at
        // least 8 lower all the same.
        if (best.moves(bot) && best.cost + 8.0 <= hd) run.set(run.bottom, k, best.pitch);
    }
}

// Moves a bottom voice that lies 1, 6 or 11 semitones under the melody to a chord tone near 8
// below it. Wider clashes are not taken up here.
void bottom_melody_clash_repair(SequenceRun& run) {
    for (std::size_t k = 0; k < run.slots; ++k) {
        const Stack cur = run.stack(k);
        const double in = cur[0], top = cur[1], bot = cur[2];
        const double m = run.melody_at(k);
        const double d = m - bot;
        const StackChordTones chord = run.chord_at(k);
        if (!(d > 0.0 && d <= 12.0 && interval_remainder_in(d, {1.0, 6.0, 11.0})) || chord.tones.empty()) continue;
        std::vector<double> cands;
        anchor_placements(cands, {m - 8.0}, {&chord.tones});
        const double floor = run.bottom_floor(m);
        const double ceiling = run.bottom_voice_ceiling(m);
        CheapestPitch best{kInf, bot};
        // The candidate must also stay under the inner voice, and it is held to the same clash
        // distances that triggered the repair, so one clash is not replaced by another.
        for (double c : cands) {
            if (!(c < m && c < in && c >= floor && c <= ceiling && in_allowed_classes(run.allowed, c))) continue;
            if (m - c <= 12.0 && interval_remainder_in(m - c, {1.0, 6.0, 11.0})) continue;
            if (harsh_within_eight(std::fabs(in - c)) || harsh_within_eight(std::fabs(top - c))) continue;
            // With the melody at 72 and the bottom at 61, pitch 60 is 12 below the melody and
            // costs 1.2, while 64 is 8 below and costs 3.6; both distances are on the list, so the
            // shorter move wins.
            double v = 16.0 * dist(m - c, {7, 8, 9, 10, 12}) + 1.2 * std::fabs(c - bot);
            if (!has(chord.tones, pitch_class(c))) v += 80.0;
            best.offer(v, c);
        }
        if (best.moves(bot)) run.set(run.bottom, k, best.pitch);
    }
}

// Repairs a top voice that is over its ceiling, foreign to the chord, or a semitone class from the
// melody within 15 semitones. New inner and top pitches are sought together first; the top is
// moved alone when that search yields no different pair.
void top_ceiling_pair_repair(SequenceRun& run) {
    for_each_chord_slot(run, [&](std::size_t k, const StackChordTones& chord, const Stack& cur, double m) {
        const double in = cur[0], top = cur[1], bot = cur[2];
        const double ceil_top = run.raised_voice_ceiling(run.top, m);
        const double ceil_in = run.raised_voice_ceiling(run.inner, m);
        const double dtm = std::fabs(top - m);
        if (!(ceil_top < top || !has(chord.tones, pitch_class(top)) || (dtm <= 15.0 && interval_remainder_in(dtm, {1.0, 11.0})))) {
            return;
        }
        const bool colour = colour_on(chord);
        const double root = root_of(chord);
        const double cov = coverage(cur, m, chord);
        // When a well covered stack clashes with the melody, the repair may give up coverage down
        // to 2 rather than keep the clash.
        const bool strict = cov >= 3.0 && interval_remainder_in(dtm, {1.0, 11.0});
        const std::vector<double> colours = colour_tone_pitch_classes(colour, root);
        const std::vector<double> pool = pool_of(chord.tones, colours);
        std::vector<double> top_set, inner_set;
        anchor_placements(top_set, {top, m + 9.0, m + 12.0, m + 16.0}, {&pool});
        anchor_placements(inner_set, {in, m + 4.0, m + 7.0}, {&chord.tones});
        // A semitone class is refused at any distance, a tritone within 8 and a whole tone within
        // 6, so 14 above the melody is still acceptable.
        const auto top_melody_ok = [&](double b) {
            const double d = std::fabs(b - m);
            return !interval_remainder_in(d, {1.0, 11.0}) && !(d <= 8.0 && rem12(d) == 6.0) && !(d <= 6.0 && interval_remainder_in(d, {2.0, 10.0}));
        };
        double best = kInf, best_a = in, best_b = top;
        for (double a : inner_set) {
            if (!(a > m && a > bot && a >= run.voice_floor && a <= ceil_in && in_allowed_classes(run.allowed, a) &&
                  has(chord.tones, pitch_class(a)) && clear_of(std::fabs(a - m)))) {
                continue;
            }
            // The inner voice's share of the score does not depend on the top pitch, so it is
            // worked out once per inner candidate.
            const double s_a = 14.0 * dist(std::fabs(a - m), {3, 4, 5, 7});
            const double m_a = 1.3 * std::fabs(a - in);
            for (double b : top_set) {
                if (!(b <= ceil_top && b > m && b > a && b >= run.voice_floor && in_allowed_classes(run.allowed, b) &&
                      is_chord_or_colour_tone(pitch_class(b), chord.tones, colour, root) && top_melody_ok(b) &&
                      clear_of(std::fabs(b - a)) && !harsh_within_eight(std::fabs(b - bot)))) {
                    continue;
                }
                const Stack n{a, b, bot};
                const double cov_c = coverage(n, m, chord);
                // Without the exception for a clash, a pair that covers less of the chord than the
                // present stack is dropped.
                if (!(cov_c >= cov || (strict && cov_c >= 2.0))) continue;
                if (stack_change_regresses(n, cur, m)) continue;
                // Only movement, spacing and chord membership are weighed; the slot and transition
                // costs of the other repairs play no part.
                double v = 1.4 * std::fabs(b - top) + 12.0 * dist(std::fabs(b - m), {7, 8, 9, 12}) + s_a + m_a;
                if (has(chord.tones, pitch_class(b))) v -= 30.0;
                if (better(best, v)) {
                    best = v;
                    best_a = a;
                    best_b = b;
                }
            }
        }
        // A pair that equals the present one changes nothing, so it also leads on to the search
        // for the top alone.
        if ((best_a != in || best_b != top) && std::isfinite(best)) {
            run.set(run.inner, k, best_a);
            run.set(run.top, k, best_b);
            return;
        }
        CheapestPitch top_only{kInf, top};
        for (double b : top_set) {
            const double di = std::fabs(b - in);
            if (!(b <= ceil_top && b > m && b > in && b >= run.voice_floor && in_allowed_classes(run.allowed, b) &&
                  is_chord_or_colour_tone(pitch_class(b), chord.tones, colour, root) && top_melody_ok(b) &&
                  !harsh_within_eight(di))) {
                continue;
            }
            // A whole tone over the inner voice is accepted as a last resort, when the top has to
            // come down under its ceiling and the inner voice is a chord tone.
            const bool whole_tone_allowed = ceil_top < top && di == 2.0 && has(chord.tones, pitch_class(in));
            if (di <= 6.0 && interval_remainder_in(di, {1.0, 2.0, 10.0, 11.0}) && !whole_tone_allowed) continue;
            if (harsh_within_eight(std::fabs(b - bot))) continue;
            // The wider targets 14 and 16 are open here but not to the pair, since the inner voice
            // cannot move to make room.
            double v = 1.3 * std::fabs(b - top) + 16.0 * dist(std::fabs(b - m), {7, 8, 9, 12, 14, 16});
            if (has(chord.tones, pitch_class(b))) v -= 40.0;
            top_only.offer(v, b);
        }
        if (top_only.moves(top)) run.set(run.top, k, top_only.pitch);
    });
}

// Replaces an inner pitch that is foreign to the chord or lies 1, 6 or 11 semitones from the
// melody. The new pitch is a chord tone strictly between the melody and the top voice.
void inner_chord_clash_repair(SequenceRun& run) {
    for_each_chord_slot(run, [&](std::size_t k, const StackChordTones& chord, const Stack& cur, double m) {
        const double in = cur[0], top = cur[1], bot = cur[2];
        const double dim = std::fabs(in - m);
        if (!(!has(chord.tones, pitch_class(in)) || (dim <= 12.0 && interval_remainder_in(dim, {1.0, 6.0, 11.0})))) return;
        std::vector<double> cands;
        anchor_placements(cands, {m + 5.0}, {&chord.tones});
        const double ceiling = run.raised_voice_ceiling(run.inner, m);
        // True when the chord contains a tritone of its own and the top is a chord tone. In {7,
        // 11, 2, 5} the classes 11 and 5 form one, so a tritone between inner and top belongs to
        // the harmony.
        const bool tritone_chord = chord.tones.size() > 2 && has(chord.tones, pitch_class(top)) &&
                                   contains_tritone_partner(chord.tones, chord.tones);
        CheapestPitch best{kInf, in};
        for (double c : cands) {
            const double dm = std::fabs(c - m);
            if (!(c > bot && c > m && c < top && c >= run.voice_floor && c <= ceiling && in_allowed_classes(run.allowed, c) &&
                  has(chord.tones, pitch_class(c)))) {
                continue;
            }
            if ((dm <= 12.0 && interval_remainder_in(dm, {1.0, 6.0, 11.0})) || harsh_within_six(dm)) continue;
            const double n = std::fabs(top - c);
            // Close semitone classes and tritones with the top are refused, except the tritone
            // that the chord itself explains.
            if (n <= 8.0 && interval_remainder_in(n, {1.0, 6.0, 11.0}) && !(rem12(n) == 6.0 && tritone_chord)) continue;
            if (harsh_within_six(n)) continue;
            const double q = std::fabs(c - bot);
            // Against the bottom voice, the tritone is excused as soon as the bottom is a chord
            // tone.
            if (q <= 8.0 && interval_remainder_in(q, {1.0, 6.0, 11.0}) && !(rem12(q) == 6.0 && has(chord.tones, pitch_class(bot)))) {
                continue;
            }
            // Favours a fifth below the top, little movement and a listed distance from the
            // melody. With melody 72, top 84 and inner 78, pitch 76 costs 2 + 2.5 = 4.5 and 79
            // costs 4 + 1.25 = 5.25.
            const double v = 2.0 * std::fabs(top - c - 7.0) + 1.25 * std::fabs(c - in) + 18.0 * dist(dm, {3, 4, 5, 7, 8});
            best.offer(v, c);
        }
        if (best.moves(in)) run.set(run.inner, k, best.pitch);
    });
}

// Makes two separate repairs per slot: first the top voice takes up a single missing chord tone
// over a low melody, then the bottom voice leaves a wide clash with a melody note foreign to the
// chord.
void missing_tone_and_bottom_octave_repair(SequenceRun& run) {
    for_each_chord_slot(run, [&](std::size_t k, const StackChordTones& chord, const Stack& start, double m) {
        std::vector<double> sounding;
        for (double p : {m, start[0], start[1], start[2]}) push_unique_value(sounding, pitch_class(p));
        const std::vector<double> missing = pitch_classes_outside_set(chord.tones, sounding);
        const auto on_chord = [&](double p) { return has(chord.tones, pitch_class(p)); };
        const bool all_on_chord = on_chord(start[0]) && on_chord(start[1]) && on_chord(start[2]);

        // Exactly one class may be missing and the three voices must be on the chord, so the tone
        // to add is beyond doubt. The melody counts as sounding, hence a tone it sings is not
        // missing.
        if (m <= 45.0 && missing.size() == 1 && all_on_chord) {
            const double in = run.pitch(run.inner, k), top = run.pitch(run.top, k);
            CheapestPitch best{kInf, top};
            // The anchor is at least a sixth above the melody, so a top that lies low does not
            // draw the placements down to it.
            for (double c : smooth_pop::octave_placements(missing.front(), std::max(top, m + 9.0))) {
                if (!(c > in && c > m && c >= run.voice_floor && in_allowed_classes(run.allowed, c) && clear_of(c - m) &&
                      c - in >= 3.0 && clear_of(c - in))) {
                    continue;
                }
                const double v = 1.2 * std::fabs(c - top) + 14.0 * dist(c - m, {7, 8, 9, 12});
                best.offer(v, c);
            }
            if (best.moves(top)) run.set(run.top, k, best.pitch);
        }

        // The voices are read again because the first repair may just have moved the top.
        const double in = run.pitch(run.inner, k), top = run.pitch(run.top, k), bot = run.pitch(run.bottom, k);
        const double gap = m - bot;
        // The smallest gap that qualifies is 13. With the melody foreign and the other voices on
        // the chord, the bottom is the voice that gives way.
        if (gap >= 12.0 && interval_remainder_in(gap, {1.0, 11.0}) && !on_chord(m) && on_chord(in) && on_chord(top) && on_chord(bot)) {
            std::vector<double> cands;
            anchor_placements(cands, {m - 8.0}, {&chord.tones});
            CheapestPitch best{kInf, bot};
            for (double c : cands) {
                const double d = m - c;
                if (!(c < m && c < in && c >= run.bass_floor && in_allowed_classes(run.allowed, c) && on_chord(c) && d >= 7.0))
                    continue;
                if ((d <= 12.0 && interval_remainder_in(d, {1.0, 11.0})) || harsh_within_eight(d)) continue;
                // The bottom keeps at least a fifth of room under the inner voice, in addition to
                // the 7 it keeps from the melody.
                if (!(in - c >= 7.0 && clear_of(in - c))) continue;
                double v = 1.1 * std::fabs(c - bot) + 12.0 * dist(d, {8, 9, 10, 12});
                // The root's bonus of 10 makes up for about 9 semitones of extra movement at 1.1
                // each.
                if (chord.root && pitch_class(c) == *chord.root) v -= 10.0;
                best.offer(v, c);
            }
            if (best.moves(bot)) run.set(run.bottom, k, best.pitch);
        }
    });
}

}  // namespace cantor::engine
