/*
 * Prices a stack of three voices around a melody note, and the move from one such stack to the
 * next. The price of a stack is split into terms decided by one voice, by a pair, or by all three,
 * so that a search over candidate lists works out the first two kinds once and then combines them
 * by index. Chord coverage, which needs all three voices, goes through a memo tied to one melody
 * class and chord. Pricing a single stack and pricing from the table end in the same summing
 * routine, which keeps their results equal. A refused stack costs +infinity.
 */
#include "engine/adapters/smooth_pop/smooth_pop_sequence_stacks.hpp"

#include <algorithm>
#include "engine/theory/pitch_set_filters.hpp"
#include <cmath>
#include <limits>
#include <memory>

#include "engine/adapters/basic_triads/harsh_pitch_class_tests.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// These lists must stay above kWholeIntervalTerms: objects in one source file are initialised in
// order of definition, and that table reads the inner and bottom lists while it is being built.
const std::vector<double> kInnerTargets{3, 4, 5, 7, 8, 9, 12};
const std::vector<double> kTopTargets{7, 8, 9, 12, 15, 16, 19};
const std::vector<double> kBottomTargets{7, 8, 9, 10, 12, 14, 17};
const std::vector<double> kBottomTargetsHigh{5, 7, 9};
const std::vector<double> kBottomTargetsMiddle{5, 7, 9, 10};

bool has(const std::vector<double>& list, double v) { return contains_value(list, v); }

}  // namespace

const std::vector<double>& stack_target_intervals(StackRole role) {
    return role == StackRole::kBottom ? kBottomTargets : (role == StackRole::kTop ? kTopTargets : kInnerTargets);
}

bool harsh_within_eight(double d) { return harsh_interval(d); }
bool harsh_within_six(double d) { return rough_interval(d); }
bool clear_of(double d) { return !harsh_interval(d) && !rough_interval(d); }
// Two voices close together in the low register. 50 and 53 form a cluster; 53 and 55 do not,
// because the lower one is above 52.
bool low_cluster(double a, double b) {
    return std::fabs(a - b) <= 3.0 && std::min(a, b) <= 52.0 && std::max(a, b) <= 60.0;
}

// An absent set admits every pitch, whereas a set that is present but empty admits none.
bool in_allowed_classes(const OptionalPitchClasses& allowed, double pitch) {
    return !allowed || has(*allowed, pitch_class(pitch));
}

// The placements are in ascending order and centred on the octave that contains the anchor, not on
// the anchor itself. Class 7 with anchor 60 gives 31, 43, 55, 67, 79, 91 and 103.
std::array<double, 7> smooth_pop::octave_placements(double p, double anchor) {
    const double o = std::floor(anchor / 12.0);
    const double c = pitch_class(p);
    std::array<double, 7> out{};
    for (int j = -3; j <= 3; ++j) out[static_cast<std::size_t>(j + 3)] = c + 12.0 * (o + j);
    return out;
}

// The bottom repeats the melody's class an octave or more below while the upper voices sit closely
// above it. With m = 60, the stack 64, 67, 48 qualifies: the distances are 4, 7 and 12, and the
// upper voices are 3 apart. An empty chord skips the membership test, so shape alone decides.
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

// Counts distinct chord tones, melody included, plus distinct colour tones held by the voices.
// With m = 60, voices 64, 69, 48, chord {0, 4, 7} and root 0, the chord gives 2 and class 9 adds 1
// when colour is on. Colour tones count for nothing if no chord tone sounds at all.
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

// Unlike the coverage score, this ignores colour tones. The count runs over the chord list, so a
// tone doubled between voices counts once.
double chord_tones_sounded(const Stack& s, double m, const std::vector<double>& chord) {
    std::vector<double> sounding;
    for (double p : s) push_unique_value(sounding, pitch_class(p));
    if (has(chord, pitch_class(m))) push_unique_value(sounding, pitch_class(m));
    double n = 0.0;
    for (double c : chord) n += has(sounding, c) ? 1.0 : 0.0;
    return n;
}

// Takes a pitch class, not a pitch, because the value is compared with the lists as it is.
bool is_chord_or_colour_tone(double pc, const std::vector<double>& chord, bool colour, double root) {
    return has(chord, pc) || has(colour_tone_pitch_classes(colour, root), pc);
}

