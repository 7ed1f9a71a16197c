/*
 * Searches each slot for a cheaper set of pitches for three voices, two upper and one below the
 * melody. The driver prepares scale, chord events and limits once, then skips a slot whose stack
 * passes stack_is_sound, draws a short candidate list per voice and prices the combinations.
 * Prices are sums of penalties, which lets the cost table rule out an upper pair before any lower
 * voice is tried. The plain cost prices the current stack and the table prices its rivals, so both
 * need the same weights and adding order. New pitches are written only when the saving reaches a
 * margin.
 */
#include "engine/adapters/smooth_pop/output_adapter_smooth_pop_split_stack_revoice.hpp"

#include <cmath>
#include <string>

#include "engine/chain/output_adapter_chord_metadata.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/chain/adapter_register_raises.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"

namespace cantor::engine {

namespace {

constexpr std::size_t kMaxCandidates = 14;

bool in_scale(const std::optional<std::vector<double>>& scale, double x) {
    // With no scale every pitch passes, and the driver turns an empty scale into no scale. The
    // test is on pitch class, so the octave does not matter.
    return !scale || contains_value(*scale, pitch_class(x));
}

// Distances are compared exactly and not reduced to an octave: 6 is harsh, 13 and 18 are not. A
// distance of 1 is both harsh and close, so a cost that uses both tests charges it twice.
bool harsh(double d) { return d == 1.0 || d == 6.0; }
bool close(double d) { return d == 1.0 || d == 2.0; }

// How far the upper voice's distance from the melody is from the nearest distance it prefers.
double preferred_distance_miss(std::size_t voice, bool crossing, double x, double m) {
    static const std::vector<double> kInner{3, 5, 7, 9, 12}, kInnerCrossing{4, 5, 7, 9, 12};
    static const std::vector<double> kTop{6, 8, 10, 12, 15}, kTopCrossing{7, 9, 12, 15};
    // The distance is absolute, so a crossing voice 5 under the melody scores like one 5 over it.
    // The crossing lists start a semitone wider, at 4 and 7 instead of 3 and 6.
    const std::vector<double>& preferred =
        voice == 0 ? (crossing ? kInnerCrossing : kInner) : (crossing ? kTopCrossing : kTop);
    return interval_fit(std::fabs(x - m), preferred);
}

// The chain's split-stack ordering: movement plus the side's penalty.
double candidate_order(const SplitStackVoice& v, double m, double x) {
    // The ordering takes its inputs through this capture, whose fields hold local meanings: count
    // carries the voice index, mode the below flag and bright the crossing flag.
    SmoothPopThreeVoiceAboveCapture capture;
    capture.reference = m;
    capture.count = static_cast<double>(v.voice);
    capture.current = v.current;
    capture.mode = v.below;
    capture.bright = v.crossing;
    return smooth_pop_three_voice_above_candidate_order(capture, x);
}

double upper_voice_cost(double x, double current, bool crossing, std::size_t voice, double m,
                        const std::vector<double>& chord, const std::optional<std::vector<double>>& scale) {
    double cost = 1.1 * std::fabs(x - current);
    if (!in_scale(scale, x)) cost += 1200.0;
    if (!contains_value(chord, pitch_class(x))) cost += 280.0;
    cost += 12.0 * preferred_distance_miss(voice, crossing, x, m);
    if (!crossing && x <= m) cost += 1800.0;
    // A crossing voice trades the flat 1800 for charges graded by nearness. With the melody at 72,
    // pitch 72 pays 1400 + 360, 70 pays 360, 68 pays 140 and 67 pays none of these.
    if (crossing) {
        if (x == m) cost += 1400.0;
        if (x <= m && m - x < 3.0) cost += 360.0;
        if (x <= m && m - x >= 3.0 && m - x < 5.0) cost += 140.0;
        if (x > m && x - m < 3.0) cost += 220.0;
    }
    const double d = std::fabs(x - m);
    if (harsh(d)) cost += 960.0;
    if (d == 2.0) cost += 240.0;
    // Height is charged with a jump and then a slope: 78 costs nothing, 79 costs 70 and 81 costs
    // 106.
    if (x >= 79.0) cost += 70.0 + 18.0 * (x - 79.0);
    return cost;
}

double lower_voice_cost(double c, double current, double m, const std::vector<double>& chord,
                        const std::optional<std::vector<double>>& scale) {
    double cost = 1.1 * std::fabs(c - current);
    if (!in_scale(scale, c)) cost += 1200.0;
    if (!contains_value(chord, pitch_class(c))) cost += 120.0;
    // A voice at or over the melody meets this test and the next, since m - c is then at most 0,
    // and pays 2300 for the two.
    if (c >= m) cost += 1800.0;
    if (m - c < 3.0) cost += 500.0;
    const double d = std::fabs(c - m);
    if (harsh(d)) cost += 700.0;
    if (close(d)) cost += 220.0;
    return cost;
}

double pair_cost(double u, double v, double equal, double rub, double step) {
    // A semitone pays rub and step together: with the upper pair's weights that is 1100 + 260 =
    // 1360, against 260 for a whole tone and 1100 for a tritone.
    const double d = std::fabs(u - v);
    return (u == v ? equal : 0.0) + (harsh(d) ? rub : 0.0) + (close(d) ? step : 0.0);
}

// The cost with the upper pair's spacing terms added, one by one.
double with_upper_spacing(double cost, double a, double b) {
    // The width is absolute, so a swapped pair pays 1600 for its order and is still judged by its
    // size. These charges come on top of pair_cost: a whole tone adds 360 + 260 here, and another
    // 260 when the higher voice is at 74 or over.
    const double spread = std::fabs(b - a);
    if (!(a < b)) cost += 1600.0;
    if (spread <= 2.0) cost += 360.0;
    if (harsh(spread)) cost += 1100.0;
    if (close(spread)) cost += 260.0;
    if ((a > b ? a : b) >= 74.0 && spread <= 3.0) cost += 260.0;
    return cost;
}

// The stack leaves every chord tone sounded, keeps the upper voices on chord tones, stays in the
// scale, keeps the lower voice under the melody and nothing rubs.
bool stack_is_sound(const SplitStack& s, double m, const std::vector<double>& chord,
                    const std::optional<std::vector<double>>& scale) {
    if (!(s[2] < m)) return false;
    if (!contains_value(chord, pitch_class(s[0])) || !contains_value(chord, pitch_class(s[1]))) return false;
    // The melody is not counted here, so a chord of four distinct pitch classes can never pass and
    // its slot always goes on to the search.
    const std::vector<double> sounding{pitch_class(s[0]), pitch_class(s[1]), pitch_class(s[2])};
    for (double h : chord) {
        if (!contains_value(sounding, h)) return false;
    }
    for (double p : s) {
        if (!in_scale(scale, p) || harsh(std::fabs(p - m))) return false;
    }
    const double upper = std::fabs(s[1] - s[0]);
    return !(upper == 1.0 || upper == 2.0 || upper == 6.0);
}

}  // namespace

std::vector<double> split_stack_voice_candidates(const SplitStackVoice& voice, double m,
                                                 const std::vector<double>& chord,
                                                 const std::optional<std::vector<double>>& scale) {
    const double p = voice.current;
    std::vector<double> raw;
    push_unique_value(raw, p);
    for (double d : {-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12}) push_unique_value(raw, p + d);
    std::vector<double> anchors;
    if (voice.below) anchors = {p, m - 4, m - 7, m - 10};
    else if (!voice.crossing) anchors = {p, m + 3, m + 6, m + 9};
    else anchors = {p, m + 3, m + 6, m - 2, m - 5, m - 8, m - 12, m - 15};
    for (double a : anchors) {
        // For an anchor of 75 the octave number is 6, so pitch class 4 is placed at 52, 64, 76, 88
        // and 100. The window and side tests below cut this wide spread down.
        const double o = std::floor(a / 12.0);
        for (double h : chord) {
            const double q = pitch_class(h);
            for (double k = -2.0; k <= 2.0; k += 1.0) push_unique_value(raw, 12.0 * (o + k) + q);
        }
    }
    keep_candidates_where(raw, [&](double x) {
        const bool side = voice.below ? x < m : voice.crossing ? x != m : x > m;
        return voice.floor <= x && x <= voice.ceiling && side && in_scale(scale, x);
    });
    // The fallback may itself lie outside the window or on the wrong side of the melody, which is
    // why the driver tests the side of each candidate again before pricing it.
    if (raw.empty()) return {p};
    stable_order_by(raw, [&](double a, double b) { return candidate_order(voice, m, a) < candidate_order(voice, m, b); });
    // The cut must follow the ordering, so that it drops the candidates ranked last. Three full
    // lists give 14 x 14 x 14 = 2744 stacks for a slot.
    if (raw.size() > kMaxCandidates) raw.resize(kMaxCandidates);
    return raw;
}

// Coverage is added first, then the voices, then the three pair costs as one group, then the
// spacing. SplitStackCosts::cost repeats this sequence, because the rounding of a floating-point
// sum depends on its order.
double split_stack_cost(const SplitStack& stack, const SplitStack& current, double m, const std::vector<double>& chord,
                        const std::optional<std::vector<double>>& scale, bool x0, bool x1) {
    const double a = stack[0], b = stack[1], c = stack[2];
    const std::vector<double> sounding = distinct_pitch_classes(std::vector<double>{a, b, c});
    const bool melody_sounds_chord_tone = contains_value(chord, pitch_class(m));
    double cost = 0.0;
    // A chord tone only the melody sounds costs 140; one nobody sounds 340.
    for (double h : chord) {
        if (contains_value(sounding, h)) continue;
        cost += 140.0;
        if (!(melody_sounds_chord_tone && h == pitch_class(m))) cost += 200.0;
    }
    cost += upper_voice_cost(a, current[0], x0, 0, m, chord, scale);
    cost += upper_voice_cost(b, current[1], x1, 1, m, chord, scale);
    cost += lower_voice_cost(c, current[2], m, chord, scale);
    cost += pair_cost(a, b, 900.0, 1100.0, 260.0) + pair_cost(a, c, 320.0, 260.0, 100.0) +
            pair_cost(b, c, 320.0, 260.0, 100.0);
    return with_upper_spacing(cost, a, b);
}

SplitStackCosts::SplitStackCosts(const std::vector<double>& a0, const std::vector<double>& a1,
                                 const std::vector<double>& a2, const SplitStack& current, double m,
                                 const std::vector<double>& chord, const std::optional<std::vector<double>>& scale,
                                 bool x0, bool x1)
    : a0_(a0),
      a1_(a1),
      a2_(a2),
      chord_(chord),
      pc_m_(pitch_class(m)),
      melody_sounds_chord_tone_(contains_value(chord, pitch_class(m))) {
    const std::array<const std::vector<double>*, 3> lists{&a0, &a1, &a2};
    // classes_ and voice_costs_ run parallel to the candidate lists, so one index reaches a
    // candidate's pitch, class and cost.
    for (std::size_t v = 0; v < 3; ++v) {
        for (double x : *lists[v]) {
            classes_[v].push_back(pitch_class(x));
            voice_costs_[v].push_back(v == 2 ? lower_voice_cost(x, current[2], m, chord, scale)
                                             : upper_voice_cost(x, current[v], v == 0 ? x0 : x1, v, m, chord, scale));
        }
    }
    // The pair tables are flat, with the earlier voice as the row: with 14 candidates for voice 1,
    // the pair i = 2, j = 3 sits at 2 x 14 + 3 = 31. The loop order must match the index
    // arithmetic in cost and floor, and the weights must match split_stack_cost.
    for (double a : a0) {
        for (double b : a1) pairs01_.push_back(pair_cost(a, b, 900.0, 1100.0, 260.0));
        for (double c : a2) pairs02_.push_back(pair_cost(a, c, 320.0, 260.0, 100.0));
    }
    for (double b : a1) {
        for (double c : a2) pairs12_.push_back(pair_cost(b, c, 320.0, 260.0, 100.0));
    }
}

double SplitStackCosts::cost(std::size_t i, std::size_t j, std::size_t k) const {
    const double pa = classes_[0][i], pb = classes_[1][j], pc = classes_[2][k];
    double cost = 0.0;
    for (double h : chord_) {
        if (h == pa || h == pb || h == pc) continue;
        cost += 140.0;
        if (!(melody_sounds_chord_tone_ && h == pc_m_)) cost += 200.0;
    }
    cost += voice_costs_[0][i];
    cost += voice_costs_[1][j];
    cost += voice_costs_[2][k];
    const std::size_t n1 = a1_.size(), n2 = a2_.size();
    cost += pairs01_[i * n1 + j] + pairs02_[i * n2 + k] + pairs12_[j * n2 + k];
    return with_upper_spacing(cost, a0_[i], a1_[j]);
}

double SplitStackCosts::floor(std::size_t i, std::size_t j) const {
    // Coverage and every term that involves the lower voice are left out. The spacing charges
    // depend on the upper pair alone, so they can stay in the bound and make it tighter.
    double cost = voice_costs_[0][i];
    cost += voice_costs_[1][j];
    cost += pairs01_[i * a1_.size() + j];
    return with_upper_spacing(cost, a0_[i], a1_[j]);
}

void output_adapter_smooth_pop_split_stack_revoice(std::vector<Voice>& voices, std::size_t count,
                                                   const AdapterContext& context) {
    if (context.style != StyleId::SmoothPopChords) return;
    if (!context.melody || context.melody->empty() || count != 3 || voices.size() < 3) return;
    if (context.side_kind == Side::None || !context.records || context.records->empty() || !context.bounds) return;
    const Side side = context.side_kind;
    const double above = upper_voice_count(context, 3.0);
    if (above != 2.0 || (side != Side::Above && side != Side::Both)) return;

    std::optional<std::vector<double>> scale;
    if (context.scale && !context.scale->empty()) scale = pitch_classes(*context.scale);
    const std::vector<ChordEvent> events = chord_events_of_records(context.records);
    const ChordEventIndex index(events);
    const double tonic = context.tonic.value_or(0.0);
    const auto& params = context.params_as<SmoothPopSplitStackParams>();
    const double high_melody_base = params.high_melody_base;
    const double common_floor = params.common_floor;
    const double lowest_floor = context.lower.value_or(0.0);
    const AdapterBounds& bounds = *context.bounds;
    std::size_t n = voices[0].notes.size();
    // The shortest voice sets the number of slots, so each index used below exists in all three.
    for (std::size_t k = 1; k < 3; ++k) n = voices[k].notes.size() < n ? voices[k].notes.size() : n;

    for (std::size_t i = 0; i < n; ++i) {
        const SplitStack current{voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
        const double t = voices[0].notes[i].start;
        const double m = melody_note_for(*context.melody, i, t)->pitch;
        const std::vector<double> chord = chord_symbol_quality(index, t, i, tonic).pitch_classes;
        if (chord.empty()) continue;
        const double c0 = high_melody_ceiling_raise(above, context.side_kind, 3.0, 0.0, m, bounds.above_ceiling,
                                                    high_melody_base, false);
        const double c1 = high_melody_ceiling_raise(above, context.side_kind, 3.0, 1.0, m, bounds.above_ceiling,
                                                    high_melody_base, false);
        // An upper voice may cross when the melody is within 4 semitones of its ceiling, or when
        // it already sits at or under the melody. With a ceiling of 79, a melody from 75 up opens
        // the crossing.
        const bool x0 = m >= c0 - 4.0 || current[0] <= m;
        const bool x1 = m >= c1 - 4.0 || current[1] <= m;
        if (stack_is_sound(current, m, chord, scale)) continue;

        const auto a0 = split_stack_voice_candidates({0, current[0], false, x0, common_floor, c0}, m, chord, scale);
        const auto a1 = split_stack_voice_candidates({1, current[1], false, x1, common_floor, c1}, m, chord, scale);
        const auto a2 = split_stack_voice_candidates({2, current[2], true, false, lowest_floor, bounds.below_ceiling},
                                                     m, chord, scale);
        const double base = split_stack_cost(current, current, m, chord, scale, x0, x1);
        SplitStack best = current;
        double best_cost = base;
        // A pair whose floor cannot win is passed over whole: no stack on it would have won.
        const SplitStackCosts costs(a0, a1, a2, current, m, chord, scale, x0, x1);
        for (std::size_t ia = 0; ia < a0.size(); ++ia) {
            const double a = a0[ia];
            if (a == m || (!x0 && a <= m)) continue;
            for (std::size_t ib = 0; ib < a1.size(); ++ib) {
                const double b = a1[ib];
                if (!(a < b) || b == m || (!x1 && b <= m)) continue;
                // The bound uses the same 0.000001 as the test on the full cost, so a skipped pair
                // could not have passed that test. As best_cost falls during the search, this cut
                // gets sharper.
                if (!(costs.floor(ia, ib) + 0.000001 < best_cost)) continue;
                for (std::size_t ic = 0; ic < a2.size(); ++ic) {
                    const double c = a2[ic];
                    if (c >= m) continue;
                    const double cost = costs.cost(ia, ib, ic);
                    if (cost + 0.000001 < best_cost) {
                        best = {a, b, c};
                        best_cost = cost;
                    }
                }
            }
        }
        // A slot where either upper voice may cross needs a smaller saving: a drop from 940 to 920
        // is written there, but left alone when neither may cross.
        const double margin = (x0 || x1) ? 18.0 : 25.0;
        if (best != current && base - best_cost >= margin) {
            for (std::size_t k = 0; k < 3; ++k) voices[k].notes[i].pitch = best[k];
        }
    }
}

}  // namespace cantor::engine
