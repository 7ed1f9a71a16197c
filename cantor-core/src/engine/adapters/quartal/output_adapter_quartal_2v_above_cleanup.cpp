/*
 * Re-voices two lines above a melody as pairs, so that each price covers both voices and their
 * spacing. For each slot it gathers candidates per voice, prices the combinations and notes
 * whether the present pair is defective. Without a defect, or without a sufficient saving from the
 * path search over all slots, the voices stay as they are. Once a new path has been written,
 * single slots are repaired, leaps are smoothed and the voice order is settled, in that sequence.
 * The pricing functions stand outside the class and take all they need from a slot record, where
 * infinity means that a pair is not allowed.
 */
#include "engine/adapters/quartal/output_adapter_quartal_2v_above_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/adapters/quartal/quartal_interval_terms.hpp"
#include "engine/adapters/quartal/quartal_above_candidate_cost.hpp"
#include "engine/adapters/quartal/quartal_slot_chord.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/voice_leading/melody_bound.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// These caps bound the work: at most 22 by 22 pairs are priced in a slot, and at most 72 by 72
// transitions between neighbouring slots.
constexpr std::size_t kVoiceKeep = 22, kOptionKeep = 72;
constexpr double kInadmissibleCurrent = 2400.0, kMinSaving = 20.0, kTie = 0.000001;
constexpr std::array<double, 24> kMoves{-24, -19, -14, -12, -9, -8, -7, -5, -4, -3, -2, -1,
                                        1,   2,   3,   4,   5,  7,  8,  9,  12, 14, 19, 24};
constexpr std::array<double, 10> kAboveTargets{3, 4, 5, 7, 8, 9, 12, 14, 16, 19};
constexpr std::array<double, 10> kBelowTargets{3, 4, 5, 7, 8, 9, 12, 14, 17, 19};

// The distance cap comes before the reduction to an octave, so wide intervals escape: 13 is not
// harsh here, whatever its reduced class 1 would be. tense_with does the same with a cap of 5.
bool harsh_with(double x, double m) { return std::abs(x - m) <= 8.0 && harsh_class(std::fmod(std::abs(x - m), 12.0)); }
bool tense_with(double x, double m) { return std::abs(x - m) <= 5.0 && tense_class(std::fmod(std::abs(x - m), 12.0)); }


bool in_scale(const QuartalAboveSlot& s, double x) { return !s.scale || contains_value(*s.scale, pitch_class(x)); }


// The key of a candidate the caller lets fall under a high melody: a gap under the melody that
// suits the voice (a fifth to an octave for the upper, an octave to a twelfth for the lower).
double top_gap_candidate_cost(int voice, double x, double current, double m, const std::vector<double>& chord) {
    // The caller sends only pitches at or below the melody, so the gap is not negative. Leaving
    // the preferred zone costs a fixed sum plus a slope: a gap of 5 for the upper voice adds 280
    // and 120 to its target term.
    const double g = m - x, k = std::fmod(g, 12.0);
    const bool upper = voice == 1;
    double cost = (upper ? 0.65 : 0.5) * std::abs(x - current);
    if (!chord.empty() && !contains_value(chord, pitch_class(x))) cost += 18.0;
    if (g <= 8.0 && harsh_class(k)) cost += 700.0;
    if (g <= 6.0 && tense_class(k)) cost += 220.0;
    if (upper) {
        cost += 28.0 * nearest_distance(g, {7, 8, 9, 12});
        if (g < 6.0) cost += 280.0 + 120.0 * (6.0 - g);
        if (g > 12.0) cost += 260.0 + 72.0 * (g - 12.0);
    } else {
        cost += 18.0 * nearest_distance(g, {12, 14, 17, 19});
        if (g < 10.0) cost += 240.0 + 90.0 * (10.0 - g);
        if (g > 21.0) cost += 180.0 + 42.0 * (g - 21.0);
    }
    return cost;
}

