// The power-chord voice below the melody: one voice is settled a fourth or an octave under the
// melody in eight steps (spot repair, path, octave path, parallel motion, leap pairs, leap
// re-voicing, motion path, fourth anchoring); each step reads the line the previous one left.
#include "engine/adapters/bass/output_adapter_power_chords_below_family.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/adapters/bass/power_below_costs.hpp"
#include "engine/adapters/bass/power_layered_path.hpp"
#include "engine/adapters/cross_style/final_pass_sequence_optimizer.hpp"
#include "engine/adapters/shared/output_adapter.hpp"
#include "engine/chain/adapter_candidate_orderings.hpp"
#include "engine/adapters/sixths/sixths_chord_at_time.hpp"
#include "engine/base/js_numeric.hpp"
#include "engine/base/pitch_class.hpp"
#include "engine/base/stable_sort.hpp"
#include "engine/theory/voice_motion_cost.hpp"

namespace cantor::engine {
namespace {

// Marks a forbidden pitch; the steps either drop such entries or replace the cost with a finite
// one before summing.
constexpr double kInf = std::numeric_limits<double>::infinity();
// A rival must be cheaper by more than this, so rounding noise cannot displace the earlier of two
// equal candidates.
constexpr double kNearTie = 0.000001;

// Insertion order is kept, and it decides which of two equally priced pitches comes first after
// the stable sorts.
void add_unique(std::vector<double>& list, double p) {
    if (!contains_value(list, p)) list.push_back(p);
}

// Lexicographic "a is smaller than b" over equally long score rows.
template <std::size_t N>
bool smaller(const double (&a)[N], const double (&b)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (a[i] < b[i]) return true;
        if (b[i] < a[i]) return false;
    }
    // Equal rows are not smaller, so the searches keep the first of two equal states and an equal
    // new line does not replace the old one.
    return false;
}

// A held voice gives 0, which matches neither direction of a moving melody.
int sign_of(double v) { return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0); }

double leap_cost(double x) {
    double cost = 0.85 * x;
    if (x >= 24.0) cost += (x - 23.0) * 92.0 + 1320.0;
    else if (x >= 19.0) cost += (x - 18.0) * 76.0 + 820.0;
    else if (x >= 12.0) cost += (x - 11.0) * 48.0 + 380.0;
    else if (x >= 10.0) cost += (x - 9.0) * 18.0 + 96.0;
    return cost;
}

// Prices the move from q under melody mq to g under melody m, rewarding a kept shape. From 55
// under 60 to 57 under 62 both distances are 5, so the cost is 1.7 - 20 - 10 - 8 = -36.3; totals
// over a line can thus be negative.
double below_transition(double q, double mq, double g, double m) {
    const double a = std::fmod(mq - q, 12.0);
    const double b = std::fmod(m - g, 12.0);
    double cost = leap_cost(std::fabs(g - q));
    if ((a == 0.0 || a == 5.0) && (b == 0.0 || b == 5.0)) cost -= 20.0;
    if (a == b) cost -= 10.0;
    if ((m - g <= 12.0) == (mq - q <= 12.0)) cost -= 8.0;
    return cost;
}

// Spreads each chord class over six octaves around the base. Base 50 lies in octave 4, so class 7
// gives 19, 31, 43, 55, 67 and 79; callers then cut the list to the melody's window.
void add_chord_octaves(std::vector<double>& list, double base, const std::vector<double>& chord) {
    const double o = std::floor(base / 12.0);
    for (double q : chord) {
        for (double k = -3.0; k <= 2.0; k += 1.0) add_unique(list, (o + k) * 12.0 + q);
    }
}

bool chord_present(const std::optional<std::vector<double>>& chord) { return chord && !chord->empty(); }

}  // namespace


// The floor gives way to a low melody but not under 33. With bass_floor 50 and melody 52 the
// result is 45, so the fourth at 47 still fits; with bass_floor 28 and melody 60 it is 33.
double PowerBelowSettings::low(double m) const {
    return std::max(std::isnan(bass_floor) ? m - 7.0 : std::min(bass_floor, m - 7.0), 33.0);
}

// The top is at least m - 5 while that stays within 96, so a low ceiling does not shut out the
// fourth. A high ceiling can put it above the melody, so this limit alone does not keep a pitch
// below m.
double PowerBelowSettings::high(double m) const { return std::max(ceiling, std::min(m - 5.0, 96.0)); }

bool PowerBelowSettings::in_scale(double c) const { return !scale || contains_value(*scale, pitch_class(c)); }

ChordTest PowerBelowSettings::scale_test() const { return ChordTest{scale.has_value(), scale}; }

// Prices pitch c as a replacement for h under melody m. The shared cost gets the raw floor and
// ceiling, not the window from low and high.
double PowerBelowSettings::unary(double c, double h, double m) const {
    BelowMelodyCostInputs in;
    in.floor_base = bass_floor;
    in.ceiling_base = ceiling;
    in.chord_filter = scale.has_value();
    in.chord_pcs = scale;
    in.soft_floor = bass_floor;
    return below_melody_candidate_cost(in, c, h, m);
}

