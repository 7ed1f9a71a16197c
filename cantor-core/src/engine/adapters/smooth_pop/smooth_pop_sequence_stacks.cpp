#include "engine/adapters/smooth_pop/smooth_pop_sequence_stacks.hpp"

#include <algorithm>
#include "engine/theory/pitch_set_filters.hpp"
#include <cmath>
#include <limits>

#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const std::vector<double> kInnerTargets{3, 4, 5, 7, 8, 9, 12};
const std::vector<double> kTopTargets{7, 8, 9, 12, 15, 16, 19};
const std::vector<double> kBottomTargets{7, 8, 9, 10, 12, 14, 17};
const std::vector<double> kBottomTargetsHigh{5, 7, 9};
const std::vector<double> kBottomTargetsMiddle{5, 7, 9, 10};

bool has(const std::vector<double>& list, double v) { return contains_value(list, v); }

}  // namespace

bool harsh_within_eight(double d) { return harsh_interval(d); }
bool harsh_within_six(double d) { return rough_interval(d); }
bool clear_of(double d) { return !harsh_interval(d) && !rough_interval(d); }
bool low_cluster(double a, double b) {
    return std::fabs(a - b) <= 3.0 && std::min(a, b) <= 52.0 && std::max(a, b) <= 60.0;
}

bool in_allowed_classes(const OptionalPitchClasses& allowed, double pitch) {
    return !allowed || has(*allowed, pitch_class(pitch));
}

std::array<double, 7> smooth_pop::octave_placements(double p, double anchor) {
    const double o = std::floor(anchor / 12.0);
    const double c = pitch_class(p);
    std::array<double, 7> out{};
    for (int j = -3; j <= 3; ++j) out[static_cast<std::size_t>(j + 3)] = c + 12.0 * (o + j);
    return out;
}

bool is_melody_doubling_stack(double inner, double top, double bottom, double m, const std::vector<double>& chord) {
    const double a = inner - m, b = top - m, c = m - bottom, d = top - inner;
    if (!(a >= 3.0 && a <= 5.0 && b >= 7.0 && b <= 10.0 && c >= 12.0 && d >= 3.0 && d <= 5.0)) return false;
    if (pitch_class(m) != pitch_class(bottom)) return false;
    if (chord.empty()) return true;
    return has(chord, pitch_class(bottom)) && has(chord, pitch_class(inner)) && has(chord, pitch_class(top));
}

std::vector<double> colour_tone_pitch_classes(bool enabled, double root) {
    if (!enabled) return {};
    return {pitch_class(root + 2.0), pitch_class(root + 5.0), pitch_class(root + 9.0), pitch_class(root + 10.0),
            pitch_class(root + 11.0)};
}

double chord_coverage_score(const Stack& s, double m, const std::vector<double>& chord, bool colour, double root) {
    std::vector<double> covered;
    for (double p : {m, s[0], s[1], s[2]}) {
        const double c = pitch_class(p);
        if (has(chord, c)) push_unique_value(covered, c);
    }
    if (covered.empty()) return 0.0;
    const std::vector<double> tones = colour_tone_pitch_classes(colour, root);
    std::vector<double> extra;
    for (double p : s) {
        const double c = pitch_class(p);
        if (!has(covered, c) && has(tones, c)) push_unique_value(extra, c);
    }
    return static_cast<double>(covered.size() + extra.size());
}

double chord_tones_sounded(const Stack& s, double m, const std::vector<double>& chord) {
    std::vector<double> sounding;
    for (double p : s) push_unique_value(sounding, pitch_class(p));
    if (has(chord, pitch_class(m))) push_unique_value(sounding, pitch_class(m));
    double n = 0.0;
    for (double c : chord) n += has(sounding, c) ? 1.0 : 0.0;
    return n;
}

bool is_chord_or_colour_tone(double pc, const std::vector<double>& chord, bool colour, double root) {
    return has(chord, pc) || has(colour_tone_pitch_classes(colour, root), pc);
}

