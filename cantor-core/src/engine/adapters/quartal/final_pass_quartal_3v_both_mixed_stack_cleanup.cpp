/*
 * Moves the three voices' pitches, one slot (the notes at one index) at a time, by building
 * candidate pitches per voice, combining them into voicings and scoring those by penalties and
 * rewards, where lower is better. The first pass writes its repairs straight into the notes, and
 * the second reads the notes again, so it starts from the repaired pitches. That second pass ranks
 * a short list per slot and hands it to the sequence optimizer with a cost per voicing and a cost
 * per move between voicings. The searches prune with MixedStackParts, whose terms come from the
 * same helpers as the full cost, so a scoring rule has to change in the shared helper to stay the
 * same in both.
 */
#include "engine/adapters/quartal/final_pass_quartal_3v_both_mixed_stack_cleanup.hpp"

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
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/chain/kept_cost_bar.hpp"
#include "engine/chain/stack_part_tables.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/voice_leading/melody_bound.hpp"
#include "engine/voice_leading/part_order.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// kTie is the cost difference treated as equal, which keeps rounding noise from deciding a choice.
// kMinImprovement is the total saving the whole line must reach before the second pass writes
// anything.
constexpr double kTie = 0.000001, kMinImprovement = 28.0;
// Sixteen pitches a voice bound the repair search to 16 * 16 * 16 = 4096 voicings. The second pass
// can add 21 neighbour pitches to each list, so up to 37 a voice.
constexpr std::size_t kVoiceKeep = 16, kVoicingKeep = 20;
constexpr std::array<double, 16> kSteps{-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12};
constexpr std::array<double, 20> kNeighbourSteps{-12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                                                 1,   2,   3,   4,   5,  7,  8,  9,  10, 12};

// Intervals are compared exactly and not folded by octave: 13 or 18 semitones do not match, nor
// does a fractional distance such as 1.5.
bool one_or_six(double d) { return d == 1.0 || d == 6.0; }
bool one_or_two(double d) { return d == 1.0 || d == 2.0; }


// NaN stands for no ceiling when the context has no bounds. A test written as `x > ceiling` is
// then false and lets every height pass.
double ceiling_of(const MixedStackPitchTest& t, std::size_t voice) {
    return t.context && t.context->bounds ? ceiling_if_below(*t.context->bounds, voice != 0) : std::nan("");
}

// NaN maps to 0 because converting it to an integer is undefined behaviour.
long long truncated(double x) { return std::isnan(x) ? 0 : static_cast<long long>(std::trunc(x)); }

// One slot of the second pass. Slots without a chord are skipped, so `slot` keeps the note index
// to write back to, which can differ from the position in the list of records. `current` is the
// voicing after the repairs and the reference for movement costs.
struct MixedSlot {
    MixedStackChord chord;
    std::vector<MixedVoicing> candidates;
    std::size_t slot = 0;
    MixedVoicing current{};
    double melody = 0.0;
};

}  // namespace

// Lowest pitch for a voice at this melody pitch. The bass floor comes from the context's own lower
// limit, then from its bounds, then from 28. The low register rule applies to the two lower voices
// only. The context is dereferenced unchecked, so it must not be null.
double mixed_stack_voice_floor(const MixedStackPitchTest& t, std::size_t voice, double m) {
    QuartalPairFloor q;
    q.above_count = 1.0;
    q.side = Side::Both;
    q.voice_count = 3.0;
    q.voice_index = static_cast<double>(voice);
    q.melody_pitch = m;
    q.bass_floor = t.context->lower.value_or(t.context->bounds ? t.context->bounds->bass_floor : 28.0);
    q.default_floor = t.context->params_as<QuartalFloorParams>().floor;
    q.low_register_rule = voice != 0;
    return quartal_pair_floor(q);
}

// The side tests are strict: a pitch equal to the melody is refused for all three voices. Writing
// them as negated comparisons also refuses a NaN pitch.
bool mixed_stack_pitch_admissible(const MixedStackPitchTest& t, std::size_t voice, double x, double m) {
    if (x < mixed_stack_voice_floor(t, voice, m) || x > ceiling_of(t, voice)) return false;
    if (voice == 0 ? !(x > m) || x > ceiling_over_melody(m) : !(x < m)) return false;
    return !t.scale || contains_value(*t.scale, pitch_class(x));
}