// Lower is better. With melody 60 and a held 57 in the scale, staying costs 112 - 4 = 108, the
// fourth at 55 costs 2.4 - 26 = -23.6 and the octave at 48 costs 10.8 + 28 - 16 = 22.8, given a
// floor no higher than 48.
double power_below_spot_cost(const PowerBelowSettings& settings, double c, double h, double m) {
    if (!(c < m) || c < settings.low(m) || c > settings.high(m)) return kInf;
    const double d = std::fmod(std::fabs(c - m), 12.0);
    const bool off_scale = !settings.in_scale(c);
    // Off the scale, only the fourth and octave classes stay open to a candidate.
    if (d != 5.0 && d != 0.0 && off_scale) return kInf;
    double cost = 1.2 * std::fabs(c - h);
    double adjust = 0.0;
    if (d == 5.0) {
        adjust = -26.0;
    } else if (d == 0.0) {
        cost += 28.0;
        adjust = -16.0;
    } else if (d == 7.0) {
        cost += 84.0;
        adjust = 14.0;
    } else if (d == 8.0) {
        cost += 84.0;
        adjust = -8.0;
    } else if (d == 3.0 || d == 4.0 || d == 9.0) {
        cost += 112.0;
        adjust = -4.0;
    } else if (d == 2.0 || d == 10.0) {
        cost += 168.0;
        adjust = 48.0;
    } else if (d == 1.0 || d == 6.0 || d == 11.0) {
        cost += 224.0;
    } else {
        // Reached by distances that are not whole semitones.
        cost += 140.0;
    }
    if (off_scale) cost += 10.0;
    // Fourths and octaves beyond one octave, such as 17 or 24 below, lose their advantage through
    // this charge.
    if (m - c > 12.0 && (d == 0.0 || d == 5.0)) cost += 140.0;
    cost += adjust;
    // Semitone classes end up above 1100 here. The tritone gets its extra charge only when it is
    // exactly 6 away, since the next one, 18, fails the limit of 8.
    if (d == 1.0 || d == 11.0) cost += 900.0;
    if (d == 6.0 && std::fabs(c - m) <= 8.0) cost += 760.0;
    if (c < settings.bass_floor) cost += 4.0 * (settings.bass_floor - c);
    return cost;
}

// Gathers the perfect intervals under the melody, octave shifts of the held pitch and the chord
// tones, filters them and returns the ten cheapest, best first. The filter can drop v as well, so
// callers must be ready for an empty list.
std::vector<double> power_below_pitch_candidates(const PowerBelowSettings& settings, double v, double m,
                                                 const std::optional<std::vector<double>>& chord_tones) {
    std::vector<double> list{v};
    for (double t : {5.0, 12.0}) {
        add_unique(list, m - t);
        add_unique(list, m - t - 12.0);
        add_unique(list, m - t + 12.0);
    }
    for (double o : {-24.0, -12.0, 0.0, 12.0, 24.0}) add_unique(list, v + o);
    if (chord_present(chord_tones)) add_chord_octaves(list, v, *chord_tones);
    list = collect_below_chord_and_perfect(list, settings.low(m), settings.high(m), m, m, settings.scale_test());
    stable_order_by_cost(list, [&](double c) { return settings.unary(c, v, m); });
    // The cap holds the pair search in leap_pair_repair to 100 combinations per leap.
    if (list.size() > 10) list.resize(10);
    return list;
}

namespace {

// The line the steps share. It refers to the voice's own notes, so an assigned pitch is seen at
// once by h and by later steps, while melody and chords are fixed copies that must stay indexed
// like the notes.
struct BelowLine {
    std::vector<Note>& notes;
    std::vector<double> melody;
    std::vector<std::optional<std::vector<double>>> chords;
    const PowerBelowSettings& settings;

    std::size_t size() const { return notes.size(); }
    double h(std::size_t i) const { return notes[i].pitch; }

    // In the window under the melody, and in the scale or in perfect relation to the melody.
    std::vector<double> admissible(const std::vector<double>& list, double m) const {
        return collect_below_chord_or_perfect(list, settings.low(m), settings.high(m), m, m, settings.scale_test());
    }

    // Asks for pitches reachable from the previous voice pitch within 9 semitones, at the
    // intervals 0 or 5 below the melody. An empty scale setting passes on no pitch-class limit.
    std::vector<double> placement(double previous, double melody_previous, double m, double lo, double hi) const {
        PlacementCandidateRequest request;
        request.max_move = 9.0;
        request.side = Side::Below;
        request.allowed_intervals = {0.0, 5.0};
        request.voice_previous = previous;
        request.melody_previous = melody_previous;
        request.melody_current = m;
        request.lowest = lo;
        request.highest = hi;
        request.allowed_pitch_classes = settings.scale;
        return placement_pitch_candidates(request);
    }