namespace {

bool any_low_cluster(const Stack& s) {
    return low_cluster(s[0], s[1]) || low_cluster(s[1], s[2]) || low_cluster(s[0], s[2]);
}

}  // namespace

bool stack_change_regresses(const Stack& n, const Stack& o, double m) {
    if (n[1] - n[0] > 12.0 && o[1] - o[0] <= 12.0) return true;
    const auto pairs = [m](const Stack& s) {
        return std::array<double, 5>{std::fabs(s[0] - m), std::fabs(s[1] - m), std::fabs(s[2] - m),
                                     std::fabs(s[1] - s[0]), std::fabs(s[1] - s[2])};
    };
    const auto pn = pairs(n), po = pairs(o);
    for (std::size_t i = 0; i < pn.size(); ++i) {
        if (harsh_within_eight(pn[i]) && !harsh_within_eight(po[i])) return true;
    }
    if (any_low_cluster(n) && !any_low_cluster(o)) return true;
    return is_melody_doubling_stack(n[0], n[1], n[2], m, {}) && !is_melody_doubling_stack(o[0], o[1], o[2], m, {});
}

StackCoverageTerms stack_coverage_terms(double m, const StackChordTones& chord, double pc_in, double pc_top,
                                        double pc_bot) {
    const std::vector<double>& tones = chord.tones;
    const double pc_m = pitch_class(m);
    std::vector<double> a;
    for (double c : {pc_in, pc_top, pc_bot}) push_unique_value(a, c);
    std::vector<double> b = a;
    if (has(tones, pc_m)) push_unique_value(b, pc_m);
    double miss_a = 0.0, miss_b = 0.0;
    for (double c : tones) {
        if (!has(a, c)) miss_a += 1.0;
        if (!has(b, c)) miss_b += 1.0;
    }
    const bool flag = chord.third.has_value();
    const double reference = chord.third.value_or(0.0);
    const double harsh_a = static_cast<double>(count_harsh_non_chord_pairs(m, tones, a, flag, reference));
    const double harsh_b = static_cast<double>(count_harsh_non_chord_pairs(m, tones, b, flag, reference));
    return {240.0 * std::max(miss_a - harsh_a, 0.0) + 280.0 * std::max(miss_b - harsh_b, 0.0), miss_b};
}

StackCoverageMemo::StackCoverageMemo(double m, const StackChordTones& chord) : m_(m), chord_(chord) {}

bool StackCoverageMemo::is_for(double m, const StackChordTones& chord) const {
    return &chord == &chord_ && (m == m_ || (std::isnan(m) && std::isnan(m_)));
}

StackCoverageTerms StackCoverageMemo::terms(double pc_in, double pc_top, double pc_bot) {
    // The classes of whole-number pitches are 0..11; any other class (a negative zero too) is
    // worked out each time.
    const auto index = [](double pc) {
        return pc >= 0.0 && pc < 12.0 && pc == std::floor(pc) && !std::signbit(pc) ? static_cast<int>(pc) : -1;
    };
    std::array<int, 3> k{index(pc_in), index(pc_top), index(pc_bot)};
    if (k[0] < 0 || k[1] < 0 || k[2] < 0) return stack_coverage_terms(m_, chord_, pc_in, pc_top, pc_bot);
    // The terms ask only whether a tone is among the three classes, so any order of them gives the
    // same terms: the sorted triple is the key.
    std::sort(k.begin(), k.end());
    const std::size_t key = static_cast<std::size_t>((k[0] * 12 + k[1]) * 12 + k[2]);
    if (!known_[key]) {
        entries_[key] = stack_coverage_terms(m_, chord_, pc_in, pc_top, pc_bot);
        known_[key] = true;
    }
    return entries_[key];
}

double stack_candidate_cost(const OptionalPitchClasses& allowed, const StackCandidate& q, const Stack& current,
                            double m, const StackChordTones& chord) {
    return stack_candidate_cost(allowed, q, current, m, chord, nullptr);
}

