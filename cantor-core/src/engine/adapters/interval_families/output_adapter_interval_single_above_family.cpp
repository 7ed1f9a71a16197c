/*
 * Moves the pitches of a single voice that sits above a melody so that it runs in thirds or sixths
 * over it; note times are read but not changed. The entry function at the end picks the thirds or
 * the sixths class by style and hands it the first voice's notes, which are edited in place. Both
 * classes first choose the line as a whole with a sequence optimizer, then run repair stages in a
 * fixed order, where a later stage works on the pitches an earlier one wrote. Choices are made by
 * adding up costs, lowest wins, with infinity for a forbidden pitch. A shared register window
 * (floor, top, optional scale) and a shared chord lookup decide what fits and what counts as a
 * chord tone.
 */
#include "engine/adapters/interval_families/output_adapter_interval_single_above_family.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/adapters/sixths/output_adapter_wide_harmony_sixths_truth_contract.hpp"
#include "engine/theory/chord_label_tests.hpp"
#include "engine/theory/engine_switches.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/theory/voice_motion_cost.hpp"
#include "engine/theory/voice_queries.hpp"
#include "engine/chain/adapter_label_chords.hpp"
#include "engine/theory/chord_at_time.hpp"

namespace cantor::engine {

namespace interval_above {

namespace {

// Price of a forbidden pitch. Loops that start their best cost here and ask for something strictly
// lower cannot pick such a pitch, so the note stays as it was.
constexpr double kInf = std::numeric_limits<double>::infinity();
// A later candidate must be cheaper by more than this to replace the best so far. Costs that
// differ by rounding alone therefore keep the first candidate tried, which makes the order of the
// offset lists the tie-break.
constexpr double kTie = 0.000001;
// The thirds stages treat a pitch as high when it is strictly above this value, so 96 itself is
// still acceptable.
constexpr double kHighLine = 96.0;
// Hard top of the thirds window. The caller's upper limit is softer in that half: passing it adds
// cost but does not forbid the pitch.
constexpr double kThirdsTop = 100.0;
// The thirds pool takes at most 6 thirds, 6 fallbacks and 5 octave copies each of two pitches, 22
// in total. A longer offset list would make the cap drop the worst-ranked entries.
constexpr std::size_t kMaxThirdsCandidates = 22;
// A minor or major third, also one and two octaves wider: 15 is 3 + 12 and 28 is 4 + 24.
// Membership is tested on the difference of two pitches, so the code counts in whole semitones.
const std::vector<double> kThirds{3, 4, 15, 16, 27, 28};
const std::vector<double> kFallbacks{7, 8, 9, 12, 20, 21};
const VoiceMotionCostParams kMotion{11.0, 54.0, 210.0, 136.0, 96.0, std::nullopt};

bool is_third(double f) { return contains_value(kThirds, f); }
bool is_fallback(double f) { return contains_value(kFallbacks, f); }

void append_unique(std::vector<double>& pool, double x) {
    if (!contains_value(pool, x)) pool.push_back(x);
}

// Both halves rank a pool the same way: the candidates at the half's own interval over m first,
// then each group by ascending key, equal keys in pool order.
template <typename IsInterval, typename Key>
void rank_interval_first(std::vector<double>& pool, double m, IsInterval is_interval, Key key) {
    // The group is compared before the key, so a costly third still beats a cheap fallback. Over m
    // = 60 with thirds as the interval, 76 (distance 16) ranks ahead of 67 (distance 7) even if 67
    // has the smaller key.
    stable_sort_by(pool, [&](double a, double b) {
        const bool ia = is_interval(a - m);
        const bool ib = is_interval(b - m);
        if (ia != ib) return ia;
        return key(a) < key(b);
    });
}

// The placement question of both halves: pitches above the melody at the given interval classes,
// within 11 of the previous pitch, from the window's floor to `top`, in the window's scale.
PlacementCandidateRequest placement_above(std::vector<double> intervals, double q, double mq, double m, double top,
                                          const RegisterWindow& window) {
    // The limit of 11 matches the "less than 12" tests used elsewhere for whole semitones: a
    // placement cannot bring in a new octave leap from the previous note. The top is passed
    // separately from the window so that a caller can ask for a lower one first.
    PlacementCandidateRequest request;
    request.max_move = 11.0;
    request.side = Side::Above;
    request.allowed_intervals = std::move(intervals);
    request.voice_previous = q;
    request.melody_previous = mq;
    request.melody_current = m;
    request.lowest = window.floor;
    request.highest = top;
    request.allowed_pitch_classes = window.scale;
    return request;
}

// The chord term of every cost here: `hit` for a chord tone, `miss` otherwise, nothing without a chord.
void chord_tone_term(const std::optional<std::vector<double>>& chord, double x, double& cost, double hit,
                     double miss) {
    // An empty chord is handled like a missing one, so no candidate is charged for missing it.
    // Callers pass a negative hit, which makes a chord tone cheaper.
    if (!chord || chord->empty()) return;
    cost += contains_value(*chord, pitch_class(x)) ? hit : miss;
}

// Cost grows in three bands with a steep jump at the octave: 9 semitones cost 7.65, 10 cost 302
// and 12 cost 4360. In the high-run choice a note above the high line costs at most 1200 + 480 =
// 1680 for its height, so removing a high note does not pay for an extra octave leap.
double high_run_leap_cost(double a, double b) {
    const double d = std::fabs(b - a);
    if (d >= 12.0) return 4200.0 + 160.0 * (d - 11.0);
    if (d >= 10.0) return 260.0 + 42.0 * (d - 9.0);
    return 0.85 * d;
}

// What the optimizer needs to price one note. The reference is the pitch the note came in with,
// from which distance is charged; has_third tells whether a third fits the window, which makes
// fallback intervals dearer.
struct ThirdsSlot {
    std::vector<double> candidates;
    std::optional<std::vector<double>> chord;
    double melody = 0.0;
    double reference = 0.0;
    bool has_third = false;
};

// One note of a run being chosen again. The notes just outside the run are fixed, so the step to
// them is priced as part of the end slots' own cost and not as a transition between slots.
struct HighRunSlot {
    std::optional<double> previous;  // pitch before the run (first slot only)
    double previous_melody = 0.0;
    std::optional<double> next;  // pitch after the run (last slot only)
    double next_melody = 0.0;
    std::vector<double> candidates;
    std::optional<std::vector<double>> chord;
    std::size_t index = 0;
    double melody = 0.0;
    double reference = 0.0;
};

// Holds references to the notes, melody and chords and a pointer to the per-slot lists, so it must
// not outlive them; the caller builds it as a temporary and runs it at once. Pitches are written
// straight into the caller's notes.
class ThirdsAbove {
public:
    ThirdsAbove(std::vector<Note>& notes, const std::vector<Note>& melody, const std::vector<SlotRecord>& chords,
                const OptionalPitchClassLists* per_slot, std::optional<double> tonic, const std::vector<double>* scale,
                double crossing_floor, double upper_limit)
        : notes_(notes), melody_(melody), chords_(chords), per_slot_(per_slot), tonic_(tonic), upper_(upper_limit) {
        window_.floor = crossing_floor;
        window_.top = kThirdsTop;
        // A null or empty scale leaves the window's scale unset, which the fit test reads as
        // "every pitch class is allowed".
        if (scale && !scale->empty()) window_.scale = distinct_pitch_classes(*scale);
        n_ = notes_.size();
        // The melody pitch under each note is looked up once. This stays valid through all stages
        // because they change pitches and leave start times alone.
        for (std::size_t i = 0; i < n_; ++i) partners_.push_back(melody_pitch_at(melody_, i, notes_[i].start));
    }