namespace {

bool any_low_cluster(const Stack& s) {
    return low_cluster(s[0], s[1]) || low_cluster(s[1], s[2]) || low_cluster(s[0], s[2]);
}

}  // namespace

// Here n is the new stack and o the old one. Only faults that the change introduces count, so a
// stack that is already harsh can still be altered. Widening the upper pair from 12 to 13
// semitones is refused at once, whatever else improves.
bool stack_change_regresses(const Stack& n, const Stack& o, double m) {
    if (n[1] - n[0] > 12.0 && o[1] - o[0] <= 12.0) return true;
    const auto pairs = [m](const Stack& s) {
        return std::array<double, 5>{std::fabs(s[0] - m), std::fabs(s[1] - m), std::fabs(s[2] - m),
                                     std::fabs(s[1] - s[0]), std::fabs(s[1] - s[2])};
    };
    // Pairs are compared position by position: a harsh distance that moves from one pair to
    // another is a regression. Low clusters are judged for the stack as a whole instead, so one
    // that merely changes pairs is not.
    const auto pn = pairs(n), po = pairs(o);
    for (std::size_t i = 0; i < pn.size(); ++i) {
        if (harsh_within_eight(pn[i]) && !harsh_within_eight(po[i])) return true;
    }
    if (any_low_cluster(n) && !any_low_cluster(o)) return true;
    return is_melody_doubling_stack(n[0], n[1], n[2], m, {}) && !is_melody_doubling_stack(o[0], o[1], o[2], m, {});
}

// Missing tones are counted twice, first for the voices alone and then with the melody's help. For
// chord {0, 4, 7}, voice classes 0, 4, 0 and a melody of class 7, the first count is 1 and the
// second 0, which costs 240 if no harsh pair is counted. Each harsh pair cancels one missing tone,
// and the maximum with 0 stops surplus pairs from turning into a credit.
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

// Root and fifth are left empty because the coverage terms read only the third and the tones.
// Chords that differ in root or fifth alone can therefore share a memo.
StackCoverageMemo::StackCoverageMemo(double m, const StackChordTones& chord)
    : m_(m), pc_m_(pitch_class(m)), chord_{std::nullopt, chord.third, std::nullopt, chord.tones} {}

// The melody is compared by class, so one an octave away still matches. Two NaN classes are
// treated as equal explicitly, since NaN never equals itself.
bool StackCoverageMemo::is_for(double m, const StackChordTones& chord) const {
    const double pc = pitch_class(m);
    return (pc == pc_m_ || (std::isnan(pc) && std::isnan(pc_m_))) && chord.third == chord_.third &&
           chord.tones == chord_.tones;
}

int StackCoverageMemo::key_of(double pc) {
    // The classes of whole-number pitches are 0..11; any other class (a negative zero too) is
    // worked out each time.
    return pc >= 0.0 && pc < 12.0 && pc == std::floor(pc) && !std::signbit(pc) ? static_cast<int>(pc) : -1;
}

StackCoverageTerms StackCoverageMemo::terms(double pc_in, double pc_top, double pc_bot) {
    return terms(key_of(pc_in), key_of(pc_top), key_of(pc_bot), pc_in, pc_top, pc_bot);
}

StackCoverageTerms StackCoverageMemo::terms(int key_in, int key_top, int key_bot, double pc_in, double pc_top,
                                            double pc_bot) {
    if (key_in < 0 || key_top < 0 || key_bot < 0) return stack_coverage_terms(m_, chord_, pc_in, pc_top, pc_bot);
    // Two lookups: by the triple in the order given, then by the sorted triple. Classes 7, 0, 4
    // give the ordered index 1012 and the sorted key 55. The first table stores the key plus one,
    // here 56, so that 0 can mean not seen yet; the largest value, 1728, fits in 16 bits.
    const std::size_t ordered = static_cast<std::size_t>((key_in * 12 + key_top) * 12 + key_bot);
    if (const std::uint16_t seen = by_order_[ordered]) return entries_[seen - 1u];
    // The terms ask only whether a tone is among the three classes, so any order of them gives the
    // same terms: the sorted triple is the key.
    std::array<int, 3> k{key_in, key_top, key_bot};
    std::sort(k.begin(), k.end());
    const std::size_t key = static_cast<std::size_t>((k[0] * 12 + k[1]) * 12 + k[2]);
    if (!known_[key]) {
        entries_[key] = stack_coverage_terms(m_, chord_, pc_in, pc_top, pc_bot);
        known_[key] = true;
    }
    by_order_[ordered] = static_cast<std::uint16_t>(key + 1u);
    return entries_[key];
}