// Cost of an interval to the melody, indexed by semitones within an octave. Remainders 5 and 7 are
// free, while 1, 6 and 11 cost 168. A fractional remainder cannot index the table and gets a
// middling 72.
double interval_term(double k) {
    static constexpr std::array<double, 12> kTable{96, 168, 120, 48, 48, 0, 168, 0, 24, 48, 120, 168};
    if (k != std::floor(k) || !(k >= 0.0 && k < 12.0)) return 72.0;
    return kTable[static_cast<std::size_t>(k)];
}

// Options at one slot: merged on truncated pitches, the first offered keeping its place.
void offer(std::vector<QuartalAbovePairOption>& options, const QuartalAbovePairOption& o) {
    for (QuartalAbovePairOption& held : options)
        if (std::trunc(held.lower) == std::trunc(o.lower) && std::trunc(held.upper) == std::trunc(o.upper)) {
            // A cheaper pair takes over the held entry's position. On equal cost the earlier one
            // stays.
            if (o.cost < held.cost) held = o;
            return;
        }
    options.push_back(o);
}

class Cleanup {
public:
    Cleanup(std::vector<Voice>& voices, const AdapterContext& context) : voices_(voices), context_(context) {
        if (context.scale && !context.scale->empty()) scale_ = pitch_classes(*context.scale);
        // Slots exist only where both voices have a note; the surplus notes of a longer voice are
        // not touched.
        n_ = std::min(voices[0].notes.size(), voices[1].notes.size());
    }

    void run() {
        if (n_ == 0) return;
        std::vector<std::vector<QuartalAbovePairOption>> options(n_);
        std::vector<QuartalAbovePairOption> current(n_);
        bool defective = false;
        for (std::size_t i = 0; i < n_; ++i) {
            const QuartalAboveSlot s = slot(i);
            const double p0 = pitch(0, i), p1 = pitch(1, i);
            // The flags say whether each voice may go below the melody in this slot. They are
            // fixed once and passed to both the candidates and the pricing, which have to agree on
            // them.
            const auto [b0, b1] = below_flags(s, p0, p1, true);
            const std::vector<double> l0 = quartal_above_voice_candidates(s, 0, p0, b0);
            const std::vector<double> l1 = quartal_above_voice_candidates(s, 1, p1, b1);
            for (double a : l0)
                for (double b : l1) {
                    const double cost = quartal_above_pair_cost(s, a, b, p0, p1, b0, b1);
                    if (std::isfinite(cost)) offer(options[i], {a, b, cost, s.melody});
                }
            double own = quartal_above_pair_cost(s, p0, p1, p0, p1, b0, b1);
            // An inadmissible present pair gets a high finite price, so that the total of the
            // existing lines can still be compared.
            if (!std::isfinite(own)) own = kInadmissibleCurrent;
            current[i] = {p0, p1, own, s.melody};
            // Offering the present pair as well means that no slot is left without an option,
            // which the path search depends on.
            offer(options[i], current[i]);
            stable_sort_by(options[i], [](const auto& x, const auto& y) { return x.cost < y.cost; });
            if (options[i].size() > kOptionKeep) options[i].resize(kOptionKeep);
            if (is_defective(s.melody, p0, p1, i)) defective = true;
        }
        if (!defective) return;
        // The later steps run only after a new path has been adopted. If the search declines, even
        // a defective slot keeps its pitches.
        if (!revoice(options, current)) return;
        repair_slots();
        smooth_leaps();
        fix_order();
    }

private:
    double pitch(int v, std::size_t i) const { return voices_[v].notes[i].pitch; }