    void run() {
        if (n_ == 0) return;
        // The order matters. The line is chosen first, leaps and intervals are repaired next, and
        // the high-run stage comes last because the motion stage may place a note above the high
        // line when nothing lower is available.
        choose_sequence();
        repair_fifth_and_sixth_leaps();
        rescue_third_leaps();
        pull_in_wide_intervals();
        repair_clashes();
        pull_down_high_notes();
        repair_motion();
        rechoose_high_runs();
    }

private:
    bool fits(double x, double m) const { return fits_register_window(x, m, window_); }
    // True when at least one of the two close thirds passes floor, top and scale. Over 60 with a
    // scale of 0, 2, 4, 5, 7, 9, 11, pitch 63 fails but 64 passes, so the answer is true.
    bool close_third_available(double m) const { return fits(m + 3.0, m) || fits(m + 4.0, m); }
    // The flag decides whether a per-slot chord list goes before the chord records. The
    // wide-interval stage asks for it; the other stages of this class read the records directly.
    std::optional<std::vector<double>> chord_at(std::size_t i, bool prefer) const {
        return slot_chord_pitch_classes(chords_, per_slot_, tonic_, prefer, i, notes_[i].start);
    }
    double vmc(double vp, double v, double mp, double m) const { return voice_motion_cost(vp, v, mp, m, kMotion); }
    double L(double a, double b) const { return thirds_leap_cost(a, b); }

    // Prices one pitch over the melody, leaving out the step from its neighbours. With m = 60,
    // reference 67 and both pitches in the chord, 64 costs 0.8 * 3 - 10 = -7.6, while 67 costs 240
    // - 10 = 230 if a third was available.
    double candidate_cost(double x, double r, double m, const std::optional<std::vector<double>>& chord,
                          bool has_third) const {
        if (!fits(x, m)) return kInf;
        const double f = x - m;
        double cost = 0.8 * std::fabs(x - r);
        if (is_third(f)) {
            if (f >= 27.0) cost += 36.0;
            else if (f >= 15.0) cost += 10.0;
            // A wide third is heavily charged while a close one fits. A tenth of 15 then costs 10
            // + 680 = 690, more than the 240 of a fallback such as a fifth, so the voice stays
            // near the melody.
            if (f >= 15.0 && close_third_available(m)) cost += 680.0 + 28.0 * (f - 15.0);
        } else if (is_fallback(f)) {
            cost += has_third ? 240.0 : 90.0;
            if (f == 12.0) cost += 70.0;
        } else {
            cost += 2200.0;
        }
        // These charges add to the 2200 above, since 1, 2 and 6 are in neither list. A second ends
        // at 2200 + 2600 + 760 = 5560, a semitone at 7100 and a tritone at 4500, before distance
        // and chord terms.
        if (f < 3.0) cost += 2600.0;
        if (f == 1.0 || f == 6.0) cost += 2300.0;
        if (f == 2.0) cost += 760.0;
        // The caller's limit is a slope here, not a wall: one semitone over costs 28 and two cost
        // 38, and pitches up to the window top stay possible.
        if (x > upper_) cost += 18.0 + 10.0 * (x - upper_);
        chord_tone_term(chord, x, cost, -10.0, 12.0);
        return cost;
    }

    // Stage 1: keep a note already in a third or fallback over its partner; rank candidates for
    // the others; choose the whole line at once.
    void choose_sequence() {
        std::vector<ThirdsSlot> slots;
        slots.reserve(n_);
        std::vector<double> reference;
        // A snapshot of the incoming pitches. Candidates are ranked against this original line,
        // and the notes are written only after the optimizer has answered for the whole sequence.
        for (const Note& note : notes_) reference.push_back(note.pitch);
        for (std::size_t i = 0; i < n_; ++i) {
            const double v = reference[i];
            const double m = partners_[i];
            const double p = i > 0 ? reference[i - 1] : 0.0;
            std::optional<std::vector<double>> chord = chord_at(i, false);
            const bool in_scale = !window_.scale || contains_value(*window_.scale, pitch_class(v));
            // A note that already lies well gets itself as its one candidate, so the optimizer has
            // to build around it. With m = 60, v = 64 and the previous note at 62 the distance is
            // 4 and the step 2, so 64 is fixed. A step of an octave or more loses this privilege.
            if (v > m && in_scale && (is_third(v - m) || is_fallback(v - m)) && (i == 0 || std::fabs(v - p) < 12.0)) {
                slots.push_back(ThirdsSlot{{v}, std::move(chord), m, v, true});
                continue;
            }
            const std::vector<double> thirds = offset_candidates_in_window(kThirds, m, window_);
            // Fallback intervals join the pool when thirds alone may force trouble: the melody
            // jumps by 10 or more, no third fits, the melody or voice is close to the upper limit,
            // the voice is not above the melody, or the voice itself leaps an octave.
            const bool fallbacks_allowed = (i > 0 && std::fabs(m - partners_[i - 1]) >= 10.0) || thirds.empty() ||
                                           m >= upper_ - 6.0 || v <= m || v >= upper_ - 2.0 ||
                                           (i > 0 && std::fabs(v - p) >= 12.0);
            std::vector<double> pool = thirds;
            if (fallbacks_allowed) {
                for (double x : offset_candidates_in_window(kFallbacks, m, window_)) append_unique(pool, x);
            }
            // Octave copies of the note, and below of its predecessor, let the line keep its old
            // shape in another register. They need not form a third; the cost function sorts out
            // those that clash.
            for (double o : {-24.0, -12.0, 0.0, 12.0, 24.0}) {
                if (fits(v + o, m)) append_unique(pool, v + o);
            }
            if (i > 0) {
                for (double o : {-24.0, -12.0, 0.0, 12.0, 24.0}) {
                    if (fits(p + o, m)) append_unique(pool, p + o);
                }
            }
            const bool close = close_third_available(m);
            const auto key = [&](double x) {
                const double f = x - m;
                double k = std::fabs(x - v) + (i > 0 ? 0.3 * std::fabs(x - p) : 0.0);
                if (x > upper_) k += 12.0 + 6.0 * (x - upper_);
                k += f >= 27.0 ? 36.0 : f >= 15.0 ? 10.0 : 0.0;
                if (close && f >= 15.0) k += 320.0;
                return k;
            };
            rank_interval_first(pool, m, is_third, key);
            if (pool.size() > kMaxThirdsCandidates) pool.resize(kMaxThirdsCandidates);
            bool has_third = !thirds.empty();
            // The optimizer gets at least one candidate per note, so its path lines up with the
            // notes by index. This last resort need not be a third, hence the flag is cleared.
            if (pool.empty()) {
                pool.push_back(lowest_fitting_start(m));
                has_third = false;
            }
            slots.push_back(ThirdsSlot{std::move(pool), std::move(chord), m, v, has_third});
        }

        std::vector<std::vector<double>> lists;
        for (const ThirdsSlot& s : slots) lists.push_back(s.candidates);
        // The first callback prices a pitch in its own slot and the second the step between two
        // neighbours, so a good interval can be given up where it would cost a large leap.
        const SequenceOptimum best = optimize_sequence(
            lists, reference,
            [&](double x, std::size_t k) {
                const ThirdsSlot& s = slots[k];
                return candidate_cost(x, s.reference, s.melody, s.chord, s.has_third);
            },
            [&](double a, double b, std::size_t, std::size_t) { return L(a, b); });
        // The old line stays unless the reported improvement is at least 12, which keeps small
        // gains from reshuffling the voice. The negated comparison also refuses a result that is
        // not a number.
        if (!best.path || !(best.improvement >= 12.0)) return;
        for (std::size_t k = 0; k < n_; ++k) notes_[k].pitch = (*best.path)[k];
    }

    // Walks up by semitones from the floor or one above the melody, whichever is higher, to the
    // first scale tone. With floor 55, m = 60 and a scale of 0, 2, 4, 5, 7, 9, 11, it skips 61 and
    // returns 62. If nothing on the way is in the scale the start itself is returned, and a start
    // above the window top gives the top.
    double lowest_fitting_start(double m) const {
        const double start = std::max(window_.floor, m + 1.0);
        if (start > kThirdsTop) return kThirdsTop;
        if (!window_.scale) return start;
        for (double x = start; x <= kThirdsTop; x += 1.0) {
            if (contains_value(*window_.scale, pitch_class(x))) return x;
        }
        return start;
    }