void mixed_stack_candidate_filter(std::vector<double>& candidates, const MixedStackFilterInputs& in) {
    std::erase_if(candidates, [&](double c) {
        // Written as a negated range test, so a NaN ceiling drops every candidate, unlike in
        // mixed_stack_pitch_admissible, where it lifts the limit. The candidate builder then falls
        // back to the current pitch.
        if (!(in.floor <= c && c <= in.ceiling)) return true;
        // The voice above keeps within two octaves of the melody.
        if (!in.below && c > ceiling_over_melody(in.melody)) return true;
        if (in.below ? !(c < in.melody) : !(c > in.melody)) return true;
        return in.scale && !contains_value(*in.scale, pitch_class(c));
    });
}

// Ranks pitches within one voice's list before the list is cut; the voicing cost is separate.
// Closeness to the melody is charged on a slope: with the melody at 60, a middle voice at 58 pays
// (58 - 60 + 4) * 11 = 22, a bottom voice at 55 pays (55 - 60 + 7) * 6 = 12, and a top voice at 61
// pays (60 - 61 + 3) * 10 = 20.
double mixed_stack_candidate_cost(double x, const MixedStackCostInputs& in) {
    const double pc = pitch_class(x), m = in.melody;
    double cost = std::abs(x - in.current);
    if (!contains_value(*in.chord, pc)) cost += 10.0;
    if (in.voice == 2 && in.root) {
        if (pc == *in.root) cost -= 18.0;
        else if (in.fifth && pc == *in.fifth) cost -= 8.0;
    }
    if (in.below) cost += in.voice == 1 ? std::max(x - m + 4.0, 0.0) * 11.0 : std::max(x - m + 7.0, 0.0) * 6.0;
    else cost += std::max(m - x + 3.0, 0.0) * 10.0;
    return cost;
}

// Gathers pitches from three sources: fixed steps around the current pitch, chord and scale
// classes near targets set by the melody, and, for the bottom voice, extra placements of root and
// fifth. Insertion order matters, since the stable sort keeps it among equal costs and so decides
// which survive the cut.
std::vector<double> mixed_stack_voice_candidates(const MixedStackPitchTest& t, std::size_t voice, double p, double m,
                                                 const MixedStackChord& chord, bool below) {
    const double lo = mixed_stack_voice_floor(t, voice, m);
    const double hi = t.context && t.context->bounds ? ceiling_if_below(*t.context->bounds, below) : std::nan("");
    std::vector<double> list{p};
    for (double o : kSteps) append_unique(list, p + o);
    const std::vector<double> targets = !below      ? std::vector<double>{p, m + 3, m + 5, m + 7, m + 10}
                                        : voice == 1 ? std::vector<double>{p, m - 4, m - 5, m - 7, m - 9, m - 12}
                                                     : std::vector<double>{p, m - 7, m - 9, m - 12, m - 14, m - 17, m - 19};
    // Puts a pitch class into five octaves around the target. Target 55 with class 7 gives
    // floor(55 / 12) = 4 and so 31, 43, 55, 67 and 79; the filter later removes those out of
    // range.
    auto place = [&](double target, double pc) {
        const double b = std::floor(target / 12.0);
        for (double j = -2.0; j <= 2.0; j += 1.0) append_unique(list, (b + j) * 12.0 + pc);
    };
    for (double target : targets) {
        for (double c : chord.tones) place(target, pitch_class(c));
        if (t.scale)
            for (double s : *t.scale) place(target, pitch_class(s));
    }
    if (below && voice == 2)
        for (const std::optional<double>& tone : {chord.root, chord.fifth})
            if (tone)
                for (double target : {p, m - 7, m - 9, m - 12, m - 15, m - 19}) place(target, pitch_class(*tone));
    mixed_stack_candidate_filter(list, {lo, hi, below, m, t.scale ? &*t.scale : nullptr});
    // The list is never empty, so the searches can form a voicing; this fallback pitch may itself
    // lie outside the limits.
    if (list.empty()) return {p};
    const MixedStackCostInputs in{&chord.tones, voice, chord.root, chord.fifth, below, m, p};
    stable_sort_by_key(list, [&](double c) { return mixed_stack_candidate_cost(c, in); },
                       "mixed-stack candidate costs are numbers");
    if (list.size() > kVoiceKeep) list.resize(kVoiceKeep);
    return list;
}