double stack_candidate_cost(const OptionalPitchClasses& allowed, const StackCandidate& q, const Stack& current,
                            double m, const StackChordTones& chord) {
    return stack_candidate_cost(allowed, q, current, m, chord, nullptr);
}

namespace {

// The terms of stack_candidate_cost that one voice's pitch or one pair of voices decides alone,
// each 0 where its condition fails. The cost starts from distances (never -0) and is never -0
// after any addition, so adding 0 leaves it as it was: summed in the plain order, these terms give
// the plain cost to the last bit.
struct SequenceVoiceTerms {
    double pitch = 0.0;
    double pc = 0.0;
    int memo_key = -1;  // StackCoverageMemo::key_of(pc)
    bool allowed = true;
    bool tone = false;
    double motion = 0.0;
    double fit = 0.0;
    double under = 0.0;
    double harsh8 = 0.0;
    double harsh6 = 0.0;
    double off_chord = 0.0;
    double third = 0.0;
    double bass_double = 0.0;  // applies only when the upper voices hold the tones they need
    double bass_root = 0.0;
    double low_bass = 0.0;
};

struct SequencePairTerms {
    double fit = 0.0;
    double harsh8 = 0.0;
    double harsh6 = 0.0;
    double close = 0.0;
    // A flag rather than a price, because the cluster penalty is charged once per stack however
    // many pairs form one.
    bool cluster = false;
    double have = 0.0;             // inner and top: the distinct chord tones they hold
    bool same_class_tone = false;  // inner and top: one chord tone twice
};

enum class SequenceVoice { kInner, kTop, kBottom };

// The pair terms that read only the distance between the two voices. Left unset until worked
// out: the pair pricing declares one for each pair and fills it only off the table below.
struct SequenceIntervalTerms {
    double it_fit, it_harsh8, it_harsh6, it_close;  // inner and top
    double ib_fit, ib_harsh8;                       // inner and bottom
    double tb_harsh8;                               // top and bottom
};

SequenceIntervalTerms interval_terms_of(double d) {
    // The braces matter: the fields have no default values, and the conditions below set only some
    // of them.
    SequenceIntervalTerms t{};
    t.it_fit = 15.0 * interval_fit(d, kInnerTargets);
    if (harsh_within_eight(d)) {
        t.it_harsh8 = 1800.0;
        t.ib_harsh8 = 520.0;
        t.tb_harsh8 = 280.0;
    }
    if (harsh_within_six(d)) t.it_harsh6 = 520.0;
    if (d <= 2.0) t.it_close = 900.0;
    t.ib_fit = 9.0 * interval_fit(d, kBottomTargets);
    return t;
}

// The terms of the whole numbers of semitones up to 127, built after the target lists above.
const std::array<SequenceIntervalTerms, 128> kWholeIntervalTerms = [] {
    std::array<SequenceIntervalTerms, 128> table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = interval_terms_of(static_cast<double>(i));
    return table;
}();

// The terms of a distance d >= 0: from the table, or worked out into `other` for any other
// distance. A stack search reads thousands of pairs.
inline const SequenceIntervalTerms& interval_terms(double d, SequenceIntervalTerms& other) {
    // The range test must precede the cast, since converting a negative, NaN or too large double
    // to an integer is undefined. A distance of 7 reads entry 7, while 7.5 truncates to 7, fails
    // the comparison and is worked out. In that case the result refers to the caller's own object,
    // which has to outlive its use.
    if (d >= 0.0 && d < 128.0) {
        const auto whole = static_cast<std::size_t>(d);
        if (static_cast<double>(whole) == d) return kWholeIntervalTerms[whole];
    }
    other = interval_terms_of(d);
    return other;
}

// Everything that stays the same while the three voices vary within one slot. The allowed classes,
// the current stack and the chord are held by reference, so they must outlive this object and any
// table built on it.
struct SequenceCostSlot {
    const OptionalPitchClasses& allowed;
    const Stack& current;
    double m;
    const StackChordTones& chord;
    bool third_harsh;
    double need = 0.0;

