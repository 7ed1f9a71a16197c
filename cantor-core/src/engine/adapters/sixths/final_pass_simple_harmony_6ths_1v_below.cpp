/*
 * Rewrites the first voice to follow the melody from a sixth below, or from a sixth widened by one
 * or two octaves, with few moves of 12 semitones or more. The entry point builds a OneBelowPass,
 * which fixes the floor, ceiling, scale and chords once and then runs its steps, where a step
 * starts from the pitches the previous one left. Some steps search a whole line or window and
 * accept the result after a comparison with the old one; others walk note by note. The number and
 * timing of the notes do not change.
 */
#include "engine/adapters/sixths/final_pass_simple_harmony_6ths_1v_below.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/adapters/sixths/sixths_chord_at_time.hpp"
#include "engine/theory/dp_rows.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"

namespace cantor::engine {

namespace {

using List = std::vector<double>;
using Chord = std::optional<List>;
constexpr double kInf = std::numeric_limits<double>::infinity();
// A later candidate wins when it is cheaper by more than this, so costs that differ by rounding
// noise leave the earlier candidate in place.
constexpr double kTie = 0.000001;

bool admissible(const SixthBelowSettings& s, double p) { return !s.scale || contains_value(*s.scale, pitch_class(p)); }
// The highest pitch is a semitone under the melody or the ceiling, whichever is lower; a NaN
// ceiling sets no limit. Melody 60 with ceiling 84 gives 59.
double ceiling_under(const SixthBelowSettings& s, double m) { return std::isnan(s.ceiling) ? m - 1.0 : std::min(m - 1.0, s.ceiling); }
// The low end drops below the floor when the floor leaves no room for a major sixth: floor 55
// under melody 60 gives 51. A floor of 40 under melody 67 stays 40, and the result is at least 28.
// Code that must respect the floor itself tests s.floor separately.
double low_of(const SixthBelowSettings& s, double m) {
    const double lo = std::isnan(s.floor) ? m - 9.0 : std::min(s.floor, m - 9.0);
    return std::max(lo, 28.0);
}
bool chord_tone(const Chord& chord, double p) { return chord && contains_value(*chord, pitch_class(p)); }
bool has_chord(const Chord& chord) { return chord && !chord->empty(); }

// The cost jumps at 10 and again at 12 semitones: 9 costs 7.2, 10 costs 296 and 12 costs 6380, so
// several steps of up to 9 are cheaper than one octave leap.
double window_leap(double l) {
    if (l >= 12.0) return 6200.0 + 180.0 * (l - 11.0);
    if (l >= 10.0) return 260.0 + 36.0 * (l - 9.0);
    return 0.8 * l;
}

double width_cost(double d) {
    if (d == 8.0 || d == 9.0) return 0.0;
    if (d == 20.0 || d == 21.0) return 10.0;
    if (d == 32.0 || d == 33.0) return 24.0;
    return 40.0;
}

int count_leaps(const List& p) {
    int n = 0;
    for (std::size_t i = 1; i < p.size(); ++i) n += std::fabs(p[i] - p[i - 1]) >= 12.0 ? 1 : 0;
    return n;
}

// Rounded costs are whole numbers, so their sums are exact and two lines can tie on motion cost;
// the score comparison then falls through to the drift from the old pitches.
double rounded_motion(double a, double b, double ma, double mb, const VoiceMotionCostParams& w) {
    return js_round(voice_motion_cost(a, b, ma, mb, w));
}

}  // namespace

// The distance must be one of these positive whole numbers. Passing melody minus pitch therefore
// also refuses a pitch above the melody, while an absolute distance says nothing about the side,
// which then needs its own test.
bool is_sixth_distance(double d) {
    return d == 8.0 || d == 9.0 || d == 20.0 || d == 21.0 || d == 32.0 || d == 33.0;
}

// The major second counts as harsh at its plain size but not an octave wider: 58 against 60 is
// harsh, 46 against 60 is not. Semitone and tritone classes are harsh at any distance.
bool is_harsh_against_melody(double c, double m) {
    const double d = std::fabs(c - m), k = std::fmod(d, 12.0);
    return k == 1.0 || k == 11.0 || k == 6.0 || (d <= 5.0 && (k == 2.0 || k == 10.0));
}

// Broken rules add large finite amounts instead of infinity, so pitches that break them can still
// be ranked. The result may be negative: pitch 52 with reference 52 under melody 60, floor 40 and
// no chord costs 0 - 14 - 18 = -32, and being a chord tone would bring it to -40.
double sixth_below_candidate_cost(const SixthBelowSettings& s, double p, double reference, double melody,
                                  const Chord& chord, bool relaxed) {
    const double d = std::fabs(p - melody), r = std::fmod(d, 12.0);
    double cost = 0.95 * std::fabs(p - reference);
    const bool sixth = is_sixth_distance(d);
    if (!sixth) {
        // With relaxed set, a non-sixth from 40 up, under the melody and not harsh gets a moderate
        // charge in place of 2200. This serves slots where no sixth lies at 40 or above.
        const bool soft = relaxed && p >= 40.0 && p < melody && !(r == 1.0 || r == 6.0 || r == 11.0) &&
                          !(d <= 5.0 && (r == 2.0 || r == 10.0));
        if (soft) {
            const double e = (r == 8.0 || r == 9.0)   ? 0.0
                             : (r == 5.0 || r == 7.0) ? 16.0
                             : (r == 3.0 || r == 4.0) ? 32.0
                             : r == 0.0               ? 64.0
                             : (r == 2.0 || r == 10.0) ? 96.0
                                                       : 80.0;
            // A fifth below costs 120 + 16 = 136; an octave below costs 120 + 64 + 6 x 3 = 202,
            // since width beyond nine semitones is charged too.
            cost += 120.0 + e + 6.0 * std::max(d - 9.0, 0.0);
        } else {
            cost += 2200.0;
        }
    }
    if (p >= melody) cost += 2600.0;
    const double top = ceiling_under(s, melody);
    if (p > top) cost += 2600.0 + 140.0 * (p - top);
    if (p < s.floor) cost += 1800.0;
    if (sixth) {
        // Distances of 20 and 32 also have remainder 8, so the bonus covers the widened sixths.
        // With the charge below, the net is -14 for a plain sixth, -6 one octave wider and +6 two
        // octaves wider.
        if (r == 8.0 || r == 9.0) cost -= 14.0;
        if (d >= 32.0) {
            cost += 20.0;
        } else if (d >= 20.0) {
            cost += 8.0;
        }
    }
    if (p < 40.0) {
        // The edge at 40 is steep: 39 pays 296 where 40 earns 18, a difference of 314.
        cost += 260.0 + 36.0 * (40.0 - p);
    } else {
        cost -= 18.0;
    }
    if (has_chord(chord)) cost += chord_tone(chord, p) ? -8.0 : 8.0;
    return cost;
}

// Steps up to 9 semitones cost at most 8.1, then the cost jumps: 10 gives 248, 12 gives 1290 and
// 24 gives 2320. The callers scale it down before adding it to a pitch cost, except in
// choose_sixths_line, where it counts in full.
double sixth_leap_cost(double a, double b) {
    const double l = std::fabs(b - a);
    if (l >= 24.0) return 2200.0 + 120.0 * (l - 23.0);
    if (l >= 12.0) return 1200.0 + 90.0 * (l - 11.0);
    if (l >= 10.0) return 220.0 + 28.0 * (l - 9.0);
    return 0.9 * l;
}

// Asks for pitches that continue the line from pv to the melody's new note with a move of at most
// 11 semitones. The low limit is s.floor, not the softer low_of, so callers keep or raise that
// floor to choose the register. Results that are not exact sixths are dropped afterwards.
std::vector<double> sixth_continuations(const SixthBelowSettings& s, double pv, double pm, double m) {
    PlacementCandidateRequest req;
    req.max_move = 11.0;
    req.side = Side::Below;
    req.allowed_intervals = s.classes;
    req.voice_previous = pv;
    req.melody_previous = pm;
    req.melody_current = m;
    req.lowest = s.floor;
    req.highest = ceiling_under(s, m);
    req.allowed_pitch_classes = s.scale;
    List out;
    for (double y : placement_pitch_candidates(req)) {
        if (is_sixth_distance(std::fabs(y - m))) out.push_back(y);
    }
    return out;
}

// Tries the listed distances below m and returns those inside the range and scale, nearest to o
// first; equally near pitches keep the order of s.distances. The range uses low_of, so a result
// can lie under s.floor.
std::vector<double> sixth_below_candidates(const SixthBelowSettings& s, double o, double m) {
    const double lo = low_of(s, m), hi = ceiling_under(s, m);
    List out;
    for (double d : s.distances) {
        const double y = m - d;
        if (lo <= y && y <= hi && y < m && admissible(s, y)) out.push_back(y);
    }
    std::stable_sort(out.begin(), out.end(), [o](double a, double b) { return std::fabs(a - o) < std::fabs(b - o); });
    return out;
}

// The result holds at least one pitch: when no sixth fits, it is o itself, which may break the
// very rules the list is built on. Callers therefore test the floor, the sixth and the scale
// again.
std::vector<double> sixth_slot_candidates(const SixthBelowSettings& s, double o, double m) {
    List out;
    if (o < m && o <= ceiling_under(s, m) && o >= s.floor && is_sixth_distance(std::fabs(o - m)) && admissible(s, o))
        out.push_back(o);
    for (double y : sixth_below_candidates(s, o, m)) {
        if (!contains_value(out, y)) out.push_back(y);
    }
    const auto key = [&](double y) {
        const double d = std::fabs(y - m);
        const double g = d >= 32.0 ? 24.0 : d >= 20.0 ? 8.0 : 0.0;
        return std::fabs(y - o) + g + (y < 40.0 ? 200.0 + 20.0 * (40.0 - y) : 0.0);
    };
    std::stable_sort(out.begin(), out.end(), [&](double a, double b) { return key(a) < key(b); });
    if (out.empty()) out.push_back(o);
    return out;
}

// Scores a line as {leaps, notes under 40, total motion, motion cost, drift from init}, compared
// from left to right, so one leap fewer outweighs any gain further on. The optional neighbours are
// the fixed notes on both sides of a window; they add leaps, motion and motion cost, but no low
// note or drift, because they are not rewritten.
SixthRunScore sixth_window_score(const VoiceMotionCostParams& w, const List& p, const List& mel, const List& init,
                                 const std::optional<SixthRunBoundary>& previous,
                                 const std::optional<SixthRunBoundary>& next) {
    const std::size_t n = p.size();
    check_invariant(mel.size() >= n && init.size() >= n, "the slots cover the pitches");
    if (n == 0) return {0, 0, 0, 0, 0};
    // A line that touches or crosses the melody at one slot scores infinity in all fields and
    // loses to any line with a finite score.
    const SixthRunScore bad = {kInf, kInf, kInf, kInf, kInf};
    if (p[0] >= mel[0]) return bad;
    double leaps = 0, low = p[0] < 40.0 ? 1 : 0, motion = 0, cost = 0, drift = std::fabs(p[0] - init[0]);
    if (previous) {
        const double step = std::fabs(p[0] - previous->pitch);
        motion = step;
        leaps = step >= 12.0 ? 1 : 0;
        cost = rounded_motion(previous->pitch, p[0], previous->melody, mel[0], w);
    }
    for (std::size_t j = 1; j < n; ++j) {
        if (mel[j] <= p[j]) return bad;
        const double step = std::fabs(p[j] - p[j - 1]);
        motion += step;
        if (step >= 12.0) leaps += 1;
        cost += rounded_motion(p[j - 1], p[j], mel[j - 1], mel[j], w);
        drift += std::fabs(p[j] - init[j]);
        if (p[j] < 40.0) low += 1;
    }
    if (next) {
        const double step = std::fabs(next->pitch - p[n - 1]);
        motion += step;
        if (step >= 12.0) leaps += 1;
        cost += rounded_motion(p[n - 1], next->pitch, mel[n - 1], next->melody, w);
    }
    return {leaps, low, motion, cost, drift};
}

SixthRunScore sixth_run_score(const VoiceMotionCostParams& w, const List& p, const List& mel, const List& init) {
    return sixth_window_score(w, p, mel, init, std::nullopt, std::nullopt);
}

// Walks from the second note on and judges a note against its predecessor as already rewritten, so
// one fix shapes the next. The first note is not changed. The melody must not be empty, as the
// melody note found for a slot is dereferenced.
void sixth_below_greedy_repair(Voice& voice, std::size_t note_count, const std::vector<Note>& melody,
                               const SixthBelowSettings& s, const std::vector<SlotRecord>& chords,
                               std::optional<double> tonic) {
    std::vector<Note>& notes = voice.notes;
    check_invariant(note_count <= notes.size() && !melody.empty(), "index out of bounds");
    const auto mel = [&](std::size_t i) { return melody_note_for(melody, i, notes[i].start)->pitch; };
    const auto sign = [](double x) { return x > 0 ? 1 : x < 0 ? -1 : 0; };
    for (std::size_t i = 1; i < note_count; ++i) {
        const double cur = notes[i].pitch, prev = notes[i - 1].pitch, m = mel(i), mp = mel(i - 1);
        if (m == mp) continue;
        const double d = cur - prev;
        const bool fits = cur < m && cur >= s.floor && cur <= ceiling_under(s, m) &&
                          is_sixth_distance(std::fabs(cur - m)) && admissible(s, cur);
        // A note stays when it is a valid sixth, moves by at most 11 and goes the same way as the
        // melody. Melody 60 to 62 over 52 to 53 stays; melody 60 to 61 over a held 52 is a sixth
        // both times, but the zero move does not match the rise, so the note is tried again.
        if (fits && std::fabs(d) <= 11.0 && sign(d) == sign(m - mp)) continue;
        SixthBelowSettings high = s;
        high.floor = std::max(s.floor, 40.0);
        List cands = sixth_continuations(high, prev, mp, m);
        bool second = false;
        if (cands.empty()) {
            cands = sixth_continuations(s, prev, mp, m);
            second = true;
        }
        // Pitches from the lower search are taken just for a note that already lies under 40; a
        // note at 40 or above is not pulled down.
        if (cands.empty() || (cur >= 40.0 && second)) continue;
        const Chord chord = [&]() -> Chord {
            const auto t = chord_triad_pcs_at_time(chords, tonic, notes[i].start);
            return t ? Chord(List(t->begin(), t->end())) : std::nullopt;
        }();
        std::optional<double> nxt, mn;
        bool protect = false;
        if (i + 1 < note_count) {
            nxt = notes[i + 1].pitch;
            mn = mel(i + 1);
            // A valid note with small moves on both sides must not gain a leap to the next note.
            protect = fits && std::fabs(d) < 12.0 && std::fabs(*nxt - cur) < 12.0;
        }
        double best = kInf, choice = cur;
        for (double y : cands) {
            if (nxt) {
                const double dn = std::fabs(*nxt - y);
                // A candidate may open a leap to the next note if the current pitch is at 40 or
                // above or already leaps there, unless the note is protected. For a low note with
                // a small move onward, a new leap passes when the next note, which the loop visits
                // afterwards, has a continuation from the candidate.
                if (cur >= 40.0 || std::fabs(*nxt - cur) >= 12.0 || dn < 12.0) {
                    if (protect && dn >= 12.0) continue;
                } else if (protect || sixth_continuations(s, y, m, *mn).empty()) {
                    continue;
                }
            }
            double cost;
            if (!is_sixth_distance(std::fabs(y - m)) || y >= m || y < s.floor || !admissible(s, y) ||
                std::fabs(y - prev) > 11.0) {
                cost = kInf;
            } else {
                cost = 0.7 * voice_motion_cost(prev, y, mp, m, s.motion) +
                       sixth_below_candidate_cost(s, y, cur, m, chord, false) + 0.45 * sixth_leap_cost(prev, y);
                if (y >= 40.0) cost -= 12.0;
            }
            if (cost + kTie < best) {
                best = cost;
                choice = y;
            }
        }
        if (choice != cur && std::isfinite(best)) notes[i].pitch = choice;
    }
}

namespace {

struct LeapWindow {
    std::size_t first = 0;
    std::size_t last = 0;
};

struct CandidateRecord {
    List candidates;
    Chord chord;
    std::size_t index = 0;
    double melody = 0.0;
    double current = 0.0;
    bool relaxed = false;
};

// Holds the voice and the melody by reference, so both must outlive the pass; the chords are a
// copy. No step adds or removes notes, which keeps n_ and the index-based lookups valid.
class OneBelowPass {
public:
    OneBelowPass(Voice& voice, const AdapterContext& c)
        : voice_(voice), notes_(voice.notes), melody_(*c.melody), tonic_(c.tonic),
          chords_(c.records ? *c.records : std::vector<SlotRecord>{}) {
        const double register_floor = c.lower.value_or(c.bounds ? c.bounds->bass_floor : 28.0);
        // Written so that a NaN floor falls to 28 as well, because a comparison with NaN is false.
        s_.floor = register_floor > 28.0 ? register_floor : 28.0;
        s_.ceiling = c.bounds ? c.bounds->below_ceiling : 84.0;
        // An empty scale is treated as no scale; kept as an empty set it would refuse every pitch.
        if (c.scale && !c.scale->empty()) s_.scale = distinct_pitch_classes(*c.scale);
        s_.motion = weights(54, 210, 136, 96);
        above_floor_ = c.params_as<SimpleHarmony6ths1vBelowParams>().above_floor;
        above_ceiling_ = c.bounds ? c.bounds->above_ceiling : 84.0;
        n_ = notes_.size();
    }