namespace {

// One voice's terms of a voicing's cost, added to `cost` in the order the whole cost adds them: the
// parts table starts from zero, so its sums and the whole cost's are the same bits.
void add_voice_terms(double& cost, std::size_t v, double x, double reference, double m, double floor,
                     const MixedStackPitchTest& t, const MixedStackChord& chord) {
    const double pc = pitch_class(x), d = std::abs(x - m);
    // Movement from the reference weighs more for the middle voice than for the outer two. Both
    // weights times a whole number of semitones give multiples of 0.05, which the ranked search's
    // pruning margin relies on.
    cost += std::abs(x - reference) * (v == 1 ? 1.6 : 1.25);
    if (t.scale && !contains_value(*t.scale, pc)) cost += 1200.0;
    if (!contains_value(chord.tones, pc)) cost += v == 0 ? 80.0 : 120.0;
    if (x < floor) cost += 1000.0;
    if (v == 0) {
        const double s = x - m;
        if (s < 3.0) cost += 1300.0;
        if (one_or_six(d)) cost += 760.0;
        if (one_or_two(d)) cost += 140.0;
        if (s >= 4.0 && s <= 10.0) cost -= 18.0;
    } else if (v == 1) {
        const double g = m - x;
        // The penalties add up. A middle voice 2 below a melody at 60 pays 900 + 140 * 2 = 1180
        // for crowding and 260 for the interval, 1440 together.
        if (g < 4.0) cost += 900.0 + 140.0 * (4.0 - g);
        if (one_or_six(d)) cost += 1050.0;
        if (one_or_two(d)) cost += 260.0;
        if (m <= 48.0 && g <= 2.0) cost += 360.0;
        if (g >= 4.0 && g <= 9.0) cost -= 28.0;
    } else {
        if (x <= 52.0) {
            if (one_or_six(d)) cost += 220.0;
            if (one_or_two(d)) cost += 110.0;
        }
        if (chord.root && pc == *chord.root) cost -= 24.0;
        else if (chord.fifth && pc == *chord.fifth) cost -= 10.0;
    }
}

// The top and middle voices' interval terms.
void add_upper_pair_terms(double& cost, double top, double middle) {
    const double u = top - middle;
    if (one_or_six(u)) cost += 620.0;
    if (one_or_two(u)) cost += 180.0;
    // Only wide spacings earn the reward: 16 reduces to 4 and saves 12, while a plain 4 or 5 saves
    // nothing.
    if (u >= 6.0) {
        const double ru = std::fmod(u, 12.0);
        if (ru == 4.0 || ru == 5.0 || ru == 7.0 || ru == 8.0) cost -= 12.0;
    }
}

// The middle and bottom voices' interval terms, closer set low in the register.
void add_lower_pair_terms(double& cost, double middle, double bottom) {
    const double l = middle - bottom;
    const bool low_pair = bottom <= 52.0 && middle <= 60.0;
    if (one_or_six(l)) cost += low_pair ? 900.0 : 520.0;
    if (one_or_two(l)) cost += low_pair ? 280.0 : 120.0;
    // The limits are cumulative, so each narrower spacing also pays for the wider ones. A low pair
    // 2 apart pays 280 + 900 + 650 + 220 = 2050, one 4 apart pays 220, and one 5 or 7 apart earns
    // 140.
    if (low_pair) {
        if (l <= 1.0) cost += 1300.0;
        if (l <= 2.0) cost += 900.0;
        if (l <= 3.0) cost += 650.0;
        if (l <= 4.0) cost += 220.0;
        if (l <= 12.0 && pitch_class(middle) == pitch_class(bottom)) cost += 180.0;
        if (l >= 5.0) {
            const double rl = std::fmod(l, 12.0);
            if (rl == 5.0 || rl == 7.0) cost -= 140.0;
        }
    }
}

}  // namespace

