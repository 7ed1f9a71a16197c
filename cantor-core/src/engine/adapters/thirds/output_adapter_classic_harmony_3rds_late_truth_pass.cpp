/*
 * Re-chooses the harmony pitches of a finished thirds arrangement slot by slot, changing nothing
 * but the pitch of existing notes. The entry function at the end maps the side and voice count to
 * one of four routines of a short-lived pass object. The two-voice routines turn interval lists
 * into allowed pitches around the melody, pair them and write the pair with the lowest cost; the
 * single voice just takes the nearest allowed third. Costs start from the distance to the pitches
 * already held, so the pass prefers small corrections, and a slot without candidates stays as it
 * is. With two voices above, smoothing and then alignment run after all slots are chosen, because
 * both read other slots.
 */
#include "engine/adapters/thirds/output_adapter_classic_harmony_3rds_late_truth_pass.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include "engine/adapters/thirds/output_adapter_classic_harmony_3rds_truth_contract.hpp"
#include "engine/adapters/thirds/thirds_slot_chords.hpp"
#include "engine/theory/engine_switches.hpp"
#include "engine/adapters/interval_families/interval_family_tables.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// A later pair must be cheaper by more than this to win, so near-equal costs keep the earlier pair
// and list order acts as the tie-break.
constexpr double kTie = 0.000001;

using Pair = std::pair<double, double>;

// A ceiling under 108 is raised to 108: with the default of 84, a pitch of 100 still passes. Only
// a ceiling above 108 changes the result.
bool respects(double p, double ceiling) { return p <= std::max(ceiling, 108.0); }

// For whole positive spans this comes to 1, 2 and 6; wider ones such as 11 or 13 pass because of
// the size limits. A negative span keeps its sign in fmod and is never harsh, so callers test the
// order of the two pitches as well.
bool harsh(double s) {
    const double r = std::fmod(s, 12.0);
    return (s <= 8.0 && (r == 1.0 || r == 6.0 || r == 11.0)) || (s <= 6.0 && (r == 1.0 || r == 2.0 || r == 10.0 || r == 11.0));
}

// The passed floor counts only for a melody above 62. Up to there the step value replaces it, even
// when the passed floor is higher: a melody of 50 gets 36 from near_floor whatever the caller
// gives.
double ladder(double m, double floor, double low, double middle, double high) {
    if (m <= 48.0) return low;
    if (m <= 55.0) return middle;
    if (m <= 62.0) return high;
    return floor;
}
// On each step the far voice may go 5 semitones lower than the near voice, and the split floor
// lies between the two.
double far_floor(double m, double floor) { return ladder(m, floor, 29.0, 31.0, 33.0); }
double near_floor(double m, double floor) { return ladder(m, floor, 34.0, 36.0, 38.0); }
double split_floor(double m, double floor) { return ladder(m, floor, 31.0, 33.0, 34.0); }

// Keeps the order of the intervals, which later decides ties. An absent ceiling skips that check
// altogether, and an interval of 0 or less is dropped because the pitch must lie strictly under
// the melody.
std::vector<double> below_pitches(const std::vector<double>& intervals, double m, double floor,
                                  std::optional<double> ceiling, const std::optional<std::vector<double>>& scale) {
    std::vector<double> out;
    for (double i : intervals) {
        const double p = m - i;
        if (!(p < m) || p < floor || (ceiling && !respects(p, *ceiling)) || !in_scale_set(p, scale)) continue;
        out.push_back(p);
    }
    return out;
}

// Pairs (a, b) of two lists, a from the first, in nested order, kept by `keep`.
template <typename Keep>
std::vector<Pair> pairs_of(const std::vector<double>& first, const std::vector<double>& second, Keep keep) {
    std::vector<Pair> out;
    for (double a : first) {
        for (double b : second) {
            if (keep(a, b)) out.emplace_back(a, b);
        }
    }
    return out;
}

// Keeps the first of equal pairs in place, so removing repeats does not change which pair wins a
// tie.
std::vector<Pair> without_repeats(const std::vector<Pair>& pairs) {
    std::vector<Pair> out;
    for (const Pair& p : pairs) {
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    }
    return out;
}

// Gives no pair only for an empty list: the first pair is taken whatever it costs, so high charges
// rank pairs but never rule them out. Costs may be negative. With costs 10, 10 and 9 the third
// wins; with 10 and 10 the first stays.
template <typename Cost>
std::optional<Pair> cheapest(const std::vector<Pair>& pairs, Cost cost) {
    std::optional<Pair> best;
    double best_cost = kInf;
    for (const Pair& p : pairs) {
        const double c = cost(p);
        if (!best || c + kTie < best_cost) {
            best = p;
            best_cost = c;
        }
    }
    return best;
}