    SequenceCostSlot(const OptionalPitchClasses& a, const Stack& cur, double melody, const StackChordTones& c)
        : allowed(a),
          current(cur),
          m(melody),
          chord(c),
          third_harsh(c.third && !c.tones.empty() && is_harsh_pitch_class_pair(melody, *c.third, c.tones, true, *c.third)) {
        if (!c.tones.empty()) {
            const double n = static_cast<double>(c.tones.size());
            // How many distinct chord tones the inner and top voices should hold between them. A
            // triad asks for 2 either way. A two-tone chord asks for 1 when the melody already has
            // one of them and 2 otherwise, and an empty chord leaves the need at 0.
            need = has(c.tones, pitch_class(m)) ? std::max(std::min(n - 1.0, 2.0), 0.0) : std::min(n, 2.0);
        }
    }

    SequenceVoiceTerms voice(SequenceVoice role, double p) const {
        const std::vector<double>& tones = chord.tones;
        SequenceVoiceTerms t;
        t.pitch = p;
        t.pc = pitch_class(p);
        t.memo_key = StackCoverageMemo::key_of(t.pc);
        t.allowed = !allowed || in_allowed_classes(allowed, p);
        t.tone = has(tones, t.pc);
        const double d = std::fabs(p - m);
        if (role != SequenceVoice::kBottom) {
            // The inner voice's prices, then the top voice's.
            struct Prices {
                std::size_t slot;
                double fit_weight;
                const std::vector<double>* targets;
                double under, harsh_above, harsh_below, harsh6, off_chord, third_near, third_far;
            };
            static const Prices kPrices[2] = {{0, 15.0, &kInnerTargets, 2400.0, 1650.0, 900.0, 360.0, 260.0, 1800.0, 1200.0},
                                              {1, 12.0, &kTopTargets, 2200.0, 1300.0, 760.0, 220.0, 240.0, 1500.0, 1100.0}};
            const Prices& c = kPrices[role == SequenceVoice::kInner ? 0 : 1];
            t.motion = std::fabs(p - current[c.slot]);
            t.fit = c.fit_weight * interval_fit(d, *c.targets);
            // This is paid only when the matching above flag is off; with the flag on, cost()
            // refuses a voice under the melody outright.
            if (p < m) t.under = c.under;
            if (harsh_within_eight(d)) t.harsh8 = p > m ? c.harsh_above : c.harsh_below;
            if (harsh_within_six(d)) t.harsh6 = c.harsh6;
            if (!tones.empty() && !t.tone) t.off_chord = c.off_chord;
            if (third_harsh && t.pc == *chord.third) t.third = d <= 8.0 ? c.third_near : c.third_far;
        } else {
            const double d_bot = std::fabs(m - p);
            // Higher melodies expect a closer bottom voice, so both the target list and the
            // doubling threshold below tighten at 72 and again at 84.
            const std::vector<double>& bottom_targets =
                m >= 84.0 ? kBottomTargetsHigh : (m >= 72.0 ? kBottomTargetsMiddle : kBottomTargets);
            t.motion = 1.12 * std::fabs(p - current[2]);
            t.fit = 11.0 * interval_fit(d_bot, bottom_targets);
            if (harsh_within_eight(d_bot)) t.harsh8 = 920.0;
            if (harsh_within_six(d_bot)) t.harsh6 = 220.0;
            if (!tones.empty() && !t.tone) t.off_chord = 120.0;
            if (third_harsh && t.pc == *chord.third) t.third = d_bot <= 12.0 ? 1800.0 : 1200.0;
            const double threshold = m >= 84.0 ? 9.0 : (m >= 72.0 ? 10.0 : 12.0);
            // A melody class repeated far below costs more with distance. For m = 60 a bottom at
            // 48 is exactly at the threshold and free, while 36 costs (24 - 12) * 54 + 320 = 968.
            if (d_bot > threshold && t.pc == pitch_class(m)) t.bass_double = (d_bot - threshold) * 54.0 + 320.0;
            // The two bass credits are the only negative terms of a voice, and the root takes
            // precedence, so a pitch never earns both.
            if (chord.root && *chord.root == t.pc) t.bass_root = -20.0;
            else if (chord.fifth && *chord.fifth == t.pc) t.bass_root = -12.0;
            if (p < 31.0) t.low_bass = (31.0 - p) * 18.0;
        }
        return t;
    }