    // Gathers the melody, chord, scale and range for one slot, timed by the first voice's note.
    // The scale is passed as a pointer into this object, so a slot must not outlive it.
    QuartalAboveSlot slot(std::size_t i) const {
        QuartalAboveSlot s;
        const double t = voices_[0].notes[i].start;
        s.melody = melody_note_for(*context_.melody, i, t)->pitch;
        static const std::vector<SlotRecord> kNoSlots;
        s.chord = slot_chord_pitch_classes(context_.records ? *context_.records : kNoSlots,
                                           context_.tonic.value_or(0.0), t);
        s.scale = scale_ ? &*scale_ : nullptr;
        // The voice whose index equals pivot_count gets the bass floor. Without a pivot count the
        // index is the largest possible value, which matches neither voice.
        const std::size_t bass = context_.pivot_count.value_or(std::numeric_limits<std::size_t>::max());
        const double bass_floor = context_.lower.value_or(context_.bounds ? context_.bounds->bass_floor : 28.0);
        for (int v = 0; v < 2; ++v) {
            s.floor[v] = static_cast<std::size_t>(v) == bass ? bass_floor : context_.params_as<QuartalFloorParams>().floor;
            double c = context_.bounds ? ceiling_if_below(*context_.bounds, false) : std::nan("");
            // Without bounds c is NaN, and fmax then returns the other argument, so a melody at 85
            // gives 96 in that case too.
            if (s.melody == 85.0) c = std::fmax(c, 96.0);
            // Within two octaves of the melody; over a high melody the ceiling gives way, up to 108, so that
            // the pair keeps above it.
            s.ceiling[v] = ceiling_above_melody(c, s.melody, s.melody, 12.0);
        }
        return s;
    }

    // A voice may go under the melody only when the melody is within 4 semitones of its ceiling or
    // over it. With test_clean set, the permission is withdrawn again if a suitable pair above the
    // melody exists; that costlier search is skipped when neither voice is near its ceiling.
    std::pair<bool, bool> below_flags(const QuartalAboveSlot& s, double p0, double p1, bool test_clean) const {
        const bool near0 = s.melody >= s.ceiling[0] - 4.0, near1 = s.melody >= s.ceiling[1] - 4.0;
        if (!near0 && !near1) return {false, false};
        if (!test_clean) return {near0, near1};
        const bool clean = clean_pair_above_exists(s, p0, p1);
        return {near0 && !clean, near1 && !clean};
    }

    // Judges the present pair: voices out of order, either voice not above the melody, a harsh or
    // tense interval, a narrow spacing in the low range, or a leap of an octave or more from the
    // previous slot. The first slot has no leap to test.
    bool is_defective(double m, double p0, double p1, std::size_t i) const {
        if (p0 >= p1 || m >= p0 || m >= p1) return true;
        if (harsh_with(p0, m) || harsh_with(p1, m)) return true;
        const double s = p1 - p0, k = std::fmod(s, 12.0);
        if ((s <= 8.0 && harsh_class(k)) || (s <= 6.0 && tense_class(k)) || (s <= 3.0 && p0 <= 52.0 && p1 <= 60.0))
            return true;
        return i > 0 && (std::abs(p0 - pitch(0, i - 1)) >= 12.0 || std::abs(p1 - pitch(1, i - 1)) >= 12.0);
    }

    // Finds the cheapest path by dynamic programming: best holds the lowest total ending in each
    // option, and back the option before it. Returns true only if the new pitches were written.
    bool revoice(const std::vector<std::vector<QuartalAbovePairOption>>& options,
                 const std::vector<QuartalAbovePairOption>& current) {
        constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
        std::vector<std::vector<double>> best(n_);
        std::vector<std::vector<std::size_t>> back(n_);
        for (std::size_t i = 0; i < n_; ++i) {
            best[i].assign(options[i].size(), kInf);
            back[i].assign(options[i].size(), kNone);
        }
        for (std::size_t j = 0; j < options[0].size(); ++j) best[0][j] = options[0][j].cost;
        for (std::size_t i = 1; i < n_; ++i)
            for (std::size_t j = 0; j < options[i].size(); ++j)
                for (std::size_t k = 0; k < options[i - 1].size(); ++k) {
                    if (!std::isfinite(best[i - 1][k])) continue;
                    const double total = best[i - 1][k] + options[i][j].cost +
                                         quartal_above_transition_cost(options[i - 1][k], options[i][j]);
                    // The strict comparison keeps the earliest predecessor on a tie, which is the
                    // one with the lower or equal cost of its own, since options are sorted by
                    // cost.
                    if (total < best[i][j]) {
                        best[i][j] = total;
                        back[i][j] = k;
                    }
                }
        std::size_t end = 0;
        for (std::size_t j = 1; j < best[n_ - 1].size(); ++j)
            if (best[n_ - 1][j] < best[n_ - 1][end]) end = j;
        const double best_total = best[n_ - 1][end];
        std::vector<std::size_t> chosen(n_);
        chosen[n_ - 1] = end;
        for (std::size_t i = n_ - 1; i > 0; --i) {
            chosen[i - 1] = back[i][chosen[i]];
            // An option after the first slot with no recorded predecessor was never reached at a
            // finite total, so there is no complete path to write.
            if (chosen[i - 1] == kNone) return false;
        }
        double current_total = 0.0;
        for (std::size_t i = 0; i < n_; ++i) {
            current_total += current[i].cost;
            if (i > 0) current_total += quartal_above_transition_cost(current[i - 1], current[i]);
        }
        // The existing lines are priced with the same transition function. A present total of 500
        // against a best of 485 saves 15, which is below kMinSaving, and nothing changes.
        if (!std::isfinite(best_total) || !(current_total - best_total >= kMinSaving)) return false;
        for (std::size_t i = 0; i < n_; ++i) {
            voices_[0].notes[i].pitch = options[i][chosen[i]].lower;
            voices_[1].notes[i].pitch = options[i][chosen[i]].upper;
        }
        return true;
    }