// Charges the second pitch for doubling the first pitch or the melody in any octave: with a melody
// of 60 and a pair (64, 72), 72 repeats the melody's class and adds 32.
double pc_repeat_term(double a, double b, double m) {
    return (pitch_class(b) == pitch_class(a) || pitch_class(b) == pitch_class(m)) ? 32.0 : 0.0;
}

}  // namespace

// Candidates of the voice farther from the melody. A melody of 60 with a low floor of 28 has a far
// floor of 33, so 53, 52 and 51 remain, less those outside the scale.
std::vector<double> late_truth_lower_voice_pitches(double m, double floor, double ceiling,
                                                   const std::optional<std::vector<double>>& scale) {
    return below_pitches({7.0, 8.0, 9.0}, m, far_floor(m, floor), ceiling, scale);
}

// Candidates of the voice nearer the melody, held to the higher near floor so that the far voice
// has room beneath it.
std::vector<double> late_truth_upper_voice_pitches(const std::vector<double>& intervals, double m, double floor,
                                                   double ceiling, const std::optional<std::vector<double>>& scale) {
    return below_pitches(intervals, m, near_floor(m, floor), ceiling, scale);
}

// Has no ceiling test, since the pitch must already be under the melody. An empty chord accepts
// any pitch that passes the other tests.
bool late_truth_upper_pitch_allowed(double p, double m, double floor, const std::optional<std::vector<double>>& scale,
                                    const std::vector<double>& chord) {
    return p < m && p >= near_floor(m, floor) && in_scale_set(p, scale) && (chord.empty() || is_chord_tone(p, chord));
}

// Also admits 5 semitones, so a chord without a third under the melody can still supply a near
// voice. A melody of 60 over pitch classes 0, 5 and 9 gives just 57, since 56 and 55 are not in
// the chord.
std::vector<double> late_truth_chord_third_pitches(double m, double floor, const std::optional<std::vector<double>>& scale,
                                                   const std::vector<double>& chord) {
    std::vector<double> out;
    for (double i : {3.0, 4.0, 5.0}) {
        if (late_truth_upper_pitch_allowed(m - i, m, floor, scale, chord)) out.push_back(m - i);
    }
    return out;
}

// Uses the caller's floor as it is, without the stepped floors for low melodies, and no ceiling.
std::vector<double> late_truth_single_voice_third_pitches(double m, double floor,
                                                          const std::optional<std::vector<double>>& scale) {
    return below_pitches({3.0, 4.0}, m, floor, std::nullopt, scale);
}

// a is the voice next to the melody and b the one beyond it; `above` flips the direction so that a
// well-ordered pair has a positive span s. The order and harshness terms are charges, not filters,
// so a poor pair is still returned when nothing better is listed. Above a melody of 60 with (64,
// 67) held, (64, 67) costs 0, or 8 to 72 more if 67 is off the chord, while (63, 69) costs 3 for
// distance, 106 for its span of 6 and 420 for the tritone.
std::optional<Pair> pick_stacked_pair(const std::vector<Pair>& pairs, double c0, double c1, double reference,
                                      const std::vector<double>& chord, bool strong_beat, bool above) {
    return cheapest(without_repeats(pairs), [&](const Pair& p) {
        const auto [a, b] = p;
        const double s = above ? b - a : a - b;
        double cost = std::fabs(a - c0) + std::fabs(b - c1);
        if (!(above ? a > reference : a < reference)) cost += 180.0;
        if (!(above ? b > a : a > b)) cost += 260.0;
        if (!chord.empty() && !is_chord_tone(b, chord)) cost += strong_beat ? 72.0 : 8.0;
        if (s > 5.0) cost += 16.0 * (s - 5.0) + 90.0;
        const double r = std::fmod(s, 12.0);
        // The two charges add up: a span of 1 pays 600, a span of 2 pays 180 and a span of 6 pays
        // 420 besides the wide-span charge above.
        if (s <= 8.0 && (r == 1.0 || r == 6.0 || r == 11.0)) cost += 420.0;
        if (s <= 6.0 && (r == 1.0 || r == 2.0 || r == 10.0 || r == 11.0)) cost += 180.0;
        return cost;
    });
}