    // The order matters: misplaced notes are brought into range where possible before the line
    // searches, and the later repairs work on what those searches leave. Drift is measured from
    // the pitches at the start of a step, not from the input of the pass.
    void run() {
        repair_misplaced_notes();
        choose_sixths_line();
        smooth_leap_windows();
        continue_parallel_sixths_at_leaps();
        repair_parallel_sixths();
        settle_leaps_on_sixths();
        search_line_clear_of_melody();
        search_line_without_octave_leaps();
        smooth_wide_leap_windows();
        repair_octave_leap_notes();
        restore_sixths_beside_sixths();
    }

private:
    Voice& voice_;
    std::vector<Note>& notes_;
    const std::vector<Note>& melody_;
    std::optional<double> tonic_;
    std::vector<SlotRecord> chords_;
    SixthBelowSettings s_;
    double above_floor_ = 40.0, above_ceiling_ = 84.0;
    std::size_t n_ = 0;

    static VoiceMotionCostParams weights(double similar, double contrary, double oblique, double wide) {
        VoiceMotionCostParams w;
        w.motion_span = 11.0;
        w.similar_motion_bonus = similar;
        w.contrary_motion_penalty = contrary;
        w.oblique_motion_penalty = oblique;
        w.wide_similar_motion_penalty = wide;
        return w;
    }
    // Scores from different weight sets are not comparable; search_line and both scores given to
    // better_line use line_search_weights_.
    const VoiceMotionCostParams clear_line_weights_ = weights(58, 230, 146, 108);
    const VoiceMotionCostParams line_search_weights_ = weights(60, 236, 148, 112);