    // Stage 2: an octave leap at a fifth or sixth over a leaping melody moves near the previous note.
    void repair_fifth_and_sixth_leaps() {
        for (std::size_t i = 1; i < n_; ++i) {
            const double v = notes_[i].pitch;
            const double q = notes_[i - 1].pitch;
            const double m = partners_[i];
            const double f = v - m;
            // Both leaps are needed: the melody moves by 10 or more and the voice by an octave or
            // more. A voice leap over a calm melody is left to the other stages.
            if (std::fabs(m - partners_[i - 1]) < 10.0 || std::fabs(v - q) < 12.0) continue;
            if (f != 7.0 && f != 8.0 && f != 9.0) continue;
            std::optional<double> best;
            // The winner is the pitch nearest to the previous note, with nearness to the present
            // pitch breaking ties. For q = 64, m = 72 and v = 79, the candidates under an octave
            // away are 74 and 75; 74 wins if the window allows it. Seconds and ninths are accepted
            // here in exchange for the smaller step.
            for (double o : {2.0, 14.0, 3.0, 4.0, 15.0, 16.0}) {
                const double y = m + o;
                if (!fits(y, m) || !(std::fabs(y - q) < 12.0)) continue;
                if (!best || std::fabs(y - q) < std::fabs(*best - q) ||
                    (std::fabs(y - q) == std::fabs(*best - q) && std::fabs(y - v) < std::fabs(*best - v)))
                    best = y;
            }
            if (best) notes_[i].pitch = *best;
        }
    }

    // Stage 3: a leaping third with no third in reach of its predecessor becomes a second or ninth.
    void rescue_third_leaps() {
        for (std::size_t i = 1; i < n_; ++i) {
            const double v = notes_[i].pitch;
            const double q = notes_[i - 1].pitch;
            const double m = partners_[i];
            const double mq = partners_[i - 1];
            const double gap = std::fabs(v - m);
            if (std::fabs(m - mq) < 10.0 || std::fabs(v - q) < 12.0) continue;
            if (gap != 3.0 && gap != 4.0 && gap != 15.0 && gap != 16.0) continue;
            bool reachable = false;
            // If some fitting third lies less than an octave from the previous note, the note is
            // left alone, since giving up the third would not be needed. With q = 64 and m = 73
            // the nearest third is 76, exactly 12 away, so the rescue goes on and may take 75.
            for (double o : {3.0, 4.0, 15.0, 16.0}) reachable = reachable || (fits(m + o, m) && std::fabs(m + o - q) < 12.0);
            if (reachable) continue;
            const bool has_next = i + 1 < n_;
            const double w = has_next ? notes_[i + 1].pitch : 0.0;
            const double mw = i + 1 < melody_.size() ? melody_[i + 1].pitch : m;
            std::optional<double> best;
            double best_cost = kInf;
            for (double o : {2.0, 14.0}) {
                const double y = m + o;
                if (!fits(y, m) || !(std::fabs(y - q) < 12.0)) continue;
                // A pitch that would leap an octave or more into the next note is refused;
                // otherwise the leap would just move one note further on.
                if (has_next && !(std::fabs(w - y) < 12.0)) continue;
                // The step into the note weighs more than the step out of it, and a small share
                // goes to staying near the old pitch.
                double cost = 0.9 * L(q, y) + vmc(q, y, mq, m) + 0.35 * std::fabs(y - v);
                if (has_next) cost += 0.45 * (L(y, w) + vmc(y, w, m, mw));
                if (!best || cost < best_cost - kTie) {
                    best = y;
                    best_cost = cost;
                }
            }
            if (best && *best != v) notes_[i].pitch = *best;
        }
    }

    // The neighbour terms of stages 4 and 5: weights for the step from the previous note and the
    // step to the next one.
    double neighbour_terms(std::size_t i, double x, double m, double lp, double mp, double ln, double mn) const {
        // Reads the live notes, so in a left-to-right pass the previous note already has its new
        // pitch while the next one still has its old one. The first and last notes simply lack the
        // missing side's term.
        double cost = 0.0;
        if (i > 0) {
            const double q = notes_[i - 1].pitch;
            cost += lp * L(q, x) + mp * vmc(q, x, partners_[i - 1], m);
        }
        if (i + 1 < n_) {
            const double w = notes_[i + 1].pitch;
            cost += ln * L(x, w) + mn * vmc(x, w, m, partners_[i + 1]);
        }
        return cost;
    }

    // Stage 4: a voice a tenth or more away moves to a close third when one fits.
    void pull_in_wide_intervals() {
        for (std::size_t i = 0; i < n_; ++i) {
            const double v = notes_[i].pitch;
            const double m = partners_[i];
            if (std::fabs(v - m) < 15.0 || !close_third_available(m)) continue;
            const std::optional<std::vector<double>> chord = chord_at(i, true);
            // The present pitch is not priced as a rival: the best cost starts at infinity, so a
            // wide voice moves once a close third has a finite cost. For m = 60 and v = 76 the
            // contest is between 63 and 64 alone.
            double best = v;
            double best_cost = kInf;
            for (double o : {3.0, 4.0}) {
                const double x = m + o;
                if (!fits(x, m)) continue;
                const double cost = candidate_cost(x, v, m, chord, true) + neighbour_terms(i, x, m, 0.72, 0.65, 0.58, 0.5);
                if (cost < best_cost - kTie) {
                    best = x;
                    best_cost = cost;
                }
            }
            if (std::isfinite(best_cost) && best != v) notes_[i].pitch = best;
        }
    }

    // Stage 5: a minor second or a tritone against the melody moves.
    void repair_clashes() {
        for (std::size_t i = 0; i < n_; ++i) {
            const double v = notes_[i].pitch;
            const double m = partners_[i];
            const double gap = std::fabs(v - m);
            // The distance is absolute, so a clash below the melody is caught too, and the
            // replacement is put above it.
            if (gap != 1.0 && gap != 6.0) continue;
            double best = v;
            double best_cost = kInf;
            for (double o : {3.0, 4.0, 15.0, 16.0, 2.0, 14.0}) {
                const double y = m + o;
                if (!fits(y, m)) continue;
                const double e = y - m;
                double cost = 0.8 * std::fabs(y - v);
                // A third is free here. The ninth at 14 costs 180, and the second at 2 costs 180 +
                // 120 = 300 because the next test also hits it, so seconds are chosen mainly when
                // thirds do not fit or bring bad steps.
                cost += is_third(e) ? 0.0 : is_fallback(e) ? 60.0 : 180.0;
                const double r = std::fmod(e, 12.0);
                if (e <= 8.0 && (r == 1.0 || r == 2.0 || r == 10.0 || r == 11.0)) cost += 120.0;
                cost += neighbour_terms(i, y, m, 0.6, 0.6, 0.6, 0.6);
                if (cost < best_cost - kTie) {
                    best = y;
                    best_cost = cost;
                }
            }
            if (best != v) notes_[i].pitch = best;
        }
    }