    // Decides only whether a slot is searched again. A pitch outside the chord is enough for that,
    // but the pair still changes only if a cheaper one turns up.
    bool needs_repair(const QuartalAboveSlot& s, double p0, double p1) const {
        if (p0 >= p1) return true;
        if (scale_ && (!in_scale(s, p0) || !in_scale(s, p1))) return true;
        if (!s.chord.empty() &&
            (!contains_value(s.chord, pitch_class(p0)) || !contains_value(s.chord, pitch_class(p1))))
            return true;
        if (harsh_with(p0, s.melody) || harsh_with(p1, s.melody)) return true;
        const double d = std::abs(p1 - p0), k = std::fmod(d, 12.0);
        return (d <= 8.0 && harsh_class(k)) || (d <= 6.0 && tense_class(k));
    }

    void set_pair(std::size_t i, double a, double b) {
        voices_[0].notes[i].pitch = a;
        voices_[1].notes[i].pitch = b;
    }

    // Picks the cheapest pair for the slot on its own, without pricing the movement to its
    // neighbours. That can open new leaps, which is why smooth_leaps comes after it.
    void repair_slots() {
        for (std::size_t i = 0; i < n_; ++i) {
            const QuartalAboveSlot s = slot(i);
            const double p0 = pitch(0, i), p1 = pitch(1, i);
            const auto [b0, b1] = below_flags(s, p0, p1, true);
            if (!needs_repair(s, p0, p1)) continue;
            // If the present pair is inadmissible, this starting value is infinite and the first
            // finite pair replaces it.
            double best_a = p0, best_b = p1, best = quartal_above_pair_cost(s, p0, p1, p0, p1, b0, b1);
            for (double a : quartal_above_voice_candidates(s, 0, p0, b0))
                for (double b : quartal_above_voice_candidates(s, 1, p1, b1)) {
                    const double cost = quartal_above_pair_cost(s, a, b, p0, p1, b0, b1);
                    if (std::isfinite(cost) && cost + kTie < best) best = cost, best_a = a, best_b = b;
                }
            if (best_a != p0 || best_b != p1) set_pair(i, best_a, best_b);
        }
    }

