/*
 * Repairs the two upper voices of a three-voice texture slot by slot; voice 2 is read but never
 * moved. A slot stays untouched if it has no chord or if both upper notes already suit the melody,
 * chord, scale and one another. Otherwise up to two sweeps move one voice at a time; if the pair
 * is still harsh, a joint search moves both, and last comes a wider fallback. All three stages
 * price notes with the same cost function, which reads the melody pitch, chord and high flag set
 * at the start of the slot.
 */
#include "engine/adapters/quartal/final_pass_quartal_3v_above_stack_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/adapters/quartal/quartal_interval_terms.hpp"
#include "engine/adapters/quartal/quartal_slot_chord.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/base/engine_error.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// kTie keeps rounding noise from counting as a gain, so the earlier candidate stays on a tie. A
// sweep move must save more than 12: from 30 down to 18 is not enough.
constexpr double kTie = 0.000001, kMinSweepSaving = 12.0;
constexpr std::size_t kKeep = 16;
constexpr std::array<double, 16> kSteps{-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12};

struct OtherVoice {
    double pitch = 0.0;
    bool pair = false;  // the other upper voice, not the one under the melody
};

// The sign does not matter. Intervals of 11 and 13 pass here, since the semitone cap stops at 8,
// and are charged 260 in candidate_cost instead.
bool pair_harsh(double d) {
    const double a = std::abs(d), r = std::fmod(a, 12.0);
    return d == 0.0 || (a <= 8.0 && (r == 1.0 || r == 6.0 || r == 11.0)) || (a <= 6.0 && (r == 2.0 || r == 10.0));
}

// d must not be negative. The semitone cap reaches 13, so 11 and 13 are harsh against the melody
// but 23 is not; a unison is not harsh here and is charged in candidate_cost.
bool melody_harsh(double d) {
    const double r = std::fmod(d, 12.0);
    return ((r == 1.0 || r == 11.0) && d <= 13.0) || (r == 6.0 && d <= 8.0) || ((r == 2.0 || r == 10.0) && d <= 6.0);
}


void octaves_around(std::vector<double>& list, double anchor, double pc) {
    const double o = std::floor(anchor / 12.0);
    for (double j = -2.0; j <= 2.0; j += 1.0) append_unique(list, (o + j) * 12.0 + pc);
}

class Cleanup {
public:
    Cleanup(std::vector<Voice>& voices, const AdapterContext& context) : voices_(voices), context_(context) {
        if (context.scale && !context.scale->empty()) scale_ = pitch_classes(*context.scale);
        const std::size_t bass = saturating_index(context.pivot.value_or(0.0));
        const double bass_floor = context.lower.value_or(context.bounds->bass_floor);
        for (std::size_t k = 0; k < 2; ++k) {
            floor_[k] = k == bass ? bass_floor : context.params_as<QuartalFloorParams>().floor;
            ceiling_[k] = ceiling_if_below(*context.bounds, voice_is_below(*context.bounds, static_cast<double>(k)));
        }
        above_ceiling_ = ceiling_if_below(*context.bounds, false);
    }

    void run() {
        const std::size_t n = std::min({voices_[0].notes.size(), voices_[1].notes.size(), voices_[2].notes.size()});
        for (std::size_t i = 0; i < n; ++i) position(i);
    }

private:
    double& pitch(std::size_t v, std::size_t i) { return voices_[v].notes[i].pitch; }
    bool in_scale(double x) const { return !scale_ || contains_value(*scale_, pitch_class(x)); }