    // Stage 6: a note above the high line moves to a close third at or under it.
    void pull_down_high_notes() {
        for (std::size_t i = 0; i < n_; ++i) {
            const double v = notes_[i].pitch;
            if (!(v > kHighLine)) continue;
            const double m = partners_[i];
            const std::optional<std::vector<double>> chord = chord_at(i, false);
            double best = v;
            double best_cost = kInf;
            for (double o : {3.0, 4.0}) {
                const double y = m + o;
                if (!fits(y, m) || y > kHighLine) continue;
                if (i > 0) {
                    const double q = notes_[i - 1].pitch;
                    // The lower pitch must not open an octave leap from the previous note where
                    // there was none. A leap that already exists does not block the move.
                    if (std::fabs(v - q) < 12.0 && !(std::fabs(y - q) < 12.0)) continue;
                }
                if (i + 1 < n_) {
                    const double w = notes_[i + 1].pitch;
                    // The next note is protected in the same way, but only when it is at or under
                    // the high line. A high next note is still to be visited by this pass and may
                    // come down itself.
                    if (std::fabs(w - v) < 12.0 && w <= kHighLine && !(std::fabs(w - y) < 12.0)) continue;
                }
                // Nearness outweighs the small charge for height. For m = 84 and v = 99, pitch 87
                // costs 5.4 + 6.96 = 12.36 and 88 costs 4.95 + 7.04 = 11.99, so 88 leads before
                // leap and chord terms are added.
                double cost = 0.45 * std::fabs(y - v) + 0.08 * y;
                if (i > 0) cost += 0.45 * L(notes_[i - 1].pitch, y);
                if (i + 1 < n_) cost += 0.3 * L(y, notes_[i + 1].pitch);
                chord_tone_term(chord, y, cost, -6.0, 8.0);
                if (cost < best_cost - kTie) {
                    best = y;
                    best_cost = cost;
                }
            }
            if (std::isfinite(best_cost) && best != v) notes_[i].pitch = best;
        }
    }

    // The placement answers a third over m; `in_window` also asks them to fit the window.
    std::vector<double> placement_thirds(double q, double mq, double m, double top, bool in_window = true) const {
        std::vector<double> out;
        // The request names the close thirds, and the filter then drops answers that are not a
        // listed third over m. The window test can be skipped because the look-ahead in the motion
        // stage just asks whether some third can be reached.
        for (double y : placement_pitch_candidates(placement_above({3.0, 4.0}, q, mq, m, top, window_))) {
            if (is_third(y - m) && (!in_window || fits(y, m))) out.push_back(y);
        }
        return out;
    }

    static double sign(double x) { return x > 0.0 ? 1.0 : x < 0.0 ? -1.0 : 0.0; }

    // Stage 7: a note that does not move with the melody in a third takes a placement that does.
    void repair_motion() {
        for (std::size_t i = 1; i < n_; ++i) {
            const double v = notes_[i].pitch;
            const double q = notes_[i - 1].pitch;
            const double m = partners_[i];
            const double mq = partners_[i - 1];
            // A repeated melody pitch gives no direction to follow, so the voice is free to stay
            // or move.
            if (m == mq) continue;
            const double vs = sign(v - q);
            // The note is fine when it is a third above, moves by 1 to 11 semitones and goes the
            // same way as the melody. From 64 to 65 over 60 to 62 passes; staying on 64 has sign 0
            // and does not.
            if (v > m && is_third(v - m) && std::fabs(v - q) <= 11.0 && vs != 0.0 && vs == sign(m - mq)) continue;
            std::vector<double> options = placement_thirds(q, mq, m, kHighLine);
            // Placements up to the high line are tried first. The range up to the window top is
            // opened only if that gives nothing, and any high notes it brings in are left to the
            // last stage.
            if (options.empty()) options = placement_thirds(q, mq, m, kThirdsTop);
            if (options.empty()) continue;
            const std::optional<std::vector<double>> chord = chord_at(i, false);
            const bool has_next = i + 1 < n_;
            const double w = has_next ? notes_[i + 1].pitch : 0.0;
            const double mw = has_next ? partners_[i + 1] : 0.0;
            double best = v;
            double best_cost = kInf;
            for (double y : options) {
                // If this pitch would turn a smaller step into an octave leap, it is allowed only
                // when a third over the next melody note can be reached from it. The next turn of
                // the loop can then repair the following note.
                if (has_next && std::fabs(w - v) < 12.0 && std::fabs(w - y) >= 12.0) {
                    const std::vector<double> onward = placement_thirds(y, m, mw, kThirdsTop, false);
                    if (onward.empty()) continue;
                }
                if (!fits(y, m) || !is_third(y - m) || std::fabs(y - q) > 11.0) continue;
                double cost = 0.7 * vmc(q, y, mq, m) + candidate_cost(y, v, m, chord, true) + 0.45 * L(q, y);
                if (y <= kHighLine) cost -= 12.0;
                if (cost < best_cost - kTie) {
                    best = y;
                    best_cost = cost;
                }
            }
            if (std::isfinite(best_cost) && best != v) notes_[i].pitch = best;
        }
    }

    // Stage 8: runs around notes above the high line are chosen again as a whole, kept only when
    // fewer notes stay high without more octave leaps.
    void rechoose_high_runs() {
        // A run covers a high note and one neighbour on each side. Runs that overlap or touch are
        // merged: high notes at 4 and 7 give 3..5 and 6..8, which become 3..8. Separate runs thus
        // have at least one note between them, so the notes bordering a run are not changed by
        // another run.
        std::vector<std::pair<std::size_t, std::size_t>> runs;
        for (std::size_t i = 0; i < n_; ++i) {
            if (!(notes_[i].pitch > kHighLine)) continue;
            const std::size_t a = i > 0 ? i - 1 : 0;
            const std::size_t b = std::min(i + 1, n_ - 1);
            if (!runs.empty() && a <= runs.back().second + 1) runs.back().second = std::max(runs.back().second, b);
            else runs.emplace_back(a, b);
        }
        for (const auto& [a, b] : runs) rechoose_run(a, b);
    }

    // Only thirds inside the window have a finite cost. Height dominates: 97 adds 1320 while a
    // pitch at or under 96 gets 28 off, and the ordinary pitch cost counts for less than half.
    double high_run_candidate_cost(const HighRunSlot& s, double x) const {
        const double m = s.melody;
        if (!fits(x, m) || !is_third(x - m)) return kInf;
        double cost = 0.45 * candidate_cost(x, s.reference, m, s.chord, true) + 0.2 * std::fabs(x - s.reference);
        cost += x > kHighLine ? 1200.0 + 120.0 * (x - kHighLine) : -28.0;
        if (x - m >= 15.0) cost += 18.0;
        if (s.previous) cost += 0.8 * high_run_leap_cost(*s.previous, x) + 0.25 * vmc(*s.previous, x, s.previous_melody, m);
        if (s.next) cost += 0.55 * high_run_leap_cost(x, *s.next) + 0.18 * vmc(x, *s.next, m, s.next_melody);
        return cost;
    }