    SequencePairTerms inner_top(const SequenceVoiceTerms& in, const SequenceVoiceTerms& top) const {
        SequencePairTerms t;
        SequenceIntervalTerms other;
        const SequenceIntervalTerms& d = interval_terms(std::fabs(top.pitch - in.pitch), other);
        t.fit = d.it_fit;
        t.harsh8 = d.it_harsh8;
        t.harsh6 = d.it_harsh6;
        t.close = d.it_close;
        t.cluster = low_cluster(in.pitch, top.pitch);
        if (in.tone) t.have += 1.0;
        // A class shared with the inner voice is not counted again, which keeps the count between
        // 0 and 2.
        if (top.tone && top.pc != in.pc) t.have += 1.0;
        t.same_class_tone = in.tone && in.pc == top.pc;
        return t;
    }
    SequencePairTerms inner_bottom(const SequenceVoiceTerms& in, const SequenceVoiceTerms& bot) const {
        SequencePairTerms t;
        SequenceIntervalTerms other;
        const SequenceIntervalTerms& d = interval_terms(std::fabs(in.pitch - bot.pitch), other);
        t.fit = d.ib_fit;
        t.harsh8 = d.ib_harsh8;
        t.cluster = low_cluster(in.pitch, bot.pitch);
        return t;
    }
    SequencePairTerms top_bottom(const SequenceVoiceTerms& top, const SequenceVoiceTerms& bot) const {
        SequencePairTerms t;
        SequenceIntervalTerms other;
        t.harsh8 = interval_terms(std::fabs(top.pitch - bot.pitch), other).tb_harsh8;
        t.cluster = low_cluster(bot.pitch, top.pitch);
        return t;
    }

    double cost(const SequenceVoiceTerms& in, const SequenceVoiceTerms& top, const SequenceVoiceTerms& bot,
                const SequencePairTerms& it, const SequencePairTerms& ib, const SequencePairTerms& tb,
                bool inner_above, bool top_above, StackCoverageMemo* memo) const {
        const double i = in.pitch, t = top.pitch, b = bot.pitch;
        // The bottom must lie under both the inner voice and the melody, and the inner under the
        // top. A unison between the melody and an upper voice is refused even with both flags off.
        // Comparisons with NaN are false, so a NaN pitch is not caught here and shows up in the
        // sum instead; a caller needs a finiteness test to exclude both cases.
        if (b >= i || i >= t || b >= m || (inner_above && m >= i) || t == m || i == m || (top_above && m >= t)) return kInf;
        if (allowed && (!in.allowed || !top.allowed || !bot.allowed)) return kInf;
        double cost = top.motion + in.motion + bot.motion;
        cost += in.fit;
        cost += top.fit;
        cost += bot.fit;
        cost += it.fit;
        cost += ib.fit;
        cost += in.under;
        cost += top.under;
        cost += in.harsh8;
        cost += top.harsh8;
        cost += bot.harsh8;
        cost += in.harsh6;
        cost += top.harsh6;
        cost += bot.harsh6;
        cost += it.harsh8;
        cost += it.harsh6;
        cost += it.close;
        cost += ib.harsh8;
        cost += tb.harsh8;
        if (it.cluster || ib.cluster || tb.cluster) cost += 1400.0;
        // Stays 0 for an empty chord. The need is 0 as well then, so the bass doubling charge
        // below still applies.
        double have = 0.0;
        if (!chord.tones.empty()) {
            cost += in.off_chord;
            cost += top.off_chord;
            cost += bot.off_chord;
            const StackCoverageTerms coverage =
                memo ? memo->terms(in.memo_key, top.memo_key, bot.memo_key, in.pc, top.pc, bot.pc)
                     : stack_coverage_terms(m, chord, in.pc, top.pc, bot.pc);
            cost += coverage.cost;
            have = it.have;
            if (have < need) cost += 260.0 * (need - have);
            // Doubling a chord tone in the upper pair is charged only while some chord tone is
            // still missing from the whole sound, melody included.
            if (it.same_class_tone && coverage.miss_with_melody > 0.0) cost += 220.0;
            cost += in.third;
            cost += top.third;
            cost += bot.third;
        }
        if (have >= need) cost += bot.bass_double;
        if (is_melody_doubling_stack(i, t, b, m, chord.tones)) cost += 780.0;
        cost += bot.bass_root;
        cost += bot.low_bass;
        return cost;
    }
};

}  // namespace