    double mel(std::size_t i) const { return melody_note_for(melody_, i, notes_[i].start)->pitch; }
    double low(double m) const { return low_of(s_, m); }
    double high(double m) const { return ceiling_under(s_, m); }
    bool in_scale(double p) const { return admissible(s_, p); }
    Chord chord_at(std::size_t i) const {
        const auto t = chord_triad_pcs_at_time(chords_, tonic_, notes_[i].start);
        return t ? Chord(List(t->begin(), t->end())) : std::nullopt;
    }
    List pitches() const {
        List out;
        for (const Note& n : notes_) out.push_back(n.pitch);
        return out;
    }
    bool leap_at(std::size_t i) const { return std::fabs(notes_[i].pitch - notes_[i - 1].pitch) >= 12.0; }

    // ---- repair_misplaced_notes ----
    static double class_cost(double k, const double (&costs)[8]) {
        // 8/9, 5/7, 3/4, 0, 2/10, 1/11, 6, other
        if (k == 8.0 || k == 9.0) return costs[0];
        if (k == 5.0 || k == 7.0) return costs[1];
        if (k == 3.0 || k == 4.0) return costs[2];
        if (k == 0.0) return costs[3];
        if (k == 2.0 || k == 10.0) return costs[4];
        if (k == 1.0 || k == 11.0) return costs[5];
        if (k == 6.0) return costs[6];
        return costs[7];
    }