double stack_candidate_cost(const OptionalPitchClasses& allowed, const StackCandidate& q, const Stack& current,
                            double m, const StackChordTones& chord, StackCoverageMemo* memo) {
    check_invariant(!memo || memo->is_for(m, chord), "the coverage memo is the slot's");
    const double in = q.inner, top = q.top, bot = q.bottom;
    if (bot >= in || in >= top || bot >= m || (q.inner_above && m >= in) || top == m || in == m ||
        (q.top_above && m >= top)) {
        return kInf;
    }
    if (allowed && (!in_allowed_classes(allowed, in) || !in_allowed_classes(allowed, top) || !in_allowed_classes(allowed, bot))) {
        return kInf;
    }
    const double d_in = std::fabs(in - m), d_top = std::fabs(top - m), d_bot = std::fabs(m - bot);
    const double s_up = std::fabs(top - in), s_low = std::fabs(in - bot), s_all = std::fabs(top - bot);
    const std::vector<double>& bottom_targets =
        m >= 84.0 ? kBottomTargetsHigh : (m >= 72.0 ? kBottomTargetsMiddle : kBottomTargets);

    double cost = std::fabs(top - current[1]) + std::fabs(in - current[0]) + 1.12 * std::fabs(bot - current[2]);
    cost += 15.0 * interval_fit(d_in, kInnerTargets);
    cost += 12.0 * interval_fit(d_top, kTopTargets);
    cost += 11.0 * interval_fit(d_bot, bottom_targets);
    cost += 15.0 * interval_fit(s_up, kInnerTargets);
    cost += 9.0 * interval_fit(s_low, kBottomTargets);

    if (in < m) cost += 2400.0;
    if (top < m) cost += 2200.0;
    if (harsh_within_eight(d_in)) cost += in > m ? 1650.0 : 900.0;
    if (harsh_within_eight(d_top)) cost += top > m ? 1300.0 : 760.0;
    if (harsh_within_eight(d_bot)) cost += 920.0;
    if (harsh_within_six(d_in)) cost += 360.0;
    if (harsh_within_six(d_top)) cost += 220.0;
    if (harsh_within_six(d_bot)) cost += 220.0;
    if (harsh_within_eight(s_up)) cost += 1800.0;
    if (harsh_within_six(s_up)) cost += 520.0;
    if (s_up <= 2.0) cost += 900.0;
    if (harsh_within_eight(s_low)) cost += 520.0;
    if (harsh_within_eight(s_all)) cost += 280.0;
    if (low_cluster(in, top) || low_cluster(in, bot) || low_cluster(bot, top)) cost += 1400.0;

    const std::vector<double>& tones = chord.tones;
    const double pc_in = pitch_class(in), pc_top = pitch_class(top), pc_bot = pitch_class(bot), pc_m = pitch_class(m);
    double need = 0.0, have = 0.0;
    if (!tones.empty()) {
        if (!has(tones, pc_in)) cost += 260.0;
        if (!has(tones, pc_top)) cost += 240.0;
        if (!has(tones, pc_bot)) cost += 120.0;
        const StackCoverageTerms coverage =
            memo ? memo->terms(pc_in, pc_top, pc_bot) : stack_coverage_terms(m, chord, pc_in, pc_top, pc_bot);
        const double miss_b = coverage.miss_with_melody;
        cost += coverage.cost;
        const double n = static_cast<double>(tones.size());
        need = has(tones, pc_m) ? std::max(std::min(n - 1.0, 2.0), 0.0) : std::min(n, 2.0);
        if (has(tones, pc_in)) have += 1.0;
        if (has(tones, pc_top) && pc_top != pc_in) have += 1.0;
        if (have < need) cost += 260.0 * (need - have);
        if (has(tones, pc_in) && pc_in == pc_top && miss_b > 0.0) cost += 220.0;
        if (chord.third && is_harsh_pitch_class_pair(m, *chord.third, tones, true, *chord.third)) {
            const double third = *chord.third;
            if (pc_in == third) cost += d_in <= 8.0 ? 1800.0 : 1200.0;
            if (pc_top == third) cost += d_top <= 8.0 ? 1500.0 : 1100.0;
            if (pc_bot == third) cost += d_bot <= 12.0 ? 1800.0 : 1200.0;
        }
    }
    if (have >= need) {
        const double threshold = m >= 84.0 ? 9.0 : (m >= 72.0 ? 10.0 : 12.0);
        if (d_bot > threshold && pc_bot == pc_m) cost += (d_bot - threshold) * 54.0 + 320.0;
    }
    if (is_melody_doubling_stack(in, top, bot, m, tones)) cost += 780.0;
    if (chord.root && *chord.root == pc_bot) cost -= 20.0;
    else if (chord.fifth && *chord.fifth == pc_bot) cost -= 12.0;
    if (bot < 31.0) cost += (31.0 - bot) * 18.0;
    return cost;
}

