/*
 * Prices and re-chooses the pitches of three voices, one above the melody and two below it,
 * against the chord, scale, beat and input pitches. Candidate pitches per voice are combined into
 * a short ranked list of stacks per note position, and a path through those lists is chosen if the
 * input holds a leap of an octave or more. A second walk then narrows wide jumps left in the two
 * lower voices; it must come last because it reads back the pitches the path wrote. Both stages
 * use the same voicing and transition costs, so changing a weight shifts both. Only pitches
 * change, not note counts or times.
 */
#include "engine/adapters/quartal/final_pass_quartal_3v_both.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

#include "engine/adapters/quartal/quartal_interval_terms.hpp"
#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/adapters/quartal/quartal_register_floor.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/chain/stack_part_tables.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// kTie keeps rounding noise from counting as a gain. The other two are the least cost a new path
// and a single repair must save before any pitch is changed.
constexpr double kTie = 0.000001, kMinImprovement = 18.0, kMinRepairSaving = 10.0;
// With 16 pitches kept per voice, a slot has at most 16 * 16 * 16 = 4096 stacks to price, of which
// 24 go on to the path search.
constexpr std::size_t kVoiceKeep = 16, kStackKeep = 24;
constexpr std::array<double, 26> kOffsets{-24, -19, -17, -14, -12, -9, -8, -7, -5, -4, -3, -2, -1,
                                          1,   2,   3,   4,   5,   7,   8,  9,  12, 14, 17, 19, 24};


// The comparison is exact and the distance is not folded into an octave, so 13 or 6.5 does not
// match.
bool one_or_six(double d) { return d == 1.0 || d == 6.0; }
bool one_or_two(double d) { return d == 1.0 || d == 2.0; }


// With the filter off every pitch passes, so callers need no separate test for a missing scale.
bool allowed(const QuartalScaleFilter& f, double x) { return !f.on || contains_value(f.classes, pitch_class(x)); }

// NaN stands for "no ceiling" when the context has no bounds. Plain comparisons with NaN are
// false, so a caller has to combine it through fmin or fmax, which return the other operand.
double ceiling_of(const AdapterContext& context, std::size_t voice) {
    return context.bounds ? ceiling_if_below(*context.bounds, voice != 0) : std::nan("");
}

// Drops fractions toward zero, so 60.2 and 60.9 give the same key. Two stacks that differ by less
// than a semitone can therefore count as one.
std::tuple<long long, long long, long long> stack_key(const QuartalStack& s) {
    return {static_cast<long long>(std::trunc(s[0])), static_cast<long long>(std::trunc(s[1])),
            static_cast<long long>(std::trunc(s[2]))};
}

struct StackSlot {
    QuartalStackChord chord;
    // Never empty once the slot is built. For a slot with chord tones the cheapest stack comes
    // first, and the path search refers to stacks by their index here.
    std::vector<QuartalStack> stacks;
    std::size_t note_index = 0;
    double melody = 0.0;
    double time = 0.0;
    // The input pitches of this slot. They are not refreshed when the path is written, so later
    // code that needs live pitches uses stack_at instead.
    QuartalStack current{};
};

// An exact octave already counts as wide: moves of 12, 11 and 19 give 2.
double count_wide(std::initializer_list<double> moves) {
    double n = 0.0;
    for (double d : moves)
        if (d >= 12.0) n += 1.0;
    return n;
}

class Pass {
public:
    Pass(std::vector<Voice>& voices, const AdapterContext& context) : voices_(voices), context_(context) {
        window_.context = &context;
        if (context.scale) {
            window_.scale.on = true;
            window_.scale.classes = pitch_classes(*context.scale);
        }
        // An explicit lower limit wins over the bass floor of the bounds, and 28 is used when
        // neither is given.
        window_.bottom_floor = context.lower.value_or(context.bounds ? context.bounds->bass_floor : 28.0);
        const auto& params = context.params_as<Quartal3vBothParams>();
        window_.other_floor = params.other_floor;
        window_.top_ceiling = params.top_ceiling;
    }