    // Prices a move from p to c. With p and the melody at 60 and no chord, staying costs 104 + 10
    // + 120 + 1800 = 2034, while 52 costs 11.2 + 10 = 21.2. Without a chord the 10 falls on all
    // candidates alike and does not change their order.
    double below_cost(double c, double p, double m, const Chord& chord) const {
        static const double kClass[8] = {0, 26, 52, 104, 156, 208, 208, 130};
        double cost = class_cost(std::fmod(std::fabs(c - m), 12.0), kClass) + 1.4 * std::fabs(c - p);
        if (is_harsh_against_melody(c, m)) cost += 220.0;
        cost += chord_tone(chord, c) ? -8.0 : 10.0;
        if (c < low(m)) cost += 7.0 * (low(m) - c);
        if (c > high(m)) cost += 120.0 * (c - high(m)) + 1800.0;
        return cost;
    }

    double above_cost(double c, double p, double m, const Chord& chord) const {
        static const double kClass[8] = {48, 24, 0, 120, 168, 216, 216, 96};
        double cost = class_cost(std::fmod(std::fabs(c - m), 12.0), kClass) + 1.6 * std::fabs(c - p) + 42.0;
        if (is_harsh_against_melody(c, m)) cost += 240.0;
        cost += chord_tone(chord, c) ? -6.0 : 10.0;
        return cost;
    }

    // Gathers p, its neighbours by fixed offsets and a set of intervals from the melody, then
    // keeps the 18 nearest to p on the wanted side. Duplicates are refused on entry and the sort
    // is stable, so equally near pitches stay in the order they were added.
    List local_list(double p, double m, bool below) const {
        static const double kOffsets[] = {-12, -9, -8, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 8, 9, 12};
        List raw = {p};
        const auto add = [&raw](double v) {
            if (!contains_value(raw, v)) raw.push_back(v);
        };
        for (double o : kOffsets) add(p + o);
        for (double d : below ? List{9, 8, 7, 5, 4, 3, 12} : List{3, 4, 5, 7, 8, 9, 12}) add(below ? m - d : m + d);
        const double lo = below ? low(m) : (std::isnan(above_floor_) ? m + 1.0 : std::max(m + 1.0, above_floor_));
        const double hi = below ? high(m) : above_ceiling_;
        std::erase_if(raw, [&](double c) {
            return !(lo <= c && c <= hi) || (below ? !(c < m) : !(c > m)) || !in_scale(c);
        });
        std::stable_sort(raw.begin(), raw.end(), [p](double a, double b) { return std::fabs(a - p) < std::fabs(b - p); });
        if (raw.size() > 18) raw.resize(18);
        // Harsh pitches go after the cut to 18, so they use up places and the list can end
        // shorter.
        std::erase_if(raw, [m](double c) { return is_harsh_against_melody(c, m); });
        return raw;
    }

    // Notes in range, in scale and not harsh against the melody stay. For the others, places above
    // the melody are considered when nothing fits below.
    void repair_misplaced_notes() {
        for (std::size_t i = 0; i < n_; ++i) {
            const double p = notes_[i].pitch, m = mel(i);
            if (low(m) <= p && p < m && p <= high(m) && in_scale(p) && !is_harsh_against_melody(p, m)) continue;
            const Chord chord = chord_at(i);
            const List below = local_list(p, m, true);
            const List above = below.empty() ? local_list(p, m, false) : List{};
            const double own = below_cost(p, p, m, chord);
            double best = p, best_cost = own;
            std::optional<double> best_above;
            double best_above_cost = kInf;
            if (!below.empty()) {
                for (double c : below) {
                    const double cost = below_cost(c, p, m, chord);
                    if (cost + kTie < best_cost) {
                        best = c;
                        best_cost = cost;
                    }
                }
            } else {
                for (double c : above) {
                    const double cost = above_cost(c, p, m, chord);
                    if (cost + kTie < best_cost) {
                        best = c;
                        best_cost = cost;
                    }
                    if (cost + kTie < best_above_cost) {
                        best_above = c;
                        best_above_cost = cost;
                    }
                }
            }
            // A note not under the low limit moves when that saves at least 14. One under it moves
            // more readily: above the melody when nothing fits below, even at a higher cost, or to
            // a cheaper pitch that reaches the low limit or saves 14.
            if (p >= low(m)) {
                if (best != p && own - best_cost >= 14.0) notes_[i].pitch = best;
            } else if (below.empty() && best_above) {
                notes_[i].pitch = *best_above;
            } else if (best != p && (own - best_cost >= 14.0 || best >= low(m))) {
                notes_[i].pitch = best;
            }
        }
    }

    // ---- choose_sixths_line ----
    void choose_sixths_line() {
        std::vector<CandidateRecord> records;
        for (std::size_t i = 0; i < n_; ++i) {
            CandidateRecord r;
            const double p = notes_[i].pitch, m = mel(i);
            r.chord = chord_at(i);
            r.index = i;
            r.melody = m;
            r.current = p;
            const List sixths = sixth_below_candidates(s_, p, m);
            r.relaxed = std::none_of(sixths.begin(), sixths.end(), [](double c) { return c >= 40.0; });
            List relaxed_list;
            if (r.relaxed) {
                // Steps up from the low limit in semitones and adds non-sixths that are in scale
                // and not harsh; after the sort by cost the best 12 stay, which limits the search.
                for (double c = low(m); c <= high(m); c += 1.0) {
                    if (!is_harsh_against_melody(c, m) && in_scale(c) && !is_sixth_distance(m - c)) relaxed_list.push_back(c);
                }
                const auto key = [&](double c) {
                    static const double kClass[8] = {0, 20, 40, 80, 120, 160, 160, 100};
                    const double d = std::fabs(c - m);
                    double k = class_cost(std::fmod(d, 12.0), kClass) + 4.0 * std::max(d - 9.0, 0.0) + 0.9 * std::fabs(c - p);
                    if (has_chord(r.chord)) k += chord_tone(r.chord, c) ? -6.0 : 8.0;
                    return k;
                };
                std::stable_sort(relaxed_list.begin(), relaxed_list.end(), [&](double a, double b) { return key(a) < key(b); });
                if (relaxed_list.size() > 12) relaxed_list.resize(12);
            }
            if (p < m && low(m) <= p && p <= high(m) && in_scale(p) &&
                (is_sixth_distance(m - p) || (r.relaxed && !is_harsh_against_melody(p, m))))
                r.candidates.push_back(p);
            r.candidates.insert(r.candidates.end(), sixths.begin(), sixths.end());
            r.candidates.insert(r.candidates.end(), relaxed_list.begin(), relaxed_list.end());
            // The current pitch can appear twice, once on its own and once among the sixths;
            // sorting brings equal pitches together so that unique can drop them.
            std::sort(r.candidates.begin(), r.candidates.end());
            r.candidates.erase(std::unique(r.candidates.begin(), r.candidates.end()), r.candidates.end());
            records.push_back(std::move(r));
        }
        if (records.empty()) return;
        List current;
        for (const CandidateRecord& r : records) current.push_back(r.current);
        const SequenceOptimum best = optimize_sequence(
            index_free_lists(records), current,
            [&](double x, std::size_t k) {
                const CandidateRecord& r = records[k];
                return sixth_below_candidate_cost(s_, x, r.current, r.melody, r.chord, r.relaxed);
            },
            [](double a, double b, std::size_t, std::size_t) { return sixth_leap_cost(a, b); });
        if (!best.path) return;
        const auto above = [&](const List& line) {
            int n = 0;
            for (std::size_t k = 0; k < records.size(); ++k) n += line[k] >= records[k].melody ? 1 : 0;
            return n;
        };
        const List& line = *best.path;
        // The new line is refused when it brings neither fewer notes on or above the melody nor
        // fewer leaps and improves the cost by less than 6; one of the three is enough to take it.
        if (above(line) >= above(current) && count_leaps(line) >= count_leaps(current) && best.improvement < 6.0) return;
        for (std::size_t k = 0; k < records.size(); ++k) notes_[records[k].index].pitch = line[k];
    }