// Tries each pitch class as the root and needs a perfect fifth plus a major or minor third over
// it, so inversions count while diminished and augmented chords do not. For 60, 64 and 69 the root
// is class 9: 9 + 7 gives 4 and 9 + 3 gives 0, both present.
bool is_complete_triad(double a, double b, double c) {
    const std::vector<double> pcs = {pitch_class(a), pitch_class(b), pitch_class(c)};
    if (pcs[0] == pcs[1] || pcs[0] == pcs[2] || pcs[1] == pcs[2]) return false;
    for (double r : pcs) {
        if (contains_value(pcs, pitch_class(r + 7.0)) && (contains_value(pcs, pitch_class(r + 4.0)) || contains_value(pcs, pitch_class(r + 3.0))))
            return true;
    }
    return false;
}

// Makes the far voice answer a repeated melody pitch with the same interval when most of its slots
// already do. Needs two voices with at least `slots` notes each. If a melody of 60 has far
// intervals 7, 7, 7 and 9, the share is 0.75 and the last far note moves from 69 to 67, provided
// the near voice allows it.
void align_far_voice_to_melody_pitch(std::vector<Voice>& voices, const std::vector<Note>& melody, std::size_t slots,
                                     const std::optional<std::vector<double>>& scale, double upper_ceiling) {
    std::vector<double> group_pitches;
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < slots; ++i) {
        const auto at = std::find(group_pitches.begin(), group_pitches.end(), melody[i].pitch);
        if (at == group_pitches.end()) {
            group_pitches.push_back(melody[i].pitch);
            groups.push_back({i});
        } else {
            groups[static_cast<std::size_t>(at - group_pitches.begin())].push_back(i);
        }
    }
    std::vector<Note>& near = voices[0].notes;
    std::vector<Note>& far = voices[1].notes;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const double pitch = group_pitches[g];
        const std::vector<std::size_t>& slots_of = groups[g];
        // Measured before the group is changed, and each slot belongs to one group, so no write
        // can affect a later decision here.
        std::vector<double> intervals;
        for (std::size_t i : slots_of) intervals.push_back(far[i].pitch - pitch);
        // The most frequent interval; a later value wins a tie.
        double mode = intervals[0];
        std::size_t best = 0;
        for (double e : intervals) {
            const auto n = static_cast<std::size_t>(std::count(intervals.begin(), intervals.end(), e));
            if (n >= best) {
                best = n;
                mode = e;
            }
        }
        // Two slots of three (0.67) are not enough, three of four are. A tie between intervals
        // reaches at most 0.5 and so always stops here.
        if (static_cast<double>(best) / static_cast<double>(slots_of.size()) < 0.7) continue;
        if (!(mode == 7.0 || mode == 8.0 || mode == 9.0)) continue;
        const double target = pitch + mode;
        if (!in_scale_set(target, scale) || !respects(target, upper_ceiling)) continue;
        for (std::size_t k = 0; k < slots_of.size(); ++k) {
            if (intervals[k] == mode) continue;
            const std::size_t i = slots_of[k];
            const double a = near[i].pitch;
            // A slot keeps its own pitch when the shared one would cross, double or clash with its
            // near voice: a target of 67 is accepted over 64 but refused over 65, a span of 2.
            if (target > a && target > pitch && pitch_class(a) != pitch_class(target) && !harsh(target - a))
                far[i].pitch = target;
        }
    }
}

namespace {

// Holds references to the voices, the context and its melody, so it must not outlive them. The
// melody pointer is dereferenced on construction and must be set. Each object serves a single
// routine call.
class LateTruthPass {
public:
    LateTruthPass(std::vector<Voice>& voices, const AdapterContext& context, std::size_t used)
        : voices_(voices), context_(context), melody_(*context.melody) {
        // The scale is kept in two forms: the set tests candidate pitches, while the unconverted
        // list goes to the contract and interval-family calls.
        scale_ = thirds_scale_set(context.scale);
        if (context.scale) scale_pitches_ = *context.scale;
        side_ = context.side_kind;
        // An explicit lower limit in the context wins over the register's bass floor, and 28
        // applies when neither is given.
        low_floor_ = context.lower.value_or(context.bounds ? context.bounds->bass_floor : 28.0);
        upper_floor_ = context.params_as<ClassicHarmony3rdsLateTruthParams>().upper_floor;
        upper_ceiling_ = context.bounds ? context.bounds->above_ceiling : 84.0;
        lower_ceiling_ = context.bounds ? context.bounds->below_ceiling : 84.0;
        slots_ = melody_.size();
        // Cut to the shortest of the melody and the voices in use, so that an index below slots_
        // is valid in all of them.
        for (std::size_t v = 0; v < used; ++v) slots_ = std::min(slots_, voices[v].notes.size());
    }

