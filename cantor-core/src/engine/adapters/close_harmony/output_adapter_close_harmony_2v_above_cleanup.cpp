// Close harmony with two voices above the melody: the pair is chosen over the whole line as close
// three-part chords with the melody, clashes with the melody are then repaired position by position,
// and the first voice always ends below the second.
#include "engine/adapters/close_harmony/output_adapter_close_harmony_2v_above_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/close_harmony/chord_tone_candidate_filters.hpp"
#include "engine/adapters/close_harmony/close_2v_above_parts.hpp"
#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/adapters/cross_style/slot_chord_at_time.hpp"
#include "engine/chain/adapter_bounds.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/theory/pitch_set_filters.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/theory/voice_queries.hpp"
#include "engine/voice_leading/chord_sounding.hpp"
#include "engine/voice_leading/parallel_motion.hpp"
#include "engine/voice_leading/part_order.hpp"

namespace cantor::engine {
namespace close_2v_above {

namespace {

// Marks a pair that may not be used at all. Callers test for it with std::isfinite and drop the
// pair, while the finite penalties can still be outweighed by other terms.
constexpr double kInf = std::numeric_limits<double>::infinity();
// What a parallel fifth or octave costs a line where the style forbids them: above a clash with the
// melody, so the line takes another voicing wherever one keeps its other rules.
constexpr double kParallelPrice = 1600.0;
// Where such a line has a pair that leaves the chord hollow (two classes with the melody), it also prices
// each such pair, and a voice's leap of nine or more above that: the line fills the chord where another
// pair does it without a parallel or a leap.
constexpr double kHollowPrice = 150.0;
constexpr double kLeapPrice = 400.0;

// Semitone clashes count in every octave, the tritone only within eight semitones. Against a
// melody at 60, both 66 and 73 clash (distance 13 leaves 1), but 78 does not, since its distance
// of 18 is past the limit.
bool clash(double x, double m) {
    const double d = std::fabs(x - m), r = fmod12(d);
    return r == 1.0 || r == 11.0 || (d <= 8.0 && r == 6.0);
}

// Only the whole tone directly beside the melody counts here. A ninth, 14 semitones away, passes.
bool close_second(double x, double m) {
    const double d = std::fabs(x - m), r = fmod12(d);
    return d <= 6.0 && (r == 2.0 || r == 10.0);
}

// Without a scale every pitch is accepted, so callers need no separate case for it.
bool in_scale(const CloseAboveSettings& s, double x) { return !s.scale_pcs || contains_value(*s.scale_pcs, pitch_class(x)); }

// Adds the pitch class of q in six octaves around a, from three below to two above. For q = 4 and
// a = 67 the base octave is 5, which gives 28, 40, 52, 64, 76 and 88. Range is not checked here,
// so callers must filter the list afterwards.
void append_placements(std::vector<double>& list, double q, double a) {
    const double base = std::floor(a / 12.0), p = pitch_class(q);
    for (double j = -3.0; j <= 2.0; j += 1.0) append_if_new(list, (base + j) * 12.0 + p);
}

// Preferred distances from the melody for each voice. Tight positions lose the widest choices, 8
// for the lower voice and 12 for the upper, so that less room is needed. The lists are function
// statics, so the returned reference stays valid.
const std::vector<double>& targets(PairVoice v, bool tight) {
    static const std::vector<double> kLower{3, 4, 5, 7, 8}, kLowerTight{3, 4, 5, 7};
    static const std::vector<double> kUpper{6, 7, 8, 9, 12}, kUpperTight{5, 7, 8, 9};
    if (v == PairVoice::lower) return tight ? kLowerTight : kLower;
    return tight ? kUpperTight : kUpper;
}

bool fit_spacing(double g) {
    return g > 2.0 && !harsh_interval(g) && !rough_interval(g);
}

}  // namespace

// Tells whether the melody lies so high that no well-spaced pair of chord tones fits above it. The
// answer switches the candidate and cost rules: only when it is true may a voice go below the
// melody.
bool close_2v_above_lacks_room(const CloseAboveSettings& s, double m, double lo, double up,
                               const std::vector<double>& chord_pcs) {
    // Two voices cannot fit in the last semitone. With an upper ceiling of 96, a melody at 95
    // leaves only 96, which clashes with it.
    if (m >= s.upper_ceiling - 1.0) return true;
    const auto acceptable = [&](double x) { return m < x && in_scale(s, x) && !clash(x, m) && !close_second(x, m); };
    // If both present pitches already stand well above the melody, there is room and the search is
    // skipped. This shortcut looks at each voice against the melody only, not at the spacing
    // between the two.
    if (acceptable(lo) && acceptable(up)) return false;
    std::vector<double> tones;
    for (double q : chord_pcs) append_placements(tones, q, m + 6.0);
    keep_candidates_where(tones, [&](double x) {
        return x > m && s.voice_floor <= x && x <= s.upper_ceiling && in_scale(s, x) && !clash(x, m) &&
               !close_second(x, m);
    });
    // Sorting lets the inner loop take only higher tones as the upper voice. One pair that fits
    // both ceilings and the spacing rule is enough to prove there is room.
    std::sort(tones.begin(), tones.end());
    for (std::size_t a = 0; a < tones.size(); ++a)
        for (std::size_t b = a + 1; b < tones.size(); ++b)
            if (tones[a] < tones[b] && tones[a] <= s.lower_ceiling && tones[b] <= s.upper_ceiling &&
                fit_spacing(tones[b] - tones[a]))
                return false;
    return true;
}

// Gathers pitches from several sources, filters them by the hard rules, then ranks them and keeps
// the best. The list is never empty, because a fallback pitch is returned when the filter leaves
// nothing.
std::vector<double> close_2v_above_voice_candidates(const CloseAboveSettings& s, PairVoice voice, double current,
                                                    double other, double m, const ChordRoles& chord, bool tight,
                                                    bool lacks, std::optional<double> previous) {
    // Steps tried from the present and the previous pitch. Zero is left out because those pitches
    // are put in the pool themselves. Tritone and major seventh steps are left out too, though
    // such pitches can still enter as chord tones or as distances from the melody.
    static const double kMotion[] = {-24, -19, -16, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                                     1,   2,   3,   4,   5,   7,   8,   9,   10, 12, 14, 16, 19, 24};
    const std::vector<double>& t = targets(voice, tight);
    const bool lower = voice == PairVoice::lower;
    const double ceiling = lower ? s.lower_ceiling : s.upper_ceiling;
    std::vector<double> pool{current};
    if (previous) append_if_new(pool, *previous);
    for (double o : kMotion) {
        append_if_new(pool, current + o);
        if (previous) append_if_new(pool, *previous + o);
    }
    // The preferred distances are mirrored below the melody only when there is no room above it.
    for (double o : t) {
        append_if_new(pool, m + o);
        if (lacks) append_if_new(pool, m - o);
    }
    // Builds pitches from the partner voice: the lower voice looks beneath it and the upper voice
    // above it, which favours pairs in the right order.
    for (double i : {3.0, 4.0, 5.0, 7.0, 8.0, 9.0, 12.0}) append_if_new(pool, lower ? other - i : other + i);
    // Centres for the octave placements of the chord tones, so chord tones near any plausible
    // position are in the pool and not only those near the present pitch.
    std::vector<double> refs{current, other, m};
    for (double o : t) refs.push_back(m + o);
    if (previous) refs.push_back(*previous);
    for (double a : refs) {
        for (double q : chord.chord_pcs) append_placements(pool, q, a);
        for (const std::optional<double>& role : {chord.root_pc, chord.third_pc, chord.fifth_pc})
            if (role) append_placements(pool, *role, a);
    }
    // The present pitch has to pass this filter too and can drop out here. Lacking room relaxes
    // just one rule: the voice may lie on either side of the melody, but still not on the melody
    // pitch itself.
    keep_candidates_where(pool, [&](double x) {
        return s.voice_floor <= x && x <= ceiling && (lacks ? x != m : x > m) && !clash(x, m) &&
               !close_second(x, m) && in_scale(s, x);
    });
    // The last resort is the first scale pitch above the melody. For a melody at 64 and the scale
    // of C major this tries 65 and takes it. Clashes are not tested here, so the pair cost has to
    // weigh them. If nothing fits below the ceiling, the ceiling is the answer.
    if (pool.empty()) {
        const double y = m + 1.0;
        if (ceiling < y) return {ceiling};
        if (!s.scale_pcs) return {y};
        for (double z = y; z <= ceiling; z += 1.0)
            if (contains_value(*s.scale_pcs, pitch_class(z))) return {z};
        return {ceiling};
    }
    // Lower is better. Staying near the present pitch and near a preferred distance count most,
    // and nearness to the previous note counts at about a third of the weight.
    const auto score = [&](double x) {
        const double d = std::fabs(x - m), pc = pitch_class(x);
        double c = std::fabs(x - current) + (lower ? 10.0 : 9.0) * interval_fit(d, t);
        if (previous) c += 0.35 * std::fabs(x - *previous);
        // The melody ceiling is a soft limit, unlike the voice ceiling in the filter. A lower
        // voice two semitones over it pays 12 * 2 + 26 = 50.
        if (x > s.melody_ceiling) c += lower ? 12.0 * (x - s.melody_ceiling) + 26.0 : 8.0 * (x - s.melody_ceiling) + 20.0;
        if (lower ? x - m < 3.0 : x - m < 5.0) c += lower ? 260.0 : 160.0;
        if (!contains_value(chord.chord_pcs, pc)) c += lower ? 18.0 : 20.0;
        // Comes on top of the charge for standing too close above the melody, which a negative
        // distance also triggers. A lower voice four semitones under the melody pays 9 * 4 + 160 =
        // 196 here plus 260 there.
        if (x <= m && lacks) c += lower ? 9.0 * (m - x) + 160.0 : 7.0 * (m - x) + 130.0;
        if (lower && chord.root_pc && pc == *chord.root_pc) c -= 12.0;
        if (!lower && chord.fifth_pc && pc == *chord.fifth_pc) c -= 8.0;
        return c;
    };
    // The sort is stable, so among equal scores the earlier source wins, with the present pitch
    // first of all.
    stable_sort_by_key(pool, score, "candidate scores are numbers");
    // Caps the work of the callers, which try every lower candidate with every upper one: at most
    // 18 * 18 = 324 pairs at a position.
    if (pool.size() > 18) pool.resize(18);
    return pool;
}

// Prices one pair at one position without its neighbours. Broken hard rules give infinity;
// everything else adds up to a finite sum that bonuses can push below zero, so only comparisons
// between sums have meaning.
double close_2v_above_pair_cost(const CloseAboveSettings& s, double L, double M, const PairPosition& p) {
    const double m = p.melody;
    const ChordRoles& ch = *p.chord;
    // Room is judged from the reference pitches and not from L and M, so all pairs tried at a
    // position are measured by the same rules.
    const bool lacks = close_2v_above_lacks_room(s, m, p.ref_lower, p.ref_upper, ch.chord_pcs);
    if (L >= M) return kInf;
    if (!lacks && (m >= L || m >= M)) return kInf;
    if (lacks && (L == m || M == m)) return kInf;
    if (L > s.lower_ceiling || M > s.upper_ceiling) return kInf;
    if (!in_scale(s, L) || !in_scale(s, M)) return kInf;
    // Small intervals low down are refused outright: 52 with 55 fails, as both are under their
    // limits and only 3 apart. A milder charge further down covers a slightly wider zone, such as
    // 55 with 59.
    if (std::min(L, M) <= 54.0 && std::max(L, M) <= 62.0 && M - L <= 3.0) return kInf;
    const double dL = std::fabs(L - m), dM = std::fabs(M - m), sp = M - L;
    const double pL = pitch_class(L), pM = pitch_class(M), pm = pitch_class(m);
    double c = 0.95 * std::fabs(L - p.ref_lower) + 0.9 * std::fabs(M - p.ref_upper);
    c += 18.0 * interval_fit(dL, targets(PairVoice::lower, p.tight)) +
         14.0 * interval_fit(dM, targets(PairVoice::upper, p.tight));
    // The spacing is judged as close or as open, whichever is cheaper, but open spacing starts 120
    // behind. It therefore wins only where the close intervals fit badly.
    c += std::min(12.0 * interval_fit(sp, {3, 4, 5, 7}), 14.0 * interval_fit(sp, {8, 9, 12}) + 120.0);
    if (!contains_value(ch.chord_pcs, pL)) c += 24.0;
    if (!contains_value(ch.chord_pcs, pM)) c += 28.0;
    // Counts the different chord classes the two voices supply, leaving the melody out. Both
    // voices on the root an octave apart count as one, so 70 is charged for the missing class.
    int covered = contains_value(ch.chord_pcs, pL) ? 1 : 0;
    if (pM != pL && contains_value(ch.chord_pcs, pM)) ++covered;
    c += 70.0 * (2 - covered);
    if (ch.root_pc && pL == *ch.root_pc) c -= 18.0;
    if (ch.third_pc && pL == *ch.third_pc) c -= 8.0;
    if (ch.fifth_pc && pM == *ch.fifth_pc) c -= 8.0;
    // Complete pairs get a small bonus on the first and third beat of each group of four. A start
    // of 6.0 leaves 2 and qualifies.
    const double beat = std::fmod(p.start, 4.0);
    if (covered == 2 && (beat == 0.0 || beat == 2.0)) c -= 12.0;
    // A chord without its third costs nearly as much as a clash. The charge is waived where the
    // third lies a semitone from the melody class, because supplying it would cause a clash: with
    // third 4 and melody 5 the smaller distance is 1.
    if (ch.third_pc && pm != *ch.third_pc && pL != *ch.third_pc && pM != *ch.third_pc &&
        std::min(fmod12(*ch.third_pc - pm + 12.0), fmod12(pm - *ch.third_pc + 12.0)) != 1.0)
        c += 1500.0;
    // Filtered candidates have neither fault, so these charges fall on fallback pitches and on
    // pairs the notes already hold.
    c += clash(L, m) ? 1500.0 : (close_second(L, m) ? 420.0 : 0.0);
    c += clash(M, m) ? 1250.0 : (close_second(M, m) ? 280.0 : 0.0);
    if (dL < 3.0) c += 1200.0;
    if (dM < 5.0) c += 260.0;
    if (lacks) {
        if (L <= m) {
            c += 10.0 * (m - L) + 120.0;
            if (M <= m) c += 8.0 * (m - M) + 90.0 + 80.0;
        } else if (M <= m) {
            c += 8.0 * (m - M) + 90.0;
        }
    }
    if (harsh_interval(sp)) c += 1700.0;
    else if (rough_interval(sp)) c += 540.0;
    if (sp <= 2.0) c += 1500.0;
    if (std::min(L, M) <= 55.0 && std::max(L, M) <= 63.0 && sp <= 4.0) c += 420.0;
    // Doubling at the octave is tolerated at a low price, while doubling at a wider distance costs
    // more.
    if (pL == pM) c += sp == 12.0 ? 40.0 : 180.0;
    if (L > s.melody_ceiling) c += 14.0 * (L - s.melody_ceiling) + 28.0;
    if (M > s.melody_ceiling) c += 10.0 * (M - s.melody_ceiling) + 18.0;
    if (p.tight && M > 96.0) c += 18.0 * (M - 96.0);
    return c;
}

// Prices the move from one voicing to the next, so the sum over a line weighs smooth motion
// against the pair costs.
double close_2v_above_transition_cost(const PairVoicing& a, const PairVoicing& b, double parallel_price,
                                      double leap_price) {
    // Each band has its own base and slope, so the price jumps at 9, 12, 19 and 24 semitones. For
    // the lower voice a move of 4 costs 2.72, a move of 9 costs 68, and a move of 14 costs 18 * 3
    // + 230 = 284.
    const auto leap = [](double d, bool lower) {
        if (d >= 24.0) return 42.0 * (d - 23.0) + (lower ? 820.0 : 760.0);
        if (d >= 19.0) return 26.0 * (d - 18.0) + (lower ? 500.0 : 430.0);
        if (d >= 12.0) return 18.0 * (d - 11.0) + (lower ? 230.0 : 200.0);
        if (d >= 9.0) return 8.0 * (d - 8.0) + 60.0;
        return (lower ? 0.68 : 0.55) * d;
    };
    const double dl = std::fabs(b.lower_pitch - a.lower_pitch), du = std::fabs(b.upper_pitch - a.upper_pitch);
    double c = leap(dl, true) + leap(du, false);
    if (dl >= 12.0 && du >= 12.0) c += 220.0;
    else if (dl >= 12.0 || du >= 12.0) c += 90.0;
    if (std::fabs((b.upper_pitch - b.lower_pitch) - (a.upper_pitch - a.lower_pitch)) >= 5.0) c += 80.0;
    // Rewards a voice that keeps its interval to the melody, whatever the octave: offsets of 4 and
    // 16 count as the same.
    if (fmod12(a.lower_offset) == fmod12(b.lower_offset)) c -= 8.0;
    if (fmod12(a.upper_offset) == fmod12(b.upper_offset)) c -= 8.0;
    if (b.upper_pitch - b.lower_pitch <= 2.0) c += 180.0;
    if (parallel_price > 0.0) {
        // The offsets are taken from the melody, so each voicing gives its melody pitch back.
        const double before[3] = {a.lower_pitch - a.lower_offset, a.lower_pitch, a.upper_pitch};
        const double after[3] = {b.lower_pitch - b.lower_offset, b.lower_pitch, b.upper_pitch};
        c += parallel_price * parallel_perfects_between(before, after);
    }
    if (leap_price > 0.0) {
        c += leap_price * ((is_large_leap(a.lower_pitch, b.lower_pitch) ? 1 : 0) +
                           (is_large_leap(a.upper_pitch, b.upper_pitch) ? 1 : 0));
    }
    return c;
}

namespace {

// What the search needs to know about one position, gathered before any note is changed.
struct CloseAbovePosition {
    ChordRoles chord;
    std::vector<PairVoicing> voicings;
    double melody_pitch = 0.0;
    double start = 0.0;
    // The incoming pitches. They stay as they were after the notes are rewritten, because denote
    // and the pair cost need them as a fixed reference.
    double current_lower = 0.0, current_upper = 0.0;
    bool tight = false;
};

}  // namespace

}  // namespace close_2v_above

// Rewrites pitches in place in the first two voices. The order of steps matters: the line is
// optimised as a whole, then remaining clashes are repaired against the final neighbours, and the
// voices are put in order last.
void output_adapter_close_harmony_2v_above_cleanup(std::vector<Voice>& voices, std::size_t count,
                                                   const AdapterContext& context) {
    using namespace close_2v_above;
    if (!context.melody || context.melody->empty() || context.style != StyleId::CloseHarmony ||
        context.side_kind != Side::Above || count != 2 || voices.size() < 2 || !context.records ||
        context.records->empty())
        return;
    CloseAboveSettings s;
    // Without bounds the side ceiling is 0, so the parameter decides. The maxima below keep both
    // hard ceilings at or above the soft melody ceiling.
    const double side = context.bounds ? ceiling_for_side(*context.bounds, Side::Above) : 0.0;
    const auto& params = context.params_as<CloseHarmony2vAboveParams>();
    s.melody_ceiling = std::max(side, params.melody_ceiling);
    s.lower_ceiling = std::max(s.melody_ceiling, 92.0);
    s.upper_ceiling = std::max(s.melody_ceiling, params.upper_ceiling);
    s.voice_floor = params.voice_floor;
    // An empty scale is treated as no scale; stored as an empty list it would reject every pitch.
    if (context.scale && !context.scale->empty()) s.scale_pcs = pitch_classes(*context.scale);
    std::vector<ChordSlot> slots;
    for (const SlotRecord& r : *context.records)
        slots.push_back(ChordSlot{r.label, r.pitch_classes, r.position.value_or(std::nan("")), 0.0});
    const double tonic = context.tonic.value_or(0.0);
    const std::vector<Note>& melody = *context.melody;
    const double parallel_price = context.forbid_parallel_perfects ? kParallelPrice : 0.0;
    // A pair heard with the melody as another chord than planned costs as much as a parallel, so the
    // line never trades one for the other.
    const auto heard_price = [&](double melody_pitch, const ChordRoles& chord, double lower, double upper) {
        if (parallel_price == 0.0 || !chord.root_pc) return 0.0;
        const double pitches[3] = {melody_pitch, lower, upper};
        return heard_as_another_triad(pitches, *chord.root_pc, chord.chord_pcs) ? parallel_price : 0.0;
    };
    Voice& lo = voices[0];
    Voice& up = voices[1];
    // Only positions present in both voices are handled. Further notes of the longer voice stay
    // untouched.
    const std::size_t u = std::min(lo.notes.size(), up.notes.size());
    // A line that gives up parallels must not give up the chord's third or fifth where another pair keeps
    // them; a line without a hollow pair is priced as before.
    bool weigh_hollow = false;
    for (std::size_t k = 0; k < u && parallel_price > 0.0 && !weigh_hollow; ++k) {
        const double pitches[3] = {melody_pitch_at(melody, k, lo.notes[k].start), lo.notes[k].pitch, up.notes[k].pitch};
        weigh_hollow = is_two_class_sonority(pitches);
    }
    // Fixed once from the incoming line, so the prices cannot shift while pitches are being
    // replaced.
    const double hollow_cost = weigh_hollow ? kHollowPrice : 0.0, leap_cost = weigh_hollow ? kLeapPrice : 0.0;
    const auto hollow_price = [&](double melody_pitch, double lower, double upper) {
        const double pitches[3] = {melody_pitch, lower, upper};
        return hollow_cost > 0.0 && is_two_class_sonority(pitches) ? hollow_cost : 0.0;
    };

    std::vector<CloseAbovePosition> positions(u);
    for (std::size_t k = 0; k < u; ++k) {
        CloseAbovePosition& pos = positions[k];
        // Time is read from the lower voice alone, so notes with the same index in both voices are
        // taken to sound together.
        const double t = lo.notes[k].start, E = melody_pitch_at(melody, k, t);
        const double K = lo.notes[k].pitch, Q = up.notes[k].pitch;
        const SlotChord chord = slot_chord_at_time(slots, t, 0, tonic);
        pos.chord = ChordRoles{chord.pitch_classes, chord.root, chord.third, chord.fifth};
        const bool lacks = close_2v_above_lacks_room(s, E, K, Q, pos.chord.chord_pcs);
        // Tight means close to the soft ceiling or not properly above the melody. With a ceiling
        // of 84, a melody at 78 or a voice at 82 is enough.
        pos.tight = E >= s.melody_ceiling - 6.0 || E >= K || K >= s.melody_ceiling - 2.0 ||
                    Q >= s.melody_ceiling - 2.0 || Q <= E;
        // This is the incoming pitch of the previous position, not a chosen one, as the choice is
        // made only after all positions have their candidates.
        const std::optional<double> prev_lo = k > 0 ? std::optional<double>(lo.notes[k - 1].pitch) : std::nullopt;
        const std::optional<double> prev_up = k > 0 ? std::optional<double>(up.notes[k - 1].pitch) : std::nullopt;
        const std::vector<double> lows =
            close_2v_above_voice_candidates(s, PairVoice::lower, K, Q, E, pos.chord, pos.tight, lacks, prev_lo);
        const std::vector<double> ups =
            close_2v_above_voice_candidates(s, PairVoice::upper, Q, K, E, pos.chord, pos.tight, lacks, prev_up);
        const PairPosition where{E, K, Q, &pos.chord, pos.tight, t};
        for (double L : lows)
            for (double M : ups) {
                const double c = close_2v_above_pair_cost(s, L, M, where);
                if (!std::isfinite(c)) continue;
                auto it = std::find_if(pos.voicings.begin(), pos.voicings.end(),
                                       [&](const PairVoicing& v) { return v.lower_pitch == L && v.upper_pitch == M; });
                if (it == pos.voicings.end()) pos.voicings.push_back(PairVoicing{L, M, c, L - E, M - E});
                else it->cost = std::min(it->cost, c);
            }
        // The incoming pair joins the list even when it breaks a hard rule. The 3600 serves only
        // to rank it here, since the search computes its costs anew.
        double c0 = close_2v_above_pair_cost(s, K, Q, where);
        if (!std::isfinite(c0)) c0 = 3600.0;
        auto own = std::find_if(pos.voicings.begin(), pos.voicings.end(),
                                [&](const PairVoicing& v) { return v.lower_pitch == K && v.upper_pitch == Q; });
        if (own != pos.voicings.end()) own->cost = c0;
        else pos.voicings.push_back(PairVoicing{K, Q, c0, K - E, Q - E});
        stable_sort_by_key(pos.voicings, [](const PairVoicing& v) { return v.cost; }, "pair costs are numbers");
        // Keeps the cheapest 48 so that the search over the line stays small. The incoming pair
        // may be cut here, but denote can still produce it.
        if (pos.voicings.size() > 48) pos.voicings.resize(48);
        pos.melody_pitch = E;
        pos.start = t;
        pos.current_lower = K;
        pos.current_upper = Q;
    }

    // Turns a search value into a voicing. An index past the end stands for the incoming pair, so
    // with 48 voicings the value 48 means the pitches as they came in.
    const auto denote = [&](std::size_t k, double value) {
        const CloseAbovePosition& p = positions[k];
        const std::size_t i = saturating_index(value);
        if (i < p.voicings.size()) return p.voicings[i];
        return PairVoicing{p.current_lower, p.current_upper, 0.0, p.current_lower - p.melody_pitch,
                           p.current_upper - p.melody_pitch};
    };
    if (u >= 1) {
        std::vector<std::vector<double>> candidates(u);
        std::vector<double> incumbent(u);
        for (std::size_t k = 0; k < u; ++k) {
            for (std::size_t i = 0; i < positions[k].voicings.size(); ++i) candidates[k].push_back(double(i));
            // One past the last voicing, which denote maps to the incoming pair. The search can so
            // compare its path with the line as it stands.
            incumbent[k] = static_cast<double>(positions[k].voicings.size());
        }
        const auto state = [&](double value, std::size_t k) {
            const CloseAbovePosition& p = positions[k];
            const PairVoicing v = denote(k, value);
            return close_2v_above_pair_cost(
                       s, v.lower_pitch, v.upper_pitch,
                       PairPosition{p.melody_pitch, p.current_lower, p.current_upper, &p.chord, p.tight, p.start}) +
                   heard_price(p.melody_pitch, p.chord, v.lower_pitch, v.upper_pitch) +
                   hollow_price(p.melody_pitch, v.lower_pitch, v.upper_pitch);
        };
        const auto step = [&](double a, double b, std::size_t ka, std::size_t kb) {
            return close_2v_above_transition_cost(denote(ka, a), denote(kb, b), parallel_price, leap_cost);
        };
        const SequenceOptimum best = optimize_sequence(candidates, incumbent, state, step);
        // The new line is taken whole or not at all, and a gain below 18 is not worth changing the
        // notes for.
        if (best.path && best.improvement >= 18.0) {
            for (std::size_t k = 0; k < u; ++k) {
                const PairVoicing v = denote(k, (*best.path)[k]);
                lo.notes[k].pitch = v.lower_pitch;
                up.notes[k].pitch = v.upper_pitch;
            }
        }
    }

    const auto clash_count = [](double a, double b, double e) { return (clash(a, e) ? 1 : 0) + (clash(b, e) ? 1 : 0); };
    const auto near_count = [](double a, double b, double e) {
        return (rough_interval(std::fabs(a - e)) ? 1 : 0) + (rough_interval(std::fabs(b - e)) ? 1 : 0);
    };
    // Within a tritone, the gaps of 1, 2 and 6 semitones count as crowded; 3, 4 and 5 do not.
    const auto crowded = [](double x, double y) {
        const double g = std::fabs(y - x), r = fmod12(g);
        return g <= 6.0 && (r == 1.0 || r == 2.0 || r == 6.0 || r == 10.0 || r == 11.0);
    };
    // Runs from left to right on the live notes, so the previous neighbour may already be repaired
    // while the next one is still as the search left it.
    for (std::size_t k = 0; k < u; ++k) {
        const CloseAbovePosition& p = positions[k];
        const double a = lo.notes[k].pitch, b = up.notes[k].pitch, e = p.melody_pitch;
        const int B = clash_count(a, b, e);
        if (B == 0) continue;
        const int N = near_count(a, b, e);
        const bool spacing_ok = !crowded(a, b);
        const bool lacks = close_2v_above_lacks_room(s, e, a, b, p.chord.chord_pcs);
        std::optional<PairVoicing> prev, next;
        if (k > 0)
            prev = PairVoicing{lo.notes[k - 1].pitch, up.notes[k - 1].pitch, 0.0,
                               lo.notes[k - 1].pitch - positions[k - 1].melody_pitch,
                               up.notes[k - 1].pitch - positions[k - 1].melody_pitch};
        if (k + 1 < u)
            next = PairVoicing{lo.notes[k + 1].pitch, up.notes[k + 1].pitch, 0.0,
                               lo.notes[k + 1].pitch - positions[k + 1].melody_pitch,
                               up.notes[k + 1].pitch - positions[k + 1].melody_pitch};
        const std::optional<double> prev_lo = prev ? std::optional<double>(prev->lower_pitch) : std::nullopt;
        const std::optional<double> prev_up = prev ? std::optional<double>(prev->upper_pitch) : std::nullopt;
        const std::vector<double> lows =
            close_2v_above_voice_candidates(s, PairVoice::lower, a, b, e, p.chord, p.tight, lacks, prev_lo);
        const std::vector<double> ups =
            close_2v_above_voice_candidates(s, PairVoice::upper, b, a, e, p.chord, p.tight, lacks, prev_up);
        // The references are now the pitches after the search, so the repair is charged for moving
        // away from the chosen line and not from the incoming one.
        const PairPosition where{e, a, b, &p.chord, p.tight, p.start};
        const double c_cur = close_2v_above_pair_cost(s, a, b, where);
        // A forbidden pair has no finite total to compare against, so it is left alone.
        if (!std::isfinite(c_cur)) continue;
        const auto around = [&](const PairVoicing& cand) {
            double t = 0.0;
            if (prev) t += close_2v_above_transition_cost(*prev, cand, parallel_price);
            if (next) t += close_2v_above_transition_cost(cand, *next, parallel_price);
            return t;
        };
        const double total_cur = c_cur + heard_price(e, p.chord, a, b) + around(PairVoicing{a, b, c_cur, a - e, b - e});
        double best = kInf, best_l = a, best_o = b;
        bool taken = false;
        for (double L : lows)
            for (double O : ups) {
                const double c = close_2v_above_pair_cost(s, L, O, where);
                if (!std::isfinite(c)) continue;
                // A replacement must remove at least one clash and may not add a rough interval
                // with the melody, however cheap it is otherwise.
                if (!(clash_count(L, O, e) < B) || near_count(L, O, e) > N) continue;
                if (spacing_ok && crowded(L, O)) continue;
                // Leaps of an octave or more to either neighbour are refused here, whereas the
                // search over the line only priced them.
                if (prev && (std::fabs(L - prev->lower_pitch) >= 12.0 || std::fabs(O - prev->upper_pitch) >= 12.0))
                    continue;
                if (next && (std::fabs(next->lower_pitch - L) >= 12.0 || std::fabs(next->upper_pitch - O) >= 12.0))
                    continue;
                const double total = c + heard_price(e, p.chord, L, O) + around(PairVoicing{L, O, c, L - e, O - e});
                // The small margin keeps rounding noise from deciding, so among equal totals the
                // earlier candidate stays.
                if (best > total + 0.000001) {
                    best = total;
                    best_l = L;
                    best_o = O;
                    taken = true;
                }
            }
        if (taken && total_cur - best >= 8.0) {
            lo.notes[k].pitch = best_l;
            up.notes[k].pitch = best_o;
        }
    }

    for (std::size_t k = 0; k < u; ++k) {
        const double a = lo.notes[k].pitch, b = up.notes[k].pitch;
        // Comparisons with NaN are false, so min and max would return whichever argument came
        // first. Both voices are set to NaN instead of one pitch landing in both.
        if (std::isnan(a) || std::isnan(b)) {
            lo.notes[k].pitch = up.notes[k].pitch = std::nan("");
            continue;
        }
        // The pair cost refuses crossed pairs, so a crossing can only come from incoming pitches
        // that were kept. Then 71 and 67 become 67 and 71, with both pitches preserved.
        lo.notes[k].pitch = std::min(a, b);
        up.notes[k].pitch = std::max(a, b);
    }
}

}  // namespace cantor::engine