    static std::vector<List> index_free_lists(const std::vector<CandidateRecord>& records) {
        std::vector<List> out;
        for (const CandidateRecord& r : records) out.push_back(r.candidates);
        return out;
    }

    // ---- smooth_leap_windows ----
    std::vector<LeapWindow> leap_windows(std::size_t back) const {
        // Windows that overlap or touch are merged, so at least one note that is not rewritten
        // lies between two of them and frames both. With back = 1, leaps at 5 and 8 give 4 to 6
        // and 7 to 9, merged into 4 to 9; the end is cut at the last note.
        std::vector<LeapWindow> out;
        for (std::size_t i = 1; i < n_; ++i) {
            if (!leap_at(i)) continue;
            const std::size_t first = i >= back ? i - back : 0, last = std::min(i + 1, n_ - 1);
            if (!out.empty() && out.back().last + 1 >= first) {
                out.back().last = std::max(out.back().last, last);
            } else {
                out.push_back({first, last});
            }
        }
        return out;
    }

    // The windows are worked out once, before the first rewrite. A window is searched with its
    // outer neighbours fixed, and the result is taken only if it has fewer leaps without more low
    // notes or notes on or above the melody.
    void smooth_leap_windows() {
        for (const LeapWindow& w : leap_windows(1)) {
            const std::size_t count = w.last - w.first + 1;
            std::vector<List> cands;
            List current, melodies;
            std::vector<Chord> chords;
            for (std::size_t j = w.first; j <= w.last; ++j) {
                const double m = mel(j);
                cands.push_back(sixth_slot_candidates(s_, notes_[j].pitch, m));
                current.push_back(notes_[j].pitch);
                melodies.push_back(m);
                chords.push_back(chord_at(j));
            }
            std::optional<SixthRunBoundary> before, after;
            if (w.first > 0) before = SixthRunBoundary{notes_[w.first - 1].pitch, mel(w.first - 1)};
            if (w.last + 1 < n_) after = SixthRunBoundary{notes_[w.last + 1].pitch, mel(w.last + 1)};
            const SequenceOptimum best = optimize_sequence(
                cands, current,
                [&](double x, std::size_t k) {
                    const double m = melodies[k], o = current[k];
                    // Needed because the slot list can consist of the old pitch alone when no
                    // sixth fits.
                    if (x >= m || x < s_.floor || !is_sixth_distance(std::fabs(x - m)) || !in_scale(x)) return kInf;
                    double cost = 0.4 * sixth_below_candidate_cost(s_, x, o, m, chords[k], false) + 0.15 * std::fabs(x - o);
                    cost += x < 40.0 ? 260.0 + 42.0 * (40.0 - x) : -24.0;
                    const double d = std::fabs(x - m);
                    cost += d >= 32.0 ? 26.0 : d >= 20.0 ? 10.0 : 0.0;
                    if (k == 0 && before) {
                        const List cont = sixth_continuations(s_, before->pitch, before->melody, m);
                        // If regular continuations from the fixed neighbour exist, a pitch outside
                        // them is barred; if there are none, the rule is dropped, or no pitch
                        // could open the window.
                        if (!cont.empty() && !contains_value(cont, x)) return kInf;
                        cost += 0.8 * window_leap(std::fabs(x - before->pitch)) +
                                0.12 * voice_motion_cost(before->pitch, x, before->melody, m, s_.motion);
                    }
                    if (k + 1 == count && after) {
                        cost += 0.6 * window_leap(std::fabs(after->pitch - x)) +
                                0.08 * voice_motion_cost(x, after->pitch, m, after->melody, s_.motion);
                    }
                    return cost;
                },
                [&](double a, double b, std::size_t ka, std::size_t kb) {
                    const List cont = sixth_continuations(s_, a, melodies[ka], melodies[kb]);
                    if (!cont.empty() && !contains_value(cont, b)) return kInf;
                    return window_leap(std::fabs(b - a));
                });
            if (!best.path) continue;
            const auto counts = [&](const List& line) {
                List framed;
                if (before) framed.push_back(before->pitch);
                framed.insert(framed.end(), line.begin(), line.end());
                if (after) framed.push_back(after->pitch);
                int lows = 0, above = 0;
                for (std::size_t k = 0; k < line.size(); ++k) {
                    lows += line[k] < 40.0 ? 1 : 0;
                    above += line[k] >= melodies[k] ? 1 : 0;
                }
                return std::array<int, 3>{count_leaps(framed), lows, above};
            };
            const auto was = counts(current), now = counts(*best.path);
            if (now[0] < was[0] && now[1] <= was[1] && now[2] <= was[2]) {
                for (std::size_t k = 0; k < count; ++k) notes_[w.first + k].pitch = (*best.path)[k];
            }
        }
    }