    void run() {
        std::size_t n = std::numeric_limits<std::size_t>::max();
        // The shortest of the three voices sets the number of slots. Notes past that point in a
        // longer voice are left alone, and an empty voice stops the whole pass.
        for (std::size_t v = 0; v < 3; ++v) n = std::min(n, voices_[v].notes.size());
        if (n == 0) return;
        build_slots(n);
        choose_sequence();
        repair_lower_leaps();
    }

private:
    double pitch(std::size_t v, std::size_t k) const { return voices_[v].notes[k].pitch; }

    void build_slots(std::size_t n) {
        std::vector<ChordEvent> events;
        if (context_.records)
            add_chord_events(events, *context_.records);
        const ChordEventIndex index(events);
        for (std::size_t k = 0; k < n; ++k) {
            StackSlot slot;
            slot.note_index = k;
            // Voice 0 supplies the onset for the whole slot; the chord and melody are looked up at
            // that time, and the beat strength is taken from it too.
            slot.time = voices_[0].notes[k].start;
            slot.melody = melody_note_for(*context_.melody, k, slot.time)->pitch;
            const ChordReading r = chord_symbol_quality(index, slot.time, 0, context_.tonic.value_or(0.0));
            slot.chord = {r.root, r.fifth, r.pitch_classes};
            slot.current = {pitch(0, k), pitch(1, k), pitch(2, k)};
            if (slot.chord.tones.empty()) {
                // Without chord tones there is nothing to voice against, so the input stack is the
                // sole choice and the path has to pass through it.
                slot.stacks = {slot.current};
            } else {
                // The pointer into slots_ is used before the push_back below, which may reallocate
                // the vector and leave it dangling.
                fill_stacks(slot, k == 0 ? nullptr : &slots_.back());
            }
            slots_.push_back(std::move(slot));
        }
    }

    void fill_stacks(StackSlot& slot, const StackSlot* previous) {
        const double m = slot.melody;
        std::array<std::vector<double>, 3> lists;
        for (std::size_t v = 0; v < 3; ++v) {
            // The anchor is the previous slot's input pitch, not a chosen one, because no choice
            // has been made yet. The first slot has no anchor and so no leap terms.
            const std::optional<double> anchor = previous ? std::optional<double>(previous->current[v]) : std::nullopt;
            const std::optional<double> prev_m = previous ? std::optional<double>(previous->melody) : std::nullopt;
            lists[v] = quartal_3v_both_voice_candidates(window_, v, slot.current[v], m, slot.chord, anchor, prev_m);
        }
        slot.stacks = quartal_3v_both_ranked_stacks(window_.scale, lists, slot.current, m, slot.chord, slot.time, true);
    }

    const QuartalStack& stack_of(std::size_t s, double choice) const {
        // NaN means "keep the input stack", which lets the unchanged sequence be priced by the
        // same callbacks as the candidates.
        if (std::isnan(choice)) return slots_[s].current;
        return slots_[s].stacks[choice > 0.0 ? static_cast<std::size_t>(choice) : 0];
    }

    double slot_cost(std::size_t s, const QuartalStack& stack) const {
        const StackSlot& r = slots_[s];
        return quartal_3v_both_voicing_cost(window_.scale, stack, r.current, r.melody, r.chord, r.time);
    }

    void choose_sequence() {
        if (slots_.size() < 2) return;
        bool leap = false;
        // Gate on the input: if no voice moves by 12 or more between neighbouring slots, the
        // sequence is not touched, however much cheaper another path might be.
        for (std::size_t s = 1; s < slots_.size(); ++s)
            for (std::size_t v = 0; v < 3; ++v)
                if (std::abs(slots_[s].current[v] - slots_[s - 1].current[v]) >= 12.0) leap = true;
        if (!leap) return;
        std::vector<std::vector<double>> choices;
        for (const StackSlot& r : slots_) {
            std::vector<double> row;
            // The optimizer works on doubles, so each stack is represented by its index and turned
            // back by stack_of.
            for (std::size_t j = 0; j < r.stacks.size(); ++j) row.push_back(static_cast<double>(j));
            choices.push_back(std::move(row));
        }
        const SequenceOptimum best = optimize_sequence(
            choices, std::vector<double>(slots_.size(), std::nan("")),
            [&](double choice, std::size_t s) { return slot_cost(s, stack_of(s, choice)); },
            [&](double from, double to, std::size_t ps, std::size_t s) {
                return quartal_3v_both_transition_cost(quartal_3v_motion_weights(), stack_of(ps, from),
                                                       stack_of(s, to));
            });
        // Written as a negated comparison so that a NaN improvement is refused as well.
        if (!best.path || !(best.improvement >= kMinImprovement)) return;
        for (std::size_t s = 0; s < slots_.size(); ++s) {
            const QuartalStack& chosen = stack_of(s, (*best.path)[s]);
            for (std::size_t v = 0; v < 3; ++v) voices_[v].notes[slots_[s].note_index].pitch = chosen[v];
        }
    }