    void smooth_leaps() {
        for (std::size_t i = 1; i < n_; ++i) {
            const double q0 = pitch(0, i - 1), q1 = pitch(1, i - 1), p0 = pitch(0, i), p1 = pitch(1, i);
            if (!(std::abs(p0 - q0) >= 12.0 || std::abs(p1 - q1) >= 12.0)) continue;
            const QuartalAboveSlot s = slot(i);
            const double m = s.melody;
            // Passing false skips the search for a pair above, so near the ceiling the voices may
            // go below the melody here even where such a pair exists.
            const auto [b0, b1] = below_flags(s, p0, p1, false);
            // The cost fields stay zero because the transition price reads only the pitches and
            // the melody. The previous slot is already in its final place for this pass, since
            // slots are handled from left to right.
            const QuartalAbovePairOption prev{q0, q1, 0.0, slot(i - 1).melody};
            std::optional<QuartalAbovePairOption> next;
            if (i + 1 < n_) next = QuartalAbovePairOption{pitch(0, i + 1), pitch(1, i + 1), 0.0, slot(i + 1).melody};
            auto value = [&](double a, double b, double cost) {
                const QuartalAbovePairOption here{a, b, 0.0, m};
                double v = cost + quartal_above_transition_cost(prev, here);
                if (next) v += quartal_above_transition_cost(here, *next);
                return v;
            };
            double best_a = p0, best_b = p1, best = value(p0, p1, quartal_above_pair_cost(s, p0, p1, p0, p1, b0, b1));
            for (double a : quartal_above_voice_candidates(s, 0, p0, b0))
                for (double b : quartal_above_voice_candidates(s, 1, p1, b1)) {
                    const double cost = quartal_above_pair_cost(s, a, b, p0, p1, b0, b1);
                    // Both voices must land less than an octave from both neighbours. If no pair
                    // manages that, the leap stays.
                    if (!std::isfinite(cost) || !(std::abs(a - q0) < 12.0) || !(std::abs(b - q1) < 12.0)) continue;
                    if (next && (!(std::abs(next->lower - a) < 12.0) || !(std::abs(next->upper - b) < 12.0)))
                        continue;
                    const double v = value(a, b, cost);
                    if (v + kTie < best) best = v, best_a = a, best_b = b;
                }
            if (best_a != p0 || best_b != p1) set_pair(i, best_a, best_b);
        }
    }

    // Gives voice 0 the pitch nearer the melody on either side: under a melody at 90, the pair 70
    // and 80 becomes 80 and 70. This has to come last, because quartal_above_pair_cost rejects a
    // pair whose first pitch is not the lower one. Pairs that straddle the melody are left alone.
    void fix_order() {
        for (std::size_t i = 0; i < n_; ++i) {
            const double m = slot(i).melody, p0 = pitch(0, i), p1 = pitch(1, i);
            if ((p0 < p1 && p1 < m) || (m < p1 && p1 < p0)) set_pair(i, p1, p0);
        }
    }

    std::vector<Voice>& voices_;
    const AdapterContext& context_;
    std::optional<std::vector<double>> scale_;
    std::size_t n_ = 0;
};

}  // namespace

// Builds one voice's choices from moves off the current pitch c, target distances from the melody,
// and chord tones in five octaves around each seed. With b set, pitches below the melody are
// admitted too, though not the melody's own pitch.
std::vector<double> quartal_above_voice_candidates(const QuartalAboveSlot& s, int v, double c, bool b) {
    const double m = s.melody;
    std::vector<double> pool;
    append_unique(pool, c);
    for (double o : kMoves) append_unique(pool, c + o);
    std::vector<double> seeds;
    for (double t : kAboveTargets) seeds.push_back(m + t);
    if (b)
        for (double t : kBelowTargets) seeds.push_back(m - t);
    for (double x : seeds) append_unique(pool, x);
    seeds.push_back(c);
    seeds.push_back(m);
    for (double x : seeds) {
        const double k = std::floor(x / 12.0);
        for (double q : s.chord)
            for (double j = -2.0; j <= 2.0; j += 1.0) append_unique(pool, pitch_class(q) + 12.0 * (k + j));
    }
    const double lo = s.floor[v], hi = s.ceiling[v];
    std::erase_if(pool, [&](double x) {
        return !(lo <= x && x <= hi) || !(b ? x != m : x > m) || !in_scale(s, x);
    });
    // The fallback may itself be out of range or scale. quartal_above_pair_cost tests the same
    // limits again and prices such a pair at infinity.
    if (pool.empty()) return {c};
    stable_order_by_cost(pool, [&](double x) {
        // Under a melody of 88 or higher the ranking goes by the gap suited to this voice; in the
        // other cases the general candidate cost decides.
        if (b && m >= 88.0 && x <= m) return top_gap_candidate_cost(v, x, c, m, s.chord);
        return quartal_above_candidate_cost(m, c, b, s.chord, x);
    });
    if (pool.size() > kVoiceKeep) pool.resize(kVoiceKeep);
    return pool;
}