double stack_candidate_cost(const OptionalPitchClasses& allowed, const StackCandidate& q, const Stack& current,
                            double m, const StackChordTones& chord, StackCoverageMemo* memo) {
    // A memo filled for another melody class or chord would return that slot's coverage terms
    // without any sign of it.
    check_invariant(!memo || memo->is_for(m, chord), "the coverage memo is the slot's");
    const SequenceCostSlot slot(allowed, current, m, chord);
    const SequenceVoiceTerms in = slot.voice(SequenceVoice::kInner, q.inner);
    const SequenceVoiceTerms top = slot.voice(SequenceVoice::kTop, q.top);
    const SequenceVoiceTerms bot = slot.voice(SequenceVoice::kBottom, q.bottom);
    return slot.cost(in, top, bot, slot.inner_top(in, top), slot.inner_bottom(in, bot), slot.top_bottom(top, bot),
                     q.inner_above, q.top_above, memo);
}

struct StackCostTable::Terms {
    Terms(const OptionalPitchClasses& allowed, const Stack& current, double m, const StackChordTones& chord,
          StackCoverageMemo* shared)
        : slot(allowed, current, m, chord),
          own(shared ? nullptr : std::make_unique<StackCoverageMemo>(m, chord)),
          memo(shared ? shared : own.get()) {
        check_invariant(memo->is_for(m, chord), "the coverage memo is the slot's");
    }
    SequenceCostSlot slot;
    // The declaration order matters: members are initialised in this order, and the pointer below
    // takes its value from this one when no shared memo is given.
    std::unique_ptr<StackCoverageMemo> own;
    StackCoverageMemo* memo;
    std::array<std::vector<SequenceVoiceTerms>, 3> voices;  // inner, top, bottom
    std::vector<SequencePairTerms> it, ib, tb;
    // The terms of each voice and pair that every finite cost adds; the least bottom's (NaN if any is).
    std::array<std::vector<double>, 3> sure;
    std::vector<double> it_sure, ib_sure, tb_sure;
    double least_bottom = kInf;
};

namespace {

// The bass credit is negative, so it has to be included; without it the sum could exceed the real
// cost and would be no lower bound. The coverage, doubling and missing-tone charges are left out
// because they depend on more than one voice.
double sure_terms(const SequenceVoiceTerms& t, bool tones, bool bottom) {
    double sum = t.motion + t.fit + t.under + t.harsh8 + t.harsh6;
    if (tones) sum += t.off_chord + t.third;
    // The bass terms; bass_double (>= 0) applies only when the upper voices hold their tones.
    if (bottom) sum += t.bass_root + t.low_bass;
    return sum;
}

}  // namespace

StackCostTable::StackCostTable(const OptionalPitchClasses& allowed, const Stack& current, double m,
                               const StackChordTones& chord, const std::vector<double>& inner,
                               const std::vector<double>& top, const std::vector<double>& bottom)
    : StackCostTable(allowed, current, m, chord, inner, top, bottom, nullptr) {}

StackCostTable::StackCostTable(const OptionalPitchClasses& allowed, const Stack& current, double m,
                               const StackChordTones& chord, const std::vector<double>& inner,
                               const std::vector<double>& top, const std::vector<double>& bottom,
                               StackCoverageMemo& memo)
    : StackCostTable(allowed, current, m, chord, inner, top, bottom, &memo) {}