double mixed_stack_voicing_cost(const MixedStackPitchTest& t, const MixedVoicing& c, const MixedVoicing& r, double m,
                                const MixedStackChord& chord) {
    // A voicing out of order, or holding a NaN, costs infinity and cannot win. The terms below
    // rely on this order, since they read the spacings as positive numbers.
    if (!(c[0] > m && c[1] < m && c[2] < m && c[2] < c[1])) return kInf;
    const std::vector<double>& tones = chord.tones;
    const double p0 = pitch_class(c[0]), p1 = pitch_class(c[1]), p2 = pitch_class(c[2]);
    double cost = 0.0;
    // Each chord tone that no voice sounds costs 120 in any octave. A chord of four different
    // tones therefore costs at least 120 whatever is chosen.
    for (double tone : tones)
        if (tone != p0 && tone != p1 && tone != p2) cost += 120.0;
    for (std::size_t v = 0; v < 3; ++v) {
        add_voice_terms(cost, v, c[v], r[v], m, mixed_stack_voice_floor(t, v, m), t, chord);
    }
    add_upper_pair_terms(cost, c[0], c[1]);
    add_lower_pair_terms(cost, c[1], c[2]);
    return cost;
}

// Cost of moving from voicing a under melody pitch mp to voicing b under mc. It weighs each
// voice's own leap, its shift relative to the melody and the change of spacing between
// neighbouring voices. It can be negative: three voices that all move by at most 2 earn 3 * 6 + 10
// = 28.
double mixed_stack_transition_cost(const MixedVoicing& a, double mp, const MixedVoicing& b, double mc) {
    const double mm = std::abs(mc - mp);
    double cost = 0.0;
    int wide = 0, octave = 0;
    std::array<double, 3> d{}, e{};
    for (std::size_t k = 0; k < 3; ++k) {
        d[k] = std::abs(b[k] - a[k]);
        // Change of the voice's distance from the melody: a voice that rises 5 with a melody
        // rising 5 scores 0 here, though its own leap is 5.
        e[k] = std::abs((b[k] - mc) - (a[k] - mp));
        const double x = d[k];
        // An exact octave over a held melody pays 520 + 160, then 310 for being exactly 12 and 16
        // * (12 - 7) = 80 for outrunning the melody, 1070 in this loop. If it is the only wide
        // leap, the counts below add 90 and 90.
        if (x >= 12.0) cost += 520.0 + 150.0 * (x - 12.0) + (mm <= 5.0 ? 160.0 : 0.0);
        else if (x >= 9.0) cost += 140.0 + 56.0 * (x - 8.0);
        else if (x >= 7.0) cost += 16.0 * (x - 6.0);
        if (x == 12.0) cost += 310.0;
        if (x > mm + 7.0) cost += 16.0 * (x - (mm + 7.0));
        if (x >= 12.0) ++wide;
        if (x == 12.0) ++octave;
    }
    static constexpr double kWide[4] = {0, 90, 300, 520};
    // `wide` counts at most three voices, so the index stays within the four entries.
    cost += kWide[wide];
    cost += octave == 1 ? 90.0 : octave >= 2 ? 260.0 : 0.0;
    if (e[0] >= 8.0) cost += 80.0 + 10.0 * (e[0] - 7.0);
    if (e[1] >= 8.0) cost += 70.0 + 10.0 * (e[1] - 7.0);
    if (e[2] >= 8.0) cost += 60.0 + 8.0 * (e[2] - 7.0);
    if (e[0] >= 8.0 && e[1] >= 8.0) cost += 80.0;
    if (e[1] >= 8.0 && e[2] >= 8.0) cost += 70.0;
    if (std::abs((b[0] - b[1]) - (a[0] - a[1])) >= 10.0) cost += 70.0;
    if (std::abs((b[1] - b[2]) - (a[1] - a[2])) >= 8.0) cost += 60.0;
    for (double x : d)
        if (x <= 2.0) cost -= 6.0;
    if (d[0] <= 3.0 && d[1] <= 3.0 && d[2] <= 3.0) cost -= 10.0;
    return cost;
}

// Keeps references to the test, the reference voicing and the chord, so these must outlive the
// object. The floors depend only on the slot and are worked out once, by the same function the
// full cost calls.
MixedStackParts::MixedStackParts(const MixedStackPitchTest& t, const MixedVoicing& r, double m,
                                 const MixedStackChord& chord)
    : test_(t), reference_(r), melody_(m), chord_(chord) {
    for (std::size_t v = 0; v < 3; ++v) floor_[v] = mixed_stack_voice_floor(t, v, m);
}

double MixedStackParts::voice(std::size_t v, double x) const {
    double cost = 0.0;
    add_voice_terms(cost, v, x, reference_[v], melody_, floor_[v], test_, chord_);
    return cost;
}

double MixedStackParts::upper(double top, double middle) const {
    double cost = 0.0;
    add_upper_pair_terms(cost, top, middle);
    return cost;
}