// Both flags are false, so only pairs wholly above the melody count. Each voice is checked against
// the melody for harsh and tense intervals, while a poor interval between the two voices merely
// raises the price and does not rule the pair out.
bool clean_pair_above_exists(const QuartalAboveSlot& s, double p0, double p1) {
    const double m = s.melody;
    auto clean = [&](double x) { return x > m && !harsh_with(x, m) && !tense_with(x, m); };
    const std::vector<double> l1 = quartal_above_voice_candidates(s, 1, p1, false);
    for (double a : quartal_above_voice_candidates(s, 0, p0, false)) {
        if (!clean(a)) continue;
        for (double b : l1)
            if (clean(b) && std::isfinite(quartal_above_pair_cost(s, a, b, p0, p1, false, false))) return true;
    }
    return false;
}

// Prices a pair with a as the lower and b as the upper pitch; c0 and c1 are the present pitches,
// from which movement is charged. For melody 60 and an unmoved pair 65 and 72, the melody
// intervals give 0 and 96, the fourth earns 44, the octave adds 70 and the spacing of 7 earns 32.
// That makes 90 before the harsh, tense and chord terms.
double quartal_above_pair_cost(const QuartalAboveSlot& s, double a, double b, double c0, double c1, bool b0,
                               bool b1) {
    const double m = s.melody;
    if (a < s.floor[0] || a > s.ceiling[0] || b < s.floor[1] || b > s.ceiling[1]) return kInf;
    if (a >= b || a == m || b == m || (a < m && !b0) || (b < m && !b1)) return kInf;
    if (s.scale && (!in_scale(s, a) || !in_scale(s, b))) return kInf;
    const double da = std::abs(a - m), db = std::abs(b - m), sp = b - a;
    const double ka = std::fmod(da, 12.0), kb = std::fmod(db, 12.0), ks = std::fmod(sp, 12.0);
    double cost = std::abs(a - c0) + std::abs(b - c1) + interval_term(ka) + interval_term(kb);
    if (da <= 3.0) cost += 220.0;
    else if (da == 4.0 || da == 5.0) cost -= 44.0;
    if (db == 12.0) cost += 70.0;
    else if (db == 8.0 || db == 9.0) cost -= 18.0;
    for (const double x : {a, b}) {
        if (harsh_with(x, m)) cost += 1300.0;
        if (tense_with(x, m)) cost += 280.0;
        if (std::abs(x - m) <= 4.0 && x >= 84.0) cost += 180.0;
    }
    if (sp <= 8.0 && harsh_class(ks)) cost += 1500.0;
    if (sp <= 6.0 && tense_class(ks)) cost += 360.0;
    if (sp <= 3.0 && b >= 74.0) cost += 260.0;
    if (sp <= 3.0 && b <= 60.0 && a <= 52.0) cost += 760.0;
    if (ks == 5.0 || ks == 7.0) cost -= 32.0;
    else if (ks == 4.0 || ks == 8.0 || ks == 9.0) cost -= 14.0;
    // Extra shaping for a pair wholly under a high melody, with the upper voice close below it and
    // the lower voice further down. With melody 90 and the pair 76 and 81, the gaps 14 and 9 are
    // both on target and the spacing is 5, so this block deducts 92.
    if (b0 && b1 && a < m && b < m && m >= 88.0) {
        const double ga = m - a, gb = m - b;
        cost += 28.0 * nearest_distance(gb, {7, 8, 9, 12}) + 16.0 * nearest_distance(ga, {12, 14, 17, 19});
        if (gb < 6.0) cost += 360.0 + 120.0 * (6.0 - gb);
        if (gb > 12.0) cost += 260.0 + 72.0 * (gb - 12.0);
        if (ga < 10.0) cost += 260.0 + 88.0 * (10.0 - ga);
        if (ga > 21.0) cost += 180.0 + 42.0 * (ga - 21.0);
        if (sp < 5.0) cost += 260.0;
        if (sp > 12.0) cost += 220.0 + 24.0 * (sp - 12.0);
        if (gb >= 7.0 && gb <= 9.0) cost -= 64.0;
        if (ga >= 12.0 && ga <= 19.0) cost -= 28.0;
    }
    if (!s.chord.empty()) {
        const bool ta = contains_value(s.chord, pitch_class(a)), tb = contains_value(s.chord, pitch_class(b));
        if (!ta) cost += 20.0;
        if (!tb) cost += 20.0;
        if (ta && tb) cost -= 12.0;
    }
    return cost;
}