// Prices every voice and every pair up front. The candidate lists are read only here and are not
// kept, but the slot goes on referring to the allowed classes, the current stack and the chord, so
// those must outlive the table.
StackCostTable::StackCostTable(const OptionalPitchClasses& allowed, const Stack& current, double m,
                               const StackChordTones& chord, const std::vector<double>& inner,
                               const std::vector<double>& top, const std::vector<double>& bottom,
                               StackCoverageMemo* memo)
    : terms_(std::make_unique<Terms>(allowed, current, m, chord, memo)),
      nt_(top.size()),
      nb_(bottom.size()) {
    Terms& t = *terms_;
    const std::array<const std::vector<double>*, 3> lists{&inner, &top, &bottom};
    static constexpr SequenceVoice kRoles[3] = {SequenceVoice::kInner, SequenceVoice::kTop, SequenceVoice::kBottom};
    for (std::size_t v = 0; v < 3; ++v) {
        t.voices[v].reserve(lists[v]->size());
        for (double p : *lists[v]) t.voices[v].push_back(t.slot.voice(kRoles[v], p));
    }
    // Every pair priced, those cost() refuses too: each reads a table, and an unpriced pair would
    // have to be cleared.
    t.it.reserve(inner.size() * nt_);
    t.ib.reserve(inner.size() * nb_);
    t.tb.reserve(nt_ * nb_);
    // The push order fixes the layout that the lookups rely on: pair (i, j) of inner and top sits
    // at i * nt_ + j, and the two tables with a bottom voice use rows of nb_.
    for (const SequenceVoiceTerms& in : t.voices[0]) {
        for (const SequenceVoiceTerms& tp : t.voices[1]) t.it.push_back(t.slot.inner_top(in, tp));
        for (const SequenceVoiceTerms& bt : t.voices[2]) t.ib.push_back(t.slot.inner_bottom(in, bt));
    }
    for (const SequenceVoiceTerms& tp : t.voices[1])
        for (const SequenceVoiceTerms& bt : t.voices[2]) t.tb.push_back(t.slot.top_bottom(tp, bt));

    const bool tones = !chord.tones.empty();
    bool nan_bottom = false;
    for (std::size_t v = 0; v < 3; ++v) {
        t.sure[v].reserve(t.voices[v].size());
        for (const SequenceVoiceTerms& x : t.voices[v]) t.sure[v].push_back(sure_terms(x, tones, v == 2));
    }
    for (double s : t.sure[2]) {
        // std::min with this argument order would silently drop a NaN, so it is noted apart. A NaN
        // least bottom makes the two-index floor NaN, and any ordering comparison with it is
        // false.
        if (std::isnan(s)) nan_bottom = true;
        else t.least_bottom = std::min(t.least_bottom, s);
    }
    if (nan_bottom) t.least_bottom = std::numeric_limits<double>::quiet_NaN();
    t.it_sure.reserve(t.it.size());
    for (const SequencePairTerms& x : t.it) t.it_sure.push_back(x.fit + x.harsh8 + x.harsh6 + x.close);
    t.ib_sure.reserve(t.ib.size());
    for (const SequencePairTerms& x : t.ib) t.ib_sure.push_back(x.fit + x.harsh8);
    t.tb_sure.reserve(t.tb.size());
    for (const SequencePairTerms& x : t.tb) t.tb_sure.push_back(x.harsh8);
}

// A figure for an inner and top pair before a bottom is chosen. It takes the cheapest bottom on
// its own and omits the pair terms that depend on which bottom that is. With no bottom candidates
// it is infinite.
double StackCostTable::floor(std::size_t i, std::size_t j) const {
    const Terms& t = *terms_;
    const std::size_t ij = i * nt_ + j;
    return t.sure[0][i] + t.sure[1][j] + t.it_sure[ij] + (t.it[ij].cluster ? 1400.0 : 0.0) + t.least_bottom;
}

// Adds what is certain for a full triple. What cost() may still add, such as coverage, missing
// tones, doubling and the far bass, is never negative. The sums are grouped differently from
// cost(), so the last bits can differ through rounding.
double StackCostTable::floor(std::size_t i, std::size_t j, std::size_t k) const {
    const Terms& t = *terms_;
    const std::size_t ij = i * nt_ + j, ik = i * nb_ + k, jk = j * nb_ + k;
    const bool cluster = t.it[ij].cluster || t.ib[ik].cluster || t.tb[jk].cluster;
    return t.sure[0][i] + t.sure[1][j] + t.sure[2][k] + t.it_sure[ij] + t.ib_sure[ik] + t.tb_sure[jk] +
           (cluster ? 1400.0 : 0.0);
}