    // Moves each note to the nearer allowed third, even from far away: under a melody of 60, a
    // note at 45 goes to 56 if the scale has it. The stable sort leaves the 3-semitone choice
    // first on a tie.
    void single_below() {
        std::vector<Note>& v = voices_[0].notes;
        for (std::size_t i = 0; i < slots_; ++i) {
            std::vector<double> c = late_truth_single_voice_third_pitches(melody_[i].pitch, low_floor_, scale_);
            if (c.empty()) continue;
            const double c0 = v[i].pitch;
            std::stable_sort(c.begin(), c.end(), [&](double a, double b) { return std::fabs(a - c0) < std::fabs(b - c0); });
            v[i].pitch = c[0];
        }
    }

    // The order matters: a slot's cost looks at both neighbours, so it sees the previous slot as
    // already rewritten and the next one as it was on entry.
    void split() {
        for (std::size_t i = 0; i < slots_; ++i) split_slot(i);
    }

    void two_below() {
        for (std::size_t i = 0; i < slots_; ++i) below_slot(i);
    }

    // Alignment comes last and may therefore override a pitch that smoothing chose.
    void two_above() {
        for (std::size_t i = 0; i < slots_; ++i) above_slot(i);
        smooth_far_voice();
        align_far_voice_to_melody_pitch(voices_, melody_, slots_, scale_, upper_ceiling_);
    }

private:
    std::vector<Voice>& voices_;
    const AdapterContext& context_;
    const std::vector<Note>& melody_;
    std::optional<std::vector<double>> scale_;
    std::optional<std::vector<double>> scale_pitches_;
    Side side_ = Side::None;
    double low_floor_ = 28.0, upper_floor_ = 40.0, upper_ceiling_ = 84.0, lower_ceiling_ = 84.0;
    std::size_t slots_ = 0;

    // A missing list, position or entry gives an empty chord, which the methods here take as no
    // chord restriction.
    std::vector<double> chord_at(std::size_t i) const {
        const OptionalPitchClassLists* lists = context_.pitch_classes_by_position;
        if (lists && i < lists->size() && (*lists)[i]) return *(*lists)[i];
        return {};
    }
    // True for starts 0, 2, 4, 6 and so on, compared exactly, and read from the first voice rather
    // than from the melody. Strong slots hold the far voice to stricter chord rules and are
    // skipped by the smoothing.
    bool strong(std::size_t i) const {
        const double r = std::fmod(voices_[0].notes[i].start, 4.0);
        return r == 0.0 || r == 2.0;
    }
    void write(std::size_t i, const Pair& p) {
        voices_[0].notes[i].pitch = p.first;
        voices_[1].notes[i].pitch = p.second;
    }
    // Callers pass `stacked` as 0 for the near voice and 1 for the far one. An absent result is
    // expected, and each caller supplies its own default intervals for it.
    std::optional<std::vector<double>> identity(double m, const std::vector<double>& chord, bool above,
                                                bool close_triad, double stacked) const {
        IntervalFamilyVoice voice{StyleId::SimpleHarmony3rds, side_, 2.0, above ? Side::Above : Side::Below, close_triad,
                                  stacked};
        return interval_family_identity_intervals(voice, m, scale_pitches_, std::optional<std::vector<double>>(chord));
    }

    // us are semitones above the melody and ls semitones below it; the result is (upper, lower) in
    // nested order.
    std::vector<Pair> split_pair_candidates(double m, const std::vector<double>& us, const std::vector<double>& ls) const {
        std::vector<Pair> out;
        for (double a : us) {
            const double p = m + a;
            if (!(p > m) || !respects(p, upper_ceiling_) || p < upper_floor_ || !in_scale_set(p, scale_)) continue;
            for (double b : ls) {
                const double q = m - b;
                if (!(q < m) || q < split_floor(m, low_floor_) || !respects(q, lower_ceiling_) || !in_scale_set(q, scale_) ||
                    !(q < p))
                    continue;
                // At least one voice must be a plain third from the melody. The span test then
                // removes two minor thirds: 3 + 3 gives a tritone of 6, while 3 + 4 and 4 + 4
                // pass.
                if (!(a == 3.0 || a == 4.0 || b == 3.0 || b == 4.0)) continue;
                if (!(p - q > 4.0) || harsh(p - q)) continue;
                out.emplace_back(p, q);
            }
        }
        return out;
    }