    std::vector<double> candidates_at(std::size_t i) const {
        auto list = power_below_pitch_candidates(settings, h(i), melody[i], chords[i]);
        // The whole-line searches need at least one candidate per note, so the held pitch stands
        // in when the filter leaves none.
        if (list.empty()) list.push_back(h(i));
        return list;
    }
};

// Treats each note by itself, without looking at its neighbours; the later steps deal with the
// leaps this can create.
void spot_repair(BelowLine& line) {
    const PowerBelowSettings& s = line.settings;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const double h = line.h(i);
        const double m = line.melody[i];
        const double r = std::fabs(h - m);
        const double k = std::fmod(r, 12.0);
        // With h below m and at most 12 away, this keeps just the plain fourth and octave at 5 and
        // 12 below.
        if (h < m && (k == 0.0 || k == 5.0) && r <= 12.0 && h >= s.low(m)) continue;
        std::vector<double> list{h};
        for (double o : {-12.0, -9.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 9.0, 12.0}) {
            add_unique(list, h + o);
        }
        for (double o : {5.0, 12.0, 8.0, 9.0, 3.0, 4.0}) add_unique(list, m - o);
        list = line.admissible(list, m);
        if (list.empty()) continue;
        // Sorting by distance before the cut means that the pitches dropped are those farthest
        // from the held one.
        stable_order_by_cost(list, [&](double c) { return std::fabs(c - h); });
        if (list.size() > 18) list.resize(18);
        // When the held pitch is forbidden its cost is infinite, so any finite candidate passes
        // the gain test below.
        const double own = power_below_spot_cost(s, h, h, m);
        double best = h;
        double best_cost = own;
        for (double c : list) {
            const double e = power_below_spot_cost(s, c, h, m);
            if (best_cost > e + kNearTie) {
                best = c;
                best_cost = e;
            }
        }
        // Small gains do not move a note: an improvement of 11 is ignored and one of 12 is taken.
        if (best != h && own - best_cost >= 12.0) line.notes[i].pitch = best;
    }
}

struct PricedPitch {
    double pitch = 0.0;
    double cost = 0.0;
    double melody_pitch = 0.0;
};

// Prices a list of pitches for each note and finds the cheapest path through them, with
// below_transition between neighbours. Nothing is written until the whole path has been compared
// with the present line.
void path_revoicing(BelowLine& line) {
    const PowerBelowSettings& s = line.settings;
    const std::size_t n = line.size();
    static constexpr double kOffsets[] = {-36, -31, -24, -19, -17, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                                          1,   2,   3,   4,   5,   7,   8,   9,   10, 12, 14, 17, 19, 24, 31, 36};
    std::vector<std::vector<PricedPitch>> lists(n);
    std::vector<PricedPitch> current(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double h = line.h(i);
        const double m = line.melody[i];
        const double own = s.unary(h, h, m);
        // A forbidden held pitch counts as 2400, which keeps the present total finite while making
        // a change attractive.
        current[i] = {h, std::isfinite(own) ? own : 2400.0, m};
        std::vector<double> raw{h};
        const bool has_prev = i > 0;
        const double p = has_prev ? line.h(i - 1) : 0.0;
        // The previous note's pitch and its neighbourhood are offered too, so the path can hold a
        // pitch or move by small steps.
        if (has_prev) add_unique(raw, p);
        for (double o : kOffsets) {
            add_unique(raw, h + o);
            if (has_prev) add_unique(raw, p + o);
        }
        // Takes in up to two semitones either side of the fourth and octave: under melody 60 these
        // are 53 to 57 and 46 to 50.
        for (double e = -2.0; e <= 2.0; e += 1.0) add_unique(raw, m - (5.0 + e));
        for (double e = -2.0; e <= 2.0; e += 1.0) add_unique(raw, m - (12.0 + e));
        if (chord_present(line.chords[i])) {
            add_chord_octaves(raw, h, *line.chords[i]);
            add_chord_octaves(raw, m, *line.chords[i]);
            if (has_prev) add_chord_octaves(raw, p, *line.chords[i]);
        }
        raw = line.admissible(raw, m);
        stable_order_by_cost(raw, [&](double c) { return s.unary(c, h, m); });
        if (raw.size() > 24) raw.resize(24);
        std::vector<PricedPitch>& list = lists[i];
        for (double c : raw) {
            const double u = s.unary(c, h, m);
            if (std::isfinite(u)) list.push_back({c, u, m});
        }
        // The held pitch returns if the filter or the cut to 24 dropped it, provided it has a
        // finite price.
        if (!contains_value(raw, h) && std::isfinite(own)) list.push_back({h, own, m});
        stable_sort_by(list, [](const PricedPitch& a, const PricedPitch& b) { return a.cost < b.cost; });
        if (list.size() > 20) list.resize(20);
        // A single note with no priced pitch breaks the path, so the step gives up on the whole
        // line with nothing changed.
        if (list.empty()) return;
    }
    std::vector<std::size_t> sizes;
    for (const auto& list : lists) sizes.push_back(list.size());
    const auto found = layered_best_path(
        sizes, [&](std::size_t i, std::size_t g) { return lists[i][g].cost; },
        [&](std::size_t i, std::size_t q, std::size_t g) {
            const PricedPitch& pre = lists[i - 1][q];
            const PricedPitch& cur = lists[i][g];
            return below_transition(pre.pitch, pre.melody_pitch, cur.pitch, cur.melody_pitch);
        },
        kNearTie, kNearTie);
    if (!found) return;
    // The lists can lack a held pitch, so the present line is priced separately instead of being
    // looked up among the paths.
    double present = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        present += current[i].cost;
        if (i > 0) {
            present += below_transition(current[i - 1].pitch, current[i - 1].melody_pitch, current[i].pitch,
                                        current[i].melody_pitch);
        }
    }
    // Both totals can be negative, so the gain is tested as a difference and not as a ratio.
    if (present - found->total >= 18.0) {
        for (std::size_t i = 0; i < n; ++i) line.notes[i].pitch = lists[i][found->choice[i]].pitch;
    }
}