    // Reads the voices themselves, so it sees the path's result and any repair already made at an
    // earlier slot.
    QuartalStack stack_at(std::size_t s) const {
        const std::size_t k = slots_[s].note_index;
        return {pitch(0, k), pitch(1, k), pitch(2, k)};
    }

    // A wide jump of a lower voice while the melody barely moves: try octaves of the voice and the
    // neighbouring slots' pitches, and keep a pair only when it clearly shrinks the jumps.
    void repair_lower_leaps() {
        const LeapCostTable& curve = quartal_3v_motion_weights();
        for (std::size_t s = 1; s < slots_.size(); ++s) {
            const StackSlot& r = slots_[s];
            const double m = r.melody;
            const double mm = std::abs(m - slots_[s - 1].melody);
            // A melody move of more than 14 is left to carry its jump; repairs apply only below
            // that.
            if (mm > 14.0) continue;
            // p may have been repaired one step earlier, while the next slot still holds what the
            // path left. Walking forward lets each repair start from the final previous stack.
            const QuartalStack p = stack_at(s - 1), c = stack_at(s);
            const std::optional<QuartalStack> q = s + 1 < slots_.size() ? std::optional<QuartalStack>(stack_at(s + 1))
                                                                        : std::nullopt;
            const double leap1 = std::abs(c[1] - p[1]), leap2 = std::abs(c[2] - p[2]);
            if (leap1 < 17.0 && leap2 < 17.0) continue;
            auto options = [&](std::size_t v) {
                std::vector<double> list;
                for (double x : {c[v], p[v], c[v] - 24, c[v] - 12, c[v] + 12, c[v] + 24, p[v] - 24, p[v] - 12,
                                 p[v] + 12, p[v] + 24})
                    append_unique(list, x);
                if (q)
                    for (double x : {(*q)[v], (*q)[v] - 12, (*q)[v] + 12}) append_unique(list, x);
                return list;
            };
            // fmin ignores a NaN ceiling, leaving m - 1, so both lower voices stay at least a
            // semitone under the melody.
            const double lim1 = std::fmin(m - 1.0, ceiling_of(context_, 1));
            const double lim2 = std::fmin(m - 1.0, ceiling_of(context_, 2));
            auto score = [&](const QuartalStack& stack) {
                const double cost = quartal_3v_both_voicing_cost(window_.scale, stack, c, m, r.chord, r.time);
                if (!std::isfinite(cost)) return kInf;
                double total = cost + quartal_3v_both_transition_cost(curve, p, stack);
                // The move into the next slot counts at about a third of its weight, because that
                // slot can still be repaired when its turn comes.
                if (q) total += 0.35 * quartal_3v_both_transition_cost(curve, stack, *q);
                return total;
            };
            // This is infinite when the present stack breaks the voice order. Any finite
            // replacement then passes the saving test, though it must still pass the jump tests.
            const double base = score(c);
            double best = base, best_a = c[1], best_b = c[2];
            const double leap_limit = mm <= 10.0 ? 16.0 : 17.0;
            const std::vector<double> bs = options(2);
            for (double a : options(1)) {
                if (!(window_.other_floor <= a && a <= lim1)) continue;
                for (double b : bs) {
                    if (!(b < a && window_.bottom_floor <= b && b <= lim2)) continue;
                    if (!allowed(window_.scale, a) || !allowed(window_.scale, b)) continue;
                    // Both new jumps must stay under the limit, even for a voice that keeps its
                    // pitch. A pair that cures one voice but leaves the other 17 away is refused.
                    if (!(std::abs(a - p[1]) < leap_limit && std::abs(b - p[2]) < leap_limit)) continue;
                    const double v = score({c[0], a, b});
                    if (v + kTie < best) best = v, best_a = a, best_b = b;
                }
            }
            const double na = std::abs(best_a - p[1]), nb = std::abs(best_b - p[2]);
            if (best_a == c[1] && best_b == c[2]) continue;
            if (!std::isfinite(best) || !(base - best >= kMinRepairSaving)) continue;
            // The pair must also have fewer jumps of 12 or more, a total at least 2 smaller and a
            // largest jump at least 1 smaller. Jumps of 0 and 19 that become 0 and 7 pass: none
            // wide instead of one, 9 <= 19 and 8 <= 19.
            if (!(count_wide({na, nb}) < count_wide({leap1, leap2}))) continue;
            if (!(na + nb + 2.0 <= leap1 + leap2) || !(std::max(na, nb) + 1.0 <= std::max(leap1, leap2))) continue;
            voices_[1].notes[r.note_index].pitch = best_a;
            voices_[2].notes[r.note_index].pitch = best_b;
        }
    }