double MixedStackParts::lower(double middle, double bottom) const {
    double cost = 0.0;
    add_lower_pair_terms(cost, middle, bottom);
    return cost;
}

// This sum is never negative, so the voice and pair parts alone already bound a voicing's cost
// from below.
double MixedStackParts::rest(const MixedVoicing& v) const {
    const double p0 = pitch_class(v[0]), p1 = pitch_class(v[1]), p2 = pitch_class(v[2]);
    double cost = 0.0;
    for (double tone : chord_.tones)
        if (tone != p0 && tone != p1 && tone != p2) cost += 120.0;
    return cost;
}

namespace {

// The current voicing and the melody are checked as well as the lists, because the costs are built
// from differences between them; one fractional value would break the 0.05 step. Infinite and NaN
// values fail too.
bool whole_numbers(const std::array<std::vector<double>, 3>& lists, const MixedVoicing& current, double m) {
    auto whole = [](double x) { return std::isfinite(x) && x == std::trunc(x); };
    for (const std::vector<double>& list : lists)
        if (!std::all_of(list.begin(), list.end(), whole)) return false;
    return std::all_of(current.begin(), current.end(), whole) && whole(m);
}

}  // namespace

std::pair<MixedVoicing, double> mixed_stack_repair_voicing(const MixedStackPitchTest& test,
                                                           const std::array<std::vector<double>, 3>& c,
                                                           const MixedVoicing& x, double base, double m,
                                                           const MixedStackChord& chord, bool bounded) {
    // A current voicing out of order arrives with an infinite base, so the first one with a finite
    // cost replaces it. If nothing beats the base, the current voicing comes back with its base
    // unchanged.
    double best = base;
    MixedVoicing chosen = x;
    if (!bounded) {
        for (double c0 : c[0])
            for (double c1 : c[1]) {
                if (!(c1 < m)) continue;
                for (double c2 : c[2]) {
                    if (!(c2 < m && c2 < c1)) continue;
                    const double s = mixed_stack_voicing_cost(test, {c0, c1, c2}, x, m, chord);
                    // The margin means a later voicing with an equal cost does not replace an
                    // earlier one, so list order settles ties.
                    if (s + kTie < best) best = s, chosen = {c0, c1, c2};
                }
            }
        return {chosen, best};
    }
    // A top not over the melody costs +infinity and never replaces.
    return cheapest_stack(MixedStackParts(test, x, m, chord), c, m, x, base,
                          [&](const MixedVoicing& v) { return mixed_stack_voicing_cost(test, v, x, m, chord); });
}