// Displacement is the distance from the pitch held when the step began; the held line itself is
// scored with 0.
struct OctaveChoice {
    double pitch = 0.0;
    double melody_pitch = 0.0;
    double displacement = 0.0;
};

// Notes under 40, notes off the fifth-or-octave classes, leap sum, displacement sum.
void shape_score(const std::vector<OctaveChoice>& line, double (&out)[4]) {
    out[0] = out[1] = out[2] = out[3] = 0.0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const double k = std::fmod(std::fabs(line[i].pitch - line[i].melody_pitch), 12.0);
        if (line[i].pitch < 40.0) out[0] += 1.0;
        if (k != 0.0 && k != 7.0) out[1] += 1.0;
        if (i > 0) out[2] += std::fabs(line[i].pitch - line[i - 1].pitch);
        out[3] += line[i].displacement;
    }
}

// Tries to lift notes from under 40 by choosing between the held pitch and the octaves under the
// melody. The search ranks paths lexicographically, so one low note fewer outweighs any saving in
// leaps.
void octave_path(BelowLine& line) {
    const PowerBelowSettings& s = line.settings;
    const std::size_t n = line.size();
    std::vector<std::vector<OctaveChoice>> choices(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double v = line.h(i);
        const double m = line.melody[i];
        std::vector<double> list{v};
        // Under a melody below 47 the held pitch is the only choice offered.
        if (m >= 47.0) {
            add_unique(list, m - 12.0);
            add_unique(list, m - 24.0);
        }
        list = collect_below_kept_or_perfect(list, m, s.high(m), 40.0, m, v, s.scale_test());
        stable_order_by_cost(list, [&](double c) { return std::fabs(c - v); });
        if (list.size() > 8) list.resize(8);
        if (list.empty()) return;
        for (double c : list) choices[i].push_back({c, m, std::fabs(c - v)});
    }
    // Best row of any path that ends on this choice, with back naming the choice taken one note
    // earlier.
    struct State {
        bool reached = false;
        double score[4] = {0, 0, 0, 0};  // low count, off-interval count, leap sum, displacement sum
        std::size_t back = 0;
    };
    auto off_interval = [](const OctaveChoice& c) {
        const double k = std::fmod(std::fabs(c.pitch - c.melody_pitch), 12.0);
        return k != 0.0 && k != 5.0 ? 1.0 : 0.0;
    };
    std::vector<std::vector<State>> states(n);
    for (const OctaveChoice& c : choices[0]) {
        State st;
        st.reached = true;
        st.score[0] = c.pitch < 40.0 ? 1.0 : 0.0;
        st.score[1] = off_interval(c);
        st.score[3] = c.displacement;
        states[0].push_back(st);
    }
    for (std::size_t i = 1; i < n; ++i) {
        states[i].resize(choices[i].size());
        for (std::size_t k = 0; k < choices[i].size(); ++k) {
            const OctaveChoice& c = choices[i][k];
            for (std::size_t j = 0; j < choices[i - 1].size(); ++j) {
                const State& p = states[i - 1][j];
                const double leap = std::fabs(c.pitch - choices[i - 1][j].pitch);
                // Leaps of 10 or more are no links at all, unlike the priced leaps of the other
                // searches, so a choice can stay unreached and is then skipped by the next note.
                if (!p.reached || !(leap < 10.0)) continue;
                double t[4] = {p.score[0] + (c.pitch < 40.0 ? 1.0 : 0.0), p.score[1] + off_interval(c),
                               p.score[2] + leap, p.score[3] + c.displacement};
                if (!states[i][k].reached || smaller(t, states[i][k].score)) {
                    states[i][k].reached = true;
                    std::copy(std::begin(t), std::end(t), states[i][k].score);
                    states[i][k].back = j;
                }
            }
        }
    }
    std::optional<std::size_t> end;
    for (std::size_t k = 0; k < states[n - 1].size(); ++k) {
        if (states[n - 1][k].reached && (!end || smaller(states[n - 1][k].score, states[n - 1][*end].score))) end = k;
    }
    // No chain without a wide leap spans the line, so it stays as it is.
    if (!end) return;
    std::vector<OctaveChoice> fresh(n);
    std::size_t k = *end;
    // Walks back from the last note. The link of note 0 is read but no longer used.
    for (std::size_t i = n; i-- > 0;) {
        fresh[i] = choices[i][k];
        k = states[i][k].back;
    }
    // Old and new lines are judged by shape_score rather than by the search's own rows, so both
    // are measured alike.
    std::vector<OctaveChoice> held(n);
    for (std::size_t i = 0; i < n; ++i) held[i] = {line.h(i), line.melody[i], 0.0};
    double old_score[4];
    double new_score[4];
    shape_score(held, old_score);
    shape_score(fresh, new_score);
    // Takes the new line only with strictly fewer notes under 40 and no rise in the second count;
    // the leap and displacement sums do not decide here.
    if (old_score[0] > new_score[0] && old_score[1] >= new_score[1]) {
        for (std::size_t i = 0; i < n; ++i) line.notes[i].pitch = fresh[i].pitch;
    }
}