    // Acts only where the contract asks for a compact split. The other target forms leave the slot
    // alone.
    void split_slot(std::size_t i) {
        const double m = melody_[i].pitch;
        const std::vector<double> chord = chord_at(i);
        const ClassicThirdsTarget form = classic_thirds_contract_targets(Side::Both, 2.0, m, scale_pitches_, chord);
        const auto* target = std::get_if<ClassicThirdsCompactSplit>(&form);
        if (!target) return;
        const std::vector<double> us = identity(m, chord, true, false, 0.0).value_or(std::vector<double>{target->upper});
        const std::vector<double> ls = identity(m, chord, false, false, 0.0).value_or(std::vector<double>{target->lower});
        const double c0 = voices_[0].notes[i].pitch, c1 = voices_[1].notes[i].pitch;
        // A pair already on listed intervals stays without being costed, even if another listed
        // pair would suit the chord or the neighbours better.
        if (c0 > m && c1 < m && contains_value(us, c0 - m) && contains_value(ls, m - c1)) return;

        std::vector<Pair> pairs = split_pair_candidates(m, us, ls);
        // The search widens only while nothing is found: the listed intervals, then those plus 3,
        // 4 and 5, then thirds and fourths with the upper voice up to two octaves higher. For a
        // melody of 34 and an upper floor of 40, 37 to 39 are too low but 34 + 15 = 49 can pass,
        // with 31 beneath it.
        if (pairs.empty()) {
            std::vector<double> wide_u = us, wide_l = ls;
            for (double t : {3.0, 4.0, 5.0}) {
                if (!contains_value(wide_u, t)) wide_u.push_back(t);
                if (!contains_value(wide_l, t)) wide_l.push_back(t);
            }
            pairs = split_pair_candidates(m, wide_u, wide_l);
        }
        if (pairs.empty()) pairs = split_pair_candidates(m, {3, 4, 5, 15, 16, 17, 27, 28, 29}, {3, 4, 5});
        pairs = without_repeats(pairs);
        const bool on_beat = strong(i);
        const auto best = cheapest(pairs, [&](const Pair& p) {
            const auto [u, l] = p;
            double cost = 0.4 * std::fabs(u - c0) + 0.35 * std::fabs(l - c1);
            if (i >= 1) {
                cost += 0.12 * std::fabs(u - voices_[0].notes[i - 1].pitch) +
                        0.12 * std::fabs(l - voices_[1].notes[i - 1].pitch);
            }
            if (i + 1 < slots_) {
                cost += 0.1 * std::fabs(voices_[0].notes[i + 1].pitch - u) +
                        0.1 * std::fabs(voices_[1].notes[i + 1].pitch - l);
            }
            if (!chord.empty()) {
                const double w = on_beat ? 24.0 : 8.0;
                if (!is_chord_tone(u, chord)) cost += w;
                if (!is_chord_tone(l, chord)) cost += w;
                // Counts the different chord classes sounding in melody and voices, so a doubled
                // tone earns nothing. Over a C major chord, 60 with 64 and 55 covers all three and
                // gains 42; with one class or none the pair pays 36.
                std::vector<double> covered;
                for (double x : {m, u, l}) {
                    const double pc = pitch_class(x);
                    if (is_chord_tone(x, chord) && !contains_value(covered, pc)) covered.push_back(pc);
                }
                cost += covered.size() == 3 ? -42.0 : covered.size() == 2 ? -10.0 : 36.0;
            }
            if (contains_value(us, u - m)) cost -= 12.0;
            if (contains_value(ls, m - l)) cost -= 12.0;
            // The fixed part makes a voice beyond 5 semitones clearly dearer at once: 7 above the
            // melody costs 6 * 2 + 80 = 92, and 7 below costs 4 * 2 + 60 = 68.
            if (u - m > 5.0) cost += 6.0 * (u - m - 5.0) + 80.0;
            if (m - l > 5.0) cost += 4.0 * (m - l - 5.0) + 60.0;
            if (u - l <= 9.0) cost -= 6.0;
            return cost;
        });
        if (best) write(i, *best);
    }