    void rechoose_run(std::size_t a, std::size_t b) {
        std::vector<HighRunSlot> slots;
        std::vector<std::vector<double>> lists;
        std::vector<double> current;
        for (std::size_t k = a; k <= b; ++k) {
            const double v = notes_[k].pitch;
            const double m = partners_[k];
            HighRunSlot s;
            // Just the two end slots carry an outside neighbour, and only where the voice goes on
            // beyond the run. Inner steps are priced by the optimizer's transition callback.
            if (k == a && a > 0) {
                s.previous = notes_[a - 1].pitch;
                s.previous_melody = partners_[a - 1];
            }
            if (k == b && b + 1 < n_) {
                s.next = notes_[b + 1].pitch;
                s.next_melody = partners_[b + 1];
            }
            s.chord = chord_at(k, false);
            s.index = k;
            s.melody = m;
            s.reference = v;
            // The present pitch stays a candidate when it is a valid third, even above the high
            // line, while new candidates must be at or under that line. Keeping a high note is
            // thus possible if bringing it down costs too much.
            if (fits(v, m) && is_third(v - m)) s.candidates.push_back(v);
            for (double o : {3.0, 4.0, 15.0, 16.0}) {
                const double x = m + o;
                if (fits(x, m) && x <= kHighLine) append_unique(s.candidates, x);
            }
            stable_sort_by_key(s.candidates, [&](double x) {
                return std::fabs(x - v) + (std::fabs(x - m) >= 15.0 ? 18.0 : 0.0) + (x > kHighLine ? 200.0 : 0.0);
            });
            // A note without a fitting third holds its own pitch, so the list is not empty and
            // path positions still match the run.
            if (s.candidates.empty()) s.candidates.push_back(v);
            lists.push_back(s.candidates);
            current.push_back(v);
            slots.push_back(std::move(s));
        }
        const SequenceOptimum best = optimize_sequence(
            lists, current, [&](double x, std::size_t k) { return high_run_candidate_cost(slots[k], x); },
            [](double x, double y, std::size_t, std::size_t) { return high_run_leap_cost(x, y); });
        if (!best.path) return;
        // Counts high notes and octave leaps in a version of the run, including the steps to the
        // fixed notes just outside, so that a leap cannot be hidden at the border.
        const auto tally = [&](const std::vector<double>& line) {
            std::size_t high = 0;
            std::size_t leaps = 0;
            for (std::size_t j = 0; j < line.size(); ++j) {
                if (line[j] > kHighLine) ++high;
                if (j > 0 && std::fabs(line[j] - line[j - 1]) >= 12.0) ++leaps;
            }
            if (a > 0 && std::fabs(line.front() - notes_[a - 1].pitch) >= 12.0) ++leaps;
            if (b + 1 < n_ && std::fabs(notes_[b + 1].pitch - line.back()) >= 12.0) ++leaps;
            return std::pair{high, leaps};
        };
        const auto [path_high, path_leaps] = tally(*best.path);
        const auto [now_high, now_leaps] = tally(current);
        // Lower cost alone is not enough. Going from two high notes and one leap to one high note
        // and one leap is accepted; reaching no high notes with two leaps is refused.
        if (path_high < now_high && path_leaps <= now_leaps) {
            for (std::size_t k = a; k <= b; ++k) notes_[k].pitch = (*best.path)[k - a];
        }
    }

    std::vector<Note>& notes_;
    const std::vector<Note>& melody_;
    const std::vector<SlotRecord>& chords_;
    const OptionalPitchClassLists* per_slot_;
    std::optional<double> tonic_;
    double upper_ = 100.0;
    // Hard limits for the thirds half, whereas the upper limit above only raises the price.
    RegisterWindow window_;
    std::size_t n_ = 0;
    std::vector<double> partners_;
};


// ---- Sixths over the melody ----------------------------------------------------------------------

constexpr double kSixthsHighestRaise = 114.0;
// The sixths pool takes at most 2 targets, 5 consonances and 10 octave copies, so with the present
// lists it stays below this cap.
constexpr std::size_t kMaxSixthsCandidates = 20;
const std::vector<double> kSixths{8, 9, 20, 21, 32, 33};
// Distances that may stand in when a sixth does not work out. They cost less than a clash but more
// than a close sixth.
const std::vector<double> kConsonant{3, 4, 5, 7, 12};
constexpr double kOctaveShifts[] = {-24.0, -12.0, 0.0, 12.0, 24.0};
const VoiceMotionCostParams kSixthsMotion{11.0, 56.0, 224.0, 144.0, 104.0, std::nullopt};

bool is_sixth(double h) { return contains_value(kSixths, h); }
bool is_consonant(double h) { return contains_value(kConsonant, h); }

// Four bands with jumps at 9, 12 and 24 semitones: 8 costs 6.4, 9 costs 136, 12 costs 876 and 24
// costs 1664. Steps up to 8 are therefore nearly free, and an octave leap must be earned by a much
// better interval.
double sixth_leap_cost(double a, double b) {
    const double d = std::fabs(b - a);
    if (d >= 24.0) return 1600.0 + 64.0 * (d - 23.0);
    if (d >= 12.0) return 820.0 + 56.0 * (d - 11.0);
    if (d >= 9.0) return 120.0 + 16.0 * (d - 8.0);
    return 0.8 * d;
}

// What the wide-sixths contract asks of one note: a fifth rescue, an exact sixth, or nothing.
struct SixthsOutcome {
    // At most one of the two is set, since they come from alternatives of the same variant. Both
    // are distances from the melody, not pitches, so the caller adds them to it or subtracts them.
    std::optional<double> rescue_fifth;
    std::optional<double> exact_sixth;
};

// Made in the first stage and kept for the later ones, which read the melody pitch, chord and
// targets from here. The below flag means that the candidates lie under the melody and must be
// tested with the matching fit rule.
struct SixthsSlot {
    std::vector<double> candidates;
    std::optional<std::vector<double>> chord;
    std::size_t index = 0;
    double melody = 0.0;
    double reference = 0.0;
    bool has_target = false;
    bool fifth_target = false;
    bool below = false;
    std::vector<double> targets;  // the note's sixth targets, asked once
};

// The repair stages read the slots by the same index as the notes, so the sequence stage has to
// run first and must leave one slot per note. As in the thirds class, the outside data is held by
// reference.
class SixthsAbove {
public:
    SixthsAbove(std::vector<Note>& notes, const std::vector<Note>& melody, const std::vector<SlotRecord>& chords,
                const OptionalPitchClassLists* per_slot, std::optional<double> tonic, const std::vector<double>* scale,
                double crossing_floor, double upper_limit, bool fifth_rescue)
        : notes_(notes), melody_(melody), chords_(chords), per_slot_(per_slot), tonic_(tonic), upper_(upper_limit),
          fifth_rescue_(fifth_rescue) {
        window_.floor = crossing_floor;
        window_.top = upper_limit;
        // The contract gets the scale as passed in, even if empty, while the window keeps distinct
        // pitch classes and drops an empty scale. The two may therefore differ in whether a scale
        // is set.
        if (scale) contract_scale_ = *scale;
        if (scale && !scale->empty()) window_.scale = distinct_pitch_classes(*scale);
        n_ = notes_.size();
    }

    void run() {
        if (n_ == 0) return;
        choose_sequence();
        repair_targets();
        repair_motion();
        repair_leaps();
        relieve_leaps();
    }

private:
    bool fits(double x, double m) const { return fits_register_window(x, m, window_); }
    bool in_scale(double x) const { return !window_.scale || contains_value(*window_.scale, pitch_class(x)); }
    // Lifts the top just far enough for a close sixth over a high melody. With a limit of 84, m =
    // 70 keeps 84, m = 80 gives 89, and m = 110 stops at 114.
    double raised_top(double m) const { return std::max(upper_, std::min(m + 9.0, kSixthsHighestRaise)); }
    bool fits_raised(double x, double m) const {
        return window_.floor <= x && x > m && x <= raised_top(m) && in_scale(x);
    }
    // Returns the closest octave of the sixth pair in which at least one member fits, so one half
    // of the pair may still be outside the window. For m = 60 with floor 70 and top 84 and no
    // scale, 68 and 69 fail but 80 fits, giving 20 and 21. No result means that no sixth fits the
    // ordinary window.
    std::optional<std::pair<double, double>> home_sixth_pair(double m) const {
        for (const auto& [a, b] : {std::pair{8.0, 9.0}, std::pair{20.0, 21.0}, std::pair{32.0, 33.0}}) {
            if (fits(m + a, m) || fits(m + b, m)) return std::pair{a, b};
        }
        return std::nullopt;
    }
    // A wider sixth does not count as home while a closer pair has a fitting member: 20 is refused
    // where 8 or 9 would do.
    bool home_sixth(double h, double m) const {
        const auto pair = home_sixth_pair(m);
        return pair && (h == pair->first || h == pair->second);
    }
    static bool chord_tone(double x, const std::optional<std::vector<double>>& chord) {
        return chord && contains_value(*chord, pitch_class(x));
    }
    double vmc(double vp, double v, double mp, double m) const { return voice_motion_cost(vp, v, mp, m, kSixthsMotion); }