// Makes the voice move in the melody's direction, from left to right. Changes are written at once,
// so q is the already settled previous note while the next note still has its old pitch.
void parallel_motion_fix(BelowLine& line) {
    const PowerBelowSettings& s = line.settings;
    const std::size_t n = line.size();
    for (std::size_t i = 1; i < n; ++i) {
        const double q = line.h(i - 1);
        const double h = line.h(i);
        const double m = line.melody[i];
        const double mp = line.melody[i - 1];
        // A repeated melody pitch gives no direction to follow.
        if (m == mp) continue;
        const double k = std::fmod(std::fabs(h - m), 12.0);
        // A note is left alone only if it forms a fourth or octave class below the melody, moves
        // by at most 9 and goes the same way as the melody.
        if (h < m && (k == 0.0 || k == 5.0) && std::fabs(h - q) <= 9.0 && sign_of(h - q) == sign_of(m - mp)) continue;
        const double floor = std::max(std::isnan(s.bass_floor) ? m - 7.0 : std::min(s.bass_floor, m - 7.0), 40.0);
        auto list = line.placement(q, mp, m, floor, s.high(m));
        // The first request stays at 40 or higher; only when it finds nothing may the voice go
        // down to the ordinary window.
        if (list.empty()) list = line.placement(q, mp, m, s.low(m), s.high(m));
        double best = h;
        double best_cost = kInf;
        for (double c : list) {
            double cost = s.unary(c, h, m) + 0.6 * below_transition(q, mp, c, m);
            // The link ahead weighs half as much as the link back, and the next note can still
            // move when its own turn comes.
            if (i + 1 < n) cost += 0.3 * below_transition(c, m, line.h(i + 1), line.melody[i + 1]);
            if (best_cost > cost + kNearTie) {
                best = c;
                best_cost = cost;
            }
        }
        // The held pitch is no baseline here: the cheapest placement replaces it even at a higher
        // price, and the note stays only if no finite placement exists or the held pitch itself
        // wins.
        if (std::isfinite(best_cost) && best != h) line.notes[i].pitch = best;
    }
}

// Re-pitches both ends of a leap of 10 or more together, which can succeed where moving one end
// would only shift the leap to the neighbour. The second sweep sees the neighbours as the first
// one changed them.
void leap_pair_repair(BelowLine& line) {
    const PowerBelowSettings& s = line.settings;
    const std::size_t n = line.size();
    for (int sweep = 0; sweep < 2; ++sweep) {
        for (std::size_t i = 1; i < n; ++i) {
            const double a = line.h(i - 1);
            const double b = line.h(i);
            if (!(std::fabs(b - a) >= 10.0)) continue;
            const double m1 = line.melody[i - 1];
            const double m2 = line.melody[i];
            const auto xs = power_below_pitch_candidates(s, a, m1, line.chords[i - 1]);
            const auto ys = power_below_pitch_candidates(s, b, m2, line.chords[i]);
            if (xs.empty() || ys.empty()) continue;
            const bool has_before = i >= 2;
            const bool has_after = i + 1 < n;
            const double lb = has_before ? std::fabs(a - line.h(i - 2)) : 0.0;
            const double lm = std::fabs(b - a);
            const double la = has_after ? std::fabs(line.h(i + 1) - b) : 0.0;
            // The leading 1 is the middle leap, already known to be wide; a missing neighbour adds
            // nothing.
            const double old_count = 1.0 + (has_before && lb >= 10.0 ? 1.0 : 0.0) + (has_after && la >= 10.0 ? 1.0 : 0.0);
            const double old_max = std::max({lb, lm, la});
            std::vector<double> before_ok;
            if (has_before) before_ok = line.placement(line.h(i - 2), line.melody[i - 2], m1, s.low(m1), s.high(m1));
            bool found = false;
            double best[5] = {};
            double bx_pitch = a;
            double by_pitch = b;
            for (double x : xs) {
                const double bx = has_before ? std::fabs(x - line.h(i - 2)) : 0.0;
                // A new x may not open a wide leap from the note before where there was none, and
                // it must be a permitted placement after that note.
                if (has_before && ((lb < 10.0 && bx >= 10.0) || !contains_value(before_ok, x))) continue;
                const auto after_ok = line.placement(x, m1, m2, s.low(m2), s.high(m2));
                for (double y : ys) {
                    const double t = std::fabs(y - x);
                    const double by = has_after ? std::fabs(line.h(i + 1) - y) : 0.0;
                    // Only pairs that close the middle leap go on; the next test then protects the
                    // leap to the following note in the same way.
                    if (t >= 10.0) continue;
                    if (has_after && by >= 10.0 && la < 10.0) continue;
                    if (!contains_value(after_ok, y)) continue;
                    // Compared in order: wide outer leaps, largest leap, leap sum, displacement,
                    // interval cost. The price of the intervals thus only settles ties.
                    const double score[5] = {(bx >= 10.0 ? 1.0 : 0.0) + (by >= 10.0 ? 1.0 : 0.0), std::max({bx, t, by}),
                                             bx + t + by, std::fabs(x - a) + std::fabs(y - b),
                                             s.unary(x, a, m1) + s.unary(y, b, m2)};
                    if (!found || smaller(score, best)) {
                        found = true;
                        std::copy(std::begin(score), std::end(score), best);
                        bx_pitch = x;
                        by_pitch = y;
                    }
                }
            }
            // The old count includes the middle leap and no new outer one is admitted, so a found
            // pair lowers the count by at least one.
            if (found && (best[0] < old_count || best[1] < old_max)) {
                line.notes[i - 1].pitch = bx_pitch;
                line.notes[i].pitch = by_pitch;
            }
        }
    }
}