// Price of moving from pair u to pair v, made of each voice's movement and the way the intervals
// to the melody change. The cost fields are not read, so callers add the pair prices themselves.
double quartal_above_transition_cost(const QuartalAbovePairOption& u, const QuartalAbovePairOption& v) {
    const double d0 = v.lower - u.lower, d1 = v.upper - u.upper, dm = v.melody - u.melody;
    const double i0u = u.lower - u.melody, i0v = v.lower - v.melody, i1u = u.upper - u.melody,
                 i1v = v.upper - v.melody;
    auto leap = [](double d) {
        if (d < 9.0) return 0.0;
        if (d < 12.0) return 70.0;
        // An exact octave leap is the dearest step, well above the 260 charged from just over 12
        // up to 19.
        if (d == 12.0) return 960.0;
        if (d < 19.0) return 260.0;
        if (d < 24.0) return 460.0;
        return 700.0;
    };
    const double a0 = std::abs(d0), a1 = std::abs(d1);
    double cost = 0.75 * (a0 + a1) + leap(a0) + leap(a1);
    if (a0 >= 12.0 && a1 >= 12.0) cost += 220.0;
    // While the melody moves by 2 semitones or less, a voice moving more than 7 pays extra: 9
    // semitones add 420 and 80 to the leap charge.
    if (std::abs(dm) <= 2.0) {
        if (a0 > 7.0) cost += 420.0 + 40.0 * (a0 - 7.0);
        if (a1 > 7.0) cost += 420.0 + 40.0 * (a1 - 7.0);
    }
    // Discourages the pair from shadowing a larger melody move. Melody 60 to 63 with 65 and 72
    // going to 68 and 75 costs 4.5 for movement plus 340 and 520.
    if (i0u == i0v && i1u == i1v && dm != 0.0 && std::abs(dm) > 2.0) {
        cost += 340.0;
        if (d0 == dm && d1 == dm) cost += 520.0;
    }
    // Charges an upper voice that stays on one pitch under two high melody notes when either gap
    // exceeds an octave.
    if (u.upper == v.upper && u.melody > u.upper && v.melody > v.upper && u.melody >= 88.0 && v.melody >= 88.0 &&
        std::max(u.melody - u.upper, v.melody - v.upper) > 12.0)
        cost += 240.0;
    if (i1u == i1v && (std::abs(i1u) == 7.0 || std::abs(i1u) == 12.0) && std::abs(u.lower - u.upper) <= 5.0 &&
        std::abs(v.lower - v.upper) <= 5.0)
        cost += 260.0;
    // A small reward for changing the intervals a little; exact repetition does not earn it.
    if (std::abs(i0v - i0u) <= 3.0 && std::abs(i1v - i1u) <= 3.0 && !(i0v == i0u && i1v == i1u)) cost -= 20.0;
    return cost;
}

void output_adapter_quartal_2v_above_cleanup(std::vector<Voice>& voices, std::size_t count,
                                             const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.style != StyleId::QuartalVoicings) return;
    // The class indexes voices 0 and 1 directly, so both must exist before it is built. Voices
    // without notes are caught in run, where n_ is zero.
    if (context.side_kind != Side::Above || count != 2 || voices.size() < 2) return;
    Cleanup(voices, context).run();
}

}  // namespace cantor::engine