    // ---- continue_parallel_sixths_at_leaps ----
    void continue_parallel_sixths_at_leaps() {
        // Goes through the leaps from left to right, so a fix can remove or create the leap at the
        // next note before that one is looked at. The current pitch leaps from q and fails the
        // test for a move under 12, so a pitch that wins is a new one.
        for (std::size_t i = 1; i < n_; ++i) {
            if (!leap_at(i)) continue;
            const double m = mel(i), q = notes_[i - 1].pitch, mq = mel(i - 1), p = notes_[i].pitch;
            const double next_pitch = i + 1 < n_ ? notes_[i + 1].pitch : 0.0;
            const double* next = i + 1 < n_ ? &next_pitch : nullptr;
            const Chord chord = chord_at(i);
            const List r = sixth_slot_candidates(s_, p, m);
            List placed = sixth_continuations(s_, q, mq, m);
            std::erase_if(placed, [](double c) { return c < 40.0; });
            List cands = placed;
            for (double c : r) {
                if (!contains_value(cands, c)) cands.push_back(c);
            }
            std::optional<double> best;
            double best_cost = kInf;
            for (double c : cands) {
                if (!(c < m && c >= s_.floor && is_sixth_distance(m - c) && std::fabs(c - q) < 12.0 && in_scale(c))) continue;
                // The move from q weighs most: with q = 52, p = 40 and melody 62, pitch 53 costs
                // 1.95 + 8 = 9.95 and 54 costs 2.1 + 16 = 18.1, before the bonuses and the next
                // note.
                double cost = 0.15 * std::fabs(c - p) + 8.0 * std::fabs(c - q) + width_cost(m - c);
                if (contains_value(placed, c)) cost -= 18.0;
                cost += c < 40.0 ? (40.0 - c) * 24.0 + 180.0 : -12.0;
                if (next) {
                    cost += 0.45 * std::fabs(*next - c);
                    if (std::fabs(*next - c) >= 12.0) cost += 220.0;
                }
                if (has_chord(chord)) cost += chord_tone(chord, c) ? -4.0 : 4.0;
                if (!best || cost + kTie < best_cost) {
                    best = c;
                    best_cost = cost;
                }
            }
            if (best && *best != p) notes_[i].pitch = *best;
        }
    }

    // ---- repair_parallel_sixths ----
    void repair_parallel_sixths() {
        // The greedy repair comes first; the loop after it looks again at notes that still do not
        // move with the melody and weighs the onward leap as a cost instead of forbidding it.
        sixth_below_greedy_repair(voice_, n_, melody_, s_, chords_, tonic_);
        const auto sign = [](double x) { return x > 0 ? 1 : x < 0 ? -1 : 0; };
        for (std::size_t i = 1; i < n_; ++i) {
            const double m = mel(i), mq = mel(i - 1), p = notes_[i].pitch, q = notes_[i - 1].pitch;
            if (m == mq) continue;
            const double r = std::fmod(m - p, 12.0);
            if (p < m && (r == 8.0 || r == 9.0) && std::fabs(p - q) <= 11.0 && sign(p - q) == sign(m - mq)) continue;
            SixthBelowSettings high_floor = s_;
            high_floor.floor = std::max(s_.floor, 40.0);
            const List cands = sixth_continuations(high_floor, q, mq, m);
            if (cands.empty()) continue;
            const std::optional<double> next = i + 1 < n_ ? std::optional(notes_[i + 1].pitch) : std::nullopt;
            const Chord chord = chord_at(i);
            std::optional<double> best;
            double best_cost = kInf;
            for (double c : cands) {
                double cost = sixth_below_candidate_cost(s_, c, p, m, chord, false) + 0.6 * sixth_leap_cost(q, c);
                if (next) cost += 0.3 * sixth_leap_cost(c, *next);
                if (!best || cost + kTie < best_cost) {
                    best = c;
                    best_cost = cost;
                }
            }
            if (best && *best != p && std::isfinite(best_cost)) notes_[i].pitch = *best;
        }
    }

    // ---- settle_leaps_on_sixths ----
    void settle_leaps_on_sixths() {
        for (std::size_t i = 1; i < n_; ++i) {
            if (!leap_at(i)) continue;
            const double m = mel(i), p = notes_[i].pitch, q = notes_[i - 1].pitch;
            const List sixths = sixth_below_candidates(s_, p, m);
            if (sixths.empty()) continue;
            List cands;
            for (double c : sixths) {
                if (c >= 40.0) cands.push_back(c);
            }
            if (cands.empty()) cands = sixths;
            std::optional<double> next, nm;
            bool calm = false;
            if (i + 1 < n_) {
                next = notes_[i + 1].pitch;
                nm = mel(i + 1);
                // A small move to the next note must be kept: candidates that would turn it into a
                // leap are refused below.
                calm = std::fabs(*next - p) < 12.0;
            }
            const Chord chord = chord_at(i);
            std::optional<double> best;
            double best_cost = kInf;
            for (double c : cands) {
                double cost;
                if (!is_sixth_distance(m - c) || !(c < m) || c < s_.floor || !in_scale(c) || std::fabs(c - q) > 11.0 ||
                    (next && calm && std::fabs(*next - c) > 11.0)) {
                    cost = kInf;
                } else {
                    cost = sixth_below_candidate_cost(s_, c, p, m, chord, false) + 0.45 * sixth_leap_cost(q, c);
                    if (next) {
                        cost += 0.18 * sixth_leap_cost(c, *next);
                        PlacementCandidateRequest req;
                        req.max_move = 11.0;
                        req.side = Side::Below;
                        req.allowed_intervals = s_.classes;
                        req.voice_previous = c;
                        req.melody_previous = m;
                        req.melody_current = *nm;
                        req.lowest = s_.floor;
                        req.highest = high(*nm);
                        req.allowed_pitch_classes = s_.scale;
                        // The bonus goes to a pitch from which the next note, as it stands, is a
                        // regular continuation, so the fix fits the line that follows.
                        if (contains_value(placement_pitch_candidates(req), *next)) cost -= 8.0;
                    }
                }
                if (!best || cost + kTie < best_cost) {
                    best = c;
                    best_cost = cost;
                }
            }
            // The first candidate is stored even at infinite cost, so the finite test is what
            // keeps a refused pitch from being written.
            if (best && *best != p && std::isfinite(best_cost)) notes_[i].pitch = *best;
        }
    }

    // ---- the whole-line searches ----
    struct LineRecord {
        List candidates;
        Chord chord;
        double melody = 0.0;
        double current = 0.0;
    };

    // The last index is inclusive and limited by n_, so an empty voice gives no records. A record
    // has at least one candidate: without a sixth the old pitch stands in, even if it lies on or
    // above the melody.
    std::vector<LineRecord> line_records(std::size_t first, std::size_t last) const {
        std::vector<LineRecord> out;
        for (std::size_t i = first; i <= last && i < n_; ++i) {
            LineRecord r;
            r.melody = mel(i);
            r.current = notes_[i].pitch;
            r.chord = chord_at(i);
            r.candidates = sixth_below_candidates(s_, r.current, r.melody);
            if (r.candidates.empty()) r.candidates = {r.current};
            out.push_back(std::move(r));
        }
        return out;
    }