    // Reads and writes only its own slot. Several pairs are prepared first, and the contract form
    // then decides which is preferred.
    void below_slot(std::size_t i) {
        const double m = melody_[i].pitch;
        const std::vector<double> chord = chord_at(i);
        const bool on_beat = strong(i);
        const ClassicThirdsTarget form = classic_thirds_contract_targets(Side::Below, 2.0, m, scale_pitches_, chord);
        const std::vector<double> near = identity(m, chord, false, true, 0.0).value_or(std::vector<double>{3, 4});
        const std::vector<double> far = identity(m, chord, false, true, 1.0).value_or(std::vector<double>{7, 8, 9});
        // A weak slot may use any of 7, 8 and 9; a strong one is held to the listed far intervals.
        const std::vector<double> far_search = on_beat ? far : std::vector<double>{7, 8, 9};
        const double c0 = voices_[0].notes[i].pitch, c1 = voices_[1].notes[i].pitch;

        const std::vector<double> n1 = late_truth_upper_voice_pitches(near, m, low_floor_, lower_ceiling_, scale_);
        std::vector<double> f1 = below_pitches(far_search, m, far_floor(m, low_floor_), lower_ceiling_, scale_);
        std::vector<double> f2 = below_pitches({7, 8, 9}, m, far_floor(m, low_floor_), std::nullopt, scale_);
        // On a strong slot with a known chord, far pitches off the chord are removed instead of
        // charged. The near list n1 is left unfiltered, unlike n2, which takes chord tones only.
        if (on_beat && !chord.empty()) {
            std::erase_if(f1, [&](double q) { return !is_chord_tone(q, chord); });
            std::erase_if(f2, [&](double q) { return !is_chord_tone(q, chord); });
        }
        const std::vector<double> n2 = late_truth_chord_third_pitches(m, low_floor_, scale_, chord);
        const auto under = [](double a, double b) { return b < a; };
        const auto best1 = pick_stacked_pair(pairs_of(n1, f1, under), c0, c1, m, chord, on_beat, false);
        const auto best2 = pick_stacked_pair(pairs_of(n2, f2, under), c0, c1, m, chord, on_beat, false);

        const auto* fallback = std::get_if<ClassicThirdsBoundedFallback>(&form);
        // For this form the switch chooses what goes ahead of best1: the chord-filtered pair
        // best2, or a pair whose far pitch may leave the chord but whose span must not be harsh.
        // If the chosen one is missing, the usual order of best1 and then best2 applies.
        if (fallback && fallback->reason == 3 && fallback->layout == 1) {
            if (cw_no_thirds_2v_below_strict()) {
                if (best2) {
                    write(i, *best2);
                    return;
                }
            } else {
                const std::vector<double> f3 = late_truth_lower_voice_pitches(m, low_floor_, lower_ceiling_, scale_);
                const auto best3 = pick_stacked_pair(
                    pairs_of(n1, f3, [](double a, double b) { return b < a && !harsh(a - b); }), c0, c1, m, chord,
                    on_beat, false);
                if (best3) {
                    write(i, *best3);
                    return;
                }
            }
        }
        if (best1) {
            write(i, *best1);
        } else if (best2) {
            write(i, *best2);
        }
    }

    // With `chord_only` and an empty chord, the chord test is passed over rather than emptying the
    // list.
    std::vector<double> above_pitches(const std::vector<double>& intervals, double m, const std::vector<double>& chord,
                                      bool chord_only) const {
        std::vector<double> out;
        for (double t : intervals) {
            const double p = m + t;
            if (!(p > m) || !respects(p, upper_ceiling_) || !in_scale_set(p, scale_)) continue;
            if (chord_only && !chord.empty() && !is_chord_tone(p, chord)) continue;
            out.push_back(p);
        }
        return out;
    }

    // Finds places under the melody for a voice that has no room above. It is bound by the upper
    // voice's floor, not the low floor, and by the chord when one is known.
    std::vector<double> under_chord(const std::vector<double>& intervals, double m, const std::vector<double>& chord) const {
        std::vector<double> out;
        for (double t : intervals) {
            const double q = m - t;
            if (q < upper_floor_ || !(q < m) || !in_scale_set(q, scale_)) continue;
            if (!chord.empty() && !is_chord_tone(q, chord)) continue;
            out.push_back(q);
        }
        return out;
    }