namespace {

double upper_leap(double d) {
    if (d >= 24.0) return (d - 23.0) * 38.0 + 760.0;
    if (d >= 19.0) return (d - 18.0) * 26.0 + 460.0;
    if (d >= 12.0) return (d - 11.0) * 20.0 + 250.0;
    if (d >= 10.0) return (d - 9.0) * 14.0 + 76.0;
    return 0.0;
}

double bottom_leap(double d) {
    if (d >= 24.0) return (d - 23.0) * 44.0 + 860.0;
    if (d >= 19.0) return (d - 18.0) * 30.0 + 520.0;
    if (d >= 12.0) return (d - 11.0) * 24.0 + 290.0;
    if (d >= 10.0) return (d - 9.0) * 14.0 + 92.0;
    return 0.0;
}

}  // namespace

double stack_transition_cost(const StackCandidate& p, const StackCandidate& q) {
    const double d_in = std::fabs(q.inner - p.inner), d_top = std::fabs(q.top - p.top),
                 d_bot = std::fabs(q.bottom - p.bottom);
    double cost = 1.02 * d_in + 0.95 * d_top + 1.24 * d_bot;
    cost += upper_leap(d_in) + upper_leap(d_top) + bottom_leap(d_bot);
    if (d_in == 12.0) cost += 180.0;
    if (d_top == 12.0) cost += 140.0;
    if (d_bot == 12.0) cost += 220.0;
    const int leaps = (d_in >= 12.0 ? 1 : 0) + (d_top >= 12.0 ? 1 : 0) + (d_bot >= 12.0 ? 1 : 0);
    if (leaps >= 2) cost += 260.0 * leaps;
    const double a = std::fabs((q.inner - q.bottom) - (p.inner - p.bottom));
    const double b = std::fabs((q.top - q.inner) - (p.top - p.inner));
    cost += 1.3 * a + 1.2 * b;
    if (b <= 2.0) cost -= 12.0;
    if (a <= 2.0) cost -= 10.0;
    const double step = std::fabs(q.melody - p.melody);
    if (is_melody_doubling_stack(p.inner, p.top, p.bottom, p.melody, {}) &&
        is_melody_doubling_stack(q.inner, q.top, q.bottom, q.melody, {}) && step >= 1.0 && step <= 4.0) {
        cost += 340.0;
        if (q.inner - q.melody == p.inner - p.melody && q.top - q.melody == p.top - p.melody &&
            q.melody - q.bottom == p.melody - p.bottom) {
            cost += 240.0;
        }
    }
    return cost;
}

bool has_room_for_upper_pair(const OptionalPitchClasses& allowed, double m, double c1, double c2) {
    std::vector<double> l1, l2;
    for (double p = m + 1.0; p <= c1; p += 1.0) {
        if (in_allowed_classes(allowed, p) && clear_of(p - m)) l1.push_back(p);
    }
    for (double p = m + 1.0; p <= c2; p += 1.0) {
        if (in_allowed_classes(allowed, p) && clear_of(p - m)) l2.push_back(p);
    }
    for (double p1 : l1) {
        for (double p2 : l2) {
            if (p2 > p1 && p2 - p1 > 3.0 && clear_of(p2 - p1)) return true;
        }
    }
    return false;
}

}  // namespace cantor::engine