// Leaps of 10 or more, notes under 40, leap sum; +infinity everywhere for a note at or above
// its melody pitch.
void leap_score(const std::vector<double>& v, const std::vector<double>& melody, double (&out)[3]) {
    out[0] = out[1] = out[2] = 0.0;
    for (std::size_t k = 0; k < v.size(); ++k) {
        // One note not strictly below its melody spoils the whole row, so such a line cannot beat
        // a finite one.
        if (!(v[k] < melody[k])) {
            out[0] = out[1] = out[2] = kInf;
            return;
        }
        if (v[k] < 40.0) out[1] += 1.0;
        if (k > 0) {
            const double l = std::fabs(v[k] - v[k - 1]);
            if (l >= 10.0) out[0] += 1.0;
            out[2] += l;
        }
    }
}

// Both motion searches use the same span and mismatch weight and differ only in these four
// amounts.
VoiceMotionCostParams motion_settings(double similar, double contrary, double oblique, double wide) {
    VoiceMotionCostParams p;
    p.motion_span = 9.0;
    p.similar_motion_bonus = similar;
    p.contrary_motion_penalty = contrary;
    p.oblique_motion_penalty = oblique;
    p.wide_similar_motion_penalty = wide;
    p.size_mismatch_weight = 1.1;
    return p;
}

// Searches the whole line again, this time letting the shared sequence optimiser weigh wide leaps
// against displacement. All costs refer to prior, the line as it stood on entry.
void leap_revoicing(BelowLine& line) {
    const std::size_t n = line.size();
    std::vector<std::vector<double>> candidates(n);
    std::vector<double> prior(n);
    for (std::size_t i = 0; i < n; ++i) {
        candidates[i] = line.candidates_at(i);
        prior[i] = line.h(i);
    }
    double old_score[3];
    leap_score(prior, line.melody, old_score);
    // Without a wide leap there is nothing to do. A line touching or crossing the melody scores
    // infinity rather than 0, so it goes on.
    if (old_score[0] == 0.0) return;
    const VoiceMotionCostParams params = motion_settings(56.0, 236.0, 152.0, 116.0);
    auto slot_cost = [&](double x, std::size_t k) {
        const double m = line.melody[k];
        double cost = 0.18 * std::fabs(x - prior[k]);
        // A pitch not under the melody is made dear but not barred; if the chosen path still holds
        // one, its infinite leap_score refuses the whole path below.
        if (!(x < m)) cost += 5000.0;
        // Going under 40 has an entry charge as well as a slope: 39 costs 458 and 35 costs 610.
        if (x < 40.0) cost += (40.0 - x) * 38.0 + 420.0;
        const double depth = m - x;
        if (depth >= 31.0) cost += 38.0;
        else if (depth >= 24.0) cost += 18.0;
        else if (depth >= 19.0) cost += 8.0;
        else if (depth >= 12.0) cost += 3.0;
        if (chord_present(line.chords[k])) cost += contains_value(*line.chords[k], pitch_class(x)) ? -8.0 : 8.0;
        return cost;
    };
    auto transition = [&](double a, double b, std::size_t j, std::size_t k) {
        const double mj = line.melody[j];
        const double mk = line.melody[k];
        const double l = std::fabs(b - a);
        double cost = 0.6 * voice_motion_cost(a, b, mj, mk, params) + 0.3 * l;
        // A leap of 10 adds 2640 and one of 12 adds 2920, far more than the displacement cost of
        // moving a note to avoid it.
        if (l >= 10.0) cost += (l - 9.0) * 140.0 + 2500.0;
        // Charges a change between less than an octave and an octave or more below the melody,
        // which favours a steady depth.
        if ((mk - b >= 12.0) != (mj - a >= 12.0)) cost += 12.0;
        return cost;
    };
    const SequenceOptimum optimum = optimize_sequence(candidates, prior, slot_cost, transition);
    if (!optimum.path) return;
    double new_score[3];
    leap_score(*optimum.path, line.melody, new_score);
    // The new line needs strictly fewer wide leaps and no more notes under 40; a lower optimiser
    // cost alone is not enough.
    if (old_score[0] > new_score[0] && old_score[1] >= new_score[1]) {
        for (std::size_t i = 0; i < n; ++i) line.notes[i].pitch = (*optimum.path)[i];
    }
}