    SixthsOutcome outcome(Side side, double m, const std::optional<std::vector<double>>& chord) const {
        SixthsOutcome out;
        const std::optional<WideSixthsTarget> target =
            wide_sixths_contract_targets(side, 1.0, m, contract_scale_, chord, fifth_rescue_);
        if (!target) return out;
        if (const auto* rescue = std::get_if<WideSixthsAboveSupportRescue>(&*target)) out.rescue_fifth = rescue->fifth;
        if (const auto* exact = std::get_if<WideSixthsExactSixth>(&*target)) out.exact_sixth = exact->sixth;
        return out;
    }

    std::vector<double> sixth_targets(double m, const SixthsOutcome& o) const {
        // A fifth rescue replaces sixths altogether, and if that fifth does not fit the list is
        // empty with no second choice.
        if (o.rescue_fifth) {
            if (fits(m + *o.rescue_fifth, m)) return {m + *o.rescue_fifth};
            return {};
        }
        if (o.exact_sixth) {
            // An exact sixth moves out by octaves until it fits, and only the first hit is
            // returned. With 9 asked over m = 60, floor 72 and top 84, 69 fails and 81 is the one
            // target.
            for (double t = *o.exact_sixth; t <= 33.0; t += 12.0) {
                if (fits(m + t, m)) return {m + t};
            }
            return {};
        }
        std::vector<double> out;
        // With no demand from the contract both members of the home pair may be returned, so a
        // list of two means a free choice between the minor and the major sixth.
        if (const auto pair = home_sixth_pair(m)) {
            if (fits(m + pair->first, m)) out.push_back(m + pair->first);
            if (fits(m + pair->second, m)) out.push_back(m + pair->second);
        }
        return out;
    }

    // No top is needed since the melody itself bounds the pitch from above.
    bool fits_below(double x, double m) const { return x < m && x >= window_.floor && in_scale(x); }

    double candidate_cost(double x, double r, double m, const std::optional<std::vector<double>>& chord,
                          bool has_target, bool fifth_target, bool below) const {
        // The below flag picks the range. Above the melody the raised top applies, so a pitch past
        // the caller's limit can have a finite cost.
        if (below ? !fits_below(x, m) : !fits_raised(x, m)) return kInf;
        const double h = std::fabs(x - m);
        const double c = std::fmod(h, 12.0);
        double cost = 0.75 * std::fabs(x - r);
        if (below) {
            if (!is_sixth(h)) cost += 2200.0;
            cost += h >= 32.0 ? 30.0 : h >= 20.0 ? 12.0 : 0.0;
        } else if (fifth_target) {
            // For a rescued fifth the usual order is reversed: a fifth in the chord earns 80 + 10
            // off, while a home sixth in the chord still costs 140 - 10 = 130.
            if (h == 7.0) cost -= chord_tone(x, chord) ? 80.0 : 36.0;
            else if (home_sixth(h, m)) cost += chord_tone(x, chord) ? 140.0 : 240.0;
            else cost += is_consonant(h) ? 120.0 : 2000.0;
        } else if (home_sixth(h, m)) {
            cost += h >= 32.0 ? 40.0 : h >= 20.0 ? 14.0 : 0.0;
        } else if (!is_consonant(h)) {
            cost += 2000.0;
        } else {
            // A consonance costs 90 when the note has no target and 260 when it has one, and the
            // octave adds 80 to either.
            cost += has_target ? 260.0 : 90.0;
            if (h == 12.0) cost += 80.0;
        }
        // These come on top of the charge for not being a sixth or consonance. Above the melody a
        // tritone reaches 2000 + 2200 = 4200 and a second 2000 + 700 = 2700.
        if (h <= 8.0) {
            if (c == 1.0 || c == 6.0 || c == 11.0) cost += 2200.0;
            else if (c == 2.0 || c == 10.0) cost += 700.0;
        }
        if (x > upper_) cost += 16.0 + 10.0 * (x - upper_);
        chord_tone_term(chord, x, cost, -10.0, 12.0);
        return cost;
    }

    // Stage 1: keep a note on its target; rank sixths, consonances and octave copies for the others;
    // choose the line.
    void choose_sequence() {
        std::vector<double> reference;
        for (const Note& note : notes_) reference.push_back(note.pitch);
        slots_.reserve(n_);
        for (std::size_t i = 0; i < n_; ++i) {
            const double p = reference[i];
            const double m = melody_pitch_at(melody_, i, notes_[i].start);
            const double q = i > 0 ? reference[i - 1] : 0.0;
            const double f = std::fabs(p - m);
            std::optional<std::vector<double>> chord =
                slot_chord_pitch_classes(chords_, per_slot_, tonic_, true, i, notes_[i].start);
            const SixthsOutcome o = outcome(Side::Above, m, chord);
            const bool rescue = o.rescue_fifth.has_value();
            std::vector<double> targets = sixth_targets(m, o);
            SixthsSlot slot{{}, chord, i, m, p, true, rescue, false, targets};

            const bool accepted = rescue ? f == 7.0 : home_sixth(f, m);
            const bool supported = (rescue && home_sixth(f, m)) || is_consonant(f);
            // A note is kept as it is when it lies above the melody within range and scale, does
            // not clash, is reached by less than an octave and agrees with its target. With both
            // sixths free there are two targets, so even a note already on one of them goes on to
            // the ranking.
            const bool keep = p > m && p <= upper_ && in_scale(p) && (f > 8.0 || (f != 1.0 && f != 2.0 && f != 6.0)) &&
                              (i == 0 || std::fabs(p - q) < 12.0) &&
                              ((targets.empty() && (accepted || supported)) ||
                               (targets.size() == 1 && targets[0] == p && accepted));
            if (keep) {
                slot.candidates = {p};
                slots_.push_back(std::move(slot));
                continue;
            }

            std::vector<double> below_targets;
            // The space under the melody is looked at only if nothing above it works, so targets
            // from the two sides do not mix in one slot.
            if (targets.empty()) {
                const SixthsOutcome under = outcome(Side::Below, m, chord);
                if (under.exact_sixth) {
                    for (double t : {*under.exact_sixth, *under.exact_sixth + 12.0, *under.exact_sixth + 24.0}) {
                        if (fits_below(m - t, m)) below_targets.push_back(m - t);
                    }
                }
            }
            const bool below = !below_targets.empty();
            // An easy note: it has a sixth target, sits clear of the upper limit and is reached by
            // less than an octave. Consonances are not added and other intervals are filtered out
            // below, so only sixths compete.
            const bool quick = !targets.empty() && !rescue && m < upper_ - 6.0 && m < p && p < upper_ - 2.0 &&
                               (i == 0 || std::fabs(p - q) < 12.0);
            std::vector<double> pool;
            for (double x : targets) append_unique(pool, x);
            if (below) {
                for (double x : below_targets) append_unique(pool, x);
            } else if (!quick) {
                for (double x : offset_candidates_in_window(kConsonant, m, window_)) append_unique(pool, x);
            }
            const auto copy_fits = [&](double x) { return below ? fits_below(x, m) : fits(x, m); };
            for (double s : kOctaveShifts) {
                if (copy_fits(p + s)) append_unique(pool, p + s);
            }
            if (i > 0) {
                for (double s : kOctaveShifts) {
                    if (copy_fits(q + s)) append_unique(pool, q + s);
                }
            }
            std::vector<double> kept;
            for (double x : pool) {
                const double e = x - m;
                // Octave copies can bring in wide sixths; they are dropped while a closer pair has
                // a fitting member.
                if (!below && x > m && is_sixth(e) && !home_sixth(e, m)) continue;
                if (quick && !is_sixth(e)) continue;
                kept.push_back(x);
            }
            if (kept.size() >= 2) {
                const auto key = [&](double x) {
                    double k = std::fabs(x - p) + (i > 0 ? 0.25 * std::fabs(x - q) : 0.0);
                    if (x > upper_) k += 10.0 + 6.0 * (x - upper_);
                    const double e = x - m;
                    k += e >= 32.0 ? 40.0 : e >= 20.0 ? 14.0 : 0.0;
                    return k;
                };
                rank_interval_first(kept, m, is_sixth, key);
                if (kept.size() > kMaxSixthsCandidates) kept.resize(kMaxSixthsCandidates);
            }
            slot.has_target = !targets.empty();
            slot.below = below;
            // If filtering leaves nothing, the optimizer still gets one pitch for the note, and
            // clearing the flag keeps consonances at their lower price.
            if (kept.empty()) {
                slot.has_target = false;
                if (below) {
                    kept = below_targets;
                } else {
                    kept.push_back(lowest_fitting(m));
                }
            }
            slot.candidates = std::move(kept);
            slots_.push_back(std::move(slot));
        }

        std::vector<std::vector<double>> lists;
        for (const SixthsSlot& s : slots_) lists.push_back(s.candidates);
        const SequenceOptimum best = optimize_sequence(
            lists, reference,
            [&](double x, std::size_t k) {
                const SixthsSlot& s = slots_[k];
                return candidate_cost(x, s.reference, s.melody, s.chord, s.has_target, s.fifth_target, s.below);
            },
            [](double a, double b, std::size_t, std::size_t) { return sixth_leap_cost(a, b); });
        // The chosen line replaces the old one when the reported improvement is at least 10;
        // otherwise the incoming pitches go on to the repair stages.
        if (!best.path || !(best.improvement >= 10.0)) return;
        for (std::size_t k = 0; k < n_; ++k) notes_[slots_[k].index].pitch = (*best.path)[k];
    }