std::vector<MixedVoicing> mixed_stack_ranked_voicings(const MixedStackPitchTest& test,
                                                      const std::array<std::vector<double>, 3>& c,
                                                      const MixedVoicing& current, double m,
                                                      const MixedStackChord& chord, bool bounded) {
    std::vector<std::pair<MixedVoicing, double>> scored;
    // Scored against itself, so it pays no movement. When it is out of order its cost is infinite
    // and it is left off the list.
    const double current_cost = mixed_stack_voicing_cost(test, current, current, m, chord);
    const bool listed = std::isfinite(current_cost);
    if (listed) scored.push_back({current, current_cost});
    // A fractional pitch sends even a bounded call to the exhaustive branch, because the cost step
    // and the one-to-one keys hold only for whole pitches.
    if (bounded && whole_numbers(c, current, m)) {
        // Whole pitches: distinct list values are distinct keys, and a voicing ranks by its cost (a
        // multiple of 0.05), its distance and its place, so one costing more than the 20th so far
        // cannot enter; a margin of half a step covers the rounding of the parts' sum.
        constexpr double kStep = 0.025;
        const MixedStackParts parts(test, current, m, chord);
        const StackPartTables<MixedStackParts> tables(parts, c, m);
        KeptCostBar bar(kVoicingKeep);
        if (listed) bar.offer(current_cost);
        tables.each([&](double bound) { return bound <= bar.value() + kStep; },
                    [&](const MixedVoicing& v, double bound) {
                        // The bar moves as costs are offered, so the bound is tested against its
                        // present value. Only then are the missed chord tones added and the full
                        // sum tested; the current voicing is skipped because it is already listed.
                        if (!(bound <= bar.value() + kStep)) return;
                        const double cost = bound + parts.rest(v);
                        if (!(cost <= bar.value() + kStep) || (listed && v == current)) return;
                        scored.push_back({v, cost});
                        bar.offer(cost);
                    });
    } else {
        // Voicings count as the same when their pitches truncate to the same whole numbers: tops
        // of 72.2 and 72.9 over equal lower voices share a key, and the first one scored stays.
        // The current voicing claims its key first.
        std::set<std::tuple<long long, long long, long long>> seen;
        if (listed) seen.insert(std::make_tuple(truncated(current[0]), truncated(current[1]), truncated(current[2])));
        auto add = [&](const MixedVoicing& v) {
            const auto key = std::make_tuple(truncated(v[0]), truncated(v[1]), truncated(v[2]));
            if (seen.count(key)) return;
            const double cost = mixed_stack_voicing_cost(test, v, current, m, chord);
            if (!std::isfinite(cost)) return;
            seen.insert(key);
            scored.push_back({v, cost});
        };
        for (double c0 : c[0]) {
            if (!(c0 > m)) continue;
            for (double c1 : c[1]) {
                if (!(c1 < m)) continue;
                for (double c2 : c[2])
                    if (c2 < c1 && c2 < m) add({c0, c1, c2});
            }
        }
    }
    // Total movement from the current voicing, which breaks near ties. The current voicing has
    // distance 0 and so leads those that cost about the same.
    auto distance = [&](const MixedVoicing& v) {
        return std::abs(v[0] - current[0]) + std::abs(v[1] - current[1]) + std::abs(v[2] - current[2]);
    };
    // Near-equal costs fall back to the nearer voicing: not a strict weak order, so a merge sort.
    stable_order_by(scored, [&](const auto& a, const auto& b) {
        const double diff = a.second - b.second;
        if (diff < -kTie) return true;
        if (std::abs(diff) <= kTie) return distance(a.first) < distance(b.first);
        return false;
    });
    // The cut can remove the current voicing when twenty others rank ahead of it.
    if (scored.size() > kVoicingKeep) scored.resize(kVoicingKeep);
    std::vector<MixedVoicing> out;
    out.reserve(scored.size());
    for (const auto& s : scored) out.push_back(s.first);
    return out;
}