    void search_line_clear_of_melody() {
        const std::vector<LineRecord> records = line_records(0, n_ == 0 ? 0 : n_ - 1);
        if (records.empty()) return;
        const List current = pitches();
        const auto crossing = [&](const List& line) {
            for (std::size_t k = 0; k < records.size(); ++k) {
                if (line[k] >= records[k].melody) return true;
            }
            return false;
        };
        // A line that touches the melody counts as infinitely bad, so a search is always worth it.
        if (!crossing(current) && count_leaps(current) == 0) return;
        const double old_leaps = crossing(current) ? kInf : count_leaps(current);
        const auto lows = [](const List& line) {
            return static_cast<double>(std::count_if(line.begin(), line.end(), [](double x) { return x < 40.0; }));
        };
        const double old_lows = crossing(current) ? kInf : lows(current);
        std::vector<List> cands;
        for (const LineRecord& r : records) cands.push_back(r.candidates);
        const SequenceOptimum best = optimize_sequence(
            cands, current,
            [&](double x, std::size_t k) {
                const LineRecord& r = records[k];
                const double m = r.melody, d = std::fabs(x - m);
                double cost = 0.18 * std::fabs(x - r.current);
                if (x >= m) cost += 5000.0;
                if (x < 40.0) cost += 380.0 + 42.0 * (40.0 - x);
                cost += d >= 32.0 ? 34.0 : d >= 20.0 ? 10.0 : 0.0;
                if (has_chord(r.chord)) cost += chord_tone(r.chord, x) ? -8.0 : 8.0;
                return cost;
            },
            [&](double a, double b, std::size_t ka, std::size_t kb) {
                const double mi = records[ka].melody, mj = records[kb].melody, t = std::fabs(b - a);
                // A move of 11 costs 3.85 and one of 12 costs 2600 + 120 + 4.2 = 2724.2, so the
                // search accepts many other charges before an octave leap.
                const double leap = t < 12.0 ? 0.35 * t : 2600.0 + 120.0 * (t - 11.0) + 0.35 * t;
                double cost = 0.55 * voice_motion_cost(a, b, mi, mj, clear_line_weights_) + leap;
                // Switching between a plain and a widened sixth costs 12, which favours staying in
                // one octave.
                if ((mi - a >= 20.0) != (mj - b >= 20.0)) cost += 12.0;
                return cost;
            });
        if (!best.path || crossing(*best.path)) return;
        const List& line = *best.path;
        if (count_leaps(line) < old_leaps && lows(line) <= old_lows) {
            for (std::size_t k = 0; k < records.size(); ++k) notes_[k].pitch = line[k];
        }
    }

    // The lexicographically least line over the records' candidates, with the links outside them.
    List search_line(const std::vector<LineRecord>& records, const std::optional<SixthRunBoundary>& before,
                     const std::optional<SixthRunBoundary>& after, bool first_must_be_under) const {
        // Forward pass over the candidates: score[j][a] is the least score of a line ending on
        // candidate a of note j, and from[j][a] is its predecessor. One best prefix is enough,
        // since adding the same step to two scores keeps their order. At least one record is
        // needed, as the last one is read at n - 1.
        const std::size_t n = records.size();
        const SixthRunScore none = {kInf, kInf, kInf, kInf, kInf};
        std::vector<std::vector<SixthRunScore>> score(n);
        std::vector<std::vector<std::size_t>> from(n);
        for (std::size_t j = 0; j < n; ++j) {
            const LineRecord& r = records[j];
            score[j].assign(r.candidates.size(), none);
            from[j].assign(r.candidates.size(), 0);
            for (std::size_t a = 0; a < r.candidates.size(); ++a) {
                const double c = r.candidates[a];
                const double low_note = c < 40.0 ? 1.0 : 0.0, drift = std::fabs(c - r.current);
                if (j == 0) {
                    // Only the first note is tested here. Later notes can touch the melody just
                    // through the old-pitch fallback of line_records; the scoring functions then
                    // give the line infinity, so better_line refuses it.
                    if (first_must_be_under && c >= r.melody) continue;
                    SixthRunScore s = {0, low_note, 0, 0, drift};
                    if (before) {
                        const double step = std::fabs(c - before->pitch);
                        s[0] = step >= 12.0 ? 1 : 0;
                        s[2] = step;
                        s[3] = rounded_motion(before->pitch, c, before->melody, r.melody, line_search_weights_);
                    }
                    score[0][a] = s;
                    continue;
                }
                const LineRecord& q = records[j - 1];
                for (std::size_t b = 0; b < q.candidates.size(); ++b) {
                    if (score[j - 1][b] == none) continue;
                    const double prev = q.candidates[b], step = std::fabs(c - prev);
                    SixthRunScore s = score[j - 1][b];
                    s[0] += step >= 12.0 ? 1 : 0;
                    s[1] += low_note;
                    s[2] += step;
                    s[3] += rounded_motion(prev, c, q.melody, r.melody, line_search_weights_);
                    s[4] += drift;
                    // A tie keeps the earlier predecessor, which is the one nearer to its old
                    // pitch, as the sixths are sorted that way.
                    if (s < score[j][a]) {
                        score[j][a] = s;
                        from[j][a] = b;
                    }
                }
            }
        }
        std::optional<std::size_t> end;
        SixthRunScore best = none;
        for (std::size_t a = 0; a < records[n - 1].candidates.size(); ++a) {
            SixthRunScore s = score[n - 1][a];
            if (s == none) continue;
            // The closing move to the fixed neighbour is added before the ends are compared, as it
            // can change which end is best.
            if (after) {
                const double c = records[n - 1].candidates[a], step = std::fabs(after->pitch - c);
                s[0] += step >= 12.0 ? 1 : 0;
                s[2] += step;
                s[3] += rounded_motion(c, after->pitch, records[n - 1].melody, after->melody, line_search_weights_);
            }
            if (!end || s < best) {
                best = s;
                end = a;
            }
        }
        if (!end) return {};
        List line(n);
        std::size_t a = *end;
        for (std::size_t j = n; j-- > 0;) {
            line[j] = records[j].candidates[a];
            if (j > 0) a = from[j][a];
        }
        return line;
    }

    // A better score may bring extra notes under 40, but not more than the leaps it removes: from
    // two leaps and no low note, one leap with one low note passes and one leap with two fails. An
    // infinite old score gives way to any finite one.
    static bool better_line(const SixthRunScore& now, const SixthRunScore& was) {
        return now < was && now[1] - was[1] <= std::max(was[0] - now[0], 0.0);
    }

    void search_line_without_octave_leaps() {
        if (n_ < 2) return;
        const std::vector<LineRecord> records = line_records(0, n_ - 1);
        List melodies, current;
        for (const LineRecord& r : records) {
            melodies.push_back(r.melody);
            current.push_back(r.current);
        }
        const SixthRunScore was = sixth_run_score(line_search_weights_, current, melodies, current);
        // An old line that touches the melody scores infinity and passes this test too, so it is
        // searched like one with leaps.
        if (!(was[0] >= 1.0)) return;
        const List line = search_line(records, std::nullopt, std::nullopt, false);
        if (line.empty()) return;
        const SixthRunScore now = sixth_run_score(line_search_weights_, line, melodies, current);
        if (better_line(now, was)) {
            for (std::size_t k = 0; k < n_; ++k) notes_[k].pitch = line[k];
        }
    }