    // Same upward search as in the thirds half, but bounded by the raised top. If the floor lies
    // above that top the top is returned; if no scale tone is found the starting pitch is.
    double lowest_fitting(double m) const {
        const double lo = std::max(m + 1.0, window_.floor);
        const double hi = raised_top(m);
        if (hi < lo) return hi;
        if (!window_.scale) return lo;
        for (double x = lo; x <= hi; x += 1.0) {
            if (in_scale(x)) return x;
        }
        return lo;
    }

    // Stage 2: a note off its accepted distance goes to the cheapest of its targets.
    void repair_targets() {
        for (const SixthsSlot& slot : slots_) {
            const double m = slot.melody;
            const double v = notes_[slot.index].pitch;
            const double d = v - m;
            const double a = std::fabs(d);
            // A rescued note counts as settled at a distance of 7 on either side. Otherwise a note
            // above needs its home sixth, while a note at or under the melody may be at a listed
            // sixth of whatever width.
            if (slot.fifth_target && a == 7.0) continue;
            if (!slot.fifth_target && d > 0.0 && home_sixth(a, m)) continue;
            if (!slot.fifth_target && d <= 0.0 && is_sixth(a)) continue;
            if (slot.targets.empty()) continue;
            std::optional<double> best;
            double best_cost = kInf;
            for (double c : slot.targets) {
                const double h = std::fabs(c - m);
                // The 1800 makes a target that is not a home sixth lose to one that is. A lone
                // target is taken whatever it costs, because the first candidate is accepted
                // without comparison.
                double cost = 0.9 * std::fabs(c - v) + (home_sixth(h, m) ? 0.0 : 1800.0);
                cost += h >= 32.0 ? 24.0 : h >= 20.0 ? 10.0 : 0.0;
                if (c > upper_) cost += 16.0 + 10.0 * (c - upper_);
                chord_tone_term(slot.chord, c, cost, -8.0, 6.0);
                if (!best || cost < best_cost - kTie) {
                    best = c;
                    best_cost = cost;
                }
            }
            notes_[slot.index].pitch = *best;
        }
    }

    // Stage 3: a sixth that moves against the melody takes a home sixth that moves with it.
    void repair_motion() {
        for (std::size_t i = 1; i < n_; ++i) {
            const double v = notes_[i].pitch;
            const double q = notes_[i - 1].pitch;
            const double m = slots_[i].melody;
            const double mq = slots_[i - 1].melody;
            // Notes under the melody, rescued fifths and repeated melody pitches are left alone:
            // the first two were placed for another reason, and the last gives no direction to
            // follow.
            if (m > v || slots_[i].fifth_target || m == mq) continue;
            const double step = v - q;
            const double lead = m - mq;
            // From 69 to 71 over 60 to 62 the distance is 9 and both parts rise by 2, so the note
            // stays if 9 is a home sixth there. Standing still or moving the other way sends it on
            // to the search.
            if (home_sixth(std::fabs(v - m), m) && std::fabs(step) <= 11.0 &&
                ((step > 0.0 && lead > 0.0) || (step < 0.0 && lead < 0.0)))
                continue;
            std::vector<double> options;
            // The raised top is asked for so that a high melody can still find its close sixth.
            // The answers are then checked against the home pair, because a class may also be met
            // in a wider octave.
            for (double x : placement_pitch_candidates(placement_above({8.0, 9.0}, q, mq, m, raised_top(m), window_))) {
                if (home_sixth(std::fabs(x - m), m) && fits_raised(x, m)) options.push_back(x);
            }
            if (options.empty()) continue;
            double best = v;
            double best_cost = kInf;
            for (double x : options) {
                double cost = candidate_cost(x, v, m, slots_[i].chord, true, false, slots_[i].below) +
                              0.6 * sixth_leap_cost(q, x);
                if (i + 1 < n_) cost += 0.3 * sixth_leap_cost(x, notes_[i + 1].pitch);
                if (cost < best_cost - kTie) {
                    best = x;
                    best_cost = cost;
                }
            }
            if (best != v && std::isfinite(best_cost)) notes_[i].pitch = best;
        }
    }

    // Stage 4: a note reached by an octave leap takes a home sixth reached by a smaller step.
    void repair_leaps() {
        for (std::size_t i = 1; i < n_; ++i) {
            const double v = notes_[i].pitch;
            const double q = notes_[i - 1].pitch;
            const double m = slots_[i].melody;
            const double mq = slots_[i - 1].melody;
            if (!(std::fabs(v - q) >= 12.0 && v >= m)) continue;
            const bool has_next = i + 1 < n_;
            const double w = has_next ? notes_[i + 1].pitch : 0.0;
            const double mw = has_next ? slots_[i + 1].melody : 0.0;
            const bool close_next = has_next && std::fabs(w - v) < 12.0;
            double best = v;
            double best_cost = kInf;
            for (double c : slots_[i].targets) {
                const double h = std::fabs(c - m);
                // Only the targets from the first stage compete, and they must be home sixths, so
                // a rescued fifth is not used to remove a leap.
                if (!fits_raised(c, m) || !home_sixth(h, m) || std::fabs(c - q) > 11.0) continue;
                // When the next note was less than an octave away it has to stay so, or the leap
                // would only be passed on.
                if (close_next && std::fabs(w - c) > 11.0) continue;
                double cost = 0.35 * vmc(q, c, mq, m) + 0.35 * std::fabs(c - v) + 0.45 * sixth_leap_cost(q, c);
                cost += h >= 32.0 ? 6.0 : h >= 20.0 ? 2.0 : 0.0;
                chord_tone_term(slots_[i].chord, c, cost, -8.0, 8.0);
                if (has_next) cost += 0.15 * sixth_leap_cost(c, w) + 0.15 * vmc(c, w, m, mw);
                if (cost < best_cost - kTie) {
                    best = c;
                    best_cost = cost;
                }
            }
            if (best != v && std::isfinite(best_cost)) notes_[i].pitch = best;
        }
    }