    std::vector<Voice>& voices_;
    const AdapterContext& context_;
    QuartalVoiceWindow window_;
    std::vector<StackSlot> slots_;
};

}  // namespace

const LeapCostTable& quartal_3v_motion_weights() {
    // Built once on first use. The candidate ranking, the path and the repair all read this one
    // table, so they agree on what a leap costs.
    static const LeapCostTable curve{0.8, std::nullopt, 12.0, {{12.0, 11.0, 920.0, 78.0, 0.8}, {10.0, 9.0, 170.0, 24.0, 0.8}}};
    return curve;
}

namespace {

// The blocks of terms the whole cost and the parts table both add, each in its order.
void add_top_terms(double& cost, double a0) {
    // The terms add up rather than exclude each other: a gap of 1 pays 640 + 220 + 180 + 1000 =
    // 2040, while a gap of 3 pays just 180.
    if (one_or_six(a0)) cost += 640.0;
    if (one_or_two(a0)) cost += 220.0;
    if (a0 <= 3.0) cost += 180.0;
    if (a0 < 3.0) cost += 1000.0;
}

void add_middle_terms(double& cost, double a1) {
    if (one_or_six(a1)) cost += 1000.0;
    if (one_or_two(a1)) cost += 220.0;
    if (a1 == 12.0) cost += 80.0;
    // The close-spacing limit is 4 here, against 3 for the top voice, so a gap of 3 below the
    // melody costs 900.
    if (a1 < 4.0) cost += 900.0;
}

void add_bottom_terms(double& cost, double a2) {
    if (one_or_six(a2)) cost += 760.0;
    if (one_or_two(a2)) cost += 140.0;
    if (a2 == 12.0) cost += 110.0;
    // The bottom-degree block looks at these distances again. A chord tone 17 or 19 below earns 48
    // in all, and a distance of 12 pays 110 + 80 = 190.
    if (a2 == 17.0 || a2 == 19.0) cost -= 24.0;
    if (a2 < 7.0) cost += 220.0;
}

void add_upper_pair_terms(double& cost, double u) {
    if (one_or_six(u)) cost += 520.0;
    if (one_or_two(u)) cost += 180.0;
}

void add_lower_pair_terms(double& cost, double l, double a1, bool low_pair) {
    // The same clash costs more when both lower voices sit low. A low pair 3 apart pays 1000 + 420
    // here, before the terms that depend on the distance to the melody.
    if (one_or_six(l)) cost += low_pair ? 820.0 : 430.0;
    if (one_or_two(l)) cost += low_pair ? 320.0 : 130.0;
    if (low_pair && l <= 3.0) cost += 1000.0;
    if (low_pair && l <= 4.0) cost += 420.0;
    // Penalises two lower voices bunched together far under the melody. The second case catches
    // what the first misses, such as a gap of 4 with the middle voice 11 below.
    if (l <= 3.0 && a1 >= 11.0) cost += 780.0;
    else if (a1 >= 10.0 && l <= 4.0) cost += 260.0;
}

// The bottom voice's degree: a root or fifth under the stack is preferred.
void add_bottom_degree_terms(double& cost, const QuartalStackChord& chord, double p2, bool t2, bool strong, double a2) {
    // Only the first match counts, so a root is not also rewarded as a chord tone. The bonus is
    // larger on a strong beat.
    if (chord.root && p2 == *chord.root) cost -= strong ? 72.0 : 48.0;
    else if (chord.fifth && p2 == *chord.fifth) cost -= strong ? 44.0 : 28.0;
    else if (t2) cost -= strong ? 18.0 : 10.0;
    if (!t2 && a2 >= 17.0) cost += 140.0;
    if (a2 == 12.0) cost += 80.0;
    else if ((a2 == 17.0 || a2 == 19.0) && t2) cost -= 24.0;
}

}  // namespace