    // Works down a ladder of searches, and the first one that yields a pair writes it and returns,
    // so a cheaper pair on a lower rung is never considered. Moving a rung changes the results.
    void above_slot(std::size_t i) {
        const double m = melody_[i].pitch;
        const std::vector<double> chord = chord_at(i);
        const bool on_beat = strong(i);
        const ClassicThirdsTarget form = classic_thirds_contract_targets(Side::Above, 2.0, m, scale_pitches_, chord);
        const auto* fallback = std::get_if<ClassicThirdsBoundedFallback>(&form);
        const std::vector<double> near = identity(m, chord, true, true, 0.0).value_or(std::vector<double>{3, 4});
        const std::vector<double> far = identity(m, chord, true, true, 1.0).value_or(std::vector<double>{7, 8, 9});
        const std::vector<double> far_search = on_beat ? far : std::vector<double>{7, 8, 9};
        const double c0 = voices_[0].notes[i].pitch, c1 = voices_[1].notes[i].pitch;
        const auto rising = [](double a, double b) { return a < b; };
        const auto pick = [&](const std::vector<Pair>& pairs) {
            return pick_stacked_pair(pairs, c0, c1, m, chord, on_beat, true);
        };

        const std::vector<double> n1 = above_pitches(near, m, chord, false);
        const std::vector<double> f1 = above_pitches(far_search, m, chord, on_beat);
        const auto best1 = pick(pairs_of(n1, f1, rising));
        if (std::holds_alternative<ClassicThirdsCloseTriad>(form) && best1) return write(i, *best1);

        if (fallback && fallback->reason == 3 && fallback->layout == 1) {
            const std::vector<double> f3 = above_pitches({7, 8, 9}, m, chord, false);
            const auto best = pick(pairs_of(n1, f3, [](double a, double b) { return a < b && !harsh(b - a); }));
            if (best) return write(i, *best);
        }

        // Widens the near voice to 5 and 7 and the far voice to 12. The near voice must now be a
        // chord tone on weak slots too, while the far voice must be one on strong slots only.
        const std::vector<double> nw = above_pitches({3, 4, 5, 7}, m, chord, true);
        const std::vector<double> fw = above_pitches({7, 8, 9, 12}, m, chord, on_beat);
        if (const auto best = pick(pairs_of(nw, fw, rising))) return write(i, *best);

        // Drops the chord filter but insists that melody and voices form a full major or minor
        // triad, such as 60, 63 and 67. Being off the given chord then costs just 18 or 4.
        if (fallback && fallback->layout == 1) {
            const std::vector<double> nx = above_pitches({3, 4, 5, 7}, m, chord, false);
            const std::vector<double> fx = above_pitches({7, 8, 9, 12}, m, chord, false);
            const std::vector<Pair> triads = without_repeats(
                pairs_of(nx, fx, [&](double a, double b) { return a < b && is_complete_triad(m, a, b); }));
            const auto best = cheapest(triads, [&](const Pair& p) {
                const auto [a, b] = p;
                const double s = b - a;
                double cost = std::fabs(a - c0) + std::fabs(b - c1);
                if (!(a > m)) cost += 180.0;
                if (!(b > a)) cost += 260.0;
                if (!chord.empty() && !is_chord_tone(b, chord)) cost += on_beat ? 18.0 : 4.0;
                if (s > 5.0) cost += 16.0 * (s - 5.0) + 90.0;
                const double r = std::fmod(s, 12.0);
                if (s <= 8.0 && (r == 1.0 || r == 6.0 || r == 11.0)) cost += 420.0;
                if (s <= 6.0 && (r == 1.0 || r == 2.0 || r == 10.0 || r == 11.0)) cost += 180.0;
                return cost + pc_repeat_term(a, b, m);
            });
            if (best) return write(i, *best);
        }

        const std::vector<double> nb = under_chord({3, 4, 5, 7}, m, chord);
        const std::vector<double> xb = under_chord({7, 8, 9, 12, 15}, m, chord);
        // Places the first voice above the melody and the second below it. Over 60, the pair (64,
        // 55) gains 30 for its span of 9, 12 for lying 5 under the melody and 56 for the full
        // triad, before distance and chord charges.
        if (!(fallback && fallback->reason == 2 && fallback->layout == 1)) {
            std::vector<double> unders = nb;
            unders.insert(unders.end(), xb.begin(), xb.end());
            const std::vector<Pair> split = pairs_of(n1, unders, [](double, double) { return true; });
            const auto best = cheapest(split, [&](const Pair& p) {
                const auto [a, b] = p;
                const double d = std::fabs(a - b), r = std::fmod(d, 12.0);
                double cost = std::fabs(a - c0) + std::fabs(b - c1);
                if (!(a > m)) cost += 300.0;
                if (!(b < m)) cost += 300.0;
                if (!chord.empty() && !is_chord_tone(b, chord)) cost += 40.0;
                if (d <= 8.0 && (r == 1.0 || r == 6.0 || r == 11.0)) cost += 520.0;
                if (d <= 6.0 && (r == 1.0 || r == 2.0 || r == 10.0 || r == 11.0)) cost += 200.0;
                if (d <= 4.0) cost += 260.0;
                if (d == 7.0 || d == 8.0 || d == 9.0) cost -= 30.0;
                const double under = m - b;
                if (under == 3.0 || under == 4.0 || under == 5.0) cost -= 12.0;
                if (is_complete_triad(m, a, b)) cost -= 56.0;
                return cost + pc_repeat_term(a, b, m);
            });
            if (best) return write(i, *best);
        }
        // Last resort with both voices under the melody, the first voice being the lower. The
        // charge for not lying above the melody falls on all these pairs alike and so leaves their
        // ranking unchanged. If this fails too, the slot keeps its pitches.
        if (const auto best = pick(pairs_of(xb, nb, rising))) write(i, *best);
    }