    void position(std::size_t i) {
        const double t = voices_[0].notes[i].start;
        m_ = melody_note_for(*context_.melody, i, t)->pitch;
        static const std::vector<SlotRecord> kNoSlots;
        const std::optional<std::vector<double>> chord =
            numeral_chord_at(context_.records ? *context_.records : kNoSlots, context_.tonic.value_or(0.0), t);
        if (!chord) return;
        q_ = *chord;
        // With a ceiling of 84, a melody at 80 or higher counts as high, and candidates at or
        // under it are then admitted.
        high_ = m_ >= above_ceiling_ - 4.0;
        if (upper_ok(pitch(0, i), pitch(1, i)) && upper_ok(pitch(1, i), pitch(0, i))) return;
        for (int sweep = 0; sweep < 2; ++sweep) {
            bool changed = false;
            for (std::size_t k = 0; k < 2; ++k) {
                const double h = pitch(k, i);
                const std::vector<OtherVoice> others = others_at(k, i);
                // base is infinite when the present note breaks a hard rule; a finite candidate
                // then clears the minimum saving by itself.
                const double base = candidate_cost(k, h, h, others);
                double best = h, best_cost = base;
                for (double c : voice_candidates(k, h)) {
                    const double cost = candidate_cost(k, c, h, others);
                    if (std::isfinite(cost) && cost + kTie < best_cost) best = c, best_cost = cost;
                }
                if (best != h && base > best_cost + kMinSweepSaving) {
                    pitch(k, i) = best;
                    changed = true;
                }
            }
            if (std::isnan(pitch(0, i)) || std::isnan(pitch(1, i))) invariant_failed("upper voice pitches are numbers");
            // The later searches take voice 0 as the lower one. The NaN test comes first because a
            // NaN would slip through this comparison.
            if (pitch(0, i) > pitch(1, i)) std::swap(pitch(0, i), pitch(1, i));
            if (!changed) break;
        }
        if (!pair_harsh(pitch(1, i) - pitch(0, i))) return;
        const std::optional<double> top = std::optional<double>(pitch(2, i));
        const double p0 = pitch(0, i), p1 = pitch(1, i);
        const std::vector<double> l0 = voice_candidates(0, p0), l1 = voice_candidates(1, p1);
        double b0 = p0, b1 = p1;
        // The pair is harsh at this point, so this start value is infinite and the cheapest finite
        // pair wins with no minimum saving. Changing both notes at once reaches pairs that neither
        // voice could reach by moving alone.
        double best = member_cost(0, p0, p0, p1, top) + member_cost(1, p1, p1, p0, top);
        for (double c0 : l0)
            for (double c1 : l1) {
                if (c0 >= c1) continue;
                const double k0 = member_cost(0, c0, p0, c1, top);
                if (!std::isfinite(k0)) continue;
                const double k1 = member_cost(1, c1, p1, c0, top);
                if (!std::isfinite(k1)) continue;
                if (k0 + k1 + kTie < best) best = k0 + k1, b0 = c0, b1 = c1;
            }
        if (b0 != p0 || b1 != p1) pitch(0, i) = b0, pitch(1, i) = b1;
        if (!pair_harsh(pitch(1, i) - pitch(0, i))) return;
        fallback(i, l0, l1, top);
    }

    // Takes the lists by value because it widens them with chord tones around the melody. These
    // are neither cut to 16 nor filtered, so member_cost has to apply the limits. A semitone of
    // motion costs 1.35 + 0.35 = 1.7 here.
    void fallback(std::size_t i, std::vector<double> a0, std::vector<double> a1, std::optional<double> top) {
        for (double pc : q_)
            for (double anchor : {m_ - 12, m_ - 9, m_ - 7, m_ - 5, m_ - 3, m_ + 3, m_ + 5, m_ + 7}) {
                const double o = std::floor(anchor / 12.0);
                for (double j = -2.0; j <= 2.0; j += 1.0) {
                    const double x = (o + j) * 12.0 + pc;
                    append_unique(a0, x);
                    append_unique(a1, x);
                }
            }
        const double o0 = pitch(0, i), o1 = pitch(1, i);
        double best = kInf, b0 = o0, b1 = o1;
        for (double c0 : a0)
            for (double c1 : a1) {
                if (c0 >= c1) continue;
                const double k0 = member_cost(0, c0, o0, c1, top);
                if (!std::isfinite(k0)) continue;
                const double k1 = member_cost(1, c1, o1, c0, top);
                if (!std::isfinite(k1) || pair_harsh(c1 - c0)) continue;
                const double total = k0 + k1 + 0.35 * std::abs(c0 - o0) + 0.35 * std::abs(c1 - o1);
                if (total + kTie < best) best = total, b0 = c0, b1 = c1;
            }
        // With no allowed pair the notes stay as they are.
        if (best < kInf) pitch(0, i) = b0, pitch(1, i) = b1;
    }

    bool upper_ok(double p, double q) const {
        const double d = std::abs(p - m_);
        if (!in_scale(p) || !contains_value(q_, pitch_class(p)) || p >= 79.0) return false;
        if (melody_harsh(d)) return false;
        if (pair_harsh(p - q)) return false;
        // The same limit as high_: a note at or under the melody passes only when the melody is
        // near the ceiling.
        return !(m_ >= p && m_ < above_ceiling_ - 4.0);
    }

    std::vector<OtherVoice> others_at(std::size_t k, std::size_t i) const {
        std::vector<OtherVoice> others;
        for (std::size_t v = 0; v < 3; ++v)
            if (v != k && i < voices_[v].notes.size()) others.push_back({voices_[v].notes[i].pitch, v < 2});
        return others;
    }

    // Prices a trial pitch against a trial partner q instead of the stored one, which the joint
    // searches need because both notes change together.
    double member_cost(std::size_t k, double c, double h, double q, std::optional<double> top) const {
        std::vector<OtherVoice> others{{q, true}};
        if (top) others.push_back({*top, false});
        return candidate_cost(k, c, h, others);
    }