// Does the search once more with strict priorities in place of summed weights: wide leaps, notes
// under 40, leap sum, motion cost, displacement. Rows add up note by note, so keeping one best row
// per candidate loses no better continuation; a new term must likewise depend only on neighbouring
// notes.
void motion_path(BelowLine& line) {
    const std::size_t n = line.size();
    if (n < 2) return;
    std::vector<std::vector<double>> candidates(n);
    std::vector<double> prior(n);
    for (std::size_t i = 0; i < n; ++i) {
        candidates[i] = line.candidates_at(i);
        prior[i] = line.h(i);
    }
    const VoiceMotionCostParams params = motion_settings(58.0, 240.0, 156.0, 120.0);
    auto motion = [&](double a, double b, std::size_t k) {
        // Whole numbers let motion sums tie exactly, so that displacement can decide between them.
        return js_round(voice_motion_cost(a, b, line.melody[k - 1], line.melody[k], params));
    };
    auto score_of = [&](const std::vector<double>& v, double (&out)[5]) {
        double base[3];
        leap_score(v, line.melody, base);
        out[0] = base[0];
        out[1] = base[1];
        out[2] = base[2];
        out[3] = out[4] = 0.0;
        if (std::isinf(base[0])) {
            out[3] = out[4] = kInf;
            return;
        }
        for (std::size_t k = 0; k < v.size(); ++k) {
            if (k > 0) out[3] += motion(v[k - 1], v[k], k);
            out[4] += std::fabs(v[k] - prior[k]);
        }
    };
    double old_score[5];
    score_of(prior, old_score);
    if (old_score[0] == 0.0) return;
    struct State {
        bool reached = false;
        double score[5] = {0, 0, 0, 0, 0};
        std::size_t back = 0;
    };
    std::vector<std::vector<State>> states(n);
    for (double c : candidates[0]) {
        State st;
        st.reached = true;
        // The first note has no move behind it, so its leap and motion entries stay 0.
        st.score[1] = c < 40.0 ? 1.0 : 0.0;
        st.score[4] = std::fabs(c - prior[0]);
        states[0].push_back(st);
    }
    for (std::size_t k = 1; k < n; ++k) {
        states[k].resize(candidates[k].size());
        for (std::size_t ci = 0; ci < candidates[k].size(); ++ci) {
            const double c = candidates[k][ci];
            for (std::size_t pi = 0; pi < candidates[k - 1].size(); ++pi) {
                const State& p = states[k - 1][pi];
                if (!p.reached) continue;
                const double pitch = candidates[k - 1][pi];
                const double l = std::fabs(c - pitch);
                const double t[5] = {p.score[0] + (l >= 10.0 ? 1.0 : 0.0), p.score[1] + (c < 40.0 ? 1.0 : 0.0),
                                     p.score[2] + l, p.score[3] + motion(pitch, c, k),
                                     p.score[4] + std::fabs(c - prior[k])};
                if (!states[k][ci].reached || smaller(t, states[k][ci].score)) {
                    states[k][ci].reached = true;
                    std::copy(std::begin(t), std::end(t), states[k][ci].score);
                    states[k][ci].back = pi;
                }
            }
        }
    }
    std::optional<std::size_t> end;
    for (std::size_t k = 0; k < states[n - 1].size(); ++k) {
        if (states[n - 1][k].reached && (!end || smaller(states[n - 1][k].score, states[n - 1][*end].score))) end = k;
    }
    if (!end) return;
    std::vector<double> fresh(n);
    std::size_t e = *end;
    for (std::size_t k = n; k-- > 0;) {
        fresh[k] = candidates[k][e];
        e = states[k][e].back;
    }
    double new_score[5];
    // The search does not test pitches against the melody, so the finished path is scored again
    // here; one that reaches the melody becomes infinite and is refused.
    score_of(fresh, new_score);
    if (smaller(new_score, old_score)) {
        for (std::size_t i = 0; i < n; ++i) line.notes[i].pitch = fresh[i];
    }
}

// Unlike leap_cost, the upper bands drop the linear part: 9 semitones cost 6.3, 10 cost 46 and 12
// cost 182.
double anchor_leap(double x) {
    if (x >= 24.0) return (x - 23.0) * 48.0 + 780.0;
    if (x >= 19.0) return (x - 18.0) * 34.0 + 420.0;
    if (x >= 12.0) return (x - 11.0) * 22.0 + 160.0;
    if (x >= 10.0) return (x - 9.0) * 10.0 + 36.0;
    return 0.7 * x;
}