double quartal_3v_both_voicing_cost(const QuartalScaleFilter& scale, const QuartalStack& c, const QuartalStack& r,
                                    double m, const QuartalStackChord& chord, double t) {
    // Voice order is a hard rule with strict comparisons: a unison with the melody or between the
    // lower voices is infinite, not merely dear. Everything below may assume positive gaps.
    if (!(c[0] > m && c[1] < m && c[2] < m && c[2] < c[1])) return kInf;
    const double a0 = c[0] - m, a1 = m - c[1], a2 = m - c[2], u = c[0] - c[1], l = c[1] - c[2];
    const bool low_pair = c[2] <= 52.0 && c[1] <= 60.0;
    const std::vector<double>& tones = chord.tones;
    // Distance from the reference stack holds the result near the input; the lower voices pay
    // slightly more per semitone than the top one.
    double cost = std::abs(c[0] - r[0]) + 1.25 * std::abs(c[1] - r[1]) + 1.15 * std::abs(c[2] - r[2]);
    cost += 12.0 * nearest_distance(a0, {4, 5, 7, 9, 12}) + 16.0 * nearest_distance(a1, {4, 5, 7, 9, 12}) +
            8.0 * nearest_distance(a2, {8, 9, 12, 14, 17}) + 8.0 * nearest_distance(u, {6, 7, 9, 12}) + 14.0 * nearest_distance(l, {5, 7, 9, 12});
    const std::array<double, 3> heard{pitch_class(c[0]), pitch_class(c[1]), pitch_class(c[2])};
    double covered = 0.0;
    // Counts chord tones heard, not voices, so a doubling adds nothing: tones 0, 4, 7 against
    // classes 0, 7, 0 cover two and cost 32. A chord with fewer than three tones cannot reach
    // zero.
    for (double tone : tones)
        if (std::find(heard.begin(), heard.end(), tone) != heard.end()) covered += 1.0;
    cost += covered >= 3.0 ? 0.0 : covered == 2.0 ? 32.0 : covered == 1.0 ? 204.0 : 376.0;
    const double p0 = pitch_class(c[0]), p1 = pitch_class(c[1]), p2 = pitch_class(c[2]);
    const bool t2 = contains_value(tones, p2);
    // Strong means exactly 0 or 2 within a span of four: time 6.0 gives 2 and is strong, 6.5 gives
    // 2.5 and is not.
    const double beat = std::fmod(t, 4.0);
    const bool strong = beat == 0.0 || beat == 2.0;
    if (!contains_value(tones, p0)) cost += 36.0;
    if (!contains_value(tones, p1)) cost += 42.0;
    if (!t2) cost += strong ? 260.0 : 180.0;
    // Charged once however many of the three pitches lie outside the scale. It is a heavy cost,
    // not a ban, so an input stack outside the scale can still be priced.
    if (scale.on && (!allowed(scale, c[0]) || !allowed(scale, c[1]) || !allowed(scale, c[2]))) cost += 1500.0;
    add_top_terms(cost, a0);
    add_middle_terms(cost, a1);
    add_bottom_terms(cost, a2);
    add_upper_pair_terms(cost, u);
    add_lower_pair_terms(cost, l, a1, low_pair);
    add_bottom_degree_terms(cost, chord, p2, t2, strong, a2);
    return cost;
}