    // Free below 10 semitones, then 60 for 10 and 78 for 11, with a jump to 344 for 12 and 84 more
    // for each further semitone.
    static double leap_penalty(double d) {
        if (d < 10.0) return 0.0;
        if (d < 12.0) return 18.0 * (d - 9.0) + 42.0;
        return 84.0 * (d - 11.0) + 260.0;
    }

    // Revisits the far voice on weak slots only, going left to right, so a leap from the previous
    // slot is measured from its already smoothed pitch. The near voice is not touched.
    void smooth_far_voice() {
        std::vector<Note>& near = voices_[0].notes;
        std::vector<Note>& far = voices_[1].notes;
        for (std::size_t i = 0; i < slots_; ++i) {
            if (strong(i)) continue;
            const double m = melody_[i].pitch;
            const std::vector<double> chord = chord_at(i);
            const std::vector<double> far_list = identity(m, chord, true, true, 1.0).value_or(std::vector<double>{7, 8, 9});
            const double c0 = near[i].pitch, c1 = far[i].pitch;
            std::optional<double> previous, next;
            if (i >= 1) previous = far[i - 1].pitch;
            if (i + 1 < slots_) next = far[i + 1].pitch;
            double current = 0.0;
            if (previous) current += leap_penalty(std::fabs(c1 - *previous));
            if (next) current += leap_penalty(std::fabs(*next - c1));
            std::optional<double> best;
            double best_cost = kInf;
            for (double t : {7.0, 8.0, 9.0}) {
                const double p = m + t;
                // A replacement must stay above the near voice and within 5 semitones of it, so
                // smoothing a leap cannot open a wide gap between the voices.
                if (!(p > c0) || !(p > m) || !respects(p, upper_ceiling_) || !in_scale_set(p, scale_) || p - c0 > 5.0) continue;
                double cost = 1.15 * std::fabs(p - c1);
                if (previous) cost += leap_penalty(std::fabs(p - *previous));
                if (next) cost += 0.92 * leap_penalty(std::fabs(*next - p));
                if (contains_value(far_list, t)) cost -= 6.0;
                if (chord.empty() || is_chord_tone(p, chord)) cost -= 4.0;
                if (!best || cost + kTie < best_cost) {
                    best = p;
                    best_cost = cost;
                }
            }
            if (!best || *best == c1) continue;
            // `current` holds leap charges only, while a candidate can earn 10 in bonuses. A
            // listed chord tone one semitone away costs 1.15 - 10 = -8.85 and so replaces a pitch
            // that has no leap at all. A leap of 12 or more to either neighbour forces the change
            // whatever the costs.
            if (current > best_cost + kTie || (previous && std::fabs(c1 - *previous) >= 12.0) ||
                (next && std::fabs(*next - c1) >= 12.0))
                far[i].pitch = *best;
        }
    }
};

}  // namespace

// Both `count` and the voices present must match a case, so a count of 2 with a single voice does
// nothing, nor does one voice above the melody. Voices beyond `count` are left alone.
void output_adapter_classic_harmony_3rds_late_truth_pass(std::vector<Voice>& voices, std::size_t count,
                                                         const AdapterContext& context) {
    // Must come before any pass object is built, because its constructor reads through the melody
    // pointer.
    if (context.style != StyleId::SimpleHarmony3rds || context.side_kind == Side::None || !context.melody ||
        context.melody->empty())
        return;
    const Side side = context.side_kind;
    const std::size_t used = std::min(count, voices.size());
    if (side == Side::Both && count == 2 && used == 2) {
        LateTruthPass(voices, context, 2).split();
    } else if (side == Side::Below && count == 1 && used == 1) {
        LateTruthPass(voices, context, 1).single_below();
    } else if (side == Side::Below && count == 2 && used == 2) {
        LateTruthPass(voices, context, 2).two_below();
    } else if (side == Side::Above && count == 2 && used == 2) {
        LateTruthPass(voices, context, 2).two_above();
    }
}

}  // namespace cantor::engine