// Ends on the plain fourth or octave: a note for which either fits the window and scale is put 5
// or 12 below the melody, the fourth being favoured. Each move changes the leaps of its
// neighbours, so the line is swept again until nothing moves, with 8 sweeps as the limit in case
// notes keep trading places.
void fourth_anchoring(BelowLine& line) {
    const PowerBelowSettings& s = line.settings;
    const std::size_t n = line.size();
    for (int sweep = 0; sweep < 8; ++sweep) {
        bool changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            const double v = line.h(i);
            const double m = line.melody[i];
            const double d = m - v;
            const bool has_p = i > 0;
            const bool has_q = i + 1 < n;
            const double p = has_p ? line.h(i - 1) : 0.0;
            const double q = has_q ? line.h(i + 1) : 0.0;
            const bool exact = v < m && (d == 5.0 || d == 12.0);
            std::vector<double> cands;
            for (double c : {m - 5.0, m - 12.0}) {
                // The fourth is pushed before the octave, and the test of cands.front() below
                // relies on that order.
                if (s.low(m) <= c && c <= s.high(m) && c < m && s.in_scale(c)) cands.push_back(c);
            }
            // Neither anchor fits, so the note keeps whatever pitch the earlier steps gave it.
            if (cands.empty()) continue;
            const double to_prev_v = has_p ? std::fabs(v - p) : 0.0;
            const double to_next_v = has_q ? std::fabs(q - v) : 0.0;
            if (exact && d == 12.0 && cands.front() == m - 5.0) {
                const double f = m - 5.0;
                const double lp = has_p ? std::fabs(f - p) : 0.0;
                const double ln = has_q ? std::fabs(q - f) : 0.0;
                // An octave becomes a fourth without any scoring if both leaps stay within 12:
                // under melody 60 with neighbours 50 and 52, 48 moves to 55.
                if (lp <= 12.0 && ln <= 12.0) {
                    line.notes[i].pitch = f;
                    changed = true;
                    continue;
                }
            }
            if (exact && d == 5.0 && to_prev_v <= 12.0 && to_next_v <= 12.0) continue;
            // The leap ahead weighs more than the leap behind. For melody 60, previous 55, held 55
            // and next 40, staying costs 0.58 * 248 = 143.84, while 48 costs about 3.25 + 2.06 +
            // 1.96 + 6 = 13.27, so the octave wins.
            auto score = [&](double u) {
                return 0.58 * (has_q ? anchor_leap(std::fabs(q - u)) : 0.0) + 0.42 * (has_p ? anchor_leap(std::fabs(u - p)) : 0.0) +
                       0.28 * std::fabs(u - v) + (m - u == 5.0 ? 0.0 : 6.0);
            };
            std::vector<double> choices;
            if (exact) choices.push_back(v);
            for (double c : cands) add_unique(choices, c);
            double best = v;
            double best_score = score(v);
            const double own_score = best_score;
            for (double u : choices) {
                const double su = score(u);
                if (best_score > su + kNearTie) {
                    best = u;
                    best_score = su;
                }
            }
            // A note already on an anchor needs a gain of 2 to move, unless it goes from the
            // octave to the fourth; a note off the anchors moves for any gain above the tie
            // margin.
            if (best != v && (!exact || own_score - best_score >= 2.0 || (m - best == 5.0 && d == 12.0))) {
                line.notes[i].pitch = best;
                changed = true;
            } else if (!exact) {
                // The held pitch scored best but is no anchor, so an anchor is forced on it, with
                // the previous pitch, if there is one, helping to rank the two.
                fifth_anchor_candidate_order(cands, m, v, has_p ? std::optional<double>(p) : std::nullopt);
                if (cands.front() != v) {
                    line.notes[i].pitch = cands.front();
                    changed = true;
                }
            }
        }
        if (!changed) break;
    }
}

}  // namespace

void output_adapter_power_chords_below_family(std::vector<Voice>& voices, std::size_t count,
                                              const AdapterContext& context) {
    if (!context.melody || context.melody->empty()) return;
    if (context.style != StyleId::SimpleHarmonyOctavesFifths) return;
    if (context.side_kind != Side::Below) return;
    if (count != 1 || voices.empty()) return;
    std::vector<Note>& notes = voices[0].notes;
    if (notes.empty()) return;

    PowerBelowSettings settings;
    // The context's lower limit comes first, then the bounds, then 28.
    settings.bass_floor = context.lower.value_or(context.bounds ? context.bounds->bass_floor : 28.0);
    settings.ceiling = context.bounds ? context.bounds->upper_band.second : 96.0;
    if (context.scale && !context.scale->empty()) settings.scale = distinct_pitch_classes(*context.scale);
    static const std::vector<SlotRecord> kNoSlots;
    const std::vector<SlotRecord>& slots = context.records ? *context.records : kNoSlots;

    BelowLine line{notes, {}, {}, settings};
    for (std::size_t i = 0; i < notes.size(); ++i) {
        // The melody and chord are looked up once, from the note's index and start; the steps
        // change only pitches, so these lookups stay valid for all of them.
        line.melody.push_back(melody_note_for(*context.melody, i, notes[i].start)->pitch);
        const auto triad = chord_triad_pcs_at_time(slots, context.tonic, notes[i].start);
        if (triad) line.chords.emplace_back(std::vector<double>(triad->begin(), triad->end()));
        else line.chords.emplace_back(std::nullopt);
    }
    // The order matters: the early steps put notes on usable intervals, the middle ones mend the
    // leaps that remain, and the anchoring comes last so that no other step moves a note off its
    // anchor again.
    spot_repair(line);
    path_revoicing(line);
    octave_path(line);
    parallel_motion_fix(line);
    leap_pair_repair(line);
    leap_revoicing(line);
    motion_path(line);
    fourth_anchoring(line);
}

}  // namespace cantor::engine