double quartal_3v_both_transition_cost(const LeapCostTable& curve, const QuartalStack& a, const QuartalStack& b) {
    const double x0 = b[0] - a[0], x1 = b[1] - a[1], x2 = b[2] - a[2];
    const double d0 = std::abs(x0), d1 = std::abs(x1), d2 = std::abs(x2);
    // Moves of the two lower voices weigh about half as much again as those of the top voice.
    double cost = tiered_leap_cost(d0, curve, 1.0) + 1.45 * tiered_leap_cost(d1, curve, 1.0) +
                  1.55 * tiered_leap_cost(d2, curve, 1.0);
    const double wide = count_wide({d0, d1, d2});
    cost += wide == 1.0 ? 90.0 : wide == 2.0 ? 240.0 : wide == 3.0 ? 480.0 : 0.0;
    if (d1 >= 12.0) cost += 120.0;
    if (d2 >= 12.0) cost += 160.0;
    // These steps pile up. A middle voice moving 19 alone pays 90 + 120 + 340 + 36 * 4 = 694 on
    // top of its tiered leap cost.
    if (d1 >= 16.0) cost += 340.0 + 36.0 * (d1 - 15.0);
    if (d2 >= 16.0) cost += 380.0 + 40.0 * (d2 - 15.0);
    if (d1 >= 14.0 && d2 >= 14.0) {
        cost += 320.0;
        // Neither move can be zero here, so comparing the signs tells whether both lower voices
        // leap the same way.
        if ((x1 > 0.0) == (x2 > 0.0)) cost += 180.0;
    }
    const double ua = a[0] - a[1], ub = b[0] - b[1], la = a[1] - a[2], lb = b[1] - b[2];
    // Equal gaps mean the stack was held or shifted as a block: 67 55 43 to 69 57 45 moves every
    // voice by 2 and pays 700, a held stack 480. A small change of spacing earns 18 instead.
    if (ua == ub && la == lb) {
        if (x0 == 0.0 && x1 == 0.0 && x2 == 0.0) cost += 480.0;
        else if (x0 == x1 && x1 == x2) cost += 700.0;
    } else if (std::abs(ub - ua) <= 3.0 && std::abs(lb - la) <= 4.0) {
        cost -= 18.0;
    }
    return cost;
}

// Splits the voicing cost into terms of one voice, of a neighbouring pair and of the whole stack.
// Over a validly ordered stack the three voice terms, upper, lower and rest add up to
// quartal_3v_both_voicing_cost, so a term changed there must be changed here too. The voice order
// itself is not checked by the parts.
QuartalStackParts::QuartalStackParts(const QuartalScaleFilter& scale, const QuartalStack& r, double m,
                                     const QuartalStackChord& chord, double t)
    : scale_(scale), reference_(r), melody_(m), chord_(chord) {
    const double beat = std::fmod(t, 4.0);
    strong_ = beat == 0.0 || beat == 2.0;
}

// Holds the terms that depend on one pitch alone, so a value can be computed once per candidate
// and reused in every stack containing it.
double QuartalStackParts::voice(std::size_t v, double x) const {
    const double m = melody_, pc = pitch_class(x);
    const std::vector<double>& tones = chord_.tones;
    const bool strong = strong_;
    if (v == 0) {
        const double a0 = x - m;
        double cost = std::abs(x - reference_[0]) + 12.0 * nearest_distance(a0, {4, 5, 7, 9, 12});
        if (!contains_value(tones, pc)) cost += 36.0;
        add_top_terms(cost, a0);
        return cost;
    }
    if (v == 1) {
        const double a1 = m - x;
        double cost = 1.25 * std::abs(x - reference_[1]) + 16.0 * nearest_distance(a1, {4, 5, 7, 9, 12});
        if (!contains_value(tones, pc)) cost += 42.0;
        add_middle_terms(cost, a1);
        return cost;
    }
    const double a2 = m - x;
    const bool t2 = contains_value(tones, pc);
    double cost = 1.15 * std::abs(x - reference_[2]) + 8.0 * nearest_distance(a2, {8, 9, 12, 14, 17});
    if (!t2) cost += strong ? 260.0 : 180.0;
    add_bottom_terms(cost, a2);
    add_bottom_degree_terms(cost, chord_, pc, t2, strong, a2);
    return cost;
}

double QuartalStackParts::upper(double top, double middle) const {
    const double u = top - middle;
    double cost = 8.0 * nearest_distance(u, {6, 7, 9, 12});
    add_upper_pair_terms(cost, u);
    return cost;
}

double QuartalStackParts::lower(double middle, double bottom) const {
    // The distance to the melody belongs here because the bunching terms depend on it together
    // with the gap between the lower voices.
    const double l = middle - bottom, a1 = melody_ - middle;
    const bool low_pair = bottom <= 52.0 && middle <= 60.0;
    double cost = 14.0 * nearest_distance(l, {5, 7, 9, 12});
    add_lower_pair_terms(cost, l, a1, low_pair);
    return cost;
}