void final_pass_quartal_3v_both_mixed_stack_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                    const AdapterContext& context) {
    // Leaves the voices untouched unless there are exactly three, with a melody and chord records
    // to judge them by.
    if (count != 3 || voices.size() < 3 || !context.melody || context.melody->empty()) return;
    if (!context.records || context.records->empty()) return;
    MixedStackPitchTest test{&context, std::nullopt};
    if (context.scale && !context.scale->empty()) test.scale = pitch_classes(*context.scale);
    std::vector<ChordEvent> events;
    add_chord_events(events, *context.records);
    const ChordEventIndex index(events);
    // Slots run only as far as the shortest voice, so notes beyond that in a longer voice stay as
    // they are.
    const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
    auto read = [&](std::size_t k, double& m, MixedStackChord& chord, MixedVoicing& x) {
        // The top voice's start time stands for the whole slot: the melody and the chord are both
        // looked up at it.
        const double t = voices[0].notes[k].start;
        m = melody_note_for(*context.melody, k, t)->pitch;
        const ChordReading r = chord_symbol_quality(index, t, 0, context.tonic.value_or(0.0));
        chord = {r.root, r.fifth, r.pitch_classes};
        x = {voices[0].notes[k].pitch, voices[1].notes[k].pitch, voices[2].notes[k].pitch};
    };
    auto write = [&](std::size_t k, const MixedVoicing& v) {
        for (std::size_t i = 0; i < 3; ++i) voices[i].notes[k].pitch = v[i];
    };
    auto lists_for = [&](const MixedVoicing& x, double m, const MixedStackChord& chord) {
        std::array<std::vector<double>, 3> c;
        for (std::size_t v = 0; v < 3; ++v) c[v] = mixed_stack_voice_candidates(test, v, x[v], m, chord, v != 0);
        return c;
    };

    // Each slot is repaired on its own, without regard to its neighbours; the line pass below
    // weighs the moves between slots.
    for (std::size_t k = 0; k < n; ++k) {
        double m = 0.0;
        MixedStackChord chord;
        MixedVoicing x{};
        read(k, m, chord, x);
        if (chord.tones.empty()) continue;
        const double d1 = std::abs(x[1] - m), d01 = std::abs(x[0] - x[1]), d12 = std::abs(x[1] - x[2]);
        const bool low = low_register_pair(x[1], x[2]);
        // The first test also catches a middle voice at or above the melody, where the difference
        // is zero or negative.
        const bool repair = m - x[1] < 4.0 || d1 == 1.0 || d1 == 2.0 || d1 == 6.0 || one_or_six(d01) ||
                            one_or_six(d12) || (low && d12 <= 3.0);
        if (!repair) continue;
        const std::array<std::vector<double>, 3> c = lists_for(x, m, chord);
        const double base = mixed_stack_voicing_cost(test, x, x, m, chord);
        const auto [chosen, best] = mixed_stack_repair_voicing(test, c, x, base, m, chord, true);
        // A saving of 22 is enough under a melody at 50 but not at 60. With an infinite base any
        // finite replacement passes, and with none found the choice equals the current voicing and
        // nothing is written.
        const double threshold = m <= 52.0 ? 20.0 : 24.0;
        if (chosen != x && base - best >= threshold) write(k, chosen);
    }

    std::vector<MixedSlot> records;
    for (std::size_t k = 0; k < n; ++k) {
        MixedSlot r;
        read(k, r.melody, r.chord, r.current);
        if (r.chord.tones.empty()) continue;
        const double m = r.melody;
        std::array<std::vector<double>, 3> c = lists_for(r.current, m, r.chord);
        if (!records.empty()) {
            // Neighbour pitches are taken around the previous record's current voicing, not the
            // one the optimizer will pick, which is not known yet. That record may lie several
            // slots back if chordless ones were skipped. The reference must not be used after the
            // push_back below, which can move the records.
            const MixedVoicing& p = records.back().current;
            for (std::size_t v = 0; v < 3; ++v) {
                append_unique(c[v], p[v]);
                for (double o : kNeighbourSteps) append_unique(c[v], p[v] + o);
            }
        }
        for (std::size_t v = 0; v < 3; ++v) {
            // The neighbour pitches were added after the builder's own filter, so all candidates
            // are tested again here, including the builder's fallback pitch.
            std::erase_if(c[v], [&](double x) { return !mixed_stack_pitch_admissible(test, v, x, m); });
            if (c[v].empty()) c[v] = {r.current[v]};
        }
        r.candidates = mixed_stack_ranked_voicings(test, c, r.current, m, r.chord, true);
        // Happens when the current voicing is out of order and the lists form no ordered one; the
        // slot then takes no part in the line.
        if (r.candidates.empty()) continue;
        r.slot = k;
        records.push_back(std::move(r));
    }
    // A line needs at least two slots to have a move; repairs already written by the first pass
    // stay.
    if (records.size() < 2) return;
    // The optimizer works on numbers, so each voicing is represented by its index in the slot's
    // ranked list, and NaN represents the unchanged voicing.
    std::vector<std::vector<double>> choices(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        for (std::size_t j = 0; j < records[i].candidates.size(); ++j) choices[i].push_back(static_cast<double>(j));
    auto voicing = [&](double v, std::size_t i) -> const MixedVoicing& {
        // The NaN test has to come first, since NaN would otherwise fail `v > 0.0` and select
        // candidate 0, which need not be the current voicing.
        if (std::isnan(v)) return records[i].current;
        return records[i].candidates[v > 0.0 ? static_cast<std::size_t>(v) : 0];
    };
    const SequenceOptimum best = optimize_sequence(
        choices, std::vector<double>(records.size(), std::nan("")),
        [&](double v, std::size_t i) {
            const MixedSlot& r = records[i];
            return mixed_stack_voicing_cost(test, voicing(v, i), r.current, r.melody, r.chord);
        },
        [&](double u, double v, std::size_t pi, std::size_t i) {
            return mixed_stack_transition_cost(voicing(u, pi), records[pi].melody, voicing(v, i), records[i].melody);
        });
    // The line is taken whole or not at all. The negated comparison also rejects a NaN
    // improvement.
    if (!best.path || !(best.improvement >= kMinImprovement)) return;
    // Voicings are read from the records, not the notes, so writing one slot cannot disturb the
    // next.
    for (std::size_t i = 0; i < records.size(); ++i) write(records[i].slot, voicing((*best.path)[i], i));
}

}  // namespace cantor::engine