    // Stage 5: the targets chosen again as a line, taken only when fewer octave leaps remain.
    void relieve_leaps() {
        if (n_ < 2) return;
        std::vector<double> current;
        for (const Note& note : notes_) current.push_back(note.pitch);
        const auto leaps = [](const std::vector<double>& line) {
            std::size_t count = 0;
            for (std::size_t k = 1; k < line.size(); ++k) {
                if (std::fabs(line[k] - line[k - 1]) >= 12.0) ++count;
            }
            return count;
        };
        const std::size_t before = leaps(current);
        if (before == 0) return;
        std::vector<std::vector<double>> lists;
        for (std::size_t k = 0; k < n_; ++k) {
            // A note without targets is pinned to its present pitch, so the optimizer can move
            // just the notes that have a real choice.
            lists.push_back(slots_[k].targets.empty() ? std::vector<double>{current[k]} : slots_[k].targets);
        }
        const SequenceOptimum best = optimize_sequence(
            lists, current,
            [&](double x, std::size_t k) {
                const double m = slots_[k].melody;
                const double h = std::fabs(x - m);
                double cost = 0.18 * std::fabs(x - current[k]) + (h >= 32.0 ? 44.0 : h >= 20.0 ? 10.0 : 0.0);
                if (x > upper_) cost += 28.0 + 18.0 * (x - upper_);
                chord_tone_term(slots_[k].chord, x, cost, -8.0, 8.0);
                return cost;
            },
            [&](double a, double b, std::size_t j, std::size_t k) {
                const double h = std::fabs(b - a);
                double cost = 0.55 * vmc(a, b, slots_[j].melody, slots_[k].melody);
                // The octave is a cliff: a step of 11 adds 3.85, a step of 12 adds 2600 + 120 +
                // 4.2 = 2724.2. The line below charges 12 for switching between close and wide
                // sixths, which keeps the voice in one register when leaps are equal.
                cost += h < 12.0 ? 0.35 * h : 2600.0 + 120.0 * (h - 11.0) + 0.35 * h;
                if ((a - slots_[j].melody >= 20.0) != (b - slots_[k].melody >= 20.0)) cost += 12.0;
                return cost;
            });
        // The new line must have strictly fewer octave leaps than the old one, whatever its cost;
        // with equal counts the repaired pitches stay.
        if (!best.path || !(before > leaps(*best.path))) return;
        for (std::size_t k = 0; k < n_; ++k) notes_[k].pitch = (*best.path)[k];
    }

    std::vector<Note>& notes_;
    const std::vector<Note>& melody_;
    const std::vector<SlotRecord>& chords_;
    const OptionalPitchClassLists* per_slot_;
    std::optional<double> tonic_;
    double upper_ = 84.0;
    bool fifth_rescue_ = false;
    RegisterWindow window_;
    std::optional<std::vector<double>> contract_scale_;
    std::size_t n_ = 0;
    std::vector<SixthsSlot> slots_;
};

}  // namespace

// Floor and top are included and the melody pitch is not: with melody and floor at 60, pitch 60 is
// refused and 61 passes. The comparisons are negated so that a value that is not a number also
// fails.
bool fits_register_window(double x, double melody, const RegisterWindow& window) {
    if (!(window.floor <= x) || !(x > melody) || !(x <= window.top)) return false;
    return !window.scale || contains_value(*window.scale, pitch_class(x));
}

// Keeps the order of the offsets, so ascending offsets give ascending pitches. An empty result
// means that no offset fits.
std::vector<double> offset_candidates_in_window(const std::vector<double>& offsets, double melody,
                                                const RegisterWindow& window) {
    std::vector<double> out;
    for (double o : offsets) {
        if (fits_register_window(melody + o, melody, window)) out.push_back(melody + o);
    }
    return out;
}

std::optional<std::vector<double>> slot_chord_pitch_classes(const std::vector<SlotRecord>& chords,
                                                            const OptionalPitchClassLists* per_slot,
                                                            std::optional<double> tonic, bool prefer_per_slot,
                                                            std::size_t index, double time) {
    if (prefer_per_slot && per_slot && index < per_slot->size()) {
        const std::optional<std::vector<double>>& entry = (*per_slot)[index];
        // An empty entry in the per-slot list does not count as an answer; the search goes on to
        // the chord records.
        if (entry && !entry->empty()) return *entry;
    }
    // Takes the latest record that does not start after the given time. A record without a
    // position is treated as starting at 0.
    const SlotRecord* slot = slot_at(
        chords, time, ChordAtTime::LatestNotAfter, [](const SlotRecord& s) { return s.position.value_or(0.0); },
        numeral_or_tones<SlotRecord>);
    if (!slot) return std::nullopt;
    // A label that can be read as a numeral gives the triad, built on the tonic or on 0 if there
    // is none. Otherwise the record's own tones are used, and if they are empty the cost terms act
    // as if there were no chord.
    if (const auto triad = numeral_triad_pitch_classes(slot->label, tonic.value_or(0.0)))
        return std::vector<double>(triad->begin(), triad->end());
    return distinct_pitch_classes(slot->pitch_classes);
}

// A leap of exactly an octave carries an extra 520: 12 semitones cost 900 + 62 + 520 = 1482, while
// 13 cost 1024. An exact octave is therefore dearer than leaps of 13 to 20 semitones, not just
// than small steps.
double thirds_leap_cost(double a, double b) {
    const double d = std::fabs(b - a);
    if (d >= 24.0) return 1700.0 + 72.0 * (d - 23.0);
    if (d >= 12.0) return 900.0 + 62.0 * (d - 11.0) + (d == 12.0 ? 520.0 : 0.0);
    if (d >= 9.0) return 150.0 + 20.0 * (d - 8.0);
    return 0.85 * d;
}

void revoice_thirds_above(std::vector<Voice>& voices, const std::vector<Note>& melody,
                          const std::vector<SlotRecord>& chords, const OptionalPitchClassLists* per_slot,
                          std::optional<double> tonic, const std::vector<double>* scale, double crossing_floor,
                          double upper_limit) {
    // Both the voice list and the melody must have entries, since the first voice is the one
    // rewritten and its notes are matched to melody pitches. Further voices are not touched.
    if (voices.empty() || melody.empty()) return;
    ThirdsAbove(voices[0].notes, melody, chords, per_slot, tonic, scale, crossing_floor, upper_limit).run();
}

void revoice_sixths_above(std::vector<Voice>& voices, const std::vector<Note>& melody,
                          const std::vector<SlotRecord>& chords, const OptionalPitchClassLists* per_slot,
                          std::optional<double> tonic, const std::vector<double>* scale, double crossing_floor,
                          double upper_limit, bool fifth_rescue) {
    if (voices.empty() || melody.empty()) return;
    SixthsAbove(voices[0].notes, melody, chords, per_slot, tonic, scale, crossing_floor, upper_limit, fifth_rescue)
        .run();
}

}  // namespace interval_above

void output_adapter_interval_single_above_family(std::vector<Voice>& voices, std::size_t count,
                                                 const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.side_kind != Side::Above) return;
    // The family handles exactly one voice; other counts leave the voices unchanged.
    if (count != 1 || voices.empty()) return;
    // Gives the reference below an object that outlives the call when the context has no chord
    // records. The classes then find no chord for a note unless a per-slot list supplies one.
    static const std::vector<SlotRecord> kNoChords;
    const std::vector<SlotRecord>& chords = context.records ? *context.records : kNoChords;
    const double crossing_floor = context.params_as<IntervalSingleAboveParams>().crossing_floor;
    // Without bounds the ceiling is 84. In the thirds half it only raises costs; in the sixths
    // half it is also the top of the window.
    const double upper_limit = context.bounds ? context.bounds->above_ceiling : 84.0;
    // A style other than these two falls through and leaves the voices as they came.
    if (context.style == StyleId::SimpleHarmony3rds) {
        interval_above::revoice_thirds_above(voices, *context.melody, chords, context.pitch_classes_by_position,
                                             context.tonic, context.scale, crossing_floor, upper_limit);
    } else if (context.style == StyleId::SimpleHarmony6ths) {
        interval_above::revoice_sixths_above(voices, *context.melody, chords, context.pitch_classes_by_position,
                                             context.tonic, context.scale, crossing_floor, upper_limit,
                                             cw_sixths_fifth_rescue());
    }
}

}  // namespace cantor::engine