    // Infinity forbids a note; otherwise lower is better, and totals may be negative. Take melody
    // 67, c 72, h 71, chord classes 0, 5, 10, partner 77 and third voice 58, within limits and
    // scale: 1.35 for motion, -10 for the chord, -22 for a class no other voice sounds and -16 for
    // the fourth to the partner make -46.65.
    double candidate_cost(std::size_t k, double c, double h, const std::vector<OtherVoice>& others) const {
        if (c < floor_[k] || c > ceiling_[k]) return kInf;
        if (c <= m_ && !high_) return kInf;
        if (!in_scale(c)) return kInf;
        const double pc = pitch_class(c), d = std::abs(c - m_), r = std::fmod(d, 12.0);
        const bool chord_tone = contains_value(q_, pc);
        double cost = 1.35 * std::abs(c - h);
        if (!q_.empty()) cost += chord_tone ? -10.0 : 90.0;
        if (chord_tone) {
            bool matched = false;
            for (const OtherVoice& o : others) matched = matched || pitch_class(o.pitch) == pc;
            if (!matched) cost -= 22.0;
        }
        if (c == m_) cost += 260.0;
        if (c > m_ && c - m_ < 3.0) cost += 180.0;
        // Reached only when the melody is high. Melody 80 with c 75 costs 80 + 26 * 4 = 184; from
        // 9 semitones under, the charge stays at 80.
        if (c <= m_) cost += 80.0 + 26.0 * std::max(0.0, 9.0 - std::min(m_ - c, 9.0));
        if (c >= 79.0) cost += 60.0 + 18.0 * std::max(0.0, c - 79.0);
        if ((r == 1.0 || r == 11.0) && d > 13.0) cost += 260.0;
        if (melody_harsh(d)) return kInf;
        for (const OtherVoice& o : others) {
            const double e = c - o.pitch, ae = std::abs(e), s = std::fmod(ae, 12.0);
            if (o.pair) {
                if (pair_harsh(e)) return kInf;
                if ((s == 1.0 || s == 11.0) && ae > 8.0) cost += 260.0;
                if (ae <= 3.0 && std::max(c, o.pitch) >= 74.0) cost += 240.0;
                if (s == 5.0 || s == 7.0) cost -= 16.0;
            } else {
                if (o.pitch >= c) return kInf;
                if ((s == 1.0 || s == 11.0) && ae <= 8.0) cost += 200.0;
                if ((s == 1.0 || s == 11.0) && ae > 8.0) cost += 140.0;
                if (s == 6.0 && ae <= 8.0) cost += 170.0;
                if ((s == 2.0 || s == 10.0) && ae <= 6.0) cost += 90.0;
            }
        }
        if (!q_.empty() && m_ >= 78.0 && !chord_tone) return kInf;
        return cost;
    }

    std::vector<double> voice_candidates(std::size_t k, double h) const {
        std::vector<double> list{h};
        for (double o : kSteps) append_unique(list, h + o);
        const std::vector<double> anchors = high_ ? std::vector<double>{h, m_ + 3, m_ + 6, m_ - 2, m_ - 5, m_ - 8, m_ - 12}
                                                  : std::vector<double>{h, m_ + 3, m_ + 6, m_ + 9};
        for (double a : anchors)
            for (double pc : q_) octaves_around(list, a, pitch_class(pc));
        // h itself may drop out here, if it lies outside the limits or the scale.
        std::erase_if(list, [&](double v) { return !(floor_[k] <= v && v <= ceiling_[k]) || !in_scale(v); });
        if (list.empty()) return {h};
        stable_sort_by_key(list, [&](double v) { return std::abs(v - h); }, "stack candidate distances are numbers");
        // The list is sorted by distance first, so the cut drops the farthest; two such lists give
        // at most 256 pairs in the joint search.
        if (list.size() > kKeep) list.resize(kKeep);
        return list;
    }

    std::vector<Voice>& voices_;
    const AdapterContext& context_;
    std::optional<std::vector<double>> scale_;
    double floor_[2] = {40.0, 40.0}, ceiling_[2] = {84.0, 84.0}, above_ceiling_ = 84.0;
    // position() sets m_, high_ and q_ anew before it asks for a cost; values left from the slot
    // before would misprice the notes.
    double m_ = 0.0;
    bool high_ = false;
    std::vector<double> q_;
};

}  // namespace

void final_pass_quartal_3v_above_stack_cleanup(std::vector<Voice>& voices, std::size_t count,
                                               const AdapterContext& context) {
    if (count != 3 || voices.size() < 3 || !context.melody || context.melody->empty()) return;
    if (!context.records || context.records->empty() || !context.bounds) return;
    const Side side = context.side_kind;
    if (side != Side::Both && side != Side::Above) return;
    // Without a count, Both gives 1 and Above gives 3, so the pass runs only when a count is set
    // and equals 2 exactly. NaN is kept out of the clamp and fails that test.
    double g = context.above_voice_count.value_or(side == Side::Both ? 1.0 : 3.0);
    g = std::isnan(g) ? g : std::clamp(g, 0.0, 3.0);
    if (g != 2.0) return;
    Cleanup(voices, context).run();
}

}  // namespace cantor::engine