// Defined here because destroying the owned Terms needs its complete type, which only this source
// file has.
StackCostTable::~StackCostTable() = default;

// The indices refer to the constructor's lists and are not checked. Although const, the call may
// fill the memo, which other tables can share.
double StackCostTable::cost(std::size_t i, std::size_t j, std::size_t k, bool inner_above, bool top_above) const {
    Terms& t = *terms_;
    return t.slot.cost(t.voices[0][i], t.voices[1][j], t.voices[2][k], t.it[i * nt_ + j], t.ib[i * nb_ + k],
                       t.tb[j * nb_ + k], inner_above, top_above, t.memo);
}

namespace {

// Free below 10 semitones, then rising in bands with a jump at each threshold: 10 costs 90, 11
// costs 104, 12 costs 270 and 24 costs 798. The bottom voice's version has the same bands at
// higher prices, with 12 costing 314.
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

// Whether the stack doubles the melody is settled once per stack by shape alone, so pricing many
// moves from or to it does not repeat the test.
StackMove stack_move_of(const StackCandidate& c) {
    return StackMove{c.inner, c.top, c.bottom, c.melody, is_melody_doubling_stack(c.inner, c.top, c.bottom, c.melody, {})};
}

// The result can be negative: a stack that repeats unchanged has no movement and earns both
// spacing credits, giving -22. Code that adds these costs up must not assume that a longer path
// costs more.
double stack_transition_cost(const StackMove& p, const StackMove& q) {
    const double d_in = std::fabs(q.inner - p.inner), d_top = std::fabs(q.top - p.top),
                 d_bot = std::fabs(q.bottom - p.bottom);
    double cost = 1.02 * d_in + 0.95 * d_top + 1.24 * d_bot;
    cost += upper_leap(d_in) + upper_leap(d_top) + bottom_leap(d_bot);
    // An exact octave is charged on top of its leap price. For the bottom voice that makes 14.88 +
    // 314 + 220 before any change of spacing is counted.
    if (d_in == 12.0) cost += 180.0;
    if (d_top == 12.0) cost += 140.0;
    if (d_bot == 12.0) cost += 220.0;
    const int leaps = (d_in >= 12.0 ? 1 : 0) + (d_top >= 12.0 ? 1 : 0) + (d_bot >= 12.0 ? 1 : 0);
    // Grows with the number of voices leaping: two cost 520 and three cost 780.
    if (leaps >= 2) cost += 260.0 * leaps;
    const double a = std::fabs((q.inner - q.bottom) - (p.inner - p.bottom));
    const double b = std::fabs((q.top - q.inner) - (p.top - p.inner));
    cost += 1.3 * a + 1.2 * b;
    if (b <= 2.0) cost -= 12.0;
    if (a <= 2.0) cost -= 10.0;
    const double step = std::fabs(q.melody - p.melody);
    // Discourages sliding a melody-doubling stack along with a stepwise melody. If everything
    // moves by 2 semitones, both charges apply and the total is 6.42 - 22 + 580 = 564.42. A
    // repeated melody note is exempt.
    if (p.doubling && q.doubling && step >= 1.0 && step <= 4.0) {
        cost += 340.0;
        if (q.inner - q.melody == p.inner - p.melody && q.top - q.melody == p.top - p.melody &&
            q.melody - q.bottom == p.melody - p.bottom) {
            cost += 240.0;
        }
    }
    return cost;
}

double stack_transition_cost(const StackCandidate& p, const StackCandidate& q) {
    return stack_transition_cost(stack_move_of(p), stack_move_of(q));
}

// Looks for one pitch under each ceiling, both above the melody and clear of it, with the second
// at least 4 semitones over the first when they lie on the same semitone grid. Ceilings must be
// finite, since the walks end only by passing them. A ceiling at or below the melody, or a NaN,
// leaves a list empty and the answer is false.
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