// Needs all three pitches at once. It is never negative, so the sum of the other parts is already
// a lower bound on the stack's cost.
double QuartalStackParts::rest(const QuartalStack& c) const {
    const std::array<double, 3> heard{pitch_class(c[0]), pitch_class(c[1]), pitch_class(c[2])};
    double covered = 0.0;
    for (double tone : chord_.tones)
        if (std::find(heard.begin(), heard.end(), tone) != heard.end()) covered += 1.0;
    double cost = covered >= 3.0 ? 0.0 : covered == 2.0 ? 32.0 : covered == 1.0 ? 204.0 : 376.0;
    if (scale_.on && (!allowed(scale_, c[0]) || !allowed(scale_, c[1]) || !allowed(scale_, c[2]))) cost += 1500.0;
    return cost;
}

std::vector<QuartalStack> quartal_3v_both_ranked_stacks(const QuartalScaleFilter& scale,
                                                        const std::array<std::vector<double>, 3>& lists,
                                                        const QuartalStack& current, double m,
                                                        const QuartalStackChord& chord, double time, bool bounded) {
    // Each list holds distinct values, so whole-number stacks never repeat a key: the key set is
    // needed only when a fraction of a semitone is about.
    bool fractional = false;
    for (const std::vector<double>& list : lists)
        for (double x : list) fractional = fractional || x != std::trunc(x);
    std::vector<std::pair<QuartalStack, double>> costed;
    if (bounded && !fractional) {
        const QuartalStackParts parts(scale, current, m, chord, time);
        costed = cheap_stacks(parts, lists, m, kStackKeep, [&](const QuartalStack& s) {
            return quartal_3v_both_voicing_cost(scale, s, current, m, chord, time);
        });
    } else {
        std::set<std::tuple<long long, long long, long long>> seen;
        for (double top : lists[0]) {
            // The order tests repeat those of the voicing cost, so impossible stacks are skipped
            // before they are priced.
            if (!(top > m)) continue;
            for (double mid : lists[1]) {
                if (!(mid < m)) continue;
                for (double bottom : lists[2]) {
                    if (!(bottom < m && bottom < mid)) continue;
                    const QuartalStack s{top, mid, bottom};
                    // The first stack with a given key wins, even if a later one would be cheaper,
                    // so the order of the lists matters.
                    if (fractional && !seen.insert(stack_key(s)).second) continue;
                    const double cost = quartal_3v_both_voicing_cost(scale, s, current, m, chord, time);
                    if (std::isfinite(cost)) costed.push_back({s, cost});
                }
            }
        }
    }
    // Falling back to the input guarantees the caller at least one stack, even if that stack
    // breaks the voice order.
    if (costed.empty()) return {current};
    // A stable sort keeps equal costs in the order they were produced, so the result is
    // repeatable.
    stable_sort_by(costed, [](const auto& a, const auto& b) { return a.second < b.second; });
    if (costed.size() > kStackKeep) costed.resize(kStackKeep);
    std::vector<QuartalStack> stacks;
    bool has_current = false;
    for (const auto& [s, cost] : costed) {
        stacks.push_back(s);
        has_current = has_current || stack_key(s) == stack_key(current);
    }
    // The input stack stays available even when it ranks too low, which can make the list 25 long.
    // It is then last and not in cost order.
    if (!has_current) stacks.push_back(current);
    return stacks;
}