    // ---- the leap windows and single-note repairs after them ----
    void smooth_wide_leap_windows() {
        // Reaches three notes back instead of one, so the approach to a leap can be spread over
        // more notes.
        for (const LeapWindow& w : leap_windows(3)) {
            const std::vector<LineRecord> records = line_records(w.first, w.last);
            std::optional<SixthRunBoundary> before, after;
            if (w.first > 0) before = SixthRunBoundary{notes_[w.first - 1].pitch, mel(w.first - 1)};
            if (w.last + 1 < n_) after = SixthRunBoundary{notes_[w.last + 1].pitch, mel(w.last + 1)};
            List melodies, current;
            for (const LineRecord& r : records) {
                melodies.push_back(r.melody);
                current.push_back(r.current);
            }
            const SixthRunScore was = sixth_window_score(line_search_weights_, current, melodies, current, before, after);
            const List line = search_line(records, before, after, true);
            if (line.empty()) continue;
            const SixthRunScore now = sixth_window_score(line_search_weights_, line, melodies, current, before, after);
            if (better_line(now, was)) {
                for (std::size_t k = 0; k < line.size(); ++k) notes_[w.first + k].pitch = line[k];
            }
        }
    }

    // Compared from left to right: leaps on both sides, a low note, the larger move, the sum of
    // moves, the width cost and the distance from p. A missing neighbour counts as a move of 0.
    // Moves of 3 and 5 at pitch 52, a plain sixth below the melody and 2 from p, give {0, 0, 5, 8,
    // 0, 2}.
    std::array<double, 6> fix_key(std::size_t i, double x, double m, double p) const {
        const double ev = i >= 1 ? std::fabs(x - notes_[i - 1].pitch) : 0.0;
        const double ew = i + 1 < n_ ? std::fabs(notes_[i + 1].pitch - x) : 0.0;
        return {static_cast<double>((ev >= 12.0 ? 1 : 0) + (ew >= 12.0 ? 1 : 0)), x < 40.0 ? 1.0 : 0.0,
                std::max(ev, ew), ev + ew, width_cost(std::fabs(x - m)), std::fabs(x - p)};
    }

    void repair_octave_leap_notes() {
        for (std::size_t i = 0; i < n_; ++i) {
            const double p = notes_[i].pitch, m = mel(i);
            const double ev = i >= 1 ? std::fabs(p - notes_[i - 1].pitch) : 0.0;
            const double ew = i + 1 < n_ ? std::fabs(notes_[i + 1].pitch - p) : 0.0;
            if (!(ev >= 12.0 || ew >= 12.0)) continue;
            double best = p;
            std::array<double, 6> best_key = fix_key(i, p, m, p);
            const double leaps_before = best_key[0];
            for (double c : sixth_slot_candidates(s_, p, m)) {
                if (!(c < m && c >= s_.floor && is_sixth_distance(m - c) && in_scale(c))) continue;
                const std::array<double, 6> key = fix_key(i, c, m, p);
                if (key < best_key) {
                    best = c;
                    best_key = key;
                }
            }
            // A better key is not enough; the fix must remove at least one leap.
            if (best != p && best_key[0] < leaps_before) notes_[i].pitch = best;
        }
        // The new pitches can break the match with the melody's direction, so the greedy repair
        // runs over the line once more.
        sixth_below_greedy_repair(voice_, n_, melody_, s_, chords_, tonic_);
    }

    bool is_sixth_note(std::size_t j) const {
        const double p = notes_[j].pitch, m = mel(j);
        return p < m && is_sixth_distance(m - p);
    }

    // Turns a note that is under the melody but no sixth back into one if a neighbour is a sixth;
    // a note with no such neighbour stays. The earlier neighbour is read after its own repair.
    void restore_sixths_beside_sixths() {
        for (std::size_t i = 0; i < n_; ++i) {
            const double p = notes_[i].pitch, m = mel(i);
            if (!(p < m) || is_sixth_distance(m - p)) continue;
            const bool prev_sixth = i >= 1 && is_sixth_note(i - 1);
            const bool next_sixth = i + 1 < n_ && is_sixth_note(i + 1);
            if (!prev_sixth && !next_sixth) continue;
            const List cands = sixth_below_candidates(s_, p, m);
            const Chord chord = chord_at(i);
            const std::optional<double> prev = i >= 1 ? std::optional(notes_[i - 1].pitch) : std::nullopt;
            const std::optional<double> next = i + 1 < n_ ? std::optional(notes_[i + 1].pitch) : std::nullopt;
            const bool any_high = std::any_of(cands.begin(), cands.end(), [](double c) { return c >= 40.0; });
            const auto calm = [&](double c) {
                return (!prev || std::fabs(c - *prev) < 12.0) && (!next || std::fabs(*next - c) < 12.0);
            };
            // Small moves on both sides are demanded below if a candidate offers them in the
            // preferred register. If none does, the demand is dropped instead of leaving the note
            // without a choice.
            const bool any_good = std::any_of(cands.begin(), cands.end(), [&](double c) { return (c >= 40.0 || !any_high) && calm(c); });
            const bool both_sixths = prev_sixth && next_sixth;
            std::optional<double> best;
            double best_cost = kInf;
            for (double c : cands) {
                if (!(!any_good || calm(c))) continue;
                if (!(!any_high || both_sixths || c >= 40.0)) continue;
                const double cd = prev ? std::fabs(c - *prev) : 0.0, cc = next ? std::fabs(*next - c) : 0.0;
                // Called from 0, sixth_leap_cost prices a move by its size alone. Moves of 2 and 3
                // add 0.18 x 1.8 + 0.18 x 2.7 + 5 = 5.81.
                double cost = 0.2 * std::fabs(c - p) + 0.18 * sixth_leap_cost(0.0, cd) + 0.18 * sixth_leap_cost(0.0, cc) + cd + cc;
                if (c < 40.0) cost += (40.0 - c) * 3.0 + 20.0;
                if (has_chord(chord)) cost += chord_tone(chord, c) ? -3.0 : 3.0;
                if (!best || cost + kTie < best_cost) {
                    best = c;
                    best_cost = cost;
                }
            }
            if (best && std::isfinite(best_cost)) notes_[i].pitch = *best;
        }
    }
};

}  // namespace

// Reads and changes the first voice alone; the count is ignored. The checks here establish what
// the constructor relies on when it dereferences the melody.
void final_pass_simple_harmony_6ths_1v_below(std::vector<Voice>& voices, std::size_t, const AdapterContext& context) {
    if (voices.empty() || !context.melody || context.melody->empty()) return;
    OneBelowPass(voices[0], context).run();
}

}  // namespace cantor::engine