// Gathers pitches from several sources, drops those out of range or out of reach, ranks the rest
// and keeps the best 16.
std::vector<double> quartal_3v_both_voice_candidates(const QuartalVoiceWindow& w, std::size_t k, double p, double m,
                                                     const QuartalStackChord& chord, std::optional<double> a,
                                                     std::optional<double> prev_m) {
    QuartalPairFloor floor_query;
    floor_query.above_count = 1.0;
    floor_query.side = Side::Both;
    floor_query.voice_count = 3.0;
    floor_query.voice_index = static_cast<double>(k);
    floor_query.melody_pitch = m;
    floor_query.bass_floor = w.bottom_floor;
    floor_query.default_floor = w.other_floor;
    floor_query.low_register_rule = k != 0;
    const double lo = quartal_pair_floor(floor_query);
    double hi = ceiling_of(*w.context, k);
    // A melody at 82 or higher leaves little room above it, so the top voice may then use the
    // higher of the two ceilings.
    if (k == 0 && m >= 82.0) hi = std::fmax(hi, w.top_ceiling);

    std::vector<double> list;
    append_unique(list, p);
    for (double o : kOffsets) {
        append_unique(list, p + o);
        if (a) append_unique(list, *a + o);
    }
    if (a) append_unique(list, *a);
    const std::initializer_list<double> set01{4, 5, 7, 9, 12}, set2{8, 9, 12, 14, 17};
    const std::initializer_list<double>& set = k == 2 ? set2 : set01;
    for (double i : set) append_unique(list, k == 0 ? m + i : m - i);
    std::vector<double> targets;
    if (k == 0) {
        targets = {p, m + 4, m + 7, m + 9, m + 12};
        if (m >= 82.0) targets.insert(targets.end(), {m + 15, m + 16});
    } else if (k == 1) {
        targets = {p, m - 4, m - 5, m - 7, m - 9, m - 12};
    } else {
        targets = {p, m - 8, m - 9, m - 12, m - 14, m - 17};
    }
    for (double t : targets) {
        const double b = std::floor(t / 12.0);
        for (double c : chord.tones)
            for (double j = -3.0; j <= 2.0; j += 1.0) append_unique(list, (b + j) * 12.0 + pitch_class(c));
    }
    std::erase_if(list, [&](double c) {
        if (!(lo <= c && c <= hi)) return true;
        if (k == 0 ? !(c > m) : !(c < m)) return true;
        if (!allowed(w.scale, c)) return true;
        if (k != 0 && a && prev_m) {
            const double j = std::abs(c - *a), mw = std::abs(m - *prev_m);
            // A lower voice may leap far only if the melody moves too. With a melody move of 6, a
            // jump of 17 stays and one of 19 is dropped; the bottom voice is held to that limit up
            // to a melody move of 14.
            if ((j >= 17.0 && mw <= 4.0) || (j >= 19.0 && mw <= 10.0) || (k == 2 && j >= 19.0 && mw <= 14.0))
                return true;
        }
        return false;
    });
    // Keeps the list from being empty by returning the present pitch, even though it has just
    // failed the filter.
    if (list.empty()) return {p};
    // One row of ranking weights per voice: wt for distance from the preferred intervals, f for
    // the leap from the anchor, n for a pitch outside the chord, g for the smallest gap without a
    // charge, s and s2 for the one-or-six and one-or-two clashes.
    struct Row {
        double wt, f, n, g, s, s2;
    };
    static constexpr std::array<Row, 3> kRows{{{10, 1.0, 26, 3, 520, 220}, {14, 1.45, 34, 4, 980, 220},
                                               {10, 1.55, 34, 7, 980, 90}}};
    const Row& row = kRows[std::min<std::size_t>(k, 2)];
    stable_order_by_cost(list, [&](double c) {
        const double d = std::abs(c - m);
        // This is a rough key for one voice alone, used to decide which pitches survive; the full
        // voicing cost judges the stacks later. A bottom voice 1 under the melody pays 260 + 980 +
        // 90 in gap and clash terms.
        double key = std::abs(c - p) + row.wt * nearest_distance(d, set);
        if (a) key += row.f * tiered_leap_cost(std::abs(c - *a), quartal_3v_motion_weights(), 1.0);
        if (!contains_value(chord.tones, pitch_class(c))) key += row.n;
        if (d < row.g) key += 260.0;
        if (one_or_six(d)) key += row.s;
        if (one_or_two(d)) key += row.s2;
        return key;
    });
    if (list.size() > kVoiceKeep) list.resize(kVoiceKeep);
    return list;
}

void final_pass_quartal_3v_both(std::vector<Voice>& voices, std::size_t count, const AdapterContext& context) {
    // The pass indexes voices 0 to 2 and dereferences the melody without further checks, so this
    // guard has to come first. If it fails, the voices are returned unchanged.
    if (count < 3 || voices.size() < 3 || !context.melody || context.melody->empty()) return;
    Pass(voices, context).run();
}

}  // namespace cantor::engine
